// The reading half of a batch run, shared by the commands that group a whole
// extract ("casemix group", "casemix compare"): the input opened and its
// format decided, JSON Lines lines or CSV rows read, parsed and cut into
// whole spells (damaged rows kept, split and too long spells found), blocks
// of records handed to the command's RecordWork in parallel and their
// results written in input order, the progress line, and the counts a run
// must be able to stand behind.
//
// The work owns its outputs: it opens them (under the place's lock, see
// output_set.h) before the first record and commits them with the run's
// manifest (run_manifest.h) after the last, from the facts of the run the
// pipeline hands it.
//
// Records flow through an order-keeping TBB pipeline with a bounded number
// of blocks in flight, so memory stays flat whatever the size of the input.
// Only cheap steps are serial: reading whole lines, (CSV) joining a row that
// runs across two blocks and carrying a spell's rows to the next block, and
// writing; parsing CSV lines and the work's grouping run in parallel. Each
// worker thread holds a mode set over each reference set of the run (one for
// grouping, two for a comparison), made by the factories given.
//
// RunPipeline keeps nothing after it returns; runs on different inputs and
// outputs may proceed concurrently. The work is called from several threads
// at once (its const members) and from one serial stage (the others).
#ifndef CASEMIX_TOOLS_BATCH_RECORD_PIPELINE_H_
#define CASEMIX_TOOLS_BATCH_RECORD_PIPELINE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "batch/batch_summary.h"
#include "batch/csv_layout.h"
#include "batch/csv_row_reader.h"
#include "batch/output_set.h"
#include "batch/request_check.h"
#include "batch/run_manifest.h"
#include "batch/spell_rows.h"
#include "batch/worker_modes.h"
#include "mode/mode_processor.h"
#include "refdata/set_fingerprint.h"
#include "trace/trace.h"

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
  int threads = 0;                   // 0: every core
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
  // When not empty, a file (or "-") that receives one trace per spell as
  // JSON Lines, in input order: for JSON Lines input the document CS_Explain
  // answers for each line, for CSV input the trace of each spell with its
  // spell value and first line (plugin/trace_document.h). It is written
  // whole or not at all, beside the outputs, once they are committed. CSV
  // rows are traced through RowContext::explain, which the pipeline sets.
  std::string explain;
  TraceLevel explain_level = TraceLevel::kDecisions;
};

// What the pipeline tells the work of its run when the records begin.
struct RunStart {
  InputFormat format = InputFormat::kJsonLines;  // as read
  std::string input_shown;  // the input as shown: a quoted path, or "standard input"
  std::string started;      // when the run began (UtcTimestamp)
  int threads = 1;          // the worker threads
};

// ... and once every record was read and written.
struct RunEnd {
  RunStart start;
  ManifestFile input;  // the input as named ("standard input" for -), its size and SHA-256
  const BatchTally* tally = nullptr;  // the blocks' tallies, merged
};

// One worker thread's tools: a mode set over each reference set of the run,
// in the order of the factories given to RunPipeline, with a response buffer
// for each, a counter of what the request path passes over in a request, and
// a checker of requests.
struct RecordWorker {
  std::vector<std::unique_ptr<WorkerModes>> sets;
  std::vector<std::vector<char>> responses;
  std::unique_ptr<RequestCounter> counter = std::make_unique<RequestCounter>();
  std::unique_ptr<RequestChecker> checker = std::make_unique<RequestChecker>();
};

// What a command does with the records the pipeline reads.
class RecordWork {
 public:
  // What grouping one block gives, held with the block until it is written
  // and then reused for a later block.
  class BlockResults {
   public:
    virtual ~BlockResults() = default;
  };

  virtual ~RecordWork() = default;

  // An empty BlockResults of this work; called once per block of the pool.
  virtual std::unique_ptr<BlockResults> NewResults() const = 0;

  // Called once, before any record, with the run's start and, for CSV, the
  // row context made from the header: opens the outputs, adding to `notes`
  // what it found worth saying (what an interrupted run left and was put
  // right). False, with a message in `error`, stops the run.
  virtual bool Begin(const RunStart& start, const RowContext* context,
                     std::vector<std::string>& notes, std::string& error) = 0;

  // Parallel stage, for one block. JSON Lines: lines[0] .. lines[count - 1]
  // (input lines `first_line` on, a carriage return before the line feed
  // still there), each one request; CSV: the whole spells of `rows`. The
  // work groups them with `worker`, keeps what it writes in `results` (which
  // hold the previous block's, to be cleared) and counts them in `tally` as
  // "casemix group" counts them (the pipeline adds the records read, blank
  // and long lines).
  virtual void GroupRequests(std::vector<std::string>& lines, size_t count, uint64_t first_line,
                             RecordWorker& worker, BlockResults& results,
                             BatchTally& tally) const = 0;
  virtual void GroupRows(const std::vector<CsvRow>& rows, const std::vector<PendingSpell>& spells,
                         const RowContext& context, RecordWorker& worker, BlockResults& results,
                         BatchTally& tally) const = 0;

  // Serial stage, in input order, beside the writing of the block before
  // (on another thread): what of a block's results can be done before it
  // is written without touching what Write touches (the outputs' SHA-256).
  // Nothing by default.
  virtual void Digest(BlockResults& results) { (void)results; }

  // Serial stage, in input order: writes one block's results. False stops
  // the run; Finish then says why.
  virtual bool Write(BlockResults& results) = 0;

  // Once every record was read and written: completes the outputs and
  // commits them with the run's manifest. False with a message in `error`.
  // Not called when the run failed before; the work's destructor then
  // discards what it began.
  virtual bool Finish(const RunEnd& end, std::string& error) = 0;
};

struct PipelineResult {
  // True when every record was read, grouped and written.
  bool completed = false;
  std::string error;  // why not, when not
  // Set when the run completed but its outputs cannot be stood behind as
  // asked for (no record could be used; spells were split): why, in one
  // line. The outputs are written all the same.
  std::string untrusted;
  InputFormat format = InputFormat::kJsonLines;  // as read
  std::vector<std::string> notes;                // remarks on the input worth showing
  std::vector<std::string> warnings;             // remarks on the run's counts
  BatchTally tally;                              // the blocks' tallies, merged
  SummaryOptions summary;                        // the input, its format and mode, the threads
  CsvLayout layout;                              // CSV: the header's layout
  double seconds = 0;
};

// Reads `options.input` and hands its records to `work`; `sets` makes each
// worker's mode set over each reference set (at least one; the first also
// tells the CSV mode's output fields). Bad records never stop a run; only
// an input that cannot be read, an output that cannot be written or a CSV
// header that cannot be used do.
PipelineResult RunPipeline(const BatchOptions& options, const std::vector<WorkerModesFactory>& sets,
                           RecordWork& work);

// The facts of a run's manifest that any command's run has: the run's id,
// its start and end, the input, the format, the CSV mode and options, the
// threads, the key's source, the reference set, and the outputs of `set`
// (finished). The counts are the caller's.
RunFacts FactsOfRun(const BatchOptions& options, const RunEnd& end, const OutputSet& set);

// Creates the output folder `folder` when missing. False with a message
// when it cannot be, or when `folder` is standard output or not a folder.
bool OpenOutputFolder(const std::string& folder, std::string& error);

// Answers one request as the plug-in does, growing `buffer` when the
// response does not fit; the result views `buffer`. With a `counter`, it is
// told what the request path passes over in the request (cleared first).
std::string_view AnswerRequest(const ModeRegistry& registry, const char* request,
                               std::vector<char>& buffer, RequestCounter* counter = nullptr);
// The same, the grouping traced into `trace` (emptied first).
std::string_view AnswerRequestTraced(const ModeRegistry& registry, const char* request,
                                     std::vector<char>& buffer, Trace& trace);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_RECORD_PIPELINE_H_
