// The table of modes: one row per grouping mode with its constants and the
// factory of its processor. The mode set, the schema, the unknown-mode
// message, the case-file test and the reference check all read it, so a new
// mode is one row here and a folder of its own.
//
// Constant data with static lifetime; safe to read from any thread.
#ifndef CASEMIX_PLUGIN_MODE_TABLE_H_
#define CASEMIX_PLUGIN_MODE_TABLE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mode/mode_info.h"
#include "mode/mode_processor.h"

namespace casemix {

// Makes a mode processor that answers from `info`, which outlives it.
using ModeFactory = std::unique_ptr<IModeProcessor> (*)(const ModeInfo& info);

template <typename Mode>
std::unique_ptr<IModeProcessor> MakeModeProcessor(const ModeInfo& info) {
  return std::make_unique<Mode>(info);
}

struct ModeRow {
  ModeInfo info;
  // Where the unknown-mode message names the mode, and by which name (the
  // message hosts know calls the renal mode "RENAL", though requests name it
  // "NRD").
  int unknown_mode_position;
  const char* unknown_mode_name;
  ModeFactory make;
};

using ModeRows = std::vector<ModeRow>;

// Every mode of the plug-in, in the order the schema lists them.
const ModeRows& ModeTable();

// The row named exactly `name` in `rows`, or null.
const ModeRow* FindModeRow(std::string_view name, const ModeRows& rows = ModeTable());

// The constants of the mode named exactly `name`; throws std::out_of_range
// for a name the table lacks.
const ModeInfo& ModeInfoOf(std::string_view name);

// The "PLUGIN" message of a request that names no registered mode, listing
// the modes of the table: "Unknown grouping method, please use
// APC/ACC/PCC/NAC/EM/NCC/RENAL" for the plug-in's own. The request path
// answers with the plug-in's.
std::string UnknownModeMessage(const ModeRows& rows);
const std::string& UnknownModeMessage();

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_MODE_TABLE_H_
