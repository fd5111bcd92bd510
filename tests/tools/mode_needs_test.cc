/*
 * Tests the catalogue of reference data each mode needs, from the listing itself to the wording of
 * a need and the verdict on it. The listing is checked without any database, while the verdicts
 * are checked against a small one built from inline rows, so each expected detail can be traced to
 * a row or to its absence. The case tables give ModeNeed members by position: mode, kind, name,
 * field, value and optional.
 */
#include "mode_needs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "support/reference_builder.h"

namespace casemix::tool {
namespace {

TEST(ModeNeedsTest, CoversTheSevenModesEachWithItsRuleContextLists) {
  const std::vector<std::string_view> expected = {"APC", "ACC", "PCC", "NCC", "NAC", "EM", "NRD"};
  // Comparing whole vectors fixes the order of the modes as well as their names.
  EXPECT_EQ(NeedModes(), expected);

  // Every mode prepares a rule context, which needs "Approach" and "Site";
  // no need is listed twice for one mode; only UNPCC is optional.
  std::set<std::tuple<std::string_view, NeedKind, std::string_view, std::string_view,
                      std::string_view>>
      seen;
  for (const ModeNeed& need : ModeNeeds()) {
    SCOPED_TRACE(std::string(need.mode) + " " + DescribeNeed(need));
    // insert reports false for a key already present. The optional flag is left out of the key, so
    // listing one need both as required and as optional also counts as a duplicate.
    EXPECT_TRUE(seen.insert({need.mode, need.kind, need.name, need.field, need.value}).second);
    // Works in both directions: a UNPCC need that is not optional fails, and so does an optional
    // need of another name.
    EXPECT_EQ(need.optional, need.name == "UNPCC");
  }
  for (std::string_view mode : expected) {
    SCOPED_TRACE(std::string(mode));
    EXPECT_EQ(seen.count({mode, NeedKind::kList, "Approach", "", ""}), 1u);
    EXPECT_EQ(seen.count({mode, NeedKind::kList, "Site", "", ""}), 1u);
  }
}

TEST(ModeNeedsTest, DescribesEachKind) {
  struct Case {
    ModeNeed need;
    std::string text;
  };
  // The wording follows the kind: lists quote their name, while trigger needs leave the chapter
  // bare and quote the field and value. The fourth case differs from the third in its flag too,
  // which adds the "optional" prefix.
  const Case cases[] = {
      {{"APC", NeedKind::kValidationList, "Age", "", "", false}, "validation list \"Age\""},
      {{"APC", NeedKind::kList, "ProcHier", "", "", false}, "list \"ProcHier\""},
      {{"APC", NeedKind::kTriggerMap, "Core1", "OPCS", "", false}, "trigger map Core1 / \"OPCS\""},
      {{"APC", NeedKind::kTriggerMap, "UNPCC", "TRETSPEF", "", true},
       "optional trigger map UNPCC / \"TRETSPEF\""},
      {{"APC", NeedKind::kFixedTrigger, "Core5", "Default", "0", false},
       "fixed trigger Core5 / \"Default\" / \"0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DescribeNeed(c.need), c.text);
  }
}

TEST(ModeNeedsTest, ChecksEachKindAgainstTheDatabase) {
  ReferenceBuilder builder;
  // Two codes here and one in ProcHier below exercise both the plural "2 codes" and the singular
  // "1 code".
  builder.ValidationLists({{"Age", "1"}, {"Age", "2"}});
  builder.Lists({{"ProcHier", "H221", "4"}});
  // Rule T serves as both the trigger rule and the gate rule of each trigger row below.
  builder.Rules({{"T", "True", "", "", "", "", "Default"}});
  // UNPCC is given an OPCS field but no TRETSPEF, so the chapter exists while the field looked up
  // in it does not.
  builder.Triggers({{"Core1", "OPCS", "H221", "T", "AB12C", "", "T", ""},
                    {"Core5", "Default", "0", "T", "AB13C", "", "T", ""},
                    {"UNPCC", "OPCS", "H221", "T", "AB14C", "", "T", ""}});
  const ReferenceDatabase database = builder.Build();

  struct Case {
    ModeNeed need;
    NeedState state;
    std::string detail;
  };
  // Validation lists and plain lists are looked up apart, so "Age" is found as the first and
  // missing as the second. Optional excuses only an absent chapter: USPC9 has no rows and gives
  // kAbsentOptional, whereas UNPCC is present without TRETSPEF and gives kMissing despite its
  // flag.
  const Case cases[] = {
      {{"APC", NeedKind::kValidationList, "Age", "", "", false}, NeedState::kFound, "2 codes"},
      {{"APC", NeedKind::kValidationList, "SEX", "", "", false}, NeedState::kMissing,
       "no validation list \"SEX\" (the item goes unvalidated)"},
      {{"APC", NeedKind::kList, "ProcHier", "", "", false}, NeedState::kFound, "1 code"},
      {{"APC", NeedKind::kList, "Age", "", "", false}, NeedState::kMissing, "no list \"Age\""},
      {{"APC", NeedKind::kTriggerMap, "Core1", "OPCS", "", false}, NeedState::kFound,
       "1 trigger value"},
      {{"APC", NeedKind::kTriggerMap, "Core1", "ICD", "", false}, NeedState::kMissing,
       "chapter \"Core1\" has no trigger field \"ICD\""},
      {{"APC", NeedKind::kTriggerMap, "Core4", "ICD", "", false}, NeedState::kMissing,
       "no chapter \"Core4\""},
      {{"APC", NeedKind::kTriggerMap, "USPC9", "TRETSPEF", "", true}, NeedState::kAbsentOptional,
       "no chapter \"USPC9\" (optional)"},
      {{"APC", NeedKind::kTriggerMap, "UNPCC", "TRETSPEF", "", true}, NeedState::kMissing,
       "chapter \"UNPCC\" has no trigger field \"TRETSPEF\""},
      {{"APC", NeedKind::kFixedTrigger, "Core5", "Default", "0", false}, NeedState::kFound,
       "1 gate group"},
      {{"APC", NeedKind::kFixedTrigger, "Core5", "Default", "1", false}, NeedState::kMissing,
       "Core5 / \"Default\" has no trigger value \"1\""},
      {{"APC", NeedKind::kFixedTrigger, "Core7", "Default", "0", false}, NeedState::kMissing,
       "no chapter \"Core7\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DescribeNeed(c.need));
    const NeedResult result = CheckNeed(c.need, database);
    // The result points at the need passed in rather than at a copy, so that need must outlive it.
    // Looping by reference keeps the addresses equal.
    EXPECT_EQ(result.need, &c.need);
    EXPECT_EQ(result.state, c.state);
    EXPECT_EQ(result.detail, c.detail);
  }
}

}  // namespace
}  // namespace casemix::tool
