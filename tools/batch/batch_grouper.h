// The batch grouper: groups a whole extract, in parallel, written in input
// order, through the shared record pipeline (record_pipeline.h).
//
// - JSON Lines: every input line is one request, answered by one response
//   line exactly as the plug-in answers it (a line that is not a usable
//   request gets "{}"), in input order.
// - CSV (one mode): rows become episodes by a CsvLayout, consecutive rows of
//   one spell value one spell; the outputs are a folder with episodes.csv,
//   spells.csv (modes with spell outputs) and errors.csv. A row of the wrong
//   width or with broken quoting is kept: it gets an error row, and its
//   spell is not grouped (grouping a spell without one of its episodes would
//   give a plausible but wrong answer).
//
// The outputs are committed with the run's manifest (output_set.h,
// run_manifest.h), except standard output and devices, written as the
// responses come. Each worker thread groups with its own WorkerModes from
// the factory. Bad records never stop a run; only an input that cannot be
// read, an output that cannot be written or a CSV header that cannot be
// used do.
//
// RunBatch keeps nothing after it returns; runs on different inputs and
// outputs may proceed concurrently.
#ifndef CASEMIX_TOOLS_BATCH_BATCH_GROUPER_H_
#define CASEMIX_TOOLS_BATCH_BATCH_GROUPER_H_

#include <string>
#include <vector>

#include "batch/batch_summary.h"
#include "batch/csv_layout.h"
#include "batch/output_set.h"
#include "batch/record_pipeline.h"
#include "batch/worker_modes.h"
#include "plugin/request_handler.h"

namespace casemix::batch {

struct BatchResult {
  // True when every record was read, grouped and written.
  bool completed = false;
  std::string error;               // why not, when not
  // Set when the run completed but its outputs cannot be stood behind as
  // asked for (no record could be used; spells were split): why, in one
  // line. The outputs are written all the same.
  std::string untrusted;
  InputFormat format = InputFormat::kJsonLines;  // as read
  std::vector<std::string> notes;     // remarks on the input and the outputs worth showing
  std::vector<std::string> warnings;  // remarks on the run's counts
  BatchSummary summary;
  std::string manifest;  // the manifest written, when the outputs are files
};

// The output files of a CSV run, inside the output folder.
inline constexpr char kEpisodesFile[] = "episodes.csv";
inline constexpr char kSpellsFile[] = "spells.csv";
inline constexpr char kErrorsFile[] = "errors.csv";
// Those of a comparison of two reference sets (batch_comparer.h).
inline constexpr char kMigrationFile[] = "migration.csv";
inline constexpr char kChangedFile[] = "changed.csv";

// The outputs of a run into the folder `folder`: a CSV run's, or a
// comparison's. A folder holds one run's outputs (its manifest names them),
// so a run removes those of an earlier run of another kind, as a run of
// another mode removes spells.csv. JSON Lines into a file use
// OutputPlace::File. A run takes the place's lock for its duration and
// commits its outputs with its manifest last (output_set.h).
OutputPlace CsvOutputPlace(const std::string& folder);

// What the CSV outputs say about damaged rows and the spells they sit in.
inline constexpr char kCsvField[] = "CSV";
inline constexpr char kSpellNotGroupedMessage[] = "not grouped: a row of the spell is damaged";
// The most rows of one spell: the most episodes one request may hold, so a
// spell is too long for CSV exactly when it would be for the plug-in.
inline constexpr size_t kMaxSpellRows = kMaximumEpisodes;
static_assert(kMaxSpellRows == 10000, "the message below names the limit");
inline constexpr char kSpellTooLongMessage[] = "not grouped: the spell has more than 10000 rows";

// "has 3 cells; the header has 5".
std::string WrongWidthMessage(size_t cells, size_t width);

BatchResult RunBatch(const BatchOptions& options, const WorkerModesFactory& modes);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_BATCH_GROUPER_H_
