// The batch grouper: groups a whole extract, in parallel, written in input
// order.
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
// Records flow through an order-keeping TBB pipeline with a bounded number
// of blocks in flight, so memory stays flat whatever the size of the input.
// Only cheap steps are serial: reading whole lines, (CSV) joining a row that
// runs across two blocks and carrying a spell's rows to the next block, and
// writing bytes; parsing CSV lines, grouping and formatting the output rows
// run in parallel. Each worker
// thread groups with its own WorkerModes from the factory. Bad records never
// stop a run; only an input that cannot be read, an output that cannot be
// written or a CSV header that cannot be used do.
//
// RunBatch keeps nothing after it returns; runs on different inputs and
// outputs may proceed concurrently.
#ifndef CASEMIX_TOOLS_BATCH_BATCH_GROUPER_H_
#define CASEMIX_TOOLS_BATCH_BATCH_GROUPER_H_

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_summary.h"
#include "batch/csv_layout.h"
#include "batch/output_set.h"
#include "batch/worker_modes.h"
#include "plugin/request_handler.h"
#include "refdata/set_fingerprint.h"

namespace casemix::batch {

// kDecideByContent: JSON Lines when the input's first text is "{", CSV
// otherwise (which then needs a mode).
enum class InputFormat { kJsonLines, kCsv, kDecideByContent };

struct BatchOptions {
  InputFormat format = InputFormat::kJsonLines;
  std::string input = "-";   // a file, or "-" for standard input
  std::string output = "-";  // JSON Lines: a file or "-"; CSV: a folder
  std::string mode;          // CSV: the mode every spell is grouped in
  std::string spell_column = kDefaultSpellColumn;
  int threads = 0;           // 0: every core
  std::ostream* progress = nullptr;  // where to draw the progress line, if anywhere
  // CSV: items written after the mode's output items (empty cells where the
  // record has none), as "ExtraSpellItems" and "ExtraEpisodeItems" ask of a
  // request.
  FieldList extra_spell_items;
  FieldList extra_episode_items;
  // Called with each note on the input as soon as it is known (before the
  // records are grouped), when set.
  std::function<void(const std::string&)> on_note;
  // For the manifest: the reference folder the modes were prepared from,
  // the fingerprint of the tables loaded, and where the key came from.
  std::string reference_folder;
  SetFingerprint reference;
  std::string table_key = "built-in";
  // A damaged reference folder the run was told to group with anyway: what
  // is wrong with it, for the summary.
  std::vector<std::string> reference_problems;
};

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

// The outputs of a CSV run in `folder`; JSON Lines into a file use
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

// Answers one request as the plug-in does, growing `buffer` when the
// response does not fit; the result views `buffer`.
std::string_view AnswerRequest(const ModeRegistry& registry, const char* request,
                               std::vector<char>& buffer);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_BATCH_GROUPER_H_
