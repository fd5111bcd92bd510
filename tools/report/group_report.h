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

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_grouper.h"
#include "plugin/json.h"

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

// The manifest at `path`, read back into `manifest` and checked to be the
// run's: it records `counts` (a summary's Counts()) in its "Summary". False
// with a message when it cannot be read, or is no longer the run's (another
// run committed into the place since). Shared by the reports of a grouping
// and of a comparison.
bool ReadBackManifest(const std::string& path,
                      const std::vector<std::pair<const char*, uint64_t>>& counts,
                      rapidjson::Document& manifest, std::string& error);

// "casemix COMMAND: INPUT", the title of a run's report: INPUT is the
// "Input" of the run's summary `summary_json` ("standard input" when that
// is "-" or missing). Shared by the reports of a grouping and of a
// comparison.
std::string RunReportTitle(const char* command, const std::string& summary_json);

// "casemix group: INPUT", the report's title.
std::string GroupReportTitle(const batch::BatchResult& result);

// Makes `result`'s report and writes it whole as `path` (html_report.h),
// dated now. False with a message.
bool WriteGroupReport(const std::string& path, const batch::BatchResult& result,
                      const std::string& output, std::string& error);

// Why `report` cannot be written by a run that reads `input` and writes
// `output` (a CSV output folder when `csv`, otherwise a JSON Lines file;
// "-" or a device holds no files) and the files `others` (--summary): it
// names the input, the output folder or a file of the output's place (an
// output, the manifest, the lock), one of `others`, or standard output.
// Empty when it can. The same check serves the file of another option
// (`option`, as the messages name it), which may go to standard output when
// `standard_output` says so and the output does not.
std::string ReportPathProblem(const std::string& report, const std::string& input,
                              const std::string& output, bool csv,
                              const std::vector<std::string>& others,
                              std::string_view option = "--report",
                              bool standard_output = false);

}  // namespace casemix::report

#endif  // CASEMIX_TOOLS_REPORT_GROUP_REPORT_H_
