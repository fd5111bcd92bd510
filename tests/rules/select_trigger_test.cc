// Trigger selection: file order of groups and rows, passing gates that do
// not stop the search, and the DGVP flag passed to every rule.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/episode_record.h"
#include "rules/rule_context.h"
#include "rules/rule_error.h"
#include "support/rule_builders.h"
#include "support/reference_builder.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;

using test::MakeCondition;
using test::MakeList;
using test::MakeRecord;

// Four ready-made rules cover the outcomes a gate or trigger rule can have here: one holds, one
// fails, one depends on the DGVP flag and one throws. Their conditions are built from the address
// of codes_, which the constructor body may take because every member exists by then.
class SelectTriggerTest : public ::testing::Test {
 protected:
  SelectTriggerTest() {
    pass_.name = "pass";  // no conditions: always holds
    fail_.name = "fail";
    // Fails in these tests because SEX is either "9" or absent, while codes_ lists only P01 and
    // A01.
    fail_.conditions.push_back(
        MakeCondition(RuleKind::kDataItemInList, "SEX", &codes_));
    dominant_.name = "dominant";
    // Holds while the P01 in Procedure counts. With the flag on and DGVP set to P01 that code is
    // passed over, and the remaining X is not in codes_.
    dominant_.conditions.push_back(
        MakeCondition(RuleKind::kDataItemInList, "Procedure", &codes_, 1, 99));
    broken_.name = "broken";
    // Evaluating this condition throws RuleError, so a selection that completes proves the rule
    // was not reached.
    broken_.conditions.push_back(
        MakeCondition(RuleKind::kNestedDgvpInList, "Procedure", &codes_));
  }

  static TriggerRow Row(const char* hrg, const Rule* rule) {
    return TriggerRow{hrg, "", rule};
  }

  // The HRG selected, or "none".
  std::string Selected(EpisodeRecord& record, const GateGroups* groups,
                       bool dgvp) const {
    const std::optional<TriggerSelection> selection =
        context_.SelectTrigger(record, groups, dgvp);
    // Returning here keeps the pointer checks below from touching groups when it is null or empty.
    // No row in the tests uses "none" as its HRG, so the two results cannot be confused.
    if (!selection) return "none";
    // The pair points into the groups given, not at copies.
    EXPECT_GE(selection->group, groups->data());
    // The upper bound is exclusive: a pointer one past the last group would be no valid selection.
    EXPECT_LT(selection->group, groups->data() + groups->size());
    EXPECT_GE(selection->row, selection->group->rows.data());
    EXPECT_LT(selection->row,
              selection->group->rows.data() + selection->group->rows.size());
    // The result is a string of its own, so it stays usable after the caller's groups are gone.
    return selection->row->hrg;
  }

  ReferenceList codes_ = MakeList({{"P01", 1}, {"A01", 1}});
  Rule pass_;
  Rule fail_;
  Rule dominant_;
  Rule broken_;
  RuleContext context_;
};

// Each row carries its own letter, so the returned HRG tells exactly which row won.
TEST_F(SelectTriggerTest, OrderOfGroupsAndRows) {
  struct Case {
    const char* name;
    GateGroups groups;
    const char* expected;
  };
  // In the case with one gate rule in two groups, the first gate holds but A fails, the second
  // gate fails so B is not tried, and the third gate holds again and yields C. A gate result
  // therefore decides its own group only.
  const Case cases[] = {
      {"no groups", {}, "none"},
      {"first passing row of the first passing group",
       {{&pass_, {Row("A", &fail_), Row("B", &pass_), Row("C", &pass_)}},
        {&pass_, {Row("D", &pass_)}}},
       "B"},
      {"the first group wins though the second would hold",
       {{&pass_, {Row("A", &pass_)}}, {&pass_, {Row("B", &pass_)}}}, "A"},
      {"a passing gate without a passing row does not stop the search",
       {{&pass_, {Row("A", &fail_)}}, {&pass_, {Row("B", &pass_)}}}, "B"},
      {"a failing gate skips its rows",
       {{&fail_, {Row("A", &pass_)}}, {&pass_, {Row("B", &pass_)}}}, "B"},
      {"the same gate rule in two groups is evaluated for each",
       {{&pass_, {Row("A", &fail_)}},
        {&fail_, {Row("B", &pass_)}},
        {&pass_, {Row("C", &pass_)}}},
       "C"},
      {"a group without rows", {{&pass_, {}}, {&pass_, {Row("B", &pass_)}}},
       "B"},
      {"every row fails",
       {{&pass_, {Row("A", &fail_)}}, {&fail_, {Row("B", &pass_)}}}, "none"},
      {"a missing gate rule does not hold",
       {{nullptr, {Row("A", &pass_)}}, {&pass_, {Row("B", &pass_)}}}, "B"},
      {"a missing trigger rule does not hold",
       {{&pass_, {Row("A", nullptr), Row("B", &pass_)}}}, "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SEX "9" is outside codes_, which makes fail_ false. A fresh record per case keeps anything
    // stored during one selection out of the next.
    EpisodeRecord record = MakeRecord({{"SEX", "9"}}, {});
    EXPECT_EQ(Selected(record, &c.groups, false), c.expected);
  }
}

TEST_F(SelectTriggerTest, NullGroupsSelectNothing) {
  EpisodeRecord record;
  EXPECT_FALSE(context_.SelectTrigger(record, nullptr, false).has_value());
  // The record is passed as mutable, so this also checks that a null group list leaves no items
  // behind in it.
  EXPECT_EQ(record.ItemCount(), 0u);
}

// Two positions times two flag values: the flag has to reach the gate and the trigger rule alike,
// and A is lost only when it is on.
TEST_F(SelectTriggerTest, DgvpFlagReachesGateAndTriggerRules) {
  struct Case {
    const char* name;
    bool gate_tests_procedure;  // else the trigger rule does
    bool dgvp;
    const char* expected;
  };
  const Case cases[] = {
      {"gate, flag on: dominant code passed over", true, true, "B"},
      {"gate, flag off", true, false, "A"},
      {"trigger rule, flag on", false, true, "B"},
      {"trigger rule, flag off", false, false, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position not under test gets pass_, so A depends on dominant_ alone. B always holds and
    // catches the search when A is rejected.
    const GateGroups groups = {
        {c.gate_tests_procedure ? &dominant_ : &pass_,
         {Row("A", c.gate_tests_procedure ? &pass_ : &dominant_)}},
        {&pass_, {Row("B", &pass_)}}};
    // Flag off: P01 is in codes_, dominant_ holds and A is selected. Flag on: P01 equals the DGVP
    // item and is skipped, X does not match, and the search moves on to B.
    EpisodeRecord record =
        MakeRecord({{"DGVP", "P01"}}, {{"Procedure", {"P01", "X"}}});
    EXPECT_EQ(Selected(record, &groups, c.dgvp), c.expected);
  }
}

TEST_F(SelectTriggerTest, RuleErrorsPassThrough) {
  // Group C would hold, so an error swallowed as "false" would select C instead of throwing.
  const GateGroups groups = {{&pass_, {Row("A", &fail_), Row("B", &broken_)}},
                             {&pass_, {Row("C", &pass_)}}};
  // There is no SEX item, so fail_ is false for row A and the search goes on to broken_ in row B.
  EpisodeRecord record = MakeRecord({}, {{"Procedure", {"P01"}}});
  EXPECT_THROW(context_.SelectTrigger(record, &groups, false), RuleError);

  // Selection stops at the first passing row: a broken rule after it is
  // never evaluated.
  const GateGroups stops = {{&pass_, {Row("A", &pass_), Row("B", &broken_)}}};
  EXPECT_EQ(Selected(record, &stops, false), "A");
}

// A rule is the conjunction of its conditions, which makes an empty rule true. Order matters
// because a false condition hides an error that a later one would raise.
TEST(EvaluateRuleTest, ConditionsInOrderStoppingAtTheFirstFalse) {
  const ReferenceList codes = MakeList({{"A01", 1}});
  const RuleCondition holds =
      MakeCondition(RuleKind::kDataItemInList, "SEX", &codes);
  const RuleCondition fails =
      MakeCondition(RuleKind::kDataItemInList, "Age", &codes);
  // This kind throws when it is evaluated against the record below.
  const RuleCondition raises =
      MakeCondition(RuleKind::kDgvpInList, "SEX", &codes);
  struct Case {
    const char* name;
    std::vector<RuleCondition> conditions;
    bool expected;
    // When this is set, expected is not looked at.
    bool throws;
  };
  // The last two cases differ only in what precedes raises: after fails it is skipped and the rule
  // is false, after holds it is reached and throws.
  const Case cases[] = {
      {"no conditions", {}, true, false},
      {"one holding", {holds}, true, false},
      {"all holding", {holds, holds}, true, false},
      {"a false one", {holds, fails, holds}, false, false},
      {"false before an unevaluable kind", {fails, raises}, false, false},
      {"unevaluable kind reached", {holds, raises}, false, true},
  };
  RuleContext context;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rule rule{"R", c.conditions};
    EpisodeRecord record = MakeRecord({{"SEX", "A01"}, {"Age", "B"}}, {});
    if (c.throws) {
      EXPECT_THROW(context.EvaluateRule(record, &rule, false), RuleError);
    } else {
      EXPECT_EQ(context.EvaluateRule(record, &rule, false), c.expected);
    }
  }
  EpisodeRecord record;
  // A null rule is false, unlike a rule with no conditions, which is true. That is how a missing
  // gate or trigger rule fails to hold in selection.
  EXPECT_FALSE(context.EvaluateRule(record, nullptr, false));
}

// Rules and triggers from table rows, as the loaders file them.
TEST(SelectTriggerFromTablesTest, RowsLoadedFromTables) {
  ReferenceBuilder builder;
  // Diag serves both the diagnosis rule and Male, so in these cases SEX "A01" satisfies Male and
  // SEX "2" does not.
  builder.Lists({{"Approach", "Y701", "1"},
                 {"Site", "Z941", "1"},
                 {"Heads", "P01", "1"},
                 {"Heads", "Y701", "2"},
                 {"Diag", "A01", "1"}});
  // The kinds are spelled in mixed case on purpose: the expected results need "truE" and
  // "nesteddataiteminlist" to be recognised.
  builder.Rules({{"Any", "truE", "", "", "", "", ""},
                 {"HasA01", "DataItemInList", "Diagnosis", "1", "20", "", "Diag"},
                 {"Nest2", "nesteddataiteminlist", "Procedure", "1", "12", "2",
                  "Heads"},
                 {"Male", "DataItemInList", "SEX", "", "", "", "Diag"}});
  // The fourth column names the trigger rule and the seventh the gate.
  builder.Triggers({
      {"Core1", "OPCS", "P01", "HasA01", "AA01A", "", "Male", ""},
      {"Core1", "OPCS", "P01", "Nest2", "AA02A", "", "Any", "UZ13"},
      {"Core1", "OPCS", "P01", "Any", "AA03A", "", "Any", ""},
  });
  ReferenceDatabase database = builder.Build();
  RuleContext context;
  ASSERT_TRUE(context.Prepare(database));
  const TriggerMap* map = database.FindTriggerMap("Core1", "OPCS");
  ASSERT_NE(map, nullptr);
  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*map, "P01");
  ASSERT_NE(groups, nullptr);
  // Three rows make two groups: Male holds the first row, and the two rows gated by Any share the
  // second, in table order.
  ASSERT_EQ(groups->size(), 2u);

  struct Case {
    const char* name;
    test::Items items;
    test::Lists lists;
    const char* expected_hrg;
    const char* expected_error;
  };
  // In the last case Male fails, so the second group is tried. X between P01 and Y701 breaks the
  // nest, Nest2 fails, and the next row, whose rule is Any, gives AA03A.
  const Case cases[] = {
      {"first group", {{"SEX", "A01"}},
       {{"Diagnosis", {"A01"}}, {"Procedure", {"P01", "Y701"}}}, "AA01A", ""},
      {"gate fails: nest of the second group", {{"SEX", "2"}},
       {{"Diagnosis", {"A01"}}, {"Procedure", {"P01", "Y701"}}}, "AA02A",
       "UZ13"},
      {"gate holds, row fails: next group", {{"SEX", "A01"}},
       {{"Diagnosis", {"B"}}, {"Procedure", {"P01", "Y701"}}}, "AA02A",
       "UZ13"},
      {"no nest: the later row of the same group", {{"SEX", "2"}},
       {{"Procedure", {"P01", "X", "Y701"}}}, "AA03A", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record = MakeRecord(c.items, c.lists);
    const std::optional<TriggerSelection> selection =
        context.SelectTrigger(record, groups, false);
    // The lines below dereference the selection, so the test has to stop here if there is none.
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->row->hrg, c.expected_hrg);
    EXPECT_EQ(selection->row->error_code, c.expected_error);
  }
}

}  // namespace
}  // namespace casemix
