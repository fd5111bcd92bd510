// Rows of one mode grouped spell by spell, whatever they were read from: a
// CSV file (the batch grouper) or the columns of a data frame (the Python
// package). Both cut rows into spells by the same rule and write the same
// output rows, so a frame groups exactly as the same extract does on disk.
//
// - SpellCutter decides, row by row, where one spell ends and the next
//   begins: consecutive rows with the same spell cell, at most kMaxSpellRows
//   of them.
// - GroupSpells groups the spells of a run of rows and hands each output row
//   (episodes.csv, spells.csv, errors.csv) to a RowSink as its cells.
//
// RowContext is immutable once built and safe to share between threads; a
// SpellCutter keeps the state of one reading; GroupSpells uses the mode it
// is given, which serves one call at a time.
#ifndef CASEMIX_TOOLS_BATCH_SPELL_ROWS_H_
#define CASEMIX_TOOLS_BATCH_SPELL_ROWS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_summary.h"
#include "batch/csv_layout.h"
#include "batch/csv_row_reader.h"
#include "plugin/mode_processor.h"

namespace casemix::batch {

// What the output rows of one run need: the layout and the mode's lists.
struct RowContext {
  CsvLayout layout;
  std::string mode;
  FieldList spell_fields;
  FieldList episode_fields;
  bool write_spells = false;
};

// Fills the mode's part of `context` (name and output field lists) from
// `mode`, found under `name`.
void SetRowMode(const IModeProcessor& mode, const std::string& name, RowContext& context);

// One spell among a run of rows.
struct PendingSpell {
  std::string id;      // the spell column's cell, as read
  size_t first = 0;    // first row of the run
  size_t rows = 0;
  bool damaged = false;
  bool too_long = false;
  bool alone = false;  // a damaged row without a spell cell: joins no other
};

class SpellCutter {
 public:
  // Whether a row whose spell cell is `cell` (null: the row has none)
  // continues `open`, the spell of the row before (null: none). A row that
  // would take the spell past kMaxSpellRows does not; the spell is marked
  // too long, and so are the rows of its id that follow.
  bool Continues(PendingSpell* open, const std::string* cell);

  // The spell a row that does not continue the one before begins, at row
  // `first` of the run.
  PendingSpell Begin(size_t first, const std::string* cell);

 private:
  std::optional<std::string> cut_id_;
};

// True for a row of the layout's width without broken quoting.
bool IsSound(const CsvRow& row, const CsvLayout& layout);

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
};

// Groups each spell of `spells` (runs of `rows`) with `mode` (null: the
// mode is unknown, and every spell fails as a request would) and writes its
// rows to `sink`; counts every spell in `tally`. A damaged or too long
// spell is not grouped: it fails, with an error saying why. Never throws
// for anything in the rows.
void GroupSpells(const std::vector<CsvRow>& rows, const std::vector<PendingSpell>& spells,
                 IModeProcessor* mode, const RowContext& context, RowSink& sink,
                 BatchTally& tally);

// The header rows of the three outputs.
std::vector<std::string> EpisodesHeader(const RowContext& context);
std::vector<std::string> SpellsHeader(const RowContext& context);
std::vector<std::string> ErrorsHeader(const RowContext& context);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_SPELL_ROWS_H_
