/*
 * Turns two answers for one spell into changed records and counts. CompareSpell pairs the spell's
 * own outcome and then the episodes by position, has Differs fill a ChangedRecord for each pair,
 * hands those that differ to the sink and adds HRG pairs and mode totals to the tally. Tallies
 * filled apart are added up by Merge, and the migration rows and top list read them through
 * Matrix(), so hash order never reaches the output. Header and cell functions match by position
 * alone, so a column must be added to both.
 */
#include "batch/outcome_comparison.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>

namespace casemix::batch {
namespace {

constexpr char kErrorSeparator[] = "; ";

// The errors of `from` that `against` lacks, counting repeats: a multiset
// difference, in the order of `from`. Lists are short, so pairing them by
// search is cheap.
std::vector<ShownError> Missing(const std::vector<ShownError>& from,
                                const std::vector<ShownError>& against) {
  std::vector<ShownError> missing;
  // Each entry of `against` cancels one entry of `from` at most. From {A, A, B} against {A}, the
  // first A takes the only match, so {A, B} is left.
  std::vector<bool> used(against.size(), false);
  for (const ShownError& error : from) {
    bool found = false;
    for (size_t i = 0; i < against.size() && !found; ++i) {
      if (!used[i] && against[i] == error) used[i] = found = true;
    }
    if (!found) missing.push_back(error);
  }
  return missing;
}

// Fills the error and outcome parts of `record`; true when they differ.
bool Differs(const std::optional<std::string>& old_hrg, const std::optional<std::string>& new_hrg,
             bool old_success, bool new_success, const std::vector<ShownError>& old_errors,
             const std::vector<ShownError>& new_errors, ChangedRecord& record) {
  // The record is filled whether or not anything differs, because CompareSpell reads the HRGs from
  // it afterwards. An absent HRG becomes the empty string, so absent and empty compare equal.
  record.old_hrg = old_hrg.value_or(std::string());
  record.new_hrg = new_hrg.value_or(std::string());
  record.old_success = old_success;
  record.new_success = new_success;
  // Both directions are needed: going from {A} to {A, A} shows only in `appeared`, the reverse
  // only in `disappeared`.
  record.appeared = Missing(new_errors, old_errors);
  record.disappeared = Missing(old_errors, new_errors);
  return record.old_hrg != record.new_hrg || old_success != new_success ||
         !record.appeared.empty() || !record.disappeared.empty();
}

void CountPair(ComparisonTally& tally, const std::string& mode, const std::string& old_hrg,
               const std::string& new_hrg, bool spell) {
  // The first sight of a pair inserts it with zero counts.
  MigrationCount& count = tally.migrations[MigrationKey{mode, old_hrg, new_hrg}];
  ++(spell ? count.spells : count.episodes);
}

std::string JoinErrors(const std::vector<ShownError>& errors) {
  std::string text;
  for (const ShownError& error : errors) {
    if (!text.empty()) text += kErrorSeparator;
    text += ErrorText(error);
  }
  return text;
}

std::string Share(uint64_t count, uint64_t total) {
  // A zero total gives an empty cell instead of a division by zero; 1 of 3 gives "0.333333".
  if (total == 0) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(count) / static_cast<double>(total));
  return text;
}

const char* Flag(bool value) { return value ? "true" : "false"; }

}  // namespace

bool MigrationKey::operator<(const MigrationKey& other) const {
  return std::tie(mode, old_hrg, new_hrg) < std::tie(other.mode, other.old_hrg, other.new_hrg);
}

bool MigrationKey::operator==(const MigrationKey& other) const {
  return mode == other.mode && old_hrg == other.old_hrg && new_hrg == other.new_hrg;
}

size_t MigrationKeyHash::operator()(const MigrationKey& key) const {
  const std::hash<std::string> hash;
  size_t seed = hash(key.mode);
  // Each step mixes in the seed so far, so the order of the parts matters. A plain XOR of the
  // hashes would make X to Y collide with Y to X.
  for (const std::string* part : {&key.old_hrg, &key.new_hrg}) {
    seed ^= hash(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

std::vector<std::pair<const MigrationKey*, MigrationCount>> ComparisonTally::Matrix() const {
  std::vector<std::pair<const MigrationKey*, MigrationCount>> matrix;
  matrix.reserve(migrations.size());
  // Keys are pointed to rather than copied, while the counts are copies. Keys are unique, so the
  // sort has no ties to settle.
  for (const auto& [key, count] : migrations) matrix.emplace_back(&key, count);
  std::sort(matrix.begin(), matrix.end(),
            [](const auto& a, const auto& b) { return *a.first < *b.first; });
  return matrix;
}

void ComparisonTally::Merge(const ComparisonTally& other) {
  records += other.records;
  records_changed += other.records_changed;
  spells += other.spells;
  spells_changed += other.spells_changed;
  episodes += other.episodes;
  episodes_changed += other.episodes_changed;
  for (const auto& [key, count] : other.migrations) {
    // A pair or mode seen only in `other` is created at zero here and then added to, so the sums
    // do not depend on the order of merging.
    MigrationCount& mine = migrations[key];
    mine.episodes += count.episodes;
    mine.spells += count.spells;
  }
  for (const auto& [mode, totals] : other.modes) {
    ModeTotals& mine = modes[mode];
    mine.episodes += totals.episodes;
    mine.spells += totals.spells;
    mine.spell_hrg = mine.spell_hrg || totals.spell_hrg;
  }
}

SpellChange CompareSpell(const SpellOutcome& old_outcome, const SpellOutcome& new_outcome,
                         const std::string& mode, bool spell_hrg, ComparisonTally& tally,
                         ChangeSink& sink) {
  SpellChange change;
  // Returns before the tally is touched, so such a spell creates no mode entry either.
  if (!old_outcome.answered && !new_outcome.answered) return change;
  ++tally.spells;
  ModeTotals& totals = tally.modes[mode];
  totals.spell_hrg = totals.spell_hrg || spell_hrg;

  ChangedRecord record;
  record.spell_level = true;
  // The new answer's id wins; the old one is used only when the new has none.
  record.id = new_outcome.id.value_or(old_outcome.id.value_or(std::string()));
  // Without a spell-level HRG both sides are passed as absent, so an HRG found in either outcome
  // cannot mark the spell as changed.
  const bool outcome_differs = Differs(
      spell_hrg ? old_outcome.hrg : std::nullopt, spell_hrg ? new_outcome.hrg : std::nullopt,
      old_outcome.success, new_outcome.success, old_outcome.errors, new_outcome.errors, record);
  // A spell answered on one side only is a change even if all compared fields happen to be equal.
  const bool spell_differs = outcome_differs || old_outcome.answered != new_outcome.answered;
  if (spell_differs) sink.Changed(record);
  ++totals.spells;
  if (spell_hrg) {
    CountPair(tally, mode, old_outcome.hrg.value_or(std::string()),
              new_outcome.hrg.value_or(std::string()), true);
  }

  // Stands in for the episode one side lacks. It is declared outside the loop because the
  // references below may bind to it. With 2 old and 3 new episodes, the pass at e = 2 compares
  // `none` with the third new one.
  const EpisodeOutcome none;
  const size_t count = std::max(old_outcome.episodes.size(), new_outcome.episodes.size());
  for (size_t e = 0; e < count; ++e) {
    const bool in_old = e < old_outcome.episodes.size();
    const bool in_new = e < new_outcome.episodes.size();
    const EpisodeOutcome& old_episode = in_old ? old_outcome.episodes[e] : none;
    const EpisodeOutcome& new_episode = in_new ? new_outcome.episodes[e] : none;
    ChangedRecord episode;
    episode.episode = e;
    episode.id = (in_new ? new_episode.id : old_episode.id).value_or(std::string());
    // Differs has to come first: with the position test in front, `||` would skip it for an
    // unpaired episode, and CountPair below would read unfilled HRGs.
    const bool differs =
        Differs(old_episode.hrg, new_episode.hrg, old_episode.success, new_episode.success,
                old_episode.errors, new_episode.errors, episode) ||
        in_old != in_new;
    ++tally.episodes;
    ++totals.episodes;
    // Unchanged episodes are counted too. Each episode adds one to its mode's total and one to a
    // single pair, which makes a mode's episode shares add up to one, apart from rounding.
    CountPair(tally, mode, episode.old_hrg, episode.new_hrg, false);
    if (differs) {
      ++change.episodes_changed;
      sink.Changed(episode);
    }
  }
  tally.episodes_changed += change.episodes_changed;
  change.changed = spell_differs || change.episodes_changed > 0;
  if (change.changed) ++tally.spells_changed;
  return change;
}

std::string ErrorText(const ShownError& error) {
  std::string text = error.field;
  if (!error.index.empty()) text += "[" + error.index + "]";
  text += ": " + error.message;
  if (!error.value.empty()) text += " (" + error.value + ")";
  return text;
}

std::vector<std::string> ChangedHeader(const std::string& spell_column,
                                       const std::vector<std::string>& carried_names) {
  std::vector<std::string> header = {
      spell_column, "Id",         "Level",      "Mode",           "OldHRG",
      "NewHRG",     "OldSuccess", "NewSuccess", "ErrorsAppeared", "ErrorsDisappeared",
      "Line"};
  // Carried names follow "Line", where the caller appends the carried cells.
  header.insert(header.end(), carried_names.begin(), carried_names.end());
  return header;
}

std::vector<std::string> ChangedCells(const ChangedRecord& record, const std::string& spell_value,
                                      const std::string& mode, uint64_t line) {
  // A spell row leaves "Id" empty and is identified by the spell column.
  return {spell_value,
          record.spell_level ? std::string() : record.id,
          record.spell_level ? "spell" : "episode",
          mode,
          record.old_hrg,
          record.new_hrg,
          Flag(record.old_success),
          Flag(record.new_success),
          JoinErrors(record.appeared),
          JoinErrors(record.disappeared),
          std::to_string(line)};
}

std::vector<std::string> MigrationHeader() {
  return {"Mode", "OldHRG", "NewHRG", "Episodes", "EpisodeShare", "Spells", "SpellShare"};
}

std::vector<std::vector<std::string>> MigrationRows(const ComparisonTally& tally) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(tally.migrations.size());
  for (const auto& [key_pointer, count] : tally.Matrix()) {
    const MigrationKey& key = *key_pointer;
    const auto found = tally.modes.find(key.mode);
    // A mode without totals gets zeros, for which Share gives an empty cell. With totals, 3 of 4
    // episodes give "0.750000".
    const ModeTotals totals = found != tally.modes.end() ? found->second : ModeTotals();
    rows.push_back({key.mode, key.old_hrg, key.new_hrg, std::to_string(count.episodes),
                    Share(count.episodes, totals.episodes),
                    totals.spell_hrg ? std::to_string(count.spells) : std::string(),
                    totals.spell_hrg ? Share(count.spells, totals.spells) : std::string()});
  }
  return rows;
}

std::vector<TopMigration> TopMigrations(const ComparisonTally& tally, size_t limit) {
  std::vector<TopMigration> top;
  for (const auto& [key_pointer, count] : tally.Matrix()) {
    const MigrationKey& key = *key_pointer;
    if (key.old_hrg == key.new_hrg) continue;
    const auto found = tally.modes.find(key.mode);
    const bool spells = found != tally.modes.end() && found->second.spell_hrg;
    // For a mode with a spell-level HRG, a pair met only among episodes has zero spells and is
    // dropped by the test below.
    const uint64_t number = spells ? count.spells : count.episodes;
    if (number > 0) top.push_back({key, number, spells});
  }
  // Stable: ties keep matrix order.
  std::stable_sort(top.begin(), top.end(),
                   [](const TopMigration& a, const TopMigration& b) { return a.count > b.count; });
  // Cut only after sorting, so the largest remain: counts 5, 9, 5 with a limit of 2 keep the 9 and
  // the first 5.
  if (top.size() > limit) top.resize(limit);
  return top;
}

}  // namespace casemix::batch
