#include "batch/spell_rows.h"

#include "batch/batch_grouper.h"
#include "batch/spell_outcome.h"
#include "plugin/mode_run.h"
#include "records/item_names.h"

namespace casemix::batch {
namespace {

std::string DamageOf(const CsvRow& row, const CsvLayout& layout) {
  if (!row.damage.empty()) return row.damage;
  return WrongWidthMessage(row.cells.size(), layout.width());
}

std::string CellOr(const CsvRow& row, std::optional<size_t> index) {
  return index && *index < row.cells.size() ? row.cells[*index] : std::string();
}

// The outcome of a spell that is not grouped: nothing is written for it but
// its failure, the damage of each bad row and the reason.
SpellOutcome UngroupedOutcome(const std::vector<CsvRow>& rows, const PendingSpell& spell,
                              const RowContext& context) {
  SpellOutcome outcome;
  outcome.answered = true;
  outcome.errors.push_back({"spell", kCsvField,
                            spell.too_long && !spell.damaged ? kSpellTooLongMessage
                                                             : kSpellNotGroupedMessage,
                            "", ""});
  outcome.outputs.assign(context.spell_fields.size(), std::nullopt);
  for (size_t r = spell.first; r < spell.first + spell.rows; ++r) {
    const CsvRow& row = rows[r];
    EpisodeOutcome& episode = outcome.episodes.emplace_back();
    if (context.layout.id_index() && *context.layout.id_index() < row.cells.size()) {
      episode.id = row.cells[*context.layout.id_index()];
    }
    if (!IsSound(row, context.layout)) {
      episode.errors.push_back({"episode", kCsvField, DamageOf(row, context.layout), "", ""});
    }
    episode.outputs.assign(context.episode_fields.size(), std::nullopt);
  }
  return outcome;
}

void AppendCells(std::vector<std::string>& cells, const std::vector<OutputCell>& outputs) {
  for (const OutputCell& cell : outputs) cells.push_back(cell.value_or(std::string()));
}

void WriteErrorRows(RowSink& sink, const std::string& spell_id, const std::string& episode_id,
                    const std::vector<ShownError>& errors, uint64_t line,
                    std::vector<std::string>& cells) {
  for (const ShownError& error : errors) {
    cells.assign({spell_id, episode_id, error.section, error.field, error.message, error.value,
                  error.index, std::to_string(line)});
    sink.ErrorRow(cells);
  }
}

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
    for (size_t index : context.layout.carried_indexes()) cells.push_back(CellOr(row, index));
    sink.EpisodeRow(cells);
    WriteErrorRows(sink, spell.id, id, episode.errors, row.line, cells);
  }
}

}  // namespace

void SetRowMode(const IModeProcessor& mode, const std::string& name, RowContext& context) {
  context.mode = name;
  context.spell_fields = mode.GetOutputSpellFields();
  context.episode_fields = mode.GetOutputEpisodeFields();
  context.write_spells = !context.spell_fields.empty();
}

bool SpellCutter::Continues(PendingSpell* open, const std::string* cell) {
  const bool same = open != nullptr && cell != nullptr && !open->alone && *cell == open->id;
  if (same && open->rows >= kMaxSpellRows) {
    // The spell goes on past the limit: it fails, and so do the rows after
    // the cut, which are no spell of their own.
    open->too_long = true;
    cut_id_ = open->id;
    return false;
  }
  return same;
}

PendingSpell SpellCutter::Begin(size_t first, const std::string* cell) {
  PendingSpell spell;
  spell.id = cell != nullptr ? *cell : std::string();
  spell.first = first;
  spell.alone = cell == nullptr;
  spell.too_long = cell != nullptr && cut_id_ && *cut_id_ == spell.id;
  if (!spell.too_long) cut_id_.reset();
  return spell;
}

bool IsSound(const CsvRow& row, const CsvLayout& layout) {
  return row.damage.empty() && row.cells.size() == layout.width();
}

void GroupSpells(const std::vector<CsvRow>& rows, const std::vector<PendingSpell>& spells,
                 IModeProcessor* mode, const RowContext& context, RowSink& sink,
                 BatchTally& tally) {
  for (const PendingSpell& spell : spells) {
    SpellOutcome outcome;
    if (spell.damaged || spell.too_long) {
      outcome = UngroupedOutcome(rows, spell, context);
    } else {
      SpellRecord record;
      record.SetItem(items::kId, ItemText(spell.id));
      record.episodes.resize(spell.rows);
      for (size_t r = 0; r < spell.rows; ++r) {
        context.layout.FillEpisode(rows[spell.first + r].cells, record.episodes[r]);
      }
      const bool ok = RunMode(mode, record);
      outcome = OutcomeFromRecord(record, mode, ok);
    }
    for (size_t r = spell.first; r < spell.first + spell.rows; ++r) {
      if (!IsSound(rows[r], context.layout)) ++tally.damaged_rows;
    }
    tally.Add(outcome);
    WriteSpellRows(rows, spell, outcome, context, sink);
  }
}

std::vector<std::string> EpisodesHeader(const RowContext& context) {
  std::vector<std::string> header = {context.layout.spell_column(), std::string(items::kId),
                                     "Success"};
  header.insert(header.end(), context.episode_fields.begin(), context.episode_fields.end());
  header.insert(header.end(), context.layout.carried_names().begin(),
                context.layout.carried_names().end());
  return header;
}

std::vector<std::string> SpellsHeader(const RowContext& context) {
  std::vector<std::string> header = {context.layout.spell_column(), "Success"};
  header.insert(header.end(), context.spell_fields.begin(), context.spell_fields.end());
  return header;
}

std::vector<std::string> ErrorsHeader(const RowContext& context) {
  return {context.layout.spell_column(), std::string(items::kId), "Section", "Field", "Message",
          "Value", "Index", "Line"};
}

}  // namespace casemix::batch
