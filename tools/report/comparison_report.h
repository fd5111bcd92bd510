// The report of a "casemix compare" run: its data document, which the report
// page draws as the comparison view (html_report.h; the members are
// described in tools/report/README.md).
//
// The document holds the comparison's summary exactly as --summary writes
// it, each mode compared, the whole migration matrix, the manifest the run
// committed (read back from its place and checked to be this run's) and the
// first changed records, read back from the changed.csv the run committed,
// with how many there are in all.
//
// Stateless functions; safe from any thread.
#ifndef CASEMIX_TOOLS_REPORT_COMPARISON_REPORT_H_
#define CASEMIX_TOOLS_REPORT_COMPARISON_REPORT_H_

#include <cstddef>
#include <string>

#include "batch/batch_comparer.h"

namespace casemix::report {

// The most changed records a report carries: the page lists them by
// movement, and changed.csv holds all of them.
inline constexpr size_t kReportedChanges = 2000;

struct ComparisonReportFacts {
  std::string generated;  // when the report was made, UTC
  std::string output;     // the output folder as named
  size_t changed_limit = kReportedChanges;
};

// The data document of `result`'s report, into `data`. False with a message
// when the run's manifest or changed.csv cannot be read back, or the
// manifest is no longer this run's.
bool ComparisonReportData(const batch::ComparisonResult& result, const ComparisonReportFacts& facts,
                          std::string& data, std::string& error);

// "casemix compare: INPUT", the report's title.
std::string ComparisonReportTitle(const batch::ComparisonResult& result);

// Makes `result`'s report and writes it whole as `path`, dated now. False
// with a message.
bool WriteComparisonReport(const std::string& path, const batch::ComparisonResult& result,
                           const std::string& output, std::string& error);

}  // namespace casemix::report

#endif  // CASEMIX_TOOLS_REPORT_COMPARISON_REPORT_H_
