// The answers one spell gets from two reference sets (an old and a new one),
// compared: which of its records changed, and how its HRGs moved.
//
// - A record changed when its HRG, its "Success" or its errors differ: the
//   spell's own (spell-level HRG where the mode writes one, the spell's
//   "Success" and errors), or one episode's. Errors are compared as a
//   multiset of (section, field, message, value, index), so errors that only
//   swap places are no change. Other output items are not compared.
// - The migration matrix counts, per mode and pair (old HRG, new HRG),
//   episodes and, for modes with a spell-level HRG (APC), spells; an
//   unchanged HRG is the pair (X, X). A record without an HRG (not grouped,
//   answered without one) counts under the empty HRG.
//
// Both "casemix compare" and the Python package compare with these, so a
// frame compares exactly as the same extract does on disk. A
// ComparisonTally is filled by one worker and merged, in input order, by
// one writer; not thread-safe. The functions are stateless.
#ifndef CASEMIX_TOOLS_BATCH_OUTCOME_COMPARISON_H_
#define CASEMIX_TOOLS_BATCH_OUTCOME_COMPARISON_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch/spell_outcome.h"

namespace casemix::batch {

// One record whose answers differ.
struct ChangedRecord {
  // The spell's own outcome, or that of the episode at `episode` (its
  // position in the spell).
  bool spell_level = false;
  size_t episode = 0;
  std::string id;  // the episode's "Id"; for the spell, its "Id" when written
  std::string old_hrg;
  std::string new_hrg;
  bool old_success = false;
  bool new_success = false;
  std::vector<ShownError> appeared;     // in the new answer only
  std::vector<ShownError> disappeared;  // in the old answer only
};

// Receives the changed records of each spell compared, the spell's own
// first, then its episodes in order.
class ChangeSink {
 public:
  virtual ~ChangeSink() = default;
  virtual void Changed(const ChangedRecord& record) = 0;
};

struct MigrationKey {
  std::string mode;
  std::string old_hrg;
  std::string new_hrg;
  bool operator<(const MigrationKey& other) const;  // matrix order
  bool operator==(const MigrationKey& other) const;
};

struct MigrationKeyHash {
  size_t operator()(const MigrationKey& key) const;
};

struct MigrationCount {
  uint64_t episodes = 0;
  uint64_t spells = 0;  // modes with a spell-level HRG only
};

// What was compared of one mode: its episodes and spells (counted in the
// matrix only where the mode writes an HRG for the spell).
struct ModeTotals {
  uint64_t episodes = 0;
  uint64_t spells = 0;
  bool spell_hrg = false;  // the mode writes an HRG for the spell
};

struct ComparisonTally {
  // Records are the caller's unit: CSV rows (episodes) or JSON Lines
  // requests; spells and episodes those of answered requests.
  uint64_t records = 0;
  uint64_t records_changed = 0;
  uint64_t spells = 0;
  uint64_t spells_changed = 0;  // the spell's own outcome or an episode's changed
  uint64_t episodes = 0;
  uint64_t episodes_changed = 0;
  // Hashed, since every episode is counted in it; Matrix() gives the
  // matrix order.
  std::unordered_map<MigrationKey, MigrationCount, MigrationKeyHash> migrations;
  std::map<std::string, ModeTotals> modes;

  void Merge(const ComparisonTally& other);
  void Clear() { *this = ComparisonTally(); }

  // The pairs and their counts in matrix order (mode, old HRG, new HRG, by
  // bytes); the pointers are into `migrations`, valid while it is unchanged.
  std::vector<std::pair<const MigrationKey*, MigrationCount>> Matrix() const;
};

// What comparing one spell found.
struct SpellChange {
  bool changed = false;  // anything of the spell or its episodes
  size_t episodes_changed = 0;
};

// Compares the two answers of one spell grouped in `mode` (with a
// spell-level HRG when `spell_hrg`): counts the spell, its episodes and
// their HRG pairs in `tally` (a spell unanswered by both, a "{}" request, is
// not counted) and hands each changed record to `sink`. Episodes are paired
// by position; an episode one answer lacks counts as changed. Records are
// left to the caller.
SpellChange CompareSpell(const SpellOutcome& old_outcome, const SpellOutcome& new_outcome,
                         const std::string& mode, bool spell_hrg, ComparisonTally& tally,
                         ChangeSink& sink);

// "Diagnosis[1]: is invalid (X999)": the field, the index when there is
// one, the message and the value when there is one.
std::string ErrorText(const ShownError& error);

// The columns of changed.csv: the spell column, "Id", "Level" ("spell" or
// "episode"), "Mode", "OldHRG", "NewHRG", "OldSuccess", "NewSuccess",
// "ErrorsAppeared", "ErrorsDisappeared" (each error as ErrorText, joined
// with "; "), "Line" (where the record's row or request begins), then the
// carried columns.
std::vector<std::string> ChangedHeader(const std::string& spell_column,
                                       const std::vector<std::string>& carried_names);
// The cells of one changed record up to "Line"; the caller adds the
// carried cells.
std::vector<std::string> ChangedCells(const ChangedRecord& record, const std::string& spell_value,
                                      const std::string& mode, uint64_t line);

// The columns of migration.csv: "Mode", "OldHRG", "NewHRG", "Episodes",
// "EpisodeShare", "Spells", "SpellShare".
std::vector<std::string> MigrationHeader();
// Its rows, in matrix order (mode, old HRG, new HRG, by bytes): the shares
// are of the mode's episodes and spells, as fractions with six decimals;
// Spells and SpellShare are empty for modes without a spell-level HRG.
std::vector<std::vector<std::string>> MigrationRows(const ComparisonTally& tally);

// One migration to another HRG, for the summary.
struct TopMigration {
  MigrationKey key;
  uint64_t count = 0;
  bool spells = false;  // counted in spells (the mode has a spell-level HRG), else episodes
};
// The largest migrations to another HRG, largest first (ties in matrix
// order), counted in spells for modes with a spell-level HRG, otherwise in
// episodes.
std::vector<TopMigration> TopMigrations(const ComparisonTally& tally, size_t limit);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_OUTCOME_COMPARISON_H_
