// Rows of one mode grouped spell by spell, whatever they were read from: a
// CSV file (the batch grouper) or the columns of a data frame (the Python
// package). Both cut rows into spells by the same rule and write the same
// output rows, so a frame groups exactly as the same extract does on disk.
//
// - SpellCutter decides, row by row, where one spell ends and the next
//   begins: consecutive rows with the same spell cell, at most kMaxSpellRows
//   of them and kMaxSpellBytes of their text. It also finds a spell whose
//   rows are not next to each other: a run of rows whose spell cell an
//   earlier run had is split from it, and is not grouped (grouping each run
//   alone would give plausible but wrong answers). The check keeps a 16-byte
//   fingerprint of every spell cell seen.
// - GroupSpells groups the spells of a run of rows and hands each output row
//   (episodes.csv, spells.csv, errors.csv) to a RowSink as its cells.
//
// RowContext is immutable once built and safe to share between threads; a
// SpellCutter keeps the state of one reading; GroupSpells uses the mode it
// is given, which serves one call at a time.
#ifndef CASEMIX_TOOLS_BATCH_SPELL_ROWS_H_
#define CASEMIX_TOOLS_BATCH_SPELL_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_summary.h"
#include "batch/csv_layout.h"
#include "batch/csv_row_reader.h"
#include "batch/spell_outcome.h"
#include "mode/mode_processor.h"
#include "plugin/request_handler.h"
#include "trace/trace.h"

namespace casemix::batch {

// What the output rows of one run need: the layout and the mode's lists.
struct RowContext {
  CsvLayout layout;
  std::string mode;
  FieldList spell_fields;
  FieldList episode_fields;
  // Written after the mode's output items, as a request's "ExtraSpellItems"
  // and "ExtraEpisodeItems" are.
  FieldList extra_spell_items;
  FieldList extra_episode_items;
  bool write_spells = false;
  // When set, every spell is traced at this level and its trace handed to
  // the sink (RowSink::TraceRow).
  std::optional<TraceLevel> explain;
};

// Fills the mode's part of `context` (name and output field lists) from
// `mode`, found under `name`.
void SetRowMode(const IModeProcessor& mode, const std::string& name, RowContext& context);

// One spell among a run of rows.
struct PendingSpell {
  std::string id;      // the spell column's cell, as read
  size_t first = 0;    // first row of the run
  size_t rows = 0;
  uint64_t bytes = 0;  // the text of its rows, where known
  bool damaged = false;
  bool too_long = false;
  bool too_many_bytes = false;  // too long by its text rather than its rows
  bool split = false;  // an earlier run of rows had the same spell cell
  bool alone = false;  // a damaged row without a spell cell: joins no other
};

// The most text of one spell's rows: a spell longer than a request may be.
inline constexpr uint64_t kMaxSpellBytes = kMaximumRequestLength;

// The spell cells seen, as 128-bit fingerprints in an open-addressing table.
class SeenSpells {
 public:
  // True when `id` was inserted before; inserts it otherwise when `insert`.
  bool Seen(std::string_view id, bool insert);

 private:
  struct Print {
    uint64_t a = 0;
    uint64_t b = 0;  // (0, 0): a free slot
  };
  void Grow();
  std::vector<Print> slots_;
  size_t used_ = 0;
};

class SpellCutter {
 public:
  // Whether a row whose spell cell is `cell` (null: the row has none) and
  // whose text is `bytes` long continues `open`, the spell of the row before
  // (null: none). A row that would take the spell past kMaxSpellRows or
  // kMaxSpellBytes does not; the spell is marked too long, and so are the
  // rows of its id that follow.
  bool Continues(PendingSpell* open, const std::string* cell, uint64_t bytes = 0);

  // The spell a row that does not continue the one before begins, at row
  // `first` of the run; `sound` tells whether that row is sound (only sound
  // rows' spell cells are remembered for the check of split spells, so that
  // damaged text costs no memory).
  PendingSpell Begin(size_t first, const std::string* cell, bool sound = true);

 private:
  std::optional<std::string> cut_id_;
  bool cut_by_bytes_ = false;
  SeenSpells seen_;
};

// What is wrong with a row of `layout`: its damage, its width, or an item
// cell holding a zero byte; empty for a sound row.
std::string RowDamage(const CsvRow& row, const CsvLayout& layout);

// True for a row of the layout's width without broken quoting.
bool IsSound(const CsvRow& row, const CsvLayout& layout);

// The spell-level messages of spells that are not grouped.
inline constexpr char kSpellSplitMessage[] =
    "not grouped: an earlier row has the same spell value, apart from this one (sort the extract "
    "by spell)";
static_assert(kMaxSpellBytes == 16777216, "the message below names the limit");
inline constexpr char kSpellTooManyBytesMessage[] =
    "not grouped: the rows of the spell hold more than 16777216 bytes";

// Receives the output rows of GroupSpells as cells, in output order for
// each file.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // The spell column, "Id", "Success", the output episode items, then the
  // carried columns.
  virtual void EpisodeRow(const std::vector<std::string>& cells) = 0;
  // The spell column, "Success", the output spell items; only for modes
  // with spell outputs.
  virtual void SpellRow(const std::vector<std::string>& cells) = 0;
  // The spell column, "Id", "Section", "Field", "Message", "Value",
  // "Index", "Line".
  virtual void ErrorRow(const std::vector<std::string>& cells) = 0;
  // One spell's trace document (plugin/trace_document.h: SpellTraceJson),
  // one line without its line feed, when the context asks for traces.
  virtual void TraceRow(const std::string& document) { (void)document; }
};

// Groups the one spell `spell` of `rows` with `mode` as GroupSpells does and
// traces it into `trace`: a spell that is not grouped (damaged, too long,
// split) gets only the outcome events saying so. Returns the spell's
// outcome. Never throws for anything in the rows.
SpellOutcome ExplainSpell(const std::vector<CsvRow>& rows, const PendingSpell& spell,
                          IModeProcessor* mode, const RowContext& context, Trace& trace,
                          BatchTally& tally);

// Groups each spell of `spells` (runs of `rows`) with `mode` (null: the
// mode is unknown, and every spell fails as a request would) and writes its
// rows to `sink`; counts every spell in `tally`. A damaged or too long
// spell is not grouped: it fails, with an error saying why. Never throws
// for anything in the rows.
void GroupSpells(const std::vector<CsvRow>& rows, const std::vector<PendingSpell>& spells,
                 IModeProcessor* mode, const RowContext& context, RowSink& sink,
                 BatchTally& tally);

// One spell of GroupSpells: its outcome, counted in `tally` as GroupSpells
// counts it (so a run grouping the same rows with two reference sets, each
// with its own tally, counts each set exactly as a run of GroupSpells
// would). Without `with_outputs` the outcome's output cells are left out
// (OutcomeFromRecord), for a caller that writes no output rows.
SpellOutcome GroupSpell(const std::vector<CsvRow>& rows, const PendingSpell& spell,
                        IModeProcessor* mode, const RowContext& context, BatchTally& tally,
                        bool with_outputs = true);

// The output rows of one spell and its outcome, to `sink`.
void WriteSpellRows(const std::vector<CsvRow>& rows, const PendingSpell& spell,
                    const SpellOutcome& outcome, const RowContext& context, RowSink& sink);

// The header rows of the three outputs.
std::vector<std::string> EpisodesHeader(const RowContext& context);
std::vector<std::string> SpellsHeader(const RowContext& context);
std::vector<std::string> ErrorsHeader(const RowContext& context);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_SPELL_ROWS_H_
