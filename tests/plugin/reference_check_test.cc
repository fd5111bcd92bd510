/*
 * Checks the needs that modes declare, and the test that tells deciphered text from noise. Small
 * databases made with ReferenceBuilder first show how one need is described and judged.
 * DatabaseWithout then turns the needs of all modes into a database lacking one chosen need, and
 * each mode's own Prepare is run on it. That compares declaration with behaviour: the full set
 * must be enough to prepare, and taking away a required list, trigger map or fixed trigger must
 * make it fail. The noise cases at the end stand alone and use no database.
 */
#include "plugin/reference_check.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "plugin/mode_set.h"
#include "support/mode_needs.h"
#include "support/reference_builder.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;
using test::TableRows;

TEST(ModeNeedsTest, EveryModeDeclaresItsNeedsEachOnceWithItsRuleContextLists) {
  const std::vector<std::string> expected = {"APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"};
  EXPECT_EQ(test::ModeNames(), expected);

  // Every mode prepares a rule context, which needs "Approach" and "Site";
  // no need is listed twice for one mode; only UNPCC is optional.
  std::set<std::tuple<std::string, NeedKind, std::string_view, std::string_view,
                      std::string_view>>
      seen;
  for (const test::NamedNeed& named : test::AllModeNeeds()) {
    const ModeNeed& need = named.need;
    SCOPED_TRACE(named.mode + " " + DescribeNeed(need));
    // insert() reports false for a tuple already present. The mode is part of the tuple, so two
    // modes may share a need, but one mode may not list it twice.
    EXPECT_TRUE(seen.insert({named.mode, need.kind, need.name, need.field, need.value}).second);
    EXPECT_EQ(need.optional, need.name == "UNPCC");
  }
  for (const std::string& mode : expected) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(seen.count({mode, NeedKind::kList, "Approach", "", ""}), 1u);
    EXPECT_EQ(seen.count({mode, NeedKind::kList, "Site", "", ""}), 1u);
  }
}

TEST(ModeNeedsTest, DescribesEachKind) {
  struct Case {
    ModeNeed need;
    std::string text;
  };
  const Case cases[] = {
      {{NeedKind::kValidationList, "Age", "", "", false}, "validation list \"Age\""},
      {{NeedKind::kList, "ProcHier", "", "", false}, "list \"ProcHier\""},
      {{NeedKind::kTriggerMap, "Core1", "OPCS", "", false}, "trigger map Core1 / \"OPCS\""},
      {{NeedKind::kTriggerMap, "UNPCC", "TRETSPEF", "", true},
       "optional trigger map UNPCC / \"TRETSPEF\""},
      {{NeedKind::kFixedTrigger, "Core5", "Default", "0", false},
       "fixed trigger Core5 / \"Default\" / \"0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DescribeNeed(c.need), c.text);
  }
}

// The kinds are looked up apart from one another: "Age" is found as a validation list with 2
// codes, yet is missing as a list.
TEST(ModeNeedsTest, ChecksEachKindAgainstTheDatabase) {
  ReferenceBuilder builder;
  builder.ValidationLists({{"Age", "1"}, {"Age", "2"}});
  builder.Lists({{"ProcHier", "H221", "4"}});
  builder.Rules({{"T", "True", "", "", "", "", "Default"}});
  // UNPCC is given an OPCS field but no TRETSPEF. An optional need excuses an absent chapter, as
  // with USPC9, but not a chapter that is there without the field asked for, so the UNPCC case
  // expects kMissing.
  builder.Triggers({{"Core1", "OPCS", "H221", "T", "AB12C", "", "T", ""},
                    {"Core5", "Default", "0", "T", "AB13C", "", "T", ""},
                    {"UNPCC", "OPCS", "H221", "T", "AB14C", "", "T", ""}});
  const ReferenceDatabase database = builder.Build();

  struct Case {
    ModeNeed need;
    NeedState state;
    std::string detail;
  };
  const Case cases[] = {
      {{NeedKind::kValidationList, "Age", "", "", false}, NeedState::kFound, "2 codes"},
      {{NeedKind::kValidationList, "SEX", "", "", false}, NeedState::kMissing,
       "no validation list \"SEX\" (the item goes unvalidated)"},
      {{NeedKind::kList, "ProcHier", "", "", false}, NeedState::kFound, "1 code"},
      {{NeedKind::kList, "Age", "", "", false}, NeedState::kMissing, "no list \"Age\""},
      {{NeedKind::kTriggerMap, "Core1", "OPCS", "", false}, NeedState::kFound,
       "1 trigger value"},
      {{NeedKind::kTriggerMap, "Core1", "ICD", "", false}, NeedState::kMissing,
       "chapter \"Core1\" has no trigger field \"ICD\""},
      {{NeedKind::kTriggerMap, "Core4", "ICD", "", false}, NeedState::kMissing,
       "no chapter \"Core4\""},
      {{NeedKind::kTriggerMap, "USPC9", "TRETSPEF", "", true}, NeedState::kAbsentOptional,
       "no chapter \"USPC9\" (optional)"},
      {{NeedKind::kTriggerMap, "UNPCC", "TRETSPEF", "", true}, NeedState::kMissing,
       "chapter \"UNPCC\" has no trigger field \"TRETSPEF\""},
      {{NeedKind::kFixedTrigger, "Core5", "Default", "0", false}, NeedState::kFound,
       "1 gate group"},
      {{NeedKind::kFixedTrigger, "Core5", "Default", "1", false}, NeedState::kMissing,
       "Core5 / \"Default\" has no trigger value \"1\""},
      {{NeedKind::kFixedTrigger, "Core7", "Default", "0", false}, NeedState::kMissing,
       "no chapter \"Core7\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DescribeNeed(c.need));
    const NeedCheck result = CheckNeed(c.need, database);
    EXPECT_EQ(result.need.name, c.need.name);
    EXPECT_EQ(result.state, c.state);
    EXPECT_EQ(result.detail, c.detail);
  }
}

}  // namespace
}  // namespace casemix

namespace casemix {
namespace {

// A database holding one row for every need of every mode, except `left_out`.
ReferenceDatabase DatabaseWithout(const ModeNeed* left_out) {
  TableRows validation_lists;
  TableRows lists;
  TableRows triggers;
  // Goes through the needs of all modes, not just the one under test. A list that several modes
  // share, such as "Approach", is therefore added once for each of them.
  for (const test::NamedNeed& named : test::AllModeNeeds()) {
    const ModeNeed& need = named.need;
    // Compares by content rather than by address, so the same need declared by another mode is
    // left out as well and cannot put the row back.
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
      // Both kinds become a trigger row. A map has no value of its own and gets "X1"; a fixed
      // trigger keeps its value, such as "0".
      case NeedKind::kTriggerMap:
      case NeedKind::kFixedTrigger:
        triggers.push_back({name, std::string(need.field),
                            need.value.empty() ? "X1" : std::string(need.value), "T", "AB12C", "",
                            "T", ""});
        break;
    }
  }
  // Leaving out Core5 / "Default" / "0" adds Core5 / "Default" / "X9" in its place. The chapter
  // and field still exist, so a mode can fail only by looking for the value itself.
  if (left_out != nullptr && left_out->kind == NeedKind::kFixedTrigger) {
    // Keep the trigger map itself; only its fixed value goes.
    triggers.push_back({std::string(left_out->name), std::string(left_out->field), "X9", "T",
                        "AB12C", "", "T", ""});
  }
  ReferenceBuilder builder;
  builder.ValidationLists(validation_lists).Lists(lists).Triggers(triggers);
  // The trigger rows and the combination name the rule "T", so it has to be among the rules.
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
class ModeNeedsAgainstModeTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ModeNeedsAgainstModeTest, MatchTheModesOwnPreparation) {
  ModeSet modes;
  const ReferenceDatabase empty;
  modes.Prepare(empty);
  IModeProcessor* mode = modes.registry().Find(GetParam());
  ASSERT_NE(mode, nullptr);
  if (mode->Prepare(empty)) {
    // GTEST_SKIP leaves the test body, so nothing below runs for such a mode.
    GTEST_SKIP() << GetParam() << " prepares from an empty database";
  }
  // Success with the full database comes first; without it, the failures below could have some
  // other cause than the need left out.
  EXPECT_TRUE(mode->Prepare(DatabaseWithout(nullptr)));
  for (const ModeNeed& need : mode->Needs()) {
    SCOPED_TRACE("without " + DescribeNeed(need));
    const bool prepares_anyway = need.kind == NeedKind::kValidationList || need.optional;
    // The same mode object is prepared again and again, so each call has to judge the database it
    // is given and not lean on an earlier success.
    EXPECT_EQ(mode->Prepare(DatabaseWithout(&need)), prepares_anyway);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ModeNeedsAgainstModeTest,
                         ::testing::ValuesIn(test::ModeNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // gtest accepts only letters, digits and underscores in these names and
                           // needs them to be unique, which the mode names satisfy.
                           return info.param;
                         });

}  // namespace
}  // namespace casemix

namespace casemix {
namespace {

TEST(DeciphersToNoiseTest, TablesAreTextAndWrongKeysAreNot) {
  struct Case {
    const char* name;
    std::string text;
    bool noise;
  };
  // Strings holding zero bytes are given their length, as a plain literal would end at the first
  // zero: 10 characters and 3 zeros make 13. Zeros are accepted as padding at the end but not
  // inside the text. Bytes above ASCII are judged by their share: two in a long line pass, while
  // six of eight count as noise.
  const Case cases[] = {
      {"a table padded with line feeds", "Age,1\nAge,2\n\n\n\n", false},
      {"padded with quotes", "Lists,A,1\n\"\"\"\"", false},
      {"padded with zero bytes", std::string("Lists,A,1\n\0\0\0", 13), false},
      {"with carriage returns and tabs", "Code,\t1\r\n", false},
      {"a description in UTF-8", "HRG6,Error,UZ01,Diagnose \xc3\xa9tendue\n", false},
      {"empty", "", false},
      {"a control byte", "Age,\x01\n", true},
      {"a zero byte inside", std::string("Age\0,1\n", 7), true},
      {"mostly above ASCII", "\x80\xa5\xf3,\xe9\xc1\xd2\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeciphersToNoise(c.text), c.noise);
  }
}

}  // namespace
}  // namespace casemix
