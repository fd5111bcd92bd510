/*
 * Feeds columns of spell cells through SpellCutter the way a reader does and compares the spells
 * that come out: their id, first row, row count and flags. The cutter decides where a spell ends,
 * while the caller keeps the list and counts the rows.
 */
#include "batch/spell_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "batch/batch_grouper.h"

namespace casemix::batch {
namespace {

// The expected part of a PendingSpell. The damaged flag is left out because cutting alone must
// never set it.
struct CutSpell {
  std::string id;
  size_t first;
  size_t rows;
  bool too_long;
  bool alone;
};

// Cuts rows whose spell cells are `cells` (nullopt: the row has none) as a
// reader does, all in one run.
std::vector<PendingSpell> Cut(const std::vector<std::optional<std::string>>& cells) {
  std::vector<PendingSpell> spells;
  SpellCutter cutter;
  for (size_t r = 0; r < cells.size(); ++r) {
    // A null pointer stands for a row without the cell, which differs from an empty cell: empty
    // cells join into one spell, missing ones stay alone.
    const std::string* cell = cells[r] ? &*cells[r] : nullptr;
    // Taken again for each row, as emplace_back may move the spells and leave an older pointer
    // dangling.
    PendingSpell* open = spells.empty() ? nullptr : &spells.back();
    if (!cutter.Continues(open, cell)) open = &spells.emplace_back(cutter.Begin(r, cell));
    // Begin does not count its own row, so this line counts the first row and the later ones
    // alike.
    ++open->rows;
  }
  return spells;
}

std::vector<std::optional<std::string>> Repeat(const std::string& cell, size_t count) {
  return std::vector<std::optional<std::string>>(count, cell);
}

std::vector<std::optional<std::string>> Join(std::vector<std::optional<std::string>> a,
                                             const std::vector<std::optional<std::string>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SpellCutterTest, CutsConsecutiveRowsOfOneSpell) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> cells;
    std::vector<CutSpell> expected;
  };
  // In the last case the L rows exceed the limit by 3. The row at index kMaxSpellRows marks the
  // open spell too long and starts a second one, also marked, for the 3 rows left. B ends that
  // run, so the L after it starts unmarked.
  const Case cases[] = {
      {"runs of one value", {"A", "A", "B", "C", "C"},
       {{"A", 0, 2, false, false}, {"B", 2, 1, false, false}, {"C", 3, 2, false, false}}},
      {"a value met again later is a new spell", {"A", "B", "A"},
       {{"A", 0, 1, false, false}, {"B", 1, 1, false, false}, {"A", 2, 1, false, false}}},
      {"empty cells form a spell like any value", {"", "", "A"},
       {{"", 0, 2, false, false}, {"A", 2, 1, false, false}}},
      {"a row without a spell cell is a spell of its own",
       {"A", std::nullopt, std::nullopt, "A"},
       {{"A", 0, 1, false, false},
        {"", 1, 1, false, true},
        {"", 2, 1, false, true},
        {"A", 3, 1, false, false}}},
      {"the limit itself is one spell", Join(Repeat("L", kMaxSpellRows), {"B"}),
       {{"L", 0, kMaxSpellRows, false, false}, {"B", kMaxSpellRows, 1, false, false}}},
      {"past the limit the spell and the rows after the cut are too long",
       Join(Repeat("L", kMaxSpellRows + 3), {"B", "L"}),
       {{"L", 0, kMaxSpellRows, true, false},
        {"L", kMaxSpellRows, 3, true, false},
        {"B", kMaxSpellRows + 3, 1, false, false},
        {"L", kMaxSpellRows + 4, 1, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PendingSpell> spells = Cut(c.cells);
    ASSERT_EQ(spells.size(), c.expected.size());
    for (size_t i = 0; i < spells.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(spells[i].id, c.expected[i].id);
      EXPECT_EQ(spells[i].first, c.expected[i].first);
      EXPECT_EQ(spells[i].rows, c.expected[i].rows);
      EXPECT_EQ(spells[i].too_long, c.expected[i].too_long);
      EXPECT_EQ(spells[i].alone, c.expected[i].alone);
      EXPECT_FALSE(spells[i].damaged);
    }
  }
}

}  // namespace
}  // namespace casemix::batch
