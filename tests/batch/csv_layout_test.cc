/*
 * Checks how a CSV header becomes a column layout and how rows are read through it. FromHeader has
 * to come first: it fills the layout or returns false with a message. FillEpisode then sorts a
 * row's cells into single items and lists, while other columns are carried along by name and
 * index. The cases are mostly tables of headers, rows and expected results.
 */
#include "batch/csv_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/record_text.h"

namespace casemix::batch {
namespace {

using Cells = std::vector<std::string>;

// The expected result of one row. The field carried holds column names, not cells; the test looks
// the cells up in the header by name, so a carried name must occur only once there.
struct FillCase {
  const char* name;
  Cells header;
  Cells row;
  std::map<std::string, std::string> items;
  std::map<std::string, Cells> lists;
  Cells carried;
};

TEST(CsvLayoutTest, FillsItemsListsAndCarriedColumns) {
  // Sorted as text, Diagnosis_10 would come before Diagnosis_2; by number the list is A1, B2, C10,
  // and the missing numbers 3 to 9 leave no empty elements. In the zero byte case the literal is
  // split because "\05" would be read as one octal escape, and the length 3 keeps the bytes after
  // the zero.
  const FillCase cases[] = {
      {"single items, an empty cell is no item, the spell column is none",
       {"SpellId", "Id", "Age", "SEX"},
       {"S1", "E1", "45", ""},
       {{"Id", "E1"}, {"Age", "45"}},
       {},
       {}},
      {"numbered columns in number order, whatever their width and header order",
       {"SpellId", "Diagnosis_10", "Diagnosis_2", "Diagnosis_01"},
       {"S1", "C10", "B2", "A1"},
       {},
       {{"Diagnosis", {"A1", "B2", "C10"}}},
       {}},
      {"trailing empty cells dropped, inner ones kept",
       {"SpellId", "Procedure_1", "Procedure_2", "Procedure_3", "Procedure_4"},
       {"S1", "H221", "", "H222", ""},
       {},
       {{"Procedure", {"H221", "", "H222"}}},
       {}},
      {"all cells empty: no list",
       {"SpellId", "Invest_1", "Invest_2", "Treat_1"},
       {"S1", "", "", "02"},
       {},
       {{"Treat", {"02"}}},
       {}},
      {"other columns carried, among them a bare list name and a numbered single item",
       {"Note", "SpellId", "Procedure", "Age_1", "HRG"},
       {"n", "S1", "H221", "9", "AA01A"},
       {{"HRG", "AA01A"}},
       {},
       {"Note", "Procedure", "Age_1"}},
      {"a cell is taken up to its first zero byte",
       {"SpellId", "Age"},
       {"S1", std::string("4\0" "5", 3)},
       {{"Age", "4"}},
       {},
       {}},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    CsvLayout layout;
    std::string error;
    ASSERT_TRUE(CsvLayout::FromHeader(c.header, "SpellId", layout, error)) << error;
    // The width counts every header column, the spell column and the carried ones included.
    EXPECT_EQ(layout.width(), c.header.size());
    EpisodeRecord episode;
    layout.FillEpisode(c.row, episode);
    EXPECT_EQ(test::ItemsOf(episode), c.items);
    EXPECT_EQ(test::ListsOf(episode), c.lists);
    EXPECT_EQ(layout.carried_names(), c.carried);
    Cells carried_cells;
    for (size_t index : layout.carried_indexes()) carried_cells.push_back(c.row[index]);
    Cells expected_cells;
    for (const std::string& name : c.carried) {
      for (size_t i = 0; i < c.header.size(); ++i) {
        if (c.header[i] == name) expected_cells.push_back(c.row[i]);
      }
    }
    // Names and indexes come from separate accessors; comparing the cells shows that they stay in
    // step.
    EXPECT_EQ(carried_cells, expected_cells);
  }
}

TEST(CsvLayoutTest, KnowsTheSpellAndIdColumns) {
  CsvLayout layout;
  std::string error;
  ASSERT_TRUE(CsvLayout::FromHeader({"Age", "Spell", "Id"}, "Spell", layout, error)) << error;
  EXPECT_EQ(layout.spell_index(), 1u);
  EXPECT_EQ(layout.spell_column(), "Spell");
  ASSERT_TRUE(layout.id_index().has_value());
  EXPECT_EQ(*layout.id_index(), 2u);

  // The layout is used again on purpose: the id index found by the first call must not survive a
  // header without an Id column.
  ASSERT_TRUE(CsvLayout::FromHeader({"SpellId", "Age"}, "SpellId", layout, error));
  EXPECT_FALSE(layout.id_index().has_value());
}

TEST(CsvLayoutTest, NotesABareListColumn) {
  CsvLayout layout;
  std::string error;
  // A bare list name is accepted, and its column is only noted, with the numbered form to use
  // instead.
  ASSERT_TRUE(CsvLayout::FromHeader({"SpellId", "Diagnosis"}, "SpellId", layout, error));
  ASSERT_EQ(layout.notes().size(), 1u);
  EXPECT_NE(layout.notes()[0].find("\"Diagnosis\" names a list item"), std::string::npos);
  EXPECT_NE(layout.notes()[0].find("Diagnosis_1"), std::string::npos);
}

struct HeaderErrorCase {
  const char* name;
  Cells header;
  const char* error;
};

TEST(CsvLayoutTest, RejectsHeadersThatCannotBeRead) {
  const HeaderErrorCase cases[] = {
      {"no spell column",
       {"Id", "Age"},
       "the header has no spell column \"SpellId\" (name another one with --spell-column)"},
      {"the spell column twice", {"SpellId", "Age", "SpellId"},
       "the spell column \"SpellId\" appears twice in the header"},
      {"an item twice", {"SpellId", "Age", "Age"}, "the item \"Age\" has two columns in the header"},
      {"one list element twice",
       {"SpellId", "Diagnosis_1", "Diagnosis_001"},
       "the columns \"Diagnosis_1\" and \"Diagnosis_001\" both give element 1 of the list "
       "\"Diagnosis\""},
  };
  // Diagnosis_1 and Diagnosis_001 differ as text but share the number 1, so they clash as one list
  // element.
  for (const HeaderErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    CsvLayout layout;
    std::string error;
    EXPECT_FALSE(CsvLayout::FromHeader(c.header, "SpellId", layout, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace casemix::batch
