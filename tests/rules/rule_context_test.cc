// Preparation of the context, supplementary codes and the gate items.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "records/episode_record.h"
#include "rules/rule_context.h"
#include "support/rule_builders.h"
#include "support/reference_builder.h"
#include "support/record_text.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;
using test::TableRows;

using test::MakeCondition;
using test::MakeList;

// Shows that Prepare needs both lists under their exact names, and that a failed call leaves no
// half-filled context: with Approach alone even its own code Y701 is not supplementary. The empty
// text is supplementary in either case.
TEST(RuleContextTest, PrepareNeedsApproachAndSite) {
  struct Case {
    const char* name;
    TableRows lists;
    bool expected;
  };
  // Each row gives a list's name, a code and the code's value.
  const Case cases[] = {
      {"both", {{"Approach", "Y701", "1"}, {"Site", "Z941", "1"}}, true},
      {"no Site", {{"Approach", "Y701", "1"}}, false},
      {"no Approach", {{"Site", "Z941", "1"}}, false},
      {"names compared exactly", {{"approach", "Y701", "1"}, {"Site", "Z941", "1"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceBuilder builder;
    builder.Lists(c.lists);
    ReferenceDatabase database = builder.Build();
    RuleContext context;
    EXPECT_EQ(context.Prepare(database), c.expected);
    EXPECT_EQ(context.IsSupplementary("Y701"), c.expected);
    EXPECT_EQ(context.IsSupplementary("Z941"), c.expected);
    EXPECT_TRUE(context.IsSupplementary(""));
  }
}

TEST(RuleContextTest, FailedPrepareDropsEarlierLists) {
  ReferenceBuilder full;
  full.Lists({{"Approach", "Y701", "1"}, {"Site", "Z941", "1"}});
  ReferenceDatabase first = full.Build();
  RuleContext context;
  ASSERT_TRUE(context.Prepare(first));
  ASSERT_TRUE(context.IsSupplementary("Y701"));

  // This database still lists Y701 under Approach. Its answer must turn false all the same, so a
  // failed Prepare neither keeps the first database's lists nor takes up the one list it found.
  ReferenceBuilder partial;
  partial.Lists({{"Approach", "Y701", "1"}});
  ReferenceDatabase second = partial.Build();
  EXPECT_FALSE(context.Prepare(second));
  EXPECT_FALSE(context.IsSupplementary("Y701"));
  EXPECT_FALSE(context.IsSupplementary("Z941"));
}

TEST(RuleContextTest, SupplementaryCodes) {
  // The values -1 and 0 differ on purpose: being in the list is what counts, not the value stored
  // with the code.
  const ReferenceList approach = MakeList({{"Y701", -1}});
  const ReferenceList site = MakeList({{"Z941", 0}});
  RuleContext context;
  context.SetLists(&approach, &site);
  struct Case {
    const char* code;
    bool expected;
  };
  // The comparison is exact: "y701" differs in case, "Y70" is just the start of a listed code, and
  // a blank is not the empty text.
  const Case cases[] = {{"", true},      {"Y701", true},  {"Z941", true},
                        {"y701", false}, {"Y70", false},  {" ", false},
                        {"P01", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(context.IsSupplementary(c.code), c.expected);
  }
  // A context that was given no lists still answers, with the empty text as its one supplementary
  // code here.
  RuleContext unprepared;
  EXPECT_TRUE(unprepared.IsSupplementary(""));
  EXPECT_FALSE(unprepared.IsSupplementary("Y701"));
}

TEST(RuleContextTest, SetGateItems) {
  struct Case {
    const char* name;
    const char* list_name;
    int32_t position;
    const char* expected_position;
  };
  // The position is written as plain decimal text with its sign. The smallest value is spelled as
  // a subtraction because 2147483648 does not fit in 32 bits, so its negation would not be a
  // 32-bit constant.
  const Case cases[] = {
      {"first element", "Procedure", 0, "0"},
      {"later element", "Diagnosis", 12, "12"},
      {"negative", "Procedure", -1, "-1"},
      {"largest", "Procedure", 2147483647, "2147483647"},
      {"smallest", "Procedure", -2147483647 - 1, "-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    // Old values are put in first, so the count of 2 at the end shows that they were replaced and
    // not added to.
    record.SetItem("GateTriggerField", "Old");
    record.SetItem("GateTriggerPos", "99");
    SetGateItems(record, c.list_name, c.position);
    EXPECT_EQ(record.ItemOrEmpty("GateTriggerField"), c.list_name);
    EXPECT_EQ(record.ItemOrEmpty("GateTriggerPos"), c.expected_position);
    EXPECT_EQ(record.ItemCount(), 2u);
  }
}

// The two gate items are usually neighbours in the record; items whose names
// sort between them, or either one missing, must not change what is written.
TEST(RuleContextTest, SetGateItemsAmongOtherItems) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> before;
  };
  // "GateTriggerOther" and "GateTriggerG" sort between the two gate names, while "GateTriggerFiel"
  // and "GateTriggerPosition" are a shortened and a lengthened gate name. A write that takes the
  // neighbouring entry or a matching prefix for the item would damage one of these.
  const Case cases[] = {
      {"empty record", {}},
      {"only the field", {{"GateTriggerField", "Old"}}},
      {"only the position", {{"GateTriggerPos", "7"}}},
      {"a name between them", {{"GateTriggerField", "Old"}, {"GateTriggerOther", "x"},
                               {"GateTriggerPos", "7"}}},
      {"a name between, position absent", {{"GateTriggerG", "x"}}},
      {"names around them", {{"GateTrigger", "a"}, {"GateTriggerPosition", "b"},
                             {"GateTriggerFiel", "c"}, {"HRG", "d"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    for (const auto& [name, value] : c.before) record.SetItem(name, value);
    SetGateItems(record, "Diagnosis", 3);
    // The expectation is the earlier items with the two gate items set over them, so comparing the
    // whole record also catches a lost or altered neighbour.
    std::map<std::string, std::string> expected(c.before.begin(), c.before.end());
    expected["GateTriggerField"] = "Diagnosis";
    expected["GateTriggerPos"] = "3";
    EXPECT_EQ(test::ItemsOf(record), expected);
  }
}

// The gate items written by a step are what RelDataItemInList and
// NextDataItemInList read.
TEST(RuleContextTest, GateItemsDriveRelativeKinds) {
  const ReferenceList approach = MakeList({{"Y701", 0}});
  const ReferenceList site = MakeList({{"Z941", 0}});
  const ReferenceList wanted = MakeList({{"Z941", 1}});
  RuleContext context;
  context.SetLists(&approach, &site);
  const RuleCondition rel =
      MakeCondition(RuleKind::kRelDataItemInList, "Procedure", &wanted);
  const RuleCondition next =
      MakeCondition(RuleKind::kNextDataItemInList, "Procedure", &wanted);

  EpisodeRecord record;
  record.GetList("Procedure") = {"P01", "Y701", "Z941", "P02", "Z941"};
  // With the gate at 0, the relative kind passes over Y701, which is supplementary but not wanted,
  // and reaches Z941; the next kind looks at Y701 alone and fails. With the gate at 2, P02 is not
  // supplementary and stops the walk before the last Z941. At 4 nothing follows.
  const std::vector<bool> expected_rel = {true, true, false, true, false};
  const std::vector<bool> expected_next = {false, true, false, true, false};
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // The record is reused, so each round also depends on the previous position being overwritten.
    SetGateItems(record, "Procedure", i);
    EXPECT_EQ(context.EvaluateCondition(record, rel, false), expected_rel[i]);
    EXPECT_EQ(context.EvaluateCondition(record, next, false), expected_next[i]);
  }
}

}  // namespace
}  // namespace casemix
