// Grouping a data frame's rows, for the Python package: one prepared,
// read-only reference database shared by every call, and a pool of mode sets
// prepared on it, so that several threads group at once, each with a set of
// its own. The rows are cut into spells and written out exactly as "casemix
// group" does for a CSV extract (batch/spell_rows.h).
//
// A FrameGrouper owns its database and its mode sets; a FramePlan owns plain
// values and references nothing. Every member function is safe to call from
// several threads at once.
#ifndef CASEMIX_PYTHON_FRAME_GROUPER_H_
#define CASEMIX_PYTHON_FRAME_GROUPER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch/comparison_summary.h"
#include "batch/spell_rows.h"
#include "batch/worker_modes.h"
#include "reference/reference_folder.h"
#include "trace/trace.h"

namespace casemix::python {

// How the columns of one frame map onto items, for one mode.
struct FramePlan {
  batch::RowContext context;
  // Remarks on the columns: list items left unnumbered, near misses of item
  // names, required items without a column.
  std::vector<std::string> notes;
  std::vector<std::string> episodes_header;  // without the carried columns
  std::vector<std::string> spells_header;
  std::vector<std::string> errors_header;
  // Columns whose cells the grouping reads (items and the spell column);
  // the others are carried and need not be handed over.
  std::vector<bool> used;
  std::vector<std::string> used_names;  // their names, in frame order
};

// A trace for the package: the JSON document and the indented text tree
// "casemix explain" prints for the same trace.
struct FrameExplanation {
  std::string document;
  std::string text;
};

// Output rows by column: columns[c][r] is cell c of row r.
struct FrameTable {
  std::vector<std::vector<std::string>> columns;
  size_t rows = 0;
};

// A comparison of two reference sets over a frame's rows, as "casemix
// compare" gives it for a CSV extract.
struct FrameComparison {
  // changed.csv's rows up to "Line" (outcome_comparison.h), in input order;
  // changed_rows[i] is the frame row whose carried cells row i carries (the
  // spell's first row for the spell's own outcome).
  FrameTable changed;
  std::vector<size_t> changed_rows;
  batch::ComparisonSummary summary;   // the counts; the matrix is its comparison()
  std::vector<std::string> warnings;  // what the counts suggest
};

// What a grouping gives its rows as: columns of texts for data frames, or
// the CSV files' text as casemix group writes them (header row first; the
// episodes with their carried cells), for writing straight to files.
enum class FrameOutput { kTables, kCsvText };

struct FrameResult {
  FrameTable episodes;  // one row per input row, in input order
  FrameTable spells;    // empty for modes without spell outputs
  FrameTable errors;
  // With FrameOutput::kCsvText, instead of the tables: the three files'
  // text, and the *_sha256 below are the digests of exactly these texts.
  std::string episodes_csv;
  std::string spells_csv;
  std::string errors_csv;
  // For the result's manifest: the counts of the grouping, the SHA-256 of
  // the cells read (the used columns as a CSV extract of them, header
  // first), and of each output as casemix group writes its CSV file
  // (episodes without the carried columns).
  batch::BatchTally tally;            // the counts, as casemix group's summary
  std::vector<std::string> warnings;  // what the counts suggest
  std::string input_sha256;
  std::string episodes_sha256;
  std::string spells_sha256;
  std::string errors_sha256;
};

class FrameGrouper {
 public:
  // Resolves the key (from `key_file` when not empty, else the environment,
  // else the built-in key), then loads, checks and prepares `folder` as
  // reference::PrepareReferenceFolder does. Null, with `problems` (first
  // the reason, then one line per problem), when the folder cannot be
  // prepared, or fails the checks and `accept_damaged_tables` is false.
  static std::unique_ptr<FrameGrouper> Prepare(const std::string& folder,
                                               const std::string& key_file,
                                               bool accept_damaged_tables,
                                               std::vector<std::string>& problems);

  FrameGrouper(const FrameGrouper&) = delete;
  FrameGrouper& operator=(const FrameGrouper&) = delete;

  // The names of the modes, in registry order.
  std::vector<std::string> ModeNames() const;

  // What is wrong with the reference folder, one line per problem: empty
  // unless a damaged folder was accepted.
  std::vector<std::string> ReferenceProblems() const;

  // Plans a frame with the column names `header` for `mode`, writing the
  // extra items named after the mode's outputs. False with a message in
  // `error` for an unknown mode or a header that cannot be used (no spell
  // column, an item or list element given by two columns, no item the mode
  // reads).
  bool Plan(const std::string& mode, const std::vector<std::string>& header,
            const std::string& spell_column, const FieldList& extra_spell_items,
            const FieldList& extra_episode_items, FramePlan& plan, std::string& error) const;

  // Fills the cells of the used columns of `count` rows beginning with row
  // `first` of the frame into rows[0] .. rows[count - 1], whose cells are
  // already of the header's width.
  using RowFiller =
      std::function<void(size_t first, size_t count, std::vector<batch::CsvRow>& rows)>;

  // Groups a frame whose spell column holds `spell_cells` (consecutive rows
  // with the same cell form one spell), block by block of whole spells:
  // `fill` gives each block's cells just before it is grouped, so that a
  // caller holding a lock for its own data (the GIL) takes it only then.
  // Row r is numbered `first_line` + r in the errors' "Line", as the CSV line
  // it would begin on. The rows of a spell must be next to each other: every
  // run of rows of a spell that has rows elsewhere too fails. Exceptions of
  // `fill` pass through (the Python package raises KeyboardInterrupt from it);
  // the grouper stays usable.
  // With FrameOutput::kCsvText, `fill` must give the carried columns' cells
  // too: they are written in the episodes' text.
  FrameResult Group(const FramePlan& plan, const std::vector<std::string>& spell_cells,
                    uint64_t first_line, const RowFiller& fill,
                    FrameOutput output = FrameOutput::kTables) const;

  // Groups the frame as Group does, with this grouper's set (the old one)
  // and `revised`'s (the new one), and compares the answers. `plan` is this
  // grouper's; `revised` must hold its mode. Safe to call with `revised`
  // the grouper itself. Exceptions of `fill` pass through, as for Group.
  FrameComparison Compare(const FrameGrouper& revised, const FramePlan& plan,
                          const std::vector<std::string>& spell_cells, uint64_t first_line,
                          const RowFiller& fill) const;

  // Answers each request document as the plug-in does ("{}" for one that
  // cannot be used). `between` (when set) is called every so many requests;
  // exceptions it throws pass through.
  std::vector<std::string> Answer(const std::vector<std::string>& requests,
                                  const std::function<void()>& between = {}) const;

  // The trace of one request, as CS_Explain answers it: the document holds
  // the response (exactly Answer's) and the trace ({} and no events for a
  // request that cannot be used).
  FrameExplanation Explain(const std::string& request, TraceLevel level) const;

  // The trace of one spell of a frame planned with `plan`: `rows` are its
  // rows, in order, each of the header's width with the cells of the used
  // columns and its line, as Group gives them to the modes. The document is
  // the one "casemix explain" writes for a spell of a CSV extract.
  FrameExplanation ExplainSpell(const FramePlan& plan, const std::vector<batch::CsvRow>& rows,
                                TraceLevel level) const;

  // The fingerprint of the tables prepared: exactly the bytes loaded.
  const SetFingerprint& fingerprint() const { return prepared_.database.fingerprint(); }
  // The folder as given, and where the table key came from (never the key).
  const std::string& folder() const { return folder_; }
  const std::string& table_key() const { return table_key_; }

 private:
  FrameGrouper() = default;

  // Lends a mode set for one call, preparing another when every set is in
  // use.
  class Lease {
   public:
    explicit Lease(const FrameGrouper& owner);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    const ModeRegistry& registry() const { return set_->registry(); }

   private:
    const FrameGrouper& owner_;
    std::unique_ptr<batch::PreparedModeSet> set_;
  };

  reference::PreparedReference prepared_;
  std::string folder_;
  std::string table_key_;
  mutable std::mutex pool_mutex_;
  mutable std::vector<std::unique_ptr<batch::PreparedModeSet>> idle_sets_;
};

}  // namespace casemix::python

#endif  // CASEMIX_PYTHON_FRAME_GROUPER_H_
