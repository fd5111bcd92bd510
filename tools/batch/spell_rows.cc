/*
 * Cuts CSV rows into spells, groups each spell or fails it with a reason, and sends the resulting
 * rows to a RowSink. SpellCutter decides row by row whether a spell goes on or a new one begins;
 * it remembers earlier ids and the last cut, so rows have to reach it in input order. GroupSpells
 * then takes each pending spell through GroupSpellTraced to a SpellOutcome and hands that to
 * WriteSpellRows. SetRowMode must fill the context's field lists first, since the width of the
 * rows and the headers depends on them.
 */
#include "batch/spell_rows.h"

#include <algorithm>
#include <functional>

#include "batch/batch_grouper.h"
#include "batch/spell_outcome.h"
#include "plugin/mode_run.h"
#include "plugin/trace_document.h"
#include "records/item_names.h"
#include "trace/trace_step.h"
#include "refdata/text_hash.h"

namespace casemix::batch {
namespace {


// An absent column and a row too short to reach it both give an empty text, so damaged rows can be
// written as well.
std::string CellOr(const CsvRow& row, std::optional<size_t> index) {
  return index && *index < row.cells.size() ? row.cells[*index] : std::string();
}

// The outcome of a spell that is not grouped: nothing is written for it but
// its failure, the damage of each bad row and the reason.
const char* UngroupedMessage(const PendingSpell& spell, bool damaged) {
  // Several reasons can hold at once, and the first in this order is shown: split, then damage,
  // then a limit. A spell that is both damaged and too long is reported as not grouped.
  if (spell.split) return kSpellSplitMessage;
  if (damaged || !spell.too_long) return kSpellNotGroupedMessage;
  return spell.too_many_bytes ? kSpellTooManyBytesMessage : kSpellTooLongMessage;
}

// Makes one episode for each row, in row order, because WriteSpellRows pairs episode e with row
// first + e. The success flags keep their default of false, and the output cells are all empty but
// present in full number.
SpellOutcome UngroupedOutcome(const std::vector<CsvRow>& rows, const PendingSpell& spell,
                              bool damaged, const RowContext& context, BatchTally& tally) {
  SpellOutcome outcome;
  outcome.answered = true;
  outcome.errors.push_back({"spell", kCsvField, UngroupedMessage(spell, damaged), "", ""});
  outcome.outputs.assign(context.spell_fields.size() + context.extra_spell_items.size(),
                         std::nullopt);
  for (size_t r = spell.first; r < spell.first + spell.rows; ++r) {
    const CsvRow& row = rows[r];
    EpisodeOutcome& episode = outcome.episodes.emplace_back();
    // The id is taken from the raw cell, after a check of the width, since a damaged row may end
    // before that column.
    if (context.layout.id_index() && *context.layout.id_index() < row.cells.size()) {
      episode.id = row.cells[*context.layout.id_index()];
    }
    std::string damage = RowDamage(row, context.layout);
    if (!damage.empty()) {
      ++tally.damaged_rows;
      episode.errors.push_back({"episode", kCsvField, std::move(damage), "", ""});
    }
    episode.outputs.assign(context.episode_fields.size() + context.extra_episode_items.size(),
                           std::nullopt);
  }
  return outcome;
}

void AppendCells(std::vector<std::string>& cells, const std::vector<OutputCell>& outputs) {
  for (const OutputCell& cell : outputs) cells.push_back(cell.value_or(std::string()));
}

// `cells` is a buffer the caller lends to save allocations; its contents are overwritten. The
// order of the values must match ErrorsHeader.
void WriteErrorRows(RowSink& sink, const std::string& spell_id, const std::string& episode_id,
                    const std::vector<ShownError>& errors, uint64_t line,
                    std::vector<std::string>& cells) {
  for (const ShownError& error : errors) {
    cells.assign({spell_id, episode_id, error.section, error.field, error.message, error.value,
                  error.index, std::to_string(line)});
    sink.ErrorRow(cells);
  }
}

}  // namespace

void SetRowMode(const IModeProcessor& mode, const std::string& name, RowContext& context) {
  context.mode = name;
  context.spell_fields = mode.GetOutputSpellFields();
  context.episode_fields = mode.GetOutputEpisodeFields();
  // Extra spell items do not count here: a mode without output spell fields gets no spell rows,
  // even when extra items are asked for.
  context.write_spells = !context.spell_fields.empty();
}

// Tells whether `id` was recorded before, and records it when `insert` is set. Only a pair of
// hashes is kept for each id, not its text, so memory does not grow with the length of the ids.
// The table is probed linearly from a start given by the first hash.
bool SeenSpells::Seen(std::string_view id, bool insert) {
  Print print{TextHash()(id), std::hash<std::string_view>()(id)};
  // A pair of zeros marks a free slot, so an id that hashes to it is stored as 0 and 1 instead.
  if (print.a == 0 && print.b == 0) print.b = 1;
  if (slots_.empty()) {
    if (!insert) return false;
    Grow();
  }
  // Works as a mask because the table's size is a power of two: it starts at 1024 and only
  // doubles. With 1024 slots, the 769th entry makes 3076 > 3072 below and the table grows.
  const size_t mask = slots_.size() - 1;
  for (size_t i = print.a & mask;; i = (i + 1) & mask) {
    Print& slot = slots_[i];
    if (slot.a == print.a && slot.b == print.b) return true;
    if (slot.a == 0 && slot.b == 0) {
      if (!insert) return false;
      // Grow replaces the whole table, so `slot` must not be used after that call.
      slot = print;
      // At most three quarters full, so a probe soon meets a free slot.
      if (++used_ * 4 > slots_.size() * 3) Grow();
      return false;
    }
  }
}

// Goes from no slots to 1024 and doubles after that. Each print has to be placed anew because its
// start depends on the mask: a first hash of 1500 starts at slot 476 of 1024, but at slot 1500 of
// 2048. The prints are all different, so finding a free slot is enough, and the count of used
// slots stays as it was.
void SeenSpells::Grow() {
  std::vector<Print> old(std::max<size_t>(1024, slots_.size() * 2));
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Print& print : old) {
    if (print.a == 0 && print.b == 0) continue;
    size_t i = print.a & mask;
    while (slots_[i].a != 0 || slots_[i].b != 0) i = (i + 1) & mask;
    slots_[i] = print;
  }
}

// Decides whether the next row, of `bytes` bytes, belongs to the open spell. A row without a spell
// cell never continues one, nor does any row continue a spell marked alone. The row and byte
// counts of `open` are only read here. A spell of exactly kMaxSpellRows rows stands; it is the row
// after that which cuts it.
bool SpellCutter::Continues(PendingSpell* open, const std::string* cell, uint64_t bytes) {
  const bool same = open != nullptr && cell != nullptr && !open->alone && *cell == open->id;
  if (!same) return false;
  const bool too_many_rows = open->rows >= kMaxSpellRows;
  if (too_many_rows || open->bytes + bytes > kMaxSpellBytes) {
    // The spell goes on past the limit: it fails, and so do the rows after
    // the cut, which are no spell of their own.
    open->too_long = true;
    // When both limits are passed at once, the row limit is the one reported.
    open->too_many_bytes = !too_many_rows;
    cut_id_ = open->id;
    cut_by_bytes_ = open->too_many_bytes;
    return false;
  }
  return true;
}

// Starts a spell at row `first`. If A was cut at a limit, the next row of A begins a spell that is
// too long for the same reason. A row of B then clears the cut, and a later A is marked split if
// its id was recorded when it first began.
PendingSpell SpellCutter::Begin(size_t first, const std::string* cell, bool sound) {
  PendingSpell spell;
  spell.id = cell != nullptr ? *cell : std::string();
  spell.first = first;
  spell.alone = cell == nullptr;
  spell.too_long = cell != nullptr && cut_id_ && *cut_id_ == spell.id;
  // The rest of a cut spell is not looked up among the seen ids; it would be found there and
  // reported as split rather than too long.
  if (spell.too_long) {
    spell.too_many_bytes = cut_by_bytes_;
  } else {
    cut_id_.reset();
    // The id is looked up in any case but recorded only when `sound` is true, so an unsound first
    // row does not make a later spell of the same id count as split.
    if (cell != nullptr) spell.split = seen_.Seen(*cell, sound);
  }
  return spell;
}

// Covers reading damage and the width only. Zero bytes are not looked for here; GroupSpellTraced
// and RowDamage do that themselves.
bool IsSound(const CsvRow& row, const CsvLayout& layout) {
  return row.damage.empty() && row.cells.size() == layout.width();
}

// Returns the first problem found, or an empty text for a row without one. The width is checked
// before the cells, so a row that is both too short and holds a zero byte is reported by its
// width.
std::string RowDamage(const CsvRow& row, const CsvLayout& layout) {
  if (!row.damage.empty()) return row.damage;
  if (row.cells.size() != layout.width()) {
    return WrongWidthMessage(row.cells.size(), layout.width());
  }
  if (const std::optional<size_t> column = layout.ZeroByteColumn(row.cells)) {
    return "has a zero byte in its cell of \"" + layout.column(*column) + "\"";
  }
  return std::string();
}

namespace {

// The outcome of a spell that is not grouped, as trace events: the spell's
// and each episode's outcome with the errors the output rows show.
void TraceUngrouped(Trace& trace, const SpellOutcome& outcome) {
  namespace f = trace_fields;
  const auto add = [&trace](TraceEvent event, const std::vector<ShownError>& errors) {
    trace.Add(std::move(event));
    const TraceChildren children(&trace);
    for (const ShownError& error : errors) {
      TraceEvent shown(TraceKind::kError);
      shown.Text(f::kField, error.field);
      shown.Text(f::kMessage, error.message);
      shown.Text(f::kValue, error.value);
      shown.Text(f::kIndex, error.index);
      shown.Text(f::kSection, error.section);
      trace.Add(std::move(shown));
    }
  };
  TraceEvent spell(TraceKind::kOutcome);
  spell.Text(f::kRecord, "spell");
  spell.Flag(f::kSuccess, outcome.success);
  add(std::move(spell), outcome.errors);
  for (size_t e = 0; e < outcome.episodes.size(); ++e) {
    const EpisodeOutcome& episode = outcome.episodes[e];
    TraceEvent event(TraceKind::kOutcome);
    event.Text(f::kRecord, "episode");
    // Episodes are numbered from 1 in the trace, so the first row of the spell is episode 1.
    event.Number(f::kEpisode, static_cast<int64_t>(e + 1));
    if (episode.id) event.Text(f::kId, *episode.id);
    event.Flag(f::kSuccess, episode.success);
    add(std::move(event), episode.errors);
  }
}

// GroupSpell, traced into `trace` when not null.
SpellOutcome GroupSpellTraced(const std::vector<CsvRow>& rows, const PendingSpell& spell,
                              IModeProcessor* mode, const RowContext& context, BatchTally& tally,
                              bool with_outputs, Trace* trace) {
  // The spell's flag may already report damage; otherwise the cells are searched for zero bytes,
  // stopping at the first row that has one. This has to come before the choice below, as a single
  // such row keeps the whole spell from being grouped.
  bool damaged = spell.damaged;
  for (size_t r = spell.first; !damaged && r < spell.first + spell.rows; ++r) {
    damaged = context.layout.ZeroByteColumn(rows[r].cells).has_value();
  }
  if (spell.split) ++tally.split_spells;
  SpellOutcome outcome;
  if (damaged || spell.too_long || spell.split) {
    outcome = UngroupedOutcome(rows, spell, damaged, context, tally);
    if (trace != nullptr) TraceUngrouped(*trace, outcome);
  } else {
    const int32_t max_episodes = mode != nullptr ? mode->GetMaxEpisodes() : 0;
    // Only counted: the spell is still handed to the mode with all its rows.
    if (max_episodes == 1 && spell.rows > 1) ++tally.spells_over_mode_limit;
    SpellRecord record;
    record.SetItem(items::kId, ItemText(spell.id));
    // The episodes are created first and then filled in place, row r into episode r.
    // WriteSpellRows relies on this order to find the line and the carried cells of each episode.
    record.episodes.resize(spell.rows);
    for (size_t r = 0; r < spell.rows; ++r) {
      context.layout.FillEpisode(rows[spell.first + r].cells, record.episodes[r]);
    }
    const bool ok = trace != nullptr ? RunMode(mode, record, trace) : RunMode(mode, record);
    outcome = OutcomeFromRecord(record, mode, ok, context.extra_spell_items,
                                context.extra_episode_items, with_outputs);
  }
  // Reached by grouped and ungrouped spells alike, so the tally counts each spell once. Callers
  // must not add the outcome again.
  tally.Add(outcome);
  return outcome;
}

}  // namespace

SpellOutcome GroupSpell(const std::vector<CsvRow>& rows, const PendingSpell& spell,
                        IModeProcessor* mode, const RowContext& context, BatchTally& tally,
                        bool with_outputs) {
  return GroupSpellTraced(rows, spell, mode, context, tally, with_outputs, nullptr);
}

// Output cells are always built here, since GroupSpells writes rows from this outcome just as it
// does from GroupSpell's.
SpellOutcome ExplainSpell(const std::vector<CsvRow>& rows, const PendingSpell& spell,
                          IModeProcessor* mode, const RowContext& context, Trace& trace,
                          BatchTally& tally) {
  return GroupSpellTraced(rows, spell, mode, context, tally, true, &trace);
}

void GroupSpells(const std::vector<CsvRow>& rows, const std::vector<PendingSpell>& spells,
                 IModeProcessor* mode, const RowContext& context, RowSink& sink,
                 BatchTally& tally) {
  for (const PendingSpell& spell : spells) {
    SpellOutcome outcome;
    if (context.explain) {
      // Each spell gets a trace of its own, and its trace row goes to the sink before the spell's
      // other rows.
      Trace trace(*context.explain);
      outcome = ExplainSpell(rows, spell, mode, context, trace, tally);
      sink.TraceRow(SpellTraceJson(trace, spell.id, rows[spell.first].line));
    } else {
      outcome = GroupSpell(rows, spell, mode, context, tally);
    }
    WriteSpellRows(rows, spell, outcome, context, sink);
  }
}

// Needs an outcome built with its output cells, or the rows would be narrower than the headers,
// and no more episodes than the spell has rows. The spell must have at least one row, because its
// first line is read at once.
void WriteSpellRows(const std::vector<CsvRow>& rows, const PendingSpell& spell,
                    const SpellOutcome& outcome, const RowContext& context, RowSink& sink) {
  std::vector<std::string> cells;
  const uint64_t first_line = rows[spell.first].line;
  if (context.write_spells) {
    cells = {spell.id, outcome.success ? "true" : "false"};
    AppendCells(cells, outcome.outputs);
    sink.SpellRow(cells);
  }
  WriteErrorRows(sink, spell.id, std::string(), outcome.errors, first_line, cells);
  for (size_t e = 0; e < outcome.episodes.size(); ++e) {
    const CsvRow& row = rows[spell.first + e];
    const EpisodeOutcome& episode = outcome.episodes[e];
    const std::string id = episode.id.value_or(std::string());
    cells = {spell.id, id, episode.success ? "true" : "false"};
    AppendCells(cells, episode.outputs);
    // Carried columns are copied from the input row as they were read; a cell the row does not
    // have becomes empty, which keeps the row at full width.
    for (size_t index : context.layout.carried_indexes()) cells.push_back(CellOr(row, index));
    sink.EpisodeRow(cells);
    WriteErrorRows(sink, spell.id, id, episode.errors, row.line, cells);
  }
}

// The order must stay that of the cells WriteSpellRows builds: spell id, episode id, success, the
// mode's fields, extra items, carried columns. A change on one side needs the same change on the
// other.
std::vector<std::string> EpisodesHeader(const RowContext& context) {
  std::vector<std::string> header = {context.layout.spell_column(), std::string(items::kId),
                                     "Success"};
  header.insert(header.end(), context.episode_fields.begin(), context.episode_fields.end());
  header.insert(header.end(), context.extra_episode_items.begin(),
                context.extra_episode_items.end());
  header.insert(header.end(), context.layout.carried_names().begin(),
                context.layout.carried_names().end());
  return header;
}

// Matches the spell row: id, success, the mode's fields, then the extra items. Those rows are
// written only when `write_spells` is set.
std::vector<std::string> SpellsHeader(const RowContext& context) {
  std::vector<std::string> header = {context.layout.spell_column(), "Success"};
  header.insert(header.end(), context.spell_fields.begin(), context.spell_fields.end());
  header.insert(header.end(), context.extra_spell_items.begin(), context.extra_spell_items.end());
  return header;
}

// Eight columns, in the order WriteErrorRows assigns them; spell and episode errors share them.
std::vector<std::string> ErrorsHeader(const RowContext& context) {
  return {context.layout.spell_column(), std::string(items::kId), "Section", "Field", "Message",
          "Value", "Index", "Line"};
}

}  // namespace casemix::batch
