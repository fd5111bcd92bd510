// The report of a "casemix group" run: its data document, which the report
// page draws (html_report.h).
//
// The document, a JSON object:
//   "Kind": "group", "Generated" (UTC, ISO 8601), "Output" (as named),
//   "ManifestFile" and "Manifest": the manifest the run committed, read back
//   from its place (null, with "NoManifest" saying why, when the outputs
//   went to standard output or a device), "Summary": the summary exactly as
//   --summary writes it, "HRGs" [{"HRG", "Count"}] and "Errors" [{"Field",
//   "Message", "Count"}] and "WrongTypes" [{"Value", "Count"}]: every entry
//   counted, not only the summary's most frequent, most frequent first with
//   ties in byte order, "Untrusted" (when the outputs cannot be stood behind:
//   why), "Warnings" and "Notes".
//
// Stateless functions; safe from any thread.
#ifndef CASEMIX_TOOLS_REPORT_GROUP_REPORT_H_
#define CASEMIX_TOOLS_REPORT_GROUP_REPORT_H_

#include <string>

#include "batch/batch_grouper.h"
#include "batch/output_set.h"

namespace casemix::report {

struct GroupReportFacts {
  std::string generated;  // when the report was made, UTC
  std::string output;     // the output as named ("-": standard output)
};

// The data document of `result`'s report, into `data`. False with a message
// when the run's manifest cannot be read back, or is no longer this run's
// (its counts differ: another run committed into the place since).
bool GroupReportData(const batch::BatchResult& result, const GroupReportFacts& facts,
                     std::string& data, std::string& error);

// "casemix group: INPUT", the report's title.
std::string GroupReportTitle(const batch::BatchResult& result);

// Makes `result`'s report and writes it whole as `path` (html_report.h),
// dated now. False with a message.
bool WriteGroupReport(const std::string& path, const batch::BatchResult& result,
                      const std::string& output, std::string& error);

// Why `report` cannot be written by a run that reads `input` and writes
// into `place` (null: standard output or a device): it names the input, a
// file of the place (an output, the manifest, the lock) or the place's
// folder. Empty when it can.
std::string ReportPathProblem(const std::string& report, const std::string& input,
                              const batch::OutputPlace* place);

}  // namespace casemix::report

#endif  // CASEMIX_TOOLS_REPORT_GROUP_REPORT_H_
