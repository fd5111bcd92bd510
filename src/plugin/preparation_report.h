// What the last preparation of the plug-in found, kept by the Processor so
// that a host can ask why a preparation failed (CS_GetPreparationReport):
// the checks of the reference folder (plugin/reference_check.h), how each
// mode prepared, and the problems in one line each.
//
// Plain values; the Processor keeps one, replaced by every preparation.
#ifndef CASEMIX_PLUGIN_PREPARATION_REPORT_H_
#define CASEMIX_PLUGIN_PREPARATION_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/mode_set.h"
#include "plugin/reference_check.h"

namespace casemix {

struct PreparationReport {
  // False until the first preparation.
  bool attempted = false;
  // What the preparation answered the host.
  bool prepared = false;
  // Why it failed before or besides the checks (no folder, a failure of the
  // library itself), or empty.
  std::string failure;
  ReferenceCheck check;
  std::vector<ModePreparation> modes;

  // `failure`, then PreparationProblems of the check and the modes.
  std::vector<std::string> Problems() const;
};

// Writes `report` as one compact JSON object into `output` with the rules of
// the ResponseBuffer (any capacity; 0 stores nothing) and returns its count:
//   {"Prepared":false,"Folder":"...","Problems":["..."],
//    "KeyProbablyWrong":false,
//    "Tables":[{"File":"ValidationLists.csv.enc","Opened":true,"RowsRead":115,
//               "RowsSkipped":0,"Complete":true,"Ending":"end of data"},...],
//    "Modes":[{"Name":"APC","Prepared":true,"Missing":[]},...]}
// Before any preparation: {"Prepared":false,"Problems":["not prepared yet"]}.
int32_t WritePreparationReport(const PreparationReport& report, char* output, uint64_t capacity);

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_PREPARATION_REPORT_H_
