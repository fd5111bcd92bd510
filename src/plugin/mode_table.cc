/*
 * Holds the plug-in's modes as constant rows and answers lookups and the unknown-mode text from
 * them. The lookups hand out pointers and references into the table itself, so for the built-in
 * table they stay valid for the life of the program.
 */
#include "plugin/mode_table.h"

#include <algorithm>
#include <stdexcept>

#include "apc/apc_processor.h"
#include "criticalcare/acc_processor.h"
#include "criticalcare/ncc_processor.h"
#include "criticalcare/pcc_processor.h"
#include "othermodes/em_processor.h"
#include "othermodes/nac_processor.h"
#include "othermodes/renal_processor.h"

namespace casemix {

const ModeRows& ModeTable() {
  // name, description, episode limit, hide spell output, not-prepared
  // message; place and name in the unknown-mode message; factory.
  static const ModeRows kModes = {
      {{"APC", "Admitted Patient Care (APC)", 87, false, ""},
       0, "APC", MakeModeProcessor<APCProcessor>},
      {{"NAC", "Non-Admitted Consultations (NAC)", 1, true, "NAC Processor has not been initalised"},
       3, "NAC", MakeModeProcessor<NACProcessor>},
      {{"EM", "Emergency Medicine (EM)", 1, true, "EM Processor has not been initalised"},
       4, "EM", MakeModeProcessor<EMProcessor>},
      {{"ACC", "Adult Critical Care (ACC)", 1, true, "ACC Processor has not been initalised"},
       1, "ACC", MakeModeProcessor<ACCProcessor>},
      {{"NCC", "Neonatal Critical Care (NCC)", 99, true, "NCC Processor has not been initalised"},
       5, "NCC", MakeModeProcessor<NCCProcessor>},
      {{"PCC", "Paediatric Critical Care (PCC)", 99, true, "PCC Processor has not been initalised"},
       2, "PCC", MakeModeProcessor<PCCProcessor>},
      {{"NRD", "National Renal Dataset (NRD)", 1, true, "Renal Processor has not been initalised"},
       6, "RENAL", MakeModeProcessor<RenalProcessor>},
  };
  return kModes;
}

// The comparison is exact, including case, and uses the request name only: "NRD" finds the renal
// row, while "RENAL" finds nothing and gives null.
const ModeRow* FindModeRow(std::string_view name, const ModeRows& rows) {
  for (const ModeRow& row : rows) {
    if (name == row.info.name) return &row;
  }
  return nullptr;
}

const ModeInfo& ModeInfoOf(std::string_view name) {
  const ModeRow* row = FindModeRow(name);
  if (row == nullptr) throw std::out_of_range("no mode \"" + std::string(name) + "\"");
  return row->info;
}

std::string UnknownModeMessage(const ModeRows& rows) {
  std::vector<const ModeRow*> listed;
  for (const ModeRow& row : rows) listed.push_back(&row);
  // The rows stand in schema order, so pointers to them are sorted and the table stays as it is.
  // Positions 0, 3, 4, 1, 5, 2, 6 put ACC and PCC right after APC. Rows with equal positions keep
  // their table order.
  std::stable_sort(listed.begin(), listed.end(), [](const ModeRow* a, const ModeRow* b) {
    return a->unknown_mode_position < b->unknown_mode_position;
  });
  std::string message = "Unknown grouping method, please use ";
  for (size_t i = 0; i < listed.size(); ++i) {
    if (i > 0) message += '/';
    message += listed[i]->unknown_mode_name;
  }
  return message;
}

// Built on the first call and kept, so later calls return the same string without sorting again.
const std::string& UnknownModeMessage() {
  static const std::string kMessage = UnknownModeMessage(ModeTable());
  return kMessage;
}

}  // namespace casemix
