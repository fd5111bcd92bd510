// The sample reference set against the mode processors themselves: every
// mode's own preparation must find everything it needs in it.
#include <gtest/gtest.h>

#include <string>

#include "mode_needs.h"
#include "mode/mode_processor.h"
#include "plugin/mode_set.h"
#include "refdata/reference_database.h"
#include "refdata/table_key.h"
#include "support/reference_builder.h"

namespace casemix::tool {
namespace {

TEST(SampleReferenceSetTest, EveryModePreparesFromIt) {
  ReferenceDatabase database;
  ASSERT_TRUE(database.Load(std::string(CASEMIX_SAMPLE_REFERENCE_DIR) + "/", DefaultTableKey()));
  ModeSet modes;
  modes.Prepare(database);
  ASSERT_EQ(modes.registry().size(), NeedModes().size());
  for (std::string_view name : NeedModes()) {
    SCOPED_TRACE(std::string(name));
    IModeProcessor* mode = modes.registry().Find(name);
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->Prepare(database));
  }
}

}  // namespace
}  // namespace casemix::tool

namespace casemix::tool {
namespace {

// A database holding one row for every need of every mode, except `left_out`.
ReferenceDatabase DatabaseWithout(const ModeNeed* left_out) {
  TableRows validation_lists;
  TableRows lists;
  TableRows triggers;
  for (const ModeNeed& need : ModeNeeds()) {
    const bool skip = left_out != nullptr && need.kind == left_out->kind &&
                      need.name == left_out->name && need.field == left_out->field &&
                      need.value == left_out->value;
    // Without a trigger map, no other mode's fixed trigger may bring it back.
    const bool same_map = left_out != nullptr && left_out->kind == NeedKind::kTriggerMap &&
                          need.kind == NeedKind::kFixedTrigger && need.name == left_out->name &&
                          need.field == left_out->field;
    if (same_map) continue;
    if (skip) continue;
    const std::string name(need.name);
    switch (need.kind) {
      case NeedKind::kValidationList:
        validation_lists.push_back({name, "X1"});
        break;
      case NeedKind::kList:
        lists.push_back({name, "X1", "1"});
        break;
      case NeedKind::kTriggerMap:
      case NeedKind::kFixedTrigger:
        triggers.push_back({name, std::string(need.field),
                            need.value.empty() ? "X1" : std::string(need.value), "T", "AB12C", "",
                            "T", ""});
        break;
    }
  }
  if (left_out != nullptr && left_out->kind == NeedKind::kFixedTrigger) {
    // Keep the trigger map itself; only its fixed value goes.
    triggers.push_back({std::string(left_out->name), std::string(left_out->field), "X9", "T",
                        "AB12C", "", "T", ""});
  }
  ReferenceBuilder builder;
  builder.ValidationLists(validation_lists).Lists(lists).Triggers(triggers);
  builder.Rules({{"T", "True", "", "", "", "", "Default"}});
  builder.Combinations({{"H221", "T", "H22A"}});
  return builder.Build();
}

// The needs table against each mode's own preparation: with every need met
// the mode prepares; without one of its required lists, trigger maps or
// fixed triggers it does not. (A missing validation list only leaves an item
// unvalidated, and an absent optional chapter is allowed.) A mode that
// prepares from an empty database checks nothing yet, so there is nothing
// to compare with; it is skipped, visibly, rather than passed.
class ModeNeedsAgainstModeTest : public ::testing::TestWithParam<std::string_view> {};

TEST_P(ModeNeedsAgainstModeTest, MatchTheModesOwnPreparation) {
  ModeSet modes;
  const ReferenceDatabase empty;
  modes.Prepare(empty);
  IModeProcessor* mode = modes.registry().Find(GetParam());
  ASSERT_NE(mode, nullptr);
  if (mode->Prepare(empty)) {
    GTEST_SKIP() << GetParam() << " prepares from an empty database";
  }
  EXPECT_TRUE(mode->Prepare(DatabaseWithout(nullptr)));
  for (const ModeNeed& need : ModeNeeds()) {
    if (need.mode != GetParam()) continue;
    SCOPED_TRACE("without " + DescribeNeed(need));
    const bool prepares_anyway = need.kind == NeedKind::kValidationList || need.optional;
    EXPECT_EQ(mode->Prepare(DatabaseWithout(&need)), prepares_anyway);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ModeNeedsAgainstModeTest, ::testing::ValuesIn(NeedModes()),
                         [](const ::testing::TestParamInfo<std::string_view>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace casemix::tool
