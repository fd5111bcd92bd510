/*
 * Checks that the reference database turns table rows into linked lists, rules, triggers,
 * combinations and codes. Most tests hand rows straight to LoadTable through LoadRows, then read
 * back both the entries and the report of that table; the later ones write enciphered files to a
 * folder and call Load. Order matters throughout: rules point into lists, and triggers and
 * combinations point into rules, so the tables pointed to are loaded first, and loading one again
 * empties those that depend on it. Tests on broken references let ErrorOf catch the exception and
 * then inspect what was kept.
 */
#include "refdata/reference_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "records/field_type_table.h"
#include "refdata/table_key.h"
#include "support/table_writer.h"

namespace casemix {
namespace {

using test::Row;
using test::Rows;
using test::TableFolder;
using test::VectorRowSource;

// Takes the rows by value, so a case table that is const can be passed again and again while the
// source gets a copy to consume. Each call replaces the table's earlier contents instead of adding
// to them.
void LoadRows(ReferenceDatabase& database, TableId table, Rows rows) {
  VectorRowSource source(std::move(rows));
  database.LoadTable(table, source);
}

// The message of the ReferenceDataError that `load` throws, or "" if none.
template <typename Load>
std::string ErrorOf(Load&& load) {
  // Only ReferenceDataError is caught. Any other exception passes through to the test framework
  // and fails the test, so a wrong exception type is not mistaken for a reported data error.
  try {
    load();
  } catch (const ReferenceDataError& error) {
    return error.what();
  }
  return "";
}

// A rule row: name, kind, item, start, end, threshold, list.
Row RuleCells(std::string name, std::string kind = "True", std::string item = "Age",
            std::string start = "", std::string end = "", std::string threshold = "",
            std::string list = "") {
  // Gives the seven cells that a rule row needs. The defaults make a row that names no list, so a
  // test that only needs a rule of some name can load it without loading lists first.
  return {name, kind, item, start, end, threshold, list};
}

// A trigger row: chapter, field, value, trigger rule, HRG, unused, gate rule, error.
Row TriggerCells(std::string chapter, std::string field, std::string value, std::string rule,
               std::string hrg, std::string gate, std::string error = "") {
  // Gives the eight cells that a trigger row needs at least. The sixth is always left empty here,
  // and the gate comes after it although the parameters put it right behind the HRG.
  return {chapter, field, value, rule, hrg, "", gate, error};
}

TEST(ReferenceDatabase, ListValuesAreCheckedDecimals) {
  struct Case {
    const char* cell;
    int32_t value;
  };
  // A cell counts only if the whole text is one decimal number with at most one sign that fits 32
  // bits. Everything else gives -1: a blank or carriage return at the end, a decimal point, a
  // second sign, or 2147483648, one above the largest value.
  const Case cases[] = {
      {"5", 5},
      {"-7", -7},
      {"+3", 3},
      {"007", 7},
      {"0", 0},
      {"2147483647", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"2147483648", -1},
      {"-2147483649", -1},
      {"99999999999999999999999", -1},
      {"", -1},
      {"a1", -1},
      {"1a", -1},
      {" 5", -1},
      {"5 ", -1},
      {"5\r", -1},
      {"1.5", -1},
      {"+", -1},
      {"-", -1},
      {"+-1", -1},
      {"--1", -1},
  };
  Rows rows;
  // The cell itself is part of the code, so each row gets an entry of its own and a failed lookup
  // points to one case. A bad number does not drop its row: the code is still found, with -1 as
  // its value.
  for (const Case& c : cases) rows.push_back({"L", std::string("code") + c.cell, c.cell});
  ReferenceDatabase database;
  LoadRows(database, TableId::kLists, rows);
  const ReferenceList* list = database.FindList("L");
  ASSERT_NE(list, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("cell '") + c.cell + "'");
    const int32_t* value = list->Find(std::string("code") + c.cell);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, c.value);
  }
}

TEST(ReferenceDatabase, ListsAndValidationListsCollectByName) {
  ReferenceDatabase database;
  // The rows of L1 are not adjacent, so entries must be gathered by name, not by runs. The code A
  // comes twice in L1 and counts once, which is why the size below is 2.
  LoadRows(database, TableId::kLists,
           {{"L1", "A", "1"}, {"L2", "A", "2"}, {"L1", "B", "3"}, {"L1", "A", "9"}});
  LoadRows(database, TableId::kValidationLists,
           {{"V", "X"}, {"W", "Y"}, {"V", "Z"}, {"V", "X"}});

  const ReferenceList* l1 = database.FindList("L1");
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(l1->size(), 2u);
  EXPECT_EQ(*l1->Find("A"), 9);  // the later row replaces the earlier
  EXPECT_EQ(*l1->Find("B"), 3);
  EXPECT_EQ(*database.FindList("L2")->Find("A"), 2);
  // Names are compared exactly: neither a change of case nor a blank at the end is forgiven.
  EXPECT_EQ(database.FindList("l1"), nullptr);
  EXPECT_EQ(database.FindList("L1 "), nullptr);

  const ValidationList* v = database.FindValidationList("V");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->size(), 2u);
  EXPECT_TRUE(v->Contains("X"));
  EXPECT_TRUE(v->Contains("Z"));
  EXPECT_FALSE(v->Contains("Y"));
  EXPECT_FALSE(v->Contains("x"));
  EXPECT_EQ(database.FindValidationList("v"), nullptr);
}

// The first row of another width ends a table; rows after it are never read.
TEST(ReferenceDatabase, RowOfAnotherWidthEndsTheTable) {
  struct Case {
    const char* name;
    TableId table;
    Rows rows;
    // Counts the rows accepted before the stop. The row with the wrong width is not included, so a
    // first row that is already wrong gives 0.
    size_t rows_read;
    TableReport::Stop stop;
    // The number of cells in the row that ended the table, or 0 if the data simply ran out. A
    // blank line arrives as one empty cell and so gives 1.
    int32_t stop_width;
  };
  const Case cases[] = {
      {"end of data", TableId::kValidationLists, {{"V", "A"}, {"V", "B"}}, 2,
       TableReport::Stop::kEndOfData, 0},
      {"blank line", TableId::kValidationLists, {{"V", "A"}, {""}, {"V", "B"}}, 1,
       TableReport::Stop::kWrongWidth, 1},
      {"wider row", TableId::kValidationLists, {{"V", "A"}, {"V", "B", "x"}, {"V", "C"}}, 1,
       TableReport::Stop::kWrongWidth, 3},
      {"lists: narrower row", TableId::kLists, {{"L", "A", "1"}, {"L", "B"}, {"L", "C", "1"}}, 1,
       TableReport::Stop::kWrongWidth, 2},
      {"code: five columns", TableId::kCode, {{"HRG6", "x", "UZ01", "d", "e"}}, 0,
       TableReport::Stop::kWrongWidth, 5},
      {"triggers: wider rows accepted", TableId::kTriggerAndRulesToHrg,
       {TriggerCells("C", "F", "A", "R", "H1", "R"),
        {"C", "F", "B", "R", "H2", "", "R", "", "extra", "more"},
        {"C", "F", "C", "R", "H3", "", "R"}},
       2, TableReport::Stop::kWrongWidth, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceDatabase database;
    LoadRows(database, TableId::kLists, {});
    // The trigger rows name the rule R. Without it the table would end with a broken reference
    // before it reached the row of wrong width. The rules come after the lists because loading
    // lists empties them.
    LoadRows(database, TableId::kRuleDefs, {RuleCells("R")});
    LoadRows(database, c.table, c.rows);
    const TableReport& report = database.Report(c.table);
    EXPECT_TRUE(report.opened);
    EXPECT_EQ(report.rows_read, c.rows_read);
    EXPECT_EQ(report.stop, c.stop);
    // For triggers 8 cells are a minimum: the rows with 8 and 10 cells are both read, and the one
    // with 7 ends the table, giving rows_read 2 and stop_width 7.
    EXPECT_EQ(report.stop_width, c.stop_width);
  }
}

TEST(ReferenceDatabase, RowsStopAtTheFirstWrongWidthInEveryTable) {
  // One database serves all the tables here, so the order of the loads counts: lists, then rules,
  // then triggers and combinations. Loading the rules later would empty the triggers and
  // combinations checked before.
  ReferenceDatabase database;
  LoadRows(database, TableId::kValidationLists, {{"V", "A"}, {""}, {"V", "B"}});
  EXPECT_TRUE(database.FindValidationList("V")->Contains("A"));
  EXPECT_FALSE(database.FindValidationList("V")->Contains("B"));

  LoadRows(database, TableId::kLists, {{"L", "A", "1"}, {"L", "B"}, {"L", "C", "1"}});
  EXPECT_EQ(database.FindList("L")->size(), 1u);

  LoadRows(database, TableId::kRuleDefs, {RuleCells("R1"), {"R2", "True"}, RuleCells("R3")});
  EXPECT_NE(database.FindRule("R1"), nullptr);
  EXPECT_EQ(database.FindRule("R3"), nullptr);

  LoadRows(database, TableId::kTriggerAndRulesToHrg,
           {{"C", "F", "B", "R1", "H2", "", "R1", "", "extra"},
            {"C", "F", "C", "R1", "H3", "", "R1"},
            TriggerCells("C", "F", "D", "R1", "H4", "R1")});
  const TriggerMap* map = database.FindTriggerMap("C", "F");
  ASSERT_NE(map, nullptr);
  // B stands in a row of nine cells, which is accepted. C has seven and ends the table, so D is
  // not filed although its own row is complete.
  EXPECT_NE(ReferenceDatabase::FindTriggerGroups(*map, "B"), nullptr);
  EXPECT_EQ(ReferenceDatabase::FindTriggerGroups(*map, "C"), nullptr);
  EXPECT_EQ(ReferenceDatabase::FindTriggerGroups(*map, "D"), nullptr);

  LoadRows(database, TableId::kCombination, {{"P1", "R1", "X"}, {"P2"}, {"P3", "R1", "Y"}});
  EXPECT_NE(database.FindCombinations("P1"), nullptr);
  EXPECT_EQ(database.FindCombinations("P3"), nullptr);
}

TEST(ReferenceDatabase, RuleKindsIgnoreCaseAndUnknownKindsAreSkipped) {
  struct Case {
    const char* kind_text;
    bool kept;
    // Compared only when the row is kept. The cases that are skipped carry kTrue just to fill the
    // field.
    RuleKind kind;
  };
  const Case cases[] = {
      {"True", true, RuleKind::kTrue},
      {"true", true, RuleKind::kTrue},
      {"TRUE", true, RuleKind::kTrue},
      {"tRuE", true, RuleKind::kTrue},
      {"DataItemInList", true, RuleKind::kDataItemInList},
      {"DATAITEMINLIST", true, RuleKind::kDataItemInList},
      {"nesteddataiteminlist", true, RuleKind::kNestedDataItemInList},
      {"DgvpInList", true, RuleKind::kDgvpInList},
      {"NestedDGVPInList", true, RuleKind::kNestedDgvpInList},
      {"SumListValues", true, RuleKind::kSumListValues},
      {"SumDistinctValues", true, RuleKind::kSumDistinctValues},
      {"RelDataItemInList", true, RuleKind::kRelDataItemInList},
      {"AllDataItemInList", true, RuleKind::kAllDataItemInList},
      {"NextDataItemInList", true, RuleKind::kNextDataItemInList},
      {"True ", false, RuleKind::kTrue},
      {" True", false, RuleKind::kTrue},
      {"Tru", false, RuleKind::kTrue},
      {"DataInList", false, RuleKind::kTrue},
      {"", false, RuleKind::kTrue},
      {"4", false, RuleKind::kTrue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("kind '") + c.kind_text + "'");
    ReferenceDatabase database;
    LoadRows(database, TableId::kRuleDefs, {RuleCells("R", c.kind_text), RuleCells("Other")});
    const Rule* rule = database.FindRule("R");
    // A skipped row counts in both rows_read and rows_skipped. The second row, "Other", shows that
    // an unknown kind does not end the table the way a wrong width does.
    EXPECT_EQ(database.Report(TableId::kRuleDefs).rows_read, 2u);
    EXPECT_EQ(database.Report(TableId::kRuleDefs).rows_skipped, c.kept ? 0u : 1u);
    if (!c.kept) {
      EXPECT_EQ(rule, nullptr);
      continue;
    }
    ASSERT_NE(rule, nullptr);
    ASSERT_EQ(rule->conditions.size(), 1u);
    EXPECT_EQ(rule->conditions[0].kind, c.kind);
  }
}

TEST(ReferenceDatabase, RuleKindNamesRoundTrip) {
  // Relies on the kinds being numbered 0 to 9 without gaps. A kind added at the end needs a higher
  // bound here, or its name goes untested.
  for (int value = 0; value < 10; ++value) {
    SCOPED_TRACE(value);
    const auto kind = static_cast<RuleKind>(value);
    RuleKind parsed = RuleKind::kTrue;
    // The result of the parse is asserted first because `parsed` starts as kTrue; for that kind a
    // failed parse would otherwise look like a match.
    ASSERT_TRUE(ParseRuleKind(RuleKindName(kind), parsed));
    EXPECT_EQ(parsed, kind);
  }
  EXPECT_EQ(RuleKindName(RuleKind::kDgvpInList), "DGVPInList");
  EXPECT_EQ(RuleKindName(RuleKind::kTrue), "True");
}

TEST(ReferenceDatabase, RuleNumbersAreAllOrNothing) {
  struct Case {
    const char* name;
    std::string start, end, threshold;
    int32_t start_pos, end_pos;
    int16_t threshold_value;
  };
  // An empty cell takes its own default, 1 for start and end and 0 for the threshold. A cell that
  // cannot be read resets all three: "a", "5", "3" gives 1, 1, 0 and not 1, 5, 3. The end is not
  // compared with the start, so 3 and 1 are kept as they are.
  const Case cases[] = {
      {"all given", "2", "5", "3", 2, 5, 3},
      {"all empty", "", "", "", 1, 1, 0},
      {"only end", "", "7", "", 1, 7, 0},
      {"only start", "3", "", "", 3, 1, 0},
      {"signed values", "-2", "+9", "-4", -2, 9, -4},
      {"bad start resets a good end", "a", "5", "3", 1, 1, 0},
      {"bad end", "2", "x", "3", 1, 1, 0},
      {"bad threshold", "2", "5", "y", 1, 1, 0},
      {"blank inside", "2", "5 ", "3", 1, 1, 0},
      {"largest threshold", "2", "5", "32767", 2, 5, 32767},
      {"smallest threshold", "2", "5", "-32768", 2, 5, -32768},
      {"threshold beyond 16 bits", "2", "5", "32768", 1, 1, 0},
      {"threshold below 16 bits", "2", "5", "-32769", 1, 1, 0},
      {"start beyond 32 bits", "2147483648", "5", "3", 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceDatabase database;
    LoadRows(database, TableId::kRuleDefs, {RuleCells("R", "True", "Age", c.start, c.end, c.threshold)});
    const Rule* rule = database.FindRule("R");
    ASSERT_NE(rule, nullptr);
    // Bad numbers do not drop the row; the condition is loaded with the defaults in their place.
    ASSERT_EQ(rule->conditions.size(), 1u);
    EXPECT_EQ(rule->conditions[0].start_pos, c.start_pos);
    EXPECT_EQ(rule->conditions[0].end_pos, c.end_pos);
    EXPECT_EQ(rule->conditions[0].threshold, c.threshold_value);
  }
}

TEST(ReferenceDatabase, RuleListsAreLookedUpUnlessDefaultOrEmpty) {
  struct Case {
    const char* list_cell;
    const char* expected_list;  // null: no list
    const char* error;          // "" when the row loads
  };
  // Only the exact word "Default" stands for no list. "default" is looked up like any other name,
  // and "codes" does not match the list CODES, so both are broken references.
  const Case cases[] = {
      {"", nullptr, ""},
      {"Default", nullptr, ""},
      {"CODES", "CODES", ""},
      {"default", nullptr, "InputRules - Rule list missing from list database"},
      {"MISSING", nullptr, "InputRules - Rule list missing from list database"},
      {"codes", nullptr, "InputRules - Rule list missing from list database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("list '") + c.list_cell + "'");
    ReferenceDatabase database;
    LoadRows(database, TableId::kLists, {{"CODES", "A", "1"}});
    // Caught here so that the test can go on and look at the database as the failed load left it.
    const std::string error = ErrorOf([&] {
      LoadRows(database, TableId::kRuleDefs,
               {RuleCells("Before"),
                RuleCells("R", "DataItemInList", "Procedure", "1", "1", "", c.list_cell),
                RuleCells("After")});
    });
    EXPECT_EQ(error, c.error);
    const TableReport& report = database.Report(TableId::kRuleDefs);
    // Rows before a broken one stay loaded, rows after it are never read.
    EXPECT_NE(database.FindRule("Before"), nullptr);
    if (*c.error != '\0') {
      EXPECT_EQ(report.stop, TableReport::Stop::kBrokenReference);
      EXPECT_EQ(report.message, c.error);
      // The broken row is counted, unlike a row of the wrong width: "Before" and "R" make 2, and
      // "After" is not reached.
      EXPECT_EQ(report.rows_read, 2u);
      EXPECT_EQ(database.FindRule("R"), nullptr);
      EXPECT_EQ(database.FindRule("After"), nullptr);
      continue;
    }
    EXPECT_EQ(report.stop, TableReport::Stop::kEndOfData);
    const Rule* rule = database.FindRule("R");
    ASSERT_NE(rule, nullptr);
    const ReferenceList* expected =
        c.expected_list ? database.FindList(c.expected_list) : nullptr;
    // Compares addresses, not contents: the condition must point at the list the database itself
    // holds. This is why the lists must not be replaced while rules are kept.
    EXPECT_EQ(rule->conditions[0].list, expected);
  }
}

TEST(ReferenceDatabase, RuleItemsAreRenamedAndTyped) {
  struct Case {
    const char* name;
    std::string item, end, list;
    std::string expected_item;
  };
  // Two renamings are tested. "Diagnosis" becomes "DiagnosisCC" when the list name contains "_CC",
  // and "EpiDur" becomes "EpiDurArray" when the end cell is the text "4". Both compare text
  // exactly, so "04" and "+4" do not count although they are the same number.
  const Case cases[] = {
      {"diagnosis with a _CC list", "Diagnosis", "", "DIAG_CC", "DiagnosisCC"},
      {"_CC anywhere in the list name", "Diagnosis", "", "A_CC_B", "DiagnosisCC"},
      {"_CC as the whole list name", "Diagnosis", "", "_CC", "DiagnosisCC"},
      {"diagnosis with another list", "Diagnosis", "", "DIAG", "Diagnosis"},
      {"lower-case _cc", "Diagnosis", "", "DIAG_cc", "Diagnosis"},
      {"item in lower case", "diagnosis", "", "DIAG_CC", "diagnosis"},
      {"epidur ending at 4", "EpiDur", "4", "", "EpiDurArray"},
      {"epidur ending at 04", "EpiDur", "04", "", "EpiDur"},
      {"epidur ending at +4", "EpiDur", "+4", "", "EpiDur"},
      {"epidur ending at 5", "EpiDur", "5", "", "EpiDur"},
      {"another item ending at 4", "Procedure", "4", "", "Procedure"},
      {"item kept as it stands", " Age ", "", "", " Age "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceDatabase database;
    // The list a rule names has to exist, or the load would throw before an item could be checked.
    // Cases that name no list get an entry that nothing refers to.
    LoadRows(database, TableId::kLists, {{c.list.empty() ? "unused" : c.list, "A", "1"}});
    LoadRows(database, TableId::kRuleDefs,
             {RuleCells("R", "DataItemInList", c.item, "1", c.end, "", c.list)});
    const Rule* rule = database.FindRule("R");
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->conditions[0].item, c.expected_item);
    // Type and slot must follow the name after the renaming, not the one in the cell, so both are
    // looked up from the expected item.
    EXPECT_EQ(rule->conditions[0].item_type, LookupFieldType(c.expected_item));
    EXPECT_EQ(rule->conditions[0].item_slot, FindItemSlot(c.expected_item));
  }
  // The renamed items are list items; their originals keep their own type.
  EXPECT_EQ(LookupFieldType("DiagnosisCC"), FieldType::kStringArray);
}

TEST(ReferenceDatabase, RowsOfOneRuleMergeInFileOrder) {
  ReferenceDatabase database;
  // R1 stands in rows 1, 4 and 6, and its conditions must come out as A, C, E. "r1" is a rule of
  // its own, and the row without a name is skipped but counted, which leaves three rules.
  LoadRows(database, TableId::kRuleDefs,
           {RuleCells("R1", "True", "A"), RuleCells("R2", "True", "B"), RuleCells("", "True", "Z"),
            RuleCells("R1", "True", "C"), RuleCells("r1", "True", "D"), RuleCells("R1", "True", "E")});
  const Rule* r1 = database.FindRule("R1");
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1->name, "R1");
  ASSERT_EQ(r1->conditions.size(), 3u);
  EXPECT_EQ(r1->conditions[0].item, "A");
  EXPECT_EQ(r1->conditions[1].item, "C");
  EXPECT_EQ(r1->conditions[2].item, "E");
  EXPECT_EQ(database.FindRule("r1")->conditions.size(), 1u);
  EXPECT_EQ(database.FindRule("R2")->name, "R2");
  EXPECT_EQ(database.FindRule(""), nullptr);
  EXPECT_EQ(database.Rules().size(), 3u);
  EXPECT_EQ(database.Report(TableId::kRuleDefs).rows_skipped, 1u);
}

TEST(ReferenceDatabase, TriggerRowsFormGateGroups) {
  struct Case {
    const char* name;
    std::vector<std::string> gates;
    std::vector<size_t> group_sizes;
  };
  // A row joins the group before it only if both have the same gate. G H G therefore gives three
  // groups: the last G does not go back to the first, since that would change the order of the
  // rows.
  const Case cases[] = {
      {"G G H", {"G", "G", "H"}, {2, 1}},
      {"G H G", {"G", "H", "G"}, {1, 1, 1}},
      {"G G G", {"G", "G", "G"}, {3}},
      {"H G G H", {"H", "G", "G", "H"}, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceDatabase database;
    LoadRows(database, TableId::kRuleDefs, {RuleCells("T"), RuleCells("G"), RuleCells("H")});
    Rows rows;
    for (size_t i = 0; i < c.gates.size(); ++i) {
      // The row number goes into the HRG and the error code, so each row can be recognised after
      // grouping.
      rows.push_back(TriggerCells("Core1", "OPCS", "A01", "T", "HRG" + std::to_string(i), c.gates[i],
                                "UZ" + std::to_string(i)));
    }
    LoadRows(database, TableId::kTriggerAndRulesToHrg, rows);
    const TriggerMap* map = database.FindTriggerMap("Core1", "OPCS");
    ASSERT_NE(map, nullptr);
    const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*map, "A01");
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->size(), c.group_sizes.size());
    // Runs on across the groups, so walking them one after another must give back the file order.
    // The sizes in each case add up to the number of gates, which keeps the index in range.
    size_t row_index = 0;
    for (size_t g = 0; g < groups->size(); ++g) {
      const GateGroup& group = (*groups)[g];
      ASSERT_EQ(group.rows.size(), c.group_sizes[g]) << "group " << g;
      for (const casemix::TriggerRow& row : group.rows) {
        EXPECT_EQ(group.gate_rule, database.FindRule(c.gates[row_index]));
        EXPECT_EQ(row.hrg, "HRG" + std::to_string(row_index));
        EXPECT_EQ(row.error_code, "UZ" + std::to_string(row_index));
        EXPECT_EQ(row.trigger_rule, database.FindRule("T"));
        ++row_index;
      }
    }
  }
}

TEST(ReferenceDatabase, RowsOfATriggerValueInSeparateRunsJoinInFileOrder) {
  struct Case {
    const char* name;
    Rows rows;
    // The HRGs of each gate group of Core/OPCS "A01", in order.
    std::vector<std::vector<std::string>> groups;
  };
  // What decides is the last group of the same trigger value, however many rows of other values or
  // fields lie between. In the second case H3 has the gate G like H0, but the last group of A01
  // has the gate H by then, so H3 opens a third group.
  const Case cases[] = {
      {"another value between, same gate: one group",
       {TriggerCells("Core", "OPCS", "A01", "T", "H0", "G"),
        TriggerCells("Core", "OPCS", "B01", "T", "H1", "G"),
        TriggerCells("Core", "OPCS", "A01", "T", "H2", "G")},
       {{"H0", "H2"}}},
      {"another value between, another gate: a new group",
       {TriggerCells("Core", "OPCS", "A01", "T", "H0", "G"),
        TriggerCells("Core", "OPCS", "B01", "T", "H1", "G"),
        TriggerCells("Core", "OPCS", "A01", "T", "H2", "H"),
        TriggerCells("Core", "OPCS", "A01", "T", "H3", "G")},
       {{"H0"}, {"H2"}, {"H3"}}},
      {"another field between",
       {TriggerCells("Core", "OPCS", "A01", "T", "H0", "G"),
        TriggerCells("Core", "ICD", "A01", "T", "H1", "G"),
        TriggerCells("Core", "OPCS", "A01", "T", "H2", "H"),
        TriggerCells("Core", "OPCS", "A01", "T", "H3", "H")},
       {{"H0"}, {"H2", "H3"}}},
      {"combination rows join the procedure rows",
       {TriggerCells("Core", "OPCS", "A01", "T", "H0", "G"),
        TriggerCells("Core", "Combination", "A01", "T", "H1", "G"),
        TriggerCells("Core", "Combination", "A01", "T", "H2", "H")},
       {{"H0", "H1"}, {"H2"}}},
      {"a skipped row between",
       {TriggerCells("Core", "OPCS", "A01", "T", "H0", "G"),
        TriggerCells("Core", "OPCS", "A01", "T", "", "G"),
        TriggerCells("Core", "OPCS", "A01", "T", "H2", "G")},
       {{"H0", "H2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceDatabase database;
    LoadRows(database, TableId::kRuleDefs, {RuleCells("T"), RuleCells("G"), RuleCells("H")});
    LoadRows(database, TableId::kTriggerAndRulesToHrg, c.rows);
    const TriggerMap* map = database.FindTriggerMap("Core", "OPCS");
    ASSERT_NE(map, nullptr);
    const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*map, "A01");
    ASSERT_NE(groups, nullptr);
    std::vector<std::vector<std::string>> hrgs;
    for (const GateGroup& group : *groups) {
      // Starts the list for this group before its rows are added, so that back() in the next line
      // refers to it.
      hrgs.emplace_back();
      for (const TriggerRow& row : group.rows) hrgs.back().push_back(row.hrg);
    }
    EXPECT_EQ(hrgs, c.groups);
  }
}

TEST(ReferenceDatabase, TriggerKeysAndSkippedRows) {
  ReferenceDatabase database;
  LoadRows(database, TableId::kRuleDefs, {RuleCells("R")});
  LoadRows(database, TableId::kTriggerAndRulesToHrg,
           {TriggerCells("Core", "Combination", "X1", "R", "H1", "R"),
            TriggerCells("URad", "Combination", "X2", "R", "H2", "R"),
            TriggerCells("Core1", "Combination", "X3", "R", "H3", "R"),
            TriggerCells("core", "Combination", "X4", "R", "H4", "R"),
            TriggerCells("Core", "combination", "X5", "R", "H5", "R"),
            TriggerCells("Core", "OPCS", "X6", "R", "", "R"),
            TriggerCells("Core", "OPCS", "X7", "R", "H7", "R")});
  struct Case {
    const char* chapter;
    const char* field;
    const char* value;
    const char* hrg;  // null: not filed there
  };
  // "Combination" rows are filed under "OPCS" only for the chapters spelled exactly "Core" and
  // "URad". "Core1" and "core" keep the field as it stands, and so does "combination" in lower
  // case. X6 has no HRG and is not filed at all.
  const Case cases[] = {
      {"Core", "OPCS", "X1", "H1"},          {"Core", "Combination", "X1", nullptr},
      {"URad", "OPCS", "X2", "H2"},          {"Core1", "Combination", "X3", "H3"},
      {"Core1", "OPCS", "X3", nullptr},      {"core", "Combination", "X4", "H4"},
      {"Core", "combination", "X5", "H5"},   {"Core", "OPCS", "X6", nullptr},
      {"Core", "OPCS", "X7", "H7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chapter) + "/" + c.field + "/" + c.value);
    const TriggerMap* map = database.FindTriggerMap(c.chapter, c.field);
    // The map itself can be missing, as for Core1 and "OPCS", or it can exist without the value,
    // as for X6. Both count as not filed.
    const GateGroups* groups =
        map ? ReferenceDatabase::FindTriggerGroups(*map, c.value) : nullptr;
    if (c.hrg == nullptr) {
      EXPECT_EQ(groups, nullptr);
      continue;
    }
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->size(), 1u);
    ASSERT_EQ(groups->front().rows.size(), 1u);
    EXPECT_EQ(groups->front().rows.front().hrg, c.hrg);
  }
  EXPECT_EQ(database.FindTriggerMap("Nowhere", "OPCS"), nullptr);
  EXPECT_EQ(database.Report(TableId::kTriggerAndRulesToHrg).rows_skipped, 1u);
}

TEST(ReferenceDatabase, BrokenReferencesThrowTheirMessages) {
  struct Case {
    const char* name;
    TableId table;
    Rows rows;
    std::string message;
  };
  // The whole text is compared, so the two blanks before the dash are part of the message and must
  // stay.
  const std::string trigger_error = "ImportTriggers  - Rule missing from table";
  const std::string combination_error = "ImportCombination - Rule missing from table";
  const Case cases[] = {
      {"trigger rule missing", TableId::kTriggerAndRulesToHrg,
       {TriggerCells("C", "F", "A", "R", "H1", "R"), TriggerCells("C", "F", "B", "Missing", "H2", "R"),
        TriggerCells("C", "F", "C", "R", "H3", "R")},
       trigger_error},
      {"gate rule missing", TableId::kTriggerAndRulesToHrg,
       {TriggerCells("C", "F", "A", "R", "H1", "R"), TriggerCells("C", "F", "B", "R", "H2", "Missing")},
       trigger_error},
      {"empty gate rule", TableId::kTriggerAndRulesToHrg,
       {TriggerCells("C", "F", "A", "R", "H1", "R"), TriggerCells("C", "F", "B", "R", "H2", "")},
       trigger_error},
      {"rule named in another case", TableId::kTriggerAndRulesToHrg,
       {TriggerCells("C", "F", "A", "R", "H1", "R"), TriggerCells("C", "F", "B", "r", "H2", "R")},
       trigger_error},
      {"combination rule missing", TableId::kCombination,
       {{"P1", "R", "A"}, {"P2", "Missing", "B"}, {"P3", "R", "C"}}, combination_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceDatabase database;
    LoadRows(database, TableId::kRuleDefs, {RuleCells("R")});
    EXPECT_EQ(ErrorOf([&] { LoadRows(database, c.table, c.rows); }), c.message);
    const TableReport& report = database.Report(c.table);
    EXPECT_EQ(report.stop, TableReport::Stop::kBrokenReference);
    EXPECT_EQ(report.message, c.message);
    // The second row is broken in each case and is counted as read.
    EXPECT_EQ(report.rows_read, 2u);
    // The row before the broken one stays loaded.
    if (c.table == TableId::kCombination) {
      EXPECT_NE(database.FindCombinations("P1"), nullptr);
      EXPECT_EQ(database.FindCombinations("P3"), nullptr);
    } else {
      const TriggerMap* map = database.FindTriggerMap("C", "F");
      ASSERT_NE(map, nullptr);
      EXPECT_NE(ReferenceDatabase::FindTriggerGroups(*map, "A"), nullptr);
      // Only the value A is there. The broken row for B must not leave an entry behind, so both of
      // its rules have to be found before its value is filed.
      EXPECT_EQ(map->size(), 1u);
    }
  }
  // A row skipped for its empty HRG or procedure names nothing, so no error.
  ReferenceDatabase database;
  // No rules are loaded into this database, so looking up "Missing" would throw. That nothing is
  // thrown shows that a row is tested for being skipped before its rules are looked up.
  EXPECT_EQ(ErrorOf([&] {
              LoadRows(database, TableId::kTriggerAndRulesToHrg,
                       {TriggerCells("C", "F", "A", "Missing", "", "Missing")});
              LoadRows(database, TableId::kCombination, {{"", "Missing", "A"}});
            }),
            "");
}

TEST(ReferenceDatabase, CombinationRowsKeepFileOrder) {
  ReferenceDatabase database;
  LoadRows(database, TableId::kRuleDefs, {RuleCells("R1"), RuleCells("R2")});
  LoadRows(database, TableId::kCombination,
           {{"P", "R1", "X"}, {"Q", "R2", "Y"}, {"", "R1", "Z"}, {"P", "R2", "W"}, {"P", "R1", ""}});
  const CombinationRows* rows = database.FindCombinations("P");
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].replacement_code, "X");
  EXPECT_EQ((*rows)[0].rule, database.FindRule("R1"));
  EXPECT_EQ((*rows)[1].replacement_code, "W");
  EXPECT_EQ((*rows)[1].rule, database.FindRule("R2"));
  EXPECT_EQ((*rows)[2].replacement_code, "");
  EXPECT_EQ(database.FindCombinations("Q")->size(), 1u);
  EXPECT_EQ(database.FindCombinations(""), nullptr);
  EXPECT_EQ(database.FindCombinations("p"), nullptr);
  EXPECT_EQ(database.Report(TableId::kCombination).rows_skipped, 1u);
}

TEST(ReferenceDatabase, CodeRowsKeepOnlyHrg6UzCodes) {
  struct Case {
    Row row;
    bool kept;
  };
  // A row is kept only if its first cell is exactly "HRG6" and its code starts with "UZ" in
  // capitals. The bare "UZ" is enough; a blank before the code or after the table name is not
  // forgiven.
  const Case cases[] = {
      {{"HRG6", "x", "UZ01", "Invalid Primary Diagnosis"}, true},
      {{"HRG6", "", "UZ", "bare prefix"}, true},
      {{"HRG6", "x", "AB01", "other code"}, false},
      {{"HRG6", "x", "Uz01", "mixed case"}, false},
      {{"HRG6", "x", " UZ01", "leading blank"}, false},
      {{"hrg6", "x", "UZ02", "lower-case table"}, false},
      {{"HRG5", "x", "UZ03", "other table"}, false},
      {{"HRG6 ", "x", "UZ04", "trailing blank"}, false},
  };
  for (const Case& c : cases) {
    // The last cell names the case in failure output and is also the description expected back
    // when the row is kept.
    SCOPED_TRACE(c.row[3]);
    ReferenceDatabase database;
    LoadRows(database, TableId::kCode, {c.row});
    const std::string* description = FindText(database.Codes(), c.row[2]);
    if (c.kept) {
      ASSERT_NE(description, nullptr);
      EXPECT_EQ(*description, c.row[3]);
    } else {
      EXPECT_EQ(description, nullptr);
      EXPECT_TRUE(database.Codes().empty());
    }
  }
  ReferenceDatabase database;
  LoadRows(database, TableId::kCode,
           {{"HRG6", "a", "UZ01", "first"}, {"HRG6", "b", "UZ01", "second"}});
  // A code that comes twice keeps one entry with the later description.
  EXPECT_EQ(database.Codes().size(), 1u);
  EXPECT_EQ(*FindText(database.Codes(), "UZ01"), "second");
}

// Reloading a table that others point into empties them, so no rule is
// left pointing at a freed list.
TEST(ReferenceDatabase, ReloadingATableEmptiesTheTablesThatReferToIt) {
  ReferenceDatabase database;
  LoadRows(database, TableId::kLists, {{"L", "A", "1"}});
  LoadRows(database, TableId::kRuleDefs, {RuleCells("R", "DataItemInList", "Procedure", "", "", "", "L")});
  LoadRows(database, TableId::kTriggerAndRulesToHrg, {TriggerCells("C", "F", "A", "R", "H", "R")});
  LoadRows(database, TableId::kCombination, {{"P", "R", "X"}});
  LoadRows(database, TableId::kValidationLists, {{"V", "A"}});
  LoadRows(database, TableId::kCode, {{"HRG6", "", "UZ01", "d"}});

  // Rules are replaced first. The triggers and combinations held pointers to R and must be empty
  // afterwards, while the lists, which the rules only point to, stay.
  LoadRows(database, TableId::kRuleDefs, {RuleCells("S")});
  EXPECT_NE(database.FindRule("S"), nullptr);
  EXPECT_EQ(database.FindRule("R"), nullptr);
  EXPECT_TRUE(database.Triggers().empty());
  EXPECT_TRUE(database.Combinations().empty());
  EXPECT_NE(database.FindList("L"), nullptr);

  // Then the lists are replaced. Rule S names no list but goes as well, since the whole rule table
  // is emptied.
  LoadRows(database, TableId::kLists, {{"M", "B", "2"}});
  EXPECT_EQ(database.FindList("L"), nullptr);
  EXPECT_TRUE(database.Rules().empty());
  // Tables nothing points into are left alone.
  EXPECT_NE(database.FindValidationList("V"), nullptr);
  EXPECT_EQ(database.Codes().size(), 1u);
}

// A small but complete folder, written enciphered.
void WriteSmallFolder(const TableFolder& folder, std::string_view key = DefaultTableKey()) {
  // The tables refer to each other: HasProc needs the list PROCS, and the trigger and combination
  // rows need both rules. A test that drops or overwrites one file must expect the tables that
  // depend on it to fail.
  folder.Write(TableId::kValidationLists, {{"SEX", "1"}, {"SEX", "2"}}, key);
  folder.Write(TableId::kLists, {{"Approach", "Y01", "2"}, {"Site", "Z01", "3"}, {"PROCS", "A01", "1"}}, key);
  folder.Write(TableId::kRuleDefs,
               {RuleCells("TrueRule", "true"),
                RuleCells("HasProc", "DataItemInList", "Procedure", "1", "24", "", "PROCS")},
               key);
  // Under "Core" the first row is filed as "OPCS", so both rows meet at the value A01 with the
  // same gate and form one group of two.
  folder.Write(TableId::kTriggerAndRulesToHrg,
               {TriggerCells("Core", "Combination", "A01", "HasProc", "AA01A", "TrueRule", "UZ01"),
                TriggerCells("Core", "OPCS", "A01", "TrueRule", "AA01B", "TrueRule")},
               key);
  folder.Write(TableId::kCombination, {{"A01", "HasProc", "A99"}}, key);
  folder.Write(TableId::kCode, {{"HRG6", "x", "UZ01", "Invalid"}}, key);
}

TEST(ReferenceDatabase, LoadsAnEncipheredFolder) {
  TableFolder folder;
  WriteSmallFolder(folder);
  ReferenceDatabase database;
  ASSERT_TRUE(database.Load(folder.path(), DefaultTableKey()));
  // Relies on the table ids running from 0 to kTableCount - 1 without gaps.
  for (size_t i = 0; i < kTableCount; ++i) {
    SCOPED_TRACE(TableFileName(static_cast<TableId>(i)));
    const TableReport& report = database.Report(static_cast<TableId>(i));
    EXPECT_TRUE(report.opened);
    EXPECT_EQ(report.stop, TableReport::Stop::kEndOfData);
    EXPECT_EQ(report.rows_skipped, 0u);
  }
  EXPECT_TRUE(database.FindValidationList("SEX")->Contains("2"));
  EXPECT_EQ(*database.FindList("Site")->Find("Z01"), 3);
  const Rule* has_proc = database.FindRule("HasProc");
  ASSERT_NE(has_proc, nullptr);
  // Holds only if the lists were loaded before the rules, and were not replaced afterwards within
  // the same Load.
  EXPECT_EQ(has_proc->conditions[0].list, database.FindList("PROCS"));
  EXPECT_EQ(has_proc->conditions[0].end_pos, 24);
  // The header line is skipped, the combination row filed under OPCS.
  const TriggerMap* opcs = database.FindTriggerMap("Core", "OPCS");
  ASSERT_NE(opcs, nullptr);
  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*opcs, "A01");
  ASSERT_NE(groups, nullptr);
  ASSERT_EQ(groups->size(), 1u);
  ASSERT_EQ(groups->front().rows.size(), 2u);
  EXPECT_EQ(groups->front().rows[0].hrg, "AA01A");
  EXPECT_EQ(groups->front().rows[0].error_code, "UZ01");
  EXPECT_EQ(groups->front().rows[1].hrg, "AA01B");
  EXPECT_EQ(database.FindCombinations("A01")->front().replacement_code, "A99");
  EXPECT_EQ(*FindText(database.Codes(), "UZ01"), "Invalid");
  // One row was written and one is counted, so the header line is not part of rows_read.
  EXPECT_EQ(database.Report(TableId::kCombination).rows_read, 1u);
}

TEST(ReferenceDatabase, LoadReportsTablesThatDoNotOpen) {
  struct Case {
    const char* name;
    std::optional<TableId> dropped;
    bool trailing_slash;
    bool all_opened;
  };
  // Both dropped tables are ones that no other table refers to, so Load returns false instead of
  // throwing.
  const Case cases[] = {
      {"complete folder", std::nullopt, true, true},
      {"first table missing", TableId::kValidationLists, true, false},
      {"combination missing", TableId::kCombination, true, false},
      {"folder without trailing separator", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableFolder folder;
    WriteSmallFolder(folder);
    if (c.dropped) std::remove(folder.FilePath(*c.dropped).c_str());
    std::string path = folder.path();
    // Takes off the separator at the end. The file names are then joined straight to the folder
    // name, and no table opens. The rules do not open either, so no missing list is reported.
    if (!c.trailing_slash) path.pop_back();
    ReferenceDatabase database;
    EXPECT_EQ(database.Load(path, DefaultTableKey()), c.all_opened);
    for (size_t i = 0; i < kTableCount; ++i) {
      const auto table = static_cast<TableId>(i);
      SCOPED_TRACE(TableFileName(table));
      // Every table is attempted; the ones that open are loaded.
      const bool opens = c.trailing_slash && c.dropped != table;
      EXPECT_EQ(database.Report(table).opened, opens);
      EXPECT_EQ(database.Report(table).stop,
                opens ? TableReport::Stop::kEndOfData : TableReport::Stop::kNotOpened);
    }
    if (c.dropped == TableId::kValidationLists) {
      EXPECT_TRUE(database.ValidationLists().empty());
      EXPECT_NE(database.FindRule("HasProc"), nullptr);
    }
    if (c.dropped == TableId::kCombination) {
      // The code table is still loaded although the combination file is missing.
      EXPECT_TRUE(database.Combinations().empty());
      EXPECT_EQ(database.Codes().size(), 1u);
    }
  }
}

TEST(ReferenceDatabase, MissingListsFileBreaksTheRules) {
  TableFolder folder;
  WriteSmallFolder(folder);
  // A file that does not open is no error in itself. The exception comes from the rules, whose row
  // HasProc names a list that was never loaded.
  std::remove(folder.FilePath(TableId::kLists).c_str());
  ReferenceDatabase database;
  EXPECT_EQ(ErrorOf([&] { database.Load(folder.path(), DefaultTableKey()); }),
            "InputRules - Rule list missing from list database");
  EXPECT_FALSE(database.Report(TableId::kLists).opened);
  EXPECT_NE(database.FindValidationList("SEX"), nullptr);
  // "TrueRule" came before the row naming the missing list.
  EXPECT_NE(database.FindRule("TrueRule"), nullptr);
  EXPECT_EQ(database.FindRule("HasProc"), nullptr);
}

TEST(ReferenceDatabase, SecondLoadReplacesTheFirst) {
  TableFolder first;
  WriteSmallFolder(first);
  TableFolder second;
  WriteSmallFolder(second);
  // Overwrites one file of the second folder, so that the two folders differ in a way the lookups
  // below can see.
  second.Write(TableId::kValidationLists, {{"ETHNOS", "A"}});

  ReferenceDatabase database;
  ASSERT_TRUE(database.Load(first.path(), DefaultTableKey()));
  ASSERT_TRUE(database.Load(second.path(), DefaultTableKey()));
  EXPECT_EQ(database.FindValidationList("SEX"), nullptr);
  EXPECT_NE(database.FindValidationList("ETHNOS"), nullptr);
  EXPECT_EQ(database.Rules().size(), 2u);
  // One condition, not two: the second load must not add its row to the rule of the first. The
  // next check shows that the rule points at the list now held, not at one that was replaced.
  EXPECT_EQ(database.FindRule("HasProc")->conditions.size(), 1u);
  EXPECT_EQ(database.FindRule("HasProc")->conditions[0].list, database.FindList("PROCS"));
}

TEST(ReferenceDatabase, LoadStopsAtABrokenTableKeepingEarlierOnes) {
  TableFolder folder;
  WriteSmallFolder(folder);
  folder.Write(TableId::kTriggerAndRulesToHrg,
               {TriggerCells("Core", "OPCS", "A01", "TrueRule", "AA01B", "TrueRule"),
                TriggerCells("Core", "OPCS", "A02", "NoSuchRule", "AA01C", "TrueRule")});
  ReferenceDatabase database;
  EXPECT_EQ(ErrorOf([&] { database.Load(folder.path(), DefaultTableKey()); }),
            "ImportTriggers  - Rule missing from table");
  // Rules and triggers stay as far as they were read: the row for A01 comes before the one naming
  // the unknown rule, so the trigger map exists.
  EXPECT_NE(database.FindRule("HasProc"), nullptr);
  EXPECT_NE(database.FindTriggerMap("Core", "OPCS"), nullptr);
  EXPECT_EQ(database.Report(TableId::kTriggerAndRulesToHrg).stop,
            TableReport::Stop::kBrokenReference);
  // Tables after the broken one were not reached.
  EXPECT_FALSE(database.Report(TableId::kCode).opened);
  EXPECT_TRUE(database.Codes().empty());
}

// Random bytes, a wrong key and truncated files load as fewer rows or a
// broken-reference error, never a crash.
TEST(ReferenceDatabase, DamagedFoldersLoadCleanly) {
  // The fixed seed makes the generator give the same numbers in each run, so a failure can be
  // repeated.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255);
  struct Case {
    std::string name;
    std::string key;
    size_t truncate;  // 0: keep the files whole
    bool random_bytes;
  };
  const Case cases[] = {
      {"wrong key", "not the key", 0, false},
      {"empty key", "", 0, false},
      {"truncated inside a block", std::string(DefaultTableKey()), 13, false},
      {"truncated to one block", std::string(DefaultTableKey()), 8, false},
      {"random bytes", std::string(DefaultTableKey()), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableFolder folder;
    WriteSmallFolder(folder);
    for (size_t i = 0; i < kTableCount; ++i) {
      const TableId table = static_cast<TableId>(i);
      if (c.random_bytes) {
        // The length grows with the table number, 1000, 1997, 2994 and so on. Divided by 8 these
        // leave 0, 5 and 2, so both whole and broken last blocks occur.
        std::string bytes(1000 + 997 * i, '\0');
        for (char& b : bytes) b = static_cast<char>(byte(random));
        folder.WriteBytes(TableFileName(table), bytes);
      } else if (c.truncate > 0) {
        // The text is enciphered first and cut afterwards, so the damage is in the enciphered
        // bytes. 13 bytes are one block of 8 and a part of the next, and 8 bytes are just the one
        // block.
        std::string whole = test::EncipherText(test::JoinRows({{"V", "A"}, {"W", "B"}}));
        folder.WriteBytes(TableFileName(table), whole.substr(0, c.truncate));
      }
    }
    ReferenceDatabase database;
    bool loaded = false;
    // Two outcomes pass: Load returns true because each file opened, whatever its rows gave, or it
    // throws ReferenceDataError. A return of false or an exception of another type fails the test.
    try {
      loaded = database.Load(folder.path(), c.key);
    } catch (const ReferenceDataError&) {
      loaded = true;  // a clean, reported failure
    }
    EXPECT_TRUE(loaded);
  }
}

}  // namespace
}  // namespace casemix

namespace casemix {
namespace {

// Rows whose names alternate, so that each row names another entry than the
// row before it, and runs where they repeat; each row must reach its own
// list, rule or trigger map however the load finds it.
TEST(ReferenceDatabase, AlternatingRowsReachTheirOwnEntries) {
  ReferenceDatabase database;
  LoadRows(database, TableId::kValidationLists,
           {{"ICD", "A01"}, {"OPCS", "P01"}, {"ICD", "A02"}, {"ICD", "A03"}, {"OPCS", "P02"}});
  LoadRows(database, TableId::kLists,
           {{"L1", "A01", "1"}, {"L2", "A01", "2"}, {"L1", "A02", "3"}, {"L1", "A03", "4"},
            {"L2", "A02", "5"}});
  // Rule R1 takes rows 1, 3 and 4, with R2 between them. Its second condition names L2, the list
  // of the row before, while its first names L1, so neither the rule nor the list may simply be
  // carried over from the previous row.
  LoadRows(database, TableId::kRuleDefs,
           {RuleCells("R1", "DataItemInList", "Diagnosis", "1", "1", "", "L1"),
            RuleCells("R2", "DataItemInList", "Diagnosis", "2", "2", "", "L2"),
            RuleCells("R1", "DataItemInList", "Diagnosis", "3", "3", "", "L2"),
            RuleCells("R1", "True"), RuleCells("R2", "True")});
  // H1 and H3 share chapter, field, value and gate, with a row of another field between them, and
  // must end in one group. The "URad" rows check that a combination and a plain procedure share
  // the "OPCS" map under separate values.
  LoadRows(database, TableId::kTriggerAndRulesToHrg,
           {TriggerCells("Core1", "ICD", "A01", "R1", "H1", "R2"),
            TriggerCells("Core1", "OPCS", "P01", "R2", "H2", "R1"),
            TriggerCells("Core1", "ICD", "A01", "R2", "H3", "R2"),
            TriggerCells("URad", "Combination", "P01+P02", "R1", "H4", "R1"),
            TriggerCells("URad", "OPCS", "P01", "R1", "H5", "R1"),
            TriggerCells("Core1", "ICD", "A02", "R1", "H6", "R1")});

  struct ListCase {
    const char* list;
    const char* code;
    int32_t value;
  };
  const ListCase list_cases[] = {
      {"L1", "A01", 1}, {"L2", "A01", 2}, {"L1", "A02", 3}, {"L1", "A03", 4}, {"L2", "A02", 5}};
  for (const ListCase& c : list_cases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.code);
    const ReferenceList* list = database.FindList(c.list);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->Find(c.code), nullptr);
    EXPECT_EQ(*list->Find(c.code), c.value);
  }
  EXPECT_EQ(database.FindList("L2")->size(), 2u);
  EXPECT_EQ(database.FindValidationList("ICD")->size(), 3u);
  EXPECT_EQ(database.FindValidationList("OPCS")->size(), 2u);

  const Rule* r1 = database.FindRule("R1");
  const Rule* r2 = database.FindRule("R2");
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  ASSERT_EQ(r1->conditions.size(), 3u);
  EXPECT_EQ(r1->conditions[0].list, database.FindList("L1"));
  EXPECT_EQ(r1->conditions[1].list, database.FindList("L2"));
  // The start position 3 identifies the condition as the one from the third row, so the order
  // within the rule is checked as well as the list.
  EXPECT_EQ(r1->conditions[1].start_pos, 3);
  EXPECT_EQ(r1->conditions[2].kind, RuleKind::kTrue);
  ASSERT_EQ(r2->conditions.size(), 2u);

  struct TriggerCase {
    const char* chapter;
    const char* field;
    const char* value;
    // Pairs the gate rule with its HRGs in file order. The gate is compared by address, so these
    // cases are built after r1 and r2 were looked up.
    std::vector<std::pair<const Rule*, std::vector<std::string>>> groups;  // gate, HRGs
  };
  const TriggerCase trigger_cases[] = {
      {"Core1", "ICD", "A01", {{r2, {"H1", "H3"}}}},
      {"Core1", "OPCS", "P01", {{r1, {"H2"}}}},
      {"URad", "OPCS", "P01+P02", {{r1, {"H4"}}}},
      {"URad", "OPCS", "P01", {{r1, {"H5"}}}},
      {"Core1", "ICD", "A02", {{r1, {"H6"}}}},
  };
  for (const TriggerCase& c : trigger_cases) {
    SCOPED_TRACE(std::string(c.chapter) + " " + c.field + " " + c.value);
    const TriggerMap* map = database.FindTriggerMap(c.chapter, c.field);
    ASSERT_NE(map, nullptr);
    const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*map, c.value);
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->size(), c.groups.size());
    for (size_t g = 0; g < groups->size(); ++g) {
      EXPECT_EQ((*groups)[g].gate_rule, c.groups[g].first);
      std::vector<std::string> hrgs;
      for (const TriggerRow& row : (*groups)[g].rows) hrgs.push_back(row.hrg);
      EXPECT_EQ(hrgs, c.groups[g].second);
    }
  }
  // The only "URad" row with that field was filed under "OPCS", so no map may have been created
  // for the field as written.
  EXPECT_EQ(database.FindTriggerMap("URad", "Combination"), nullptr);
}

// A rule name that repeats the one of the row before is still checked, and
// a missing rule after a found one is still reported.
TEST(ReferenceDatabase, RepeatedNamesNeverHideAMissingRule) {
  struct Case {
    const char* name;
    TableId table;
    Rows rows;
    std::string message;
  };
  // The first row of each case finds R1. In the second case the broken row also finds R1 as its
  // trigger rule before the gate fails, so a successful lookup just before must not stand in for
  // the missing one.
  const Case cases[] = {
      {"trigger rule missing after a found one", TableId::kTriggerAndRulesToHrg,
       {TriggerCells("C", "F", "1", "R1", "H", "R1"), TriggerCells("C", "F", "2", "Nope", "H", "R1")},
       "ImportTriggers  - Rule missing from table"},
      {"gate rule missing after a found one", TableId::kTriggerAndRulesToHrg,
       {TriggerCells("C", "F", "1", "R1", "H", "R1"), TriggerCells("C", "F", "2", "R1", "H", "Nope")},
       "ImportTriggers  - Rule missing from table"},
      {"combination rule missing after a found one", TableId::kCombination,
       {{"P1", "R1", "P1+P2"}, {"P2", "Nope", "P2+P3"}},
       "ImportCombination - Rule missing from table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceDatabase database;
    LoadRows(database, TableId::kLists, {});
    LoadRows(database, TableId::kRuleDefs, {RuleCells("R1")});
    EXPECT_EQ(ErrorOf([&] { LoadRows(database, c.table, c.rows); }), c.message);
  }
}

// Reloading the lists empties the rules; the rules loaded next are new
// entries, not additions to the ones of the earlier load.
TEST(ReferenceDatabase, RulesLoadedAgainStartAfresh) {
  ReferenceDatabase database;
  LoadRows(database, TableId::kLists, {{"L1", "A", "1"}});
  LoadRows(database, TableId::kRuleDefs, {RuleCells("R1"), RuleCells("R1")});
  ASSERT_EQ(database.FindRule("R1")->conditions.size(), 2u);
  LoadRows(database, TableId::kLists, {{"L1", "A", "1"}});
  LoadRows(database, TableId::kRuleDefs, {RuleCells("R1")});
  ASSERT_NE(database.FindRule("R1"), nullptr);
  // One condition: the two from the first load went when the lists were loaded again. Adding to
  // them would give three.
  EXPECT_EQ(database.FindRule("R1")->conditions.size(), 1u);
  LoadRows(database, TableId::kTriggerAndRulesToHrg, {TriggerCells("C", "F", "1", "R1", "H", "R1")});
  // The same value and gate as in the load before. If the table were not emptied first, this row
  // would join the old group and H would stand before H2.
  LoadRows(database, TableId::kTriggerAndRulesToHrg, {TriggerCells("C", "F", "1", "R1", "H2", "R1")});
  const GateGroups* groups =
      ReferenceDatabase::FindTriggerGroups(*database.FindTriggerMap("C", "F"), "1");
  ASSERT_NE(groups, nullptr);
  ASSERT_EQ(groups->size(), 1u);
  ASSERT_EQ((*groups)[0].rows.size(), 1u);
  EXPECT_EQ((*groups)[0].rows[0].hrg, "H2");
}

// Trigger rows live as long as the database that loaded them, wherever it
// is moved, and replacing one loaded database by another frees the first's
// rows only after its maps are gone.
TEST(ReferenceDatabase, MovedDatabasesKeepTheirTriggerRows) {
  // Builds a full database and returns it by value. The prefix goes into each HRG, so the checks
  // below can tell which of the two databases a row came from.
  const auto loaded = [](const std::string& hrg_prefix) {
    ReferenceDatabase database;
    LoadRows(database, TableId::kRuleDefs, {RuleCells("T"), RuleCells("G")});
    Rows rows;
    // Enough values for the map to grow many times while rows are filed.
    for (int i = 0; i < 500; ++i) {
      rows.push_back(TriggerCells("C", "F", std::to_string(i), "T", hrg_prefix + "A", "G"));
      // The second row of each value has the gate T instead of G, so each value ends up with two
      // groups of one row.
      rows.push_back(TriggerCells("C", "F", std::to_string(i), "T", hrg_prefix + "B", "T"));
    }
    LoadRows(database, TableId::kTriggerAndRulesToHrg, rows);
    return database;
  };
  ReferenceDatabase database = loaded("X");
  ReferenceDatabase other = loaded("Y");
  // The target already holds rows with the prefix X. They are dropped here, and every lookup below
  // must give the prefix Y.
  database = std::move(other);
  ReferenceDatabase moved(std::move(database));
  // Looked up only after the last move, from the database that now holds the rows.
  const TriggerMap* map = moved.FindTriggerMap("C", "F");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->size(), 500u);
  // Samples every seventh value, from 0 to 497; the size above already covers the number of
  // values.
  for (int i = 0; i < 500; i += 7) {
    const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*map, std::to_string(i));
    ASSERT_NE(groups, nullptr) << i;
    ASSERT_EQ(groups->size(), 2u) << i;
    // The rules moved along with the triggers, so the gate pointers must match the rules as found
    // in the new database.
    EXPECT_EQ((*groups)[0].gate_rule, moved.FindRule("G"));
    EXPECT_EQ((*groups)[1].gate_rule, moved.FindRule("T"));
    ASSERT_EQ((*groups)[0].rows.size(), 1u);
    ASSERT_EQ((*groups)[1].rows.size(), 1u);
    EXPECT_EQ((*groups)[0].rows[0].hrg, "YA");
    EXPECT_EQ((*groups)[1].rows[0].hrg, "YB");
  }
  // Loading again over the moved rows replaces them.
  LoadRows(moved, TableId::kTriggerAndRulesToHrg, {TriggerCells("C", "F", "1", "T", "Z", "G")});
  // The map is looked up afresh, because the load replaced the table that the earlier pointer led
  // into. Its size is 1 instead of 500, as nothing of the moved rows may remain.
  ASSERT_NE(moved.FindTriggerMap("C", "F"), nullptr);
  EXPECT_EQ(moved.FindTriggerMap("C", "F")->size(), 1u);
}

}  // namespace
}  // namespace casemix
