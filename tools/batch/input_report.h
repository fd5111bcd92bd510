// Remarks on an input that the batch grouper reads without complaint but a
// user would want to hear of: CSV columns that are near misses of an item
// name (carried through instead of grouped), a header separated by
// semicolons, required items without a column, and, once a run is counted,
// what its counts suggest (rows failing for a column that is not there,
// dates in another format, spells split or longer than their mode takes).
//
// Stateless functions over immutable values; safe from any thread.
#ifndef CASEMIX_TOOLS_BATCH_INPUT_REPORT_H_
#define CASEMIX_TOOLS_BATCH_INPUT_REPORT_H_

#include <string>
#include <vector>

#include "batch/batch_summary.h"
#include "batch/csv_layout.h"
#include "mode/mode_processor.h"

namespace casemix::batch {

// Warnings on `layout`'s header for `mode` (registered as `mode_name`), one
// per column, in header order. False, with `error` set, when the header
// names no item the mode reads (other than "Id"): such a run could only
// fail every row.
bool CheckHeader(const CsvLayout& layout, const IModeProcessor& mode, const std::string& mode_name,
                 std::vector<std::string>& warnings, std::string& error);

// A hint for a header that looks separated by semicolons; empty otherwise.
std::string SemicolonHint(const std::vector<std::string>& header);

// Warnings on a finished run's counts. `layout` is the CSV layout (null for
// JSON Lines), `mode_name` the CSV mode (empty for JSON Lines).
std::vector<std::string> TallyWarnings(const BatchTally& tally, const CsvLayout* layout,
                                       const std::string& mode_name);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_INPUT_REPORT_H_
