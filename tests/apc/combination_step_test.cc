/*
 * Runs the combination step against small in-memory reference tables and checks which procedure
 * codes it replaces and which it blanks. A fixture builds the database, prepares the rule context
 * and the approach and site lists over it, then hands all three to the step, so preparation has to
 * follow that order. A test fills the "Procedure" list of a record, calls Run, and compares the
 * list and the two gate trigger items that the step leaves behind. The last test prepares one step
 * twice to show that a failed preparation discards the earlier one.
 */
#include "apc/combination_step.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apc/approach_site_lists.h"
#include "records/episode_record.h"
#include "records/item_names.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "rules/rule_error.h"
#include "support/reference_builder.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;
using test::TableRows;

using Codes = std::vector<std::string>;

// LAB holds both A and B, so a rule on it can consume the trigger code itself as well as its
// companion.
TableRows CombinationLists() {
  return {{"Approach", "Y1", "1"}, {"Site", "S1", "1"},
          {"LB", "B", "1"},        {"LC", "C", "1"},
          {"LAB", "A", "1"},       {"LAB", "B", "1"},
          {"LS", "S1", "1"},       {"LA", "A", "1"}};
}

// The two numbers bound the list positions a rule looks at, counted from 1, whereas
// "GateTriggerPos" counts from 0: NeedB2 wants B at index 1. For RelS the range is relative to the
// trigger. Broken passes Prepare and throws once it is evaluated.
TableRows CombinationRules() {
  return {{"T", "True", "", "", "", "", ""},
          {"NeedB2", "DataItemInList", "Procedure", "2", "2", "", "LB"},
          {"NeedC", "DataItemInList", "Procedure", "1", "9", "", "LC"},
          {"TakeAB", "DataItemInList", "Procedure", "1", "9", "", "LAB"},
          {"RelS", "RelDataItemInList", "Procedure", "1", "1", "", "LS"},
          {"FirstA", "DataItemInList", "Procedure", "1", "1", "", "LA"},
          {"Broken", "DGVPInList", "Procedure", "1", "9", "", "LA"}};
}

// A database with the rows above and `combinations`, and the three objects a
// mode prepares over it. Not movable: they point into the database.
struct CombinationFixture {
  // Uses EXPECT because the fatal ASSERT macros contain a return and cannot be used in a
  // constructor.
  explicit CombinationFixture(const TableRows& combinations) {
    ReferenceBuilder builder;
    builder.Lists(CombinationLists()).Rules(CombinationRules());
    builder.Combinations(combinations);
    database = builder.Build();
    EXPECT_TRUE(rules.Prepare(database));
    EXPECT_TRUE(lists.Prepare(database));
    EXPECT_TRUE(step.Prepare(database, rules, lists));
  }
  CombinationFixture(const CombinationFixture&) = delete;
  CombinationFixture& operator=(const CombinationFixture&) = delete;

  // Declared first so that it is destroyed last, after the members that point into it.
  ReferenceDatabase database;
  RuleContext rules;
  ApproachSiteLists lists;
  CombinationStep step;
};

// Keeps an absent item (nullopt) apart from one that holds empty text.
std::optional<std::string> ItemOf(const EpisodeRecord& record,
                                  std::string_view name) {
  const std::string* value = record.FindItem(name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

struct RunCase {
  const char* name;
  TableRows combinations;
  Codes procedures;
  Codes expected;
  std::optional<std::string> gate_pos;  // "GateTriggerPos" afterwards
};

// In the first case A at index 0 has a row, NeedB2 finds B in second place and blanks it, and A
// becomes A+B. Blanked codes keep their slot, so later indexes do not shift. The gate position
// ends at the last code that had rows, whether or not a row passed: A, B with rows for both ends
// at 1, but at 0 when B was consumed first.
TEST(CombinationStepTest, ReplacesCodesAndBlanksTheConsumedOnes) {
  const std::vector<RunCase> cases = {
      {"companion deleted, trigger replaced",
       {{"A", "NeedB2", "A+B"}},
       {"A", "B", "X"},
       {"A+B", "", "X"},
       "0"},
      {"first passing row wins, later rows not tried",
       {{"A", "NeedC", "X1"}, {"A", "NeedB2", "X2"}, {"A", "T", "X3"}},
       {"A", "B"},
       {"X2", ""},
       "0"},
      {"a rule that deletes the trigger itself keeps the replacement",
       {{"A", "TakeAB", "AB"}},
       {"B", "A"},
       {"", "AB"},
       "1"},
      {"follow-on off: the site code after a deleted code stays",
       {{"B", "FirstA", "B2"}},
       {"A", "S1", "B"},
       {"", "S1", "B2"},
       "2"},
      {"the gate position reaches the position-relative kinds",
       {{"A", "RelS", "A2"}},
       {"X", "A", "S1"},
       {"X", "A2", ""},
       "1"},
      {"a companion deleted earlier has no rows any more",
       {{"A", "NeedB2", "AB"}, {"B", "T", "BB"}},
       {"A", "B"},
       {"AB", ""},
       "0"},
      {"a replacement is not combined again at its position",
       {{"A", "T", "B"}, {"B", "T", "C"}},
       {"A", "B"},
       {"B", "C"},
       "1"},
      {"no passing row leaves the code",
       {{"A", "NeedC", "X1"}},
       {"A", "B"},
       {"A", "B"},
       "0"},
      {"codes without rows leave the gate position unset",
       {{"Q", "T", "Q2"}},
       {"A", "B"},
       {"A", "B"},
       std::nullopt},
      {"codes match exactly, byte for byte",
       {{"A", "T", "A2"}},
       {"a", "A "},
       {"a", "A "},
       std::nullopt},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    CombinationFixture fixture(c.combinations);
    EpisodeRecord record;
    record.GetList(items::kProcedure) = c.procedures;
    EXPECT_TRUE(fixture.step.Run(record));
    EXPECT_EQ(record.GetList(items::kProcedure), c.expected);
    // The field is expected even when no code has rows; the position is not.
    EXPECT_EQ(ItemOf(record, items::kGateTriggerField), "Procedure");
    EXPECT_EQ(ItemOf(record, items::kGateTriggerPos), c.gate_pos);
  }
}

// Positions run over the whole spell list. The second A stays because second place, where B stood,
// is already blank when its turn comes.
TEST(CombinationStepTest, WorksOnTheSpellRecordToo) {
  CombinationFixture fixture({{"A", "NeedB2", "A+B"}});
  SpellRecord spell;
  spell.GetList(items::kProcedure) = {"A", "B", "|", "A", "C"};
  EXPECT_TRUE(fixture.step.Run(spell));
  EXPECT_EQ(spell.GetList(items::kProcedure),
            (Codes{"A+B", "", "|", "A", "C"}));
}

TEST(CombinationStepTest, MissingProcedureListIsCreatedEmpty) {
  CombinationFixture fixture({{"A", "T", "A2"}});
  EpisodeRecord record;
  EXPECT_TRUE(fixture.step.Run(record));
  ASSERT_NE(record.FindList(items::kProcedure), nullptr);
  EXPECT_TRUE(record.FindList(items::kProcedure)->empty());
  EXPECT_EQ(ItemOf(record, items::kGateTriggerField), "Procedure");
  EXPECT_EQ(ItemOf(record, items::kGateTriggerPos), std::nullopt);
}

// The list must hold A, since a rule is evaluated for a code that has rows.
TEST(CombinationStepTest, RuleErrorsPassThrough) {
  CombinationFixture fixture({{"A", "Broken", "A2"}});
  EpisodeRecord record;
  record.GetList(items::kProcedure) = {"A"};
  EXPECT_THROW(fixture.step.Run(record), RuleError);
}

TEST(CombinationStepTest, PrepareNeedsTheListsAndPreparedApproachSiteLists) {
  struct Case {
    const char* name;
    TableRows lists;
    bool prepare_lists;
    bool expected;
  };
  const Case cases[] = {
      {"everything", {{"Approach", "Y1", "1"}, {"Site", "S1", "1"}}, true, true},
      {"no approach list", {{"Site", "S1", "1"}}, false, false},
      {"no site list", {{"Approach", "Y1", "1"}}, false, false},
      {"approach and site lists not prepared",
       {{"Approach", "Y1", "1"}, {"Site", "S1", "1"}}, false, false},
  };
  CombinationFixture earlier({{"A", "T", "A2"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceBuilder builder;
    builder.Lists(c.lists).Rules({{"T", "True", "", "", "", "", ""}});
    builder.Combinations({{"A", "T", "A2"}});
    const ReferenceDatabase database = builder.Build();
    // Left unprepared in every case, and the first one still expects success, so Prepare does not
    // depend on it.
    RuleContext rules;
    ApproachSiteLists lists;
    if (c.prepare_lists) {
      ASSERT_TRUE(lists.Prepare(database));
    }
    CombinationStep step;
    // Starting from a prepared step shows that a failing second Prepare resets it instead of
    // keeping the earlier tables.
    ASSERT_TRUE(step.Prepare(earlier.database, earlier.rules, earlier.lists));
    EXPECT_EQ(step.Prepare(database, rules, lists), c.expected);
    EXPECT_EQ(step.prepared(), c.expected);
    if (!c.expected) {
      // Unprepared: nothing is read or created.
      EpisodeRecord record;
      EXPECT_FALSE(step.Run(record));
      EXPECT_EQ(record.FindList(items::kProcedure), nullptr);
      EXPECT_EQ(record.FindItem(items::kGateTriggerField), nullptr);
    }
  }
}

}  // namespace
}  // namespace casemix
