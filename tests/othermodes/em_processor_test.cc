/*
 * Checks how the EM mode turns an episode's investigation and treatment codes into an HRG, and
 * what it leaves in the record when it cannot. EmTables supplies the reference rows, which are
 * loaded into a database and given to Prepare; MakeEpisode builds the input, Process writes its
 * results into the same record, and the tests read them back as text. Prepare has to succeed
 * before Process can group anything, and a later failed Prepare takes that ability away again.
 * Rows are chosen so that each expected HRG can be traced to one pair of codes or one patient
 * group.
 */
#include "othermodes/em_processor.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/record_text.h"
#include "support/table_rows.h"
#include "refdata/reference_database.h"
#include "rules/rule_error.h"
#include "plugin/mode_table.h"

namespace casemix {
namespace {

using test::ErrorsText;
using test::ItemText;
using test::ListText;
using test::Rows;
using test::Tables;
using test::Trigger;

// Codes whose pair keys are longer than the usual ones.
const std::string kLongInvest(61, '7');
// A usual key such as "I 01+T 02" has 9 characters. The 61-digit investigation with treatment 02
// makes 2 + 61 + 3 + 2 = 68, and investigation 01 with this 70-digit treatment makes 2 + 2 + 3 +
// 70 = 77.
const std::string kLongTreat(70, '8');
// Matches the comma-joined text that ListText gives for the two treatments. It is built from
// kLongTreat and so has to be defined after it in this file.
const std::string kShortThenLongTreat = "02," + kLongTreat;

// Ages 45 (adult) and 7 (child) are both valid; the rules "Adult" and "Child"
// tell them apart so that rows can be made to pass or fail per episode.
Tables EmTables() {
  Tables tables;
  // Investigation 24 and treatment 99 are listed because the mode fills them in for a missing
  // side. Codes such as 46, 77, 88 and 55 are left out on purpose and serve as the invalid values
  // in the tests.
  tables.validation_lists = {
      {"Age", "45"},        {"Age", "7"},         {"Invest", "01"},     {"Invest", "02"},
      {"Invest", "05"},     {"Invest", "24"},     {"Treat", "02"},      {"Treat", "03"},
      {"Treat", "04"},      {"Treat", "99"},      {"AEPatGroup", "10"}, {"AEPatGroup", "20"},
      {"AEPatGroup", "30"}, {"Invest", kLongInvest}, {"Treat", kLongTreat},
  };
  // Preparation fails without Approach and Site, so each has a row even though no rule here refers
  // to them. AdultAge and ChildAge are what the two age rules look up.
  tables.lists = {
      {"Approach", "Y1", "1"},
      {"Site", "Z1", "1"},
      {"AdultAge", "45", "1"},
      {"ChildAge", "7", "1"},
  };
  // Broken can be loaded but raises a RuleError once it is evaluated. It guards just the pair 24
  // and 04, so a test that forms this pair by accident will throw.
  tables.rule_defs = {
      {"Always", "True", "", "", "", "", ""},
      {"Adult", "DataItemInList", "Age", "", "", "", "AdultAge"},
      {"Child", "DataItemInList", "Age", "", "", "", "ChildAge"},
      {"Broken", "DGVPInList", "Age", "", "", "", "AdultAge"},
  };
  // Several pairs share an HRG or differ in case so that ties and ordering can be tested. Adding a
  // row for a pair that is now absent, such as 05 with 03, would break the cases that expect no
  // group.
  tables.triggers = {
      Trigger("EM", "Combination", "I 01+T 02", "Always", "VB05Z"),
      Trigger("EM", "Combination", "I 01+T 03", "Adult", "VB03Z"),
      Trigger("EM", "Combination", "I 02+T 02", "Always", "VB03Z"),
      Trigger("EM", "Combination", "I 02+T 04", "Child", "VB01Z"),
      Trigger("EM", "Combination", "I 01+T 99", "Always", "VB09Z"),
      Trigger("EM", "Combination", "I 24+T 02", "Always", "VB08Z"),
      Trigger("EM", "Combination", "I 05+T 02", "Always", "vb02z"),
      // The row's error code plays no part in this mode.
      Trigger("EM", "Combination", "I 05+T 04", "Always", "VB07Z", "Always", "UZ14"),
      Trigger("EM", "Combination", "I 24+T 04", "Broken", "VB06Z"),
      Trigger("EM", "Combination", "I " + kLongInvest + "+T 02", "Always", "VB04Z"),
      Trigger("EM", "Combination", "I 01+T " + kLongTreat, "Always", "VB02Z"),
      Trigger("EM", "AEPatGroup", "10", "Always", "VB11Z"),
      Trigger("EM", "AEPatGroup", "20", "Always", "UZ01Z"),
      Trigger("EM", "AEPatGroup", "30", "Child", "VB12Z"),
  };
  return tables;
}

// An unset member means the episode never receives that item or list. This is kept apart from an
// empty list, since the tests cover both.
struct EpisodeInput {
  std::optional<std::string> age;
  std::optional<std::string> group;
  std::optional<std::vector<std::string>> invest;
  std::optional<std::vector<std::string>> treat;
};

EpisodeRecord MakeEpisode(const EpisodeInput& input) {
  EpisodeRecord episode;
  if (input.age) episode.SetItem("Age", *input.age);
  if (input.group) episode.SetItem("AEPatGroup", *input.group);
  // The list is touched only when the input has one, so that an absent list is not turned into an
  // empty one by the helper itself.
  if (input.invest) episode.GetList("Invest") = *input.invest;
  if (input.treat) episode.GetList("Treat") = *input.treat;
  return episode;
}

// Each test gets its own database and a processor prepared from it, so what one test prepares or
// processes cannot reach another.
class EMProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadTables(database_, EmTables());
    // A fatal failure here makes the framework skip the test body, which would otherwise report
    // misleading errors from an unprepared mode.
    ASSERT_TRUE(processor_.Prepare(database_));
  }

  // Declared before the processor, so it is destroyed after it and is still there for as long as
  // the processor exists.
  ReferenceDatabase database_;
  EMProcessor processor_{ModeInfoOf("EM")};
};

TEST(EMCombinationKeyTest, JoinsInvestigationAndTreatment) {
  EXPECT_EQ(EMCombinationKey("01").With("02"), "I 01+T 02");
  // Empty codes keep both markers and the blanks behind them, so the key still has its fixed
  // shape.
  EXPECT_EQ(EMCombinationKey("").With(""), "I +T ");
  EMCombinationKey key("24");
  // One key object is used for several treatments of the same investigation. Each call to With has
  // to replace the previous treatment, not add to it.
  EXPECT_EQ(key.With("99"), "I 24+T 99");
  EXPECT_EQ(key.With("01"), "I 24+T 01");
  // Beyond the room kept in place, and back.
  const std::string long_treat(100, 'x');
  EXPECT_EQ(key.With(long_treat), "I 24+T " + long_treat);
  // The key before this one had 2 + 2 + 3 + 100 = 107 characters. None of its tail may remain once
  // a short treatment follows.
  EXPECT_EQ(key.With("02"), "I 24+T 02");
  const std::string long_invest(70, 'y');
  EXPECT_EQ(EMCombinationKey(long_invest).With("03"), "I " + long_invest + "+T 03");
}

// Every investigation is paired with every treatment, with the treatments running fastest. A pair
// wins when its row's rule holds and its HRG sorts strictly before the best so far, so the first
// of equal HRGs stays. The patient group is looked at after that and replaces the winner whatever
// the order of the two codes.
TEST_F(EMProcessorTest, GroupsFromTheSmallestHrgAmongThePairs) {
  // The fields ending in "after" exist because grouping changes its inputs: default codes are
  // added to the lists, and a patient group that was not sent is left as an empty item.
  struct Case {
    const char* name;
    EpisodeInput input;
    const char* hrg;
    const char* pinv;
    const char* ptre;
    const char* invest_after;
    const char* treat_after;
    const char* group_after;
  };
  // For investigation 05 the candidates are vb02z and VB07Z, and "V" sorts before "v", so VB07Z
  // wins despite its larger number. With patient group 10, VB11Z replaces VB05Z although it sorts
  // later. The pointers taken from the long codes stay valid because those strings live at
  // namespace scope.
  const Case cases[] = {
      {"one pair", {"45", std::nullopt, {{"01"}}, {{"02"}}},
       "VB05Z", "01", "02", "01", "02", ""},
      {"investigation alone pairs with treatment 99", {"45", std::nullopt, {{"01"}}, std::nullopt},
       "VB09Z", "01", "99", "01", "99", ""},
      {"empty treatment list pairs with 99", {"45", std::nullopt, {{"01"}}, {{}}},
       "VB09Z", "01", "99", "01", "99", ""},
      {"treatment alone pairs with investigation 24", {"45", std::nullopt, std::nullopt, {{"02"}}},
       "VB08Z", "24", "02", "24", "02", ""},
      // 01+02 VB05Z, 01+03 VB03Z (adult), 02+02 VB03Z is only equal, 02+04 fails.
      {"two by three, adult", {"45", std::nullopt, {{"01", "02"}}, {{"02", "03", "04"}}},
       "VB03Z", "01", "03", "01,02", "02,03,04", ""},
      // 01+03 fails for a child, 02+02 VB03Z, then 02+04 VB01Z (child).
      {"two by three, child", {"7", std::nullopt, {{"01", "02"}}, {{"02", "03", "04"}}},
       "VB01Z", "02", "04", "01,02", "02,03,04", ""},
      {"equal hrgs keep the first pair tried", {"45", std::nullopt, {{"02", "01"}}, {{"02", "03"}}},
       "VB03Z", "02", "02", "02,01", "02,03", ""},
      {"byte-wise, upper case sorts before lower case", {"45", std::nullopt, {{"05"}}, {{"02", "04"}}},
       "VB07Z", "05", "04", "05", "02,04", ""},
      {"patient group replaces the hrg", {"45", {"10"}, {{"01"}}, {{"02"}}},
       "VB11Z", "01", "02", "01", "02", "10"},
      {"patient group row UZ01Z leaves the hrg", {"45", {"20"}, {{"01"}}, {{"02"}}},
       "VB05Z", "01", "02", "01", "02", "20"},
      {"patient group whose rule fails leaves the hrg", {"45", {"30"}, {{"01"}}, {{"02"}}},
       "VB05Z", "01", "02", "01", "02", "30"},
      {"patient group whose rule holds replaces", {"7", {"30"}, {{"01"}}, {{"02"}}},
       "VB12Z", "01", "02", "01", "02", "30"},
      {"a long investigation code", {"45", std::nullopt, {{kLongInvest}}, {{"02"}}},
       "VB04Z", kLongInvest.c_str(), "02", kLongInvest.c_str(), "02", ""},
      {"a long treatment code after a short one", {"45", std::nullopt, {{"01"}}, {{"02", kLongTreat}}},
       "VB02Z", "01", kLongTreat.c_str(), "01", kShortThenLongTreat.c_str(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    spell.episodes.push_back(MakeEpisode(c.input));
    EXPECT_TRUE(processor_.Process(spell));
    const EpisodeRecord& episode = spell.episodes[0];
    EXPECT_EQ(ErrorsText(episode), "");
    EXPECT_EQ(ItemText(episode, "HRG"), c.hrg);
    // These two items name the winning pair, which shows which of several pairs with the same HRG
    // was kept.
    EXPECT_EQ(ItemText(episode, "PINV"), c.pinv);
    EXPECT_EQ(ItemText(episode, "PTRE"), c.ptre);
    EXPECT_EQ(ListText(episode, "Invest"), c.invest_after);
    EXPECT_EQ(ListText(episode, "Treat"), c.treat_after);
    EXPECT_EQ(ItemText(episode, "AEPatGroup"), c.group_after);
    EXPECT_TRUE(episode.success);
    EXPECT_TRUE(spell.success);
    EXPECT_TRUE(spell.errors.empty());
  }
}

// An episode that cannot be grouped is a normal outcome: Process still returns true, the episode
// gets UZ01Z, and the failure shows in the success flags. Pair items are not written, and a
// patient group that was not sent stays absent.
TEST_F(EMProcessorTest, UngroupableEpisodesGetTheErrorHrg) {
  struct Case {
    const char* name;
    EpisodeInput input;
    const char* errors;
    const char* pinv;
    const char* group_after;
  };
  // Defaults apply when one side is missing; with both missing, both are reported as blank. List
  // errors carry the position counted from zero, so 77 as second investigation gives 1, while Age
  // has no position. A pair that has no row, or whose rule fails, leaves no error entry.
  const Case cases[] = {
      {"neither investigation nor treatment", {"45", std::nullopt, std::nullopt, std::nullopt},
       "Invest|is blank||0|0;Treat|is blank||0|0", "<absent>", "<absent>"},
      {"both lists empty", {"45", {"10"}, {{}}, {{}}},
       "Invest|is blank||0|0;Treat|is blank||0|0", "<absent>", "10"},
      {"no pair in the trigger table", {"45", std::nullopt, {{"05"}}, {{"03"}}},
       "", "<absent>", "<absent>"},
      // The patient group alone never groups: it waits for a combination.
      {"patient group without a combination", {"45", {"10"}, {{"05"}}, {{"03"}}},
       "", "<absent>", "10"},
      {"rule of the only pair fails", {"7", std::nullopt, {{"01"}}, {{"03"}}},
       "", "<absent>", "<absent>"},
      {"age missing", {std::nullopt, std::nullopt, {{"01"}}, {{"02"}}},
       "Age|is blank|||0", "<absent>", "<absent>"},
      {"age invalid", {"46", std::nullopt, {{"01"}}, {{"02"}}},
       "Age|is invalid|46||0", "<absent>", "<absent>"},
      {"second investigation invalid", {"45", std::nullopt, {{"01", "77"}}, {{"02"}}},
       "Invest|is invalid|77|1|0", "<absent>", "<absent>"},
      {"patient group invalid", {"45", {"55"}, {{"01"}}, {{"02"}}},
       "AEPatGroup|is invalid|55||0", "<absent>", "55"},
      {"invalid treatment after the default investigation", {"45", std::nullopt, {{}}, {{"88"}}},
       "Treat|is invalid|88|0|0", "<absent>", "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    spell.episodes.push_back(MakeEpisode(c.input));
    EXPECT_TRUE(processor_.Process(spell));
    const EpisodeRecord& episode = spell.episodes[0];
    EXPECT_EQ(ErrorsText(episode), c.errors);
    EXPECT_EQ(ItemText(episode, "HRG"), "UZ01Z");
    EXPECT_EQ(ItemText(episode, "PINV"), c.pinv);
    EXPECT_EQ(ItemText(episode, "AEPatGroup"), c.group_after);
    EXPECT_FALSE(episode.success);
    EXPECT_FALSE(spell.success);
    EXPECT_TRUE(spell.errors.empty());
  }
}

TEST_F(EMProcessorTest, SpellOutcomeIsTheAndOfItsEpisodes) {
  struct Case {
    const char* name;
    std::vector<EpisodeInput> episodes;
    std::vector<bool> episode_success;
    bool spell_success;
  };
  // With no episodes nothing can fail, so the spell succeeds. The two mixed cases differ in order
  // to show that a later good episode does not undo an earlier failure.
  const Case cases[] = {
      {"no episodes", {}, {}, true},
      {"one good", {{"45", std::nullopt, {{"01"}}, {{"02"}}}}, {true}, true},
      {"good then bad",
       {{"45", std::nullopt, {{"01"}}, {{"02"}}}, {"45", std::nullopt, std::nullopt, std::nullopt}},
       {true, false}, false},
      {"bad then good",
       {{"45", std::nullopt, {{"05"}}, {{"03"}}}, {"45", std::nullopt, {{"01"}}, {{"02"}}}},
       {false, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    for (const EpisodeInput& input : c.episodes) spell.episodes.push_back(MakeEpisode(input));
    EXPECT_TRUE(processor_.Process(spell));
    // The loop below indexes the episodes by the expected size, so a mismatch has to stop the test
    // here.
    ASSERT_EQ(spell.episodes.size(), c.episode_success.size());
    for (size_t i = 0; i < c.episode_success.size(); ++i) {
      EXPECT_EQ(spell.episodes[i].success, c.episode_success[i]) << "episode " << i;
    }
    EXPECT_EQ(spell.success, c.spell_success);
    EXPECT_TRUE(spell.errors.empty());
    // Nothing is written at spell level besides the outcome.
    EXPECT_EQ(spell.ItemCount(), 0u);
    // The spell itself is the record to be answered, not one of its episodes.
    EXPECT_EQ(spell.output_record, &spell);
  }
}

TEST_F(EMProcessorTest, HrgSentWithTheRequestIsNotTheResult) {
  struct Case {
    const char* name;
    EpisodeInput input;
    const char* request_hrg;
    const char* hrg;
    bool success;
  };
  const Case cases[] = {
      // "AAAAA" sorts before every row, so keeping it would win every pair.
      {"smaller than every row", {"45", std::nullopt, {{"01"}}, {{"02"}}}, "AAAAA", "VB05Z", true},
      {"no pair groups", {"45", std::nullopt, {{"05"}}, {{"03"}}}, "VB05Z", "UZ01Z", false},
      {"inputs invalid", {"46", std::nullopt, {{"01"}}, {{"02"}}}, "VB05Z", "UZ01Z", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    EpisodeRecord episode = MakeEpisode(c.input);
    // The HRG is put in as if the request had sent it. The mode must drop it before comparing
    // pairs, and must also overwrite it with UZ01Z when no pair groups or the inputs are invalid.
    episode.SetItem("HRG", c.request_hrg);
    spell.episodes.push_back(episode);
    EXPECT_TRUE(processor_.Process(spell));
    EXPECT_EQ(ItemText(spell.episodes[0], "HRG"), c.hrg);
    EXPECT_EQ(spell.episodes[0].success, c.success);
  }
}

TEST_F(EMProcessorTest, RuleErrorsEndTheRequest) {
  SpellRecord spell;
  // The codes are valid and their pair has a row, so the mode goes on to evaluate the row's Broken
  // rule. The exception leaves Process and is not turned into an episode error.
  spell.episodes.push_back(MakeEpisode({"45", std::nullopt, {{"24"}}, {{"04"}}}));
  EXPECT_THROW(processor_.Process(spell), RuleError);
}

TEST_F(EMProcessorTest, PreparingTwiceKeepsEachFieldOnce) {
  // SetUp has already prepared this processor, so this is the second time. Field lists that were
  // appended to without being emptied first would now hold eight input names instead of four.
  ASSERT_TRUE(processor_.Prepare(database_));
  EXPECT_EQ(processor_.GetInputEpisodeFields(),
            (FieldList{"Age", "AEPatGroup", "Invest", "Treat"}));
  EXPECT_EQ(processor_.GetOutputEpisodeFields(), FieldList{"HRG"});
  EXPECT_TRUE(processor_.GetInputSpellFields().empty());
  EXPECT_TRUE(processor_.GetOutputSpellFields().empty());
  EXPECT_STREQ(processor_.GetName(), "EM");
  EXPECT_STREQ(processor_.GetDescription(), "Emergency Medicine (EM)");
  // Process does not enforce this number: the test of the spell outcome hands it two episodes and
  // gets both grouped.
  EXPECT_EQ(processor_.GetMaxEpisodes(), 1);
  EXPECT_TRUE(processor_.GetHideSpellOutput());
}

// Drops the rows of `tables` that `drop` selects.
Rows Without(const Rows& rows, bool (*drop)(const test::Row&)) {
  // The rows that stay keep their order. As drop is a plain function pointer, the lambdas passed
  // to this helper cannot capture anything.
  Rows kept;
  for (const auto& row : rows) {
    if (!drop(row)) kept.push_back(row);
  }
  return kept;
}

TEST(EMProcessorPrepareTest, MissingReferenceEntriesLeaveTheModeUnprepared) {
  struct Case {
    const char* name;
    void (*edit)(Tables&);
  };
  // Each edit removes one thing that preparation requires. Renaming the chapter to "em" leaves all
  // rows in place but hides them from the mode, because the name is matched with its case.
  const Case cases[] = {
      {"no combination triggers",
       [](Tables& t) {
         t.triggers = Without(t.triggers, [](const test::Row& r) { return r[1] == "Combination"; });
       }},
      {"no patient group triggers",
       [](Tables& t) {
         t.triggers = Without(t.triggers, [](const test::Row& r) { return r[1] == "AEPatGroup"; });
       }},
      {"chapter under another name",
       [](Tables& t) {
         for (auto& row : t.triggers) row[0] = "em";
       }},
      {"no Approach list",
       [](Tables& t) {
         t.lists = Without(t.lists, [](const test::Row& r) { return r[0] == "Approach"; });
       }},
      {"no Site list",
       [](Tables& t) {
         t.lists = Without(t.lists, [](const test::Row& r) { return r[0] == "Site"; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceDatabase good;
    test::LoadTables(good, EmTables());
    // The tables are built anew for each case, so one edit does not carry over into the next.
    Tables tables = EmTables();
    c.edit(tables);
    ReferenceDatabase bad;
    test::LoadTables(bad, tables);

    EMProcessor processor{ModeInfoOf("EM")};
    ASSERT_TRUE(processor.Prepare(good));
    // A failed preparation after a good one must not keep the old state.
    EXPECT_FALSE(processor.Prepare(bad));
    // The field lists are emptied too, so a caller asking for them does not see those of the
    // earlier, successful preparation.
    EXPECT_TRUE(processor.GetInputEpisodeFields().empty());
    EXPECT_TRUE(processor.GetOutputEpisodeFields().empty());

    SpellRecord spell;
    spell.episodes.push_back(MakeEpisode({"45", std::nullopt, {{"01"}}, {{"02"}}}));
    // False means that the mode could not work at all, unlike an episode that fails to group. The
    // error goes to the spell, and the episode receives neither an HRG nor an error.
    EXPECT_FALSE(processor.Process(spell));
    EXPECT_EQ(ErrorsText(spell), "PLUGIN|EM Processor has not been initalised|||0");
    EXPECT_FALSE(spell.success);
    EXPECT_EQ(ItemText(spell.episodes[0], "HRG"), "<absent>");
    EXPECT_TRUE(spell.episodes[0].errors.empty());
    EXPECT_FALSE(spell.episodes[0].success);
  }
}

TEST(EMProcessorPrepareTest, NeverPreparedReportsItself) {
  EMProcessor processor{ModeInfoOf("EM")};
  SpellRecord spell;
  // A blank episode would normally get blank errors and UZ01Z. The counts of zero below show that
  // the mode stops before it touches any episode.
  spell.episodes.emplace_back();
  EXPECT_FALSE(processor.Process(spell));
  EXPECT_EQ(ErrorsText(spell), "PLUGIN|EM Processor has not been initalised|||0");
  EXPECT_EQ(spell.episodes[0].ItemCount(), 0u);
  EXPECT_EQ(spell.episodes[0].ListCount(), 0u);
}

TEST(EMProcessorPrepareTest, MissingValidationListLeavesItsItemUnchecked) {
  Tables tables = EmTables();
  // Unlike the lists and triggers above, a validation list is optional for preparation. Without it
  // even a missing age passes, where the full tables report it as blank; the pair 01 and 02 has a
  // rule that does not look at the age.
  tables.validation_lists =
      Without(tables.validation_lists, [](const test::Row& r) { return r[0] == "Age"; });
  ReferenceDatabase database;
  test::LoadTables(database, tables);
  EMProcessor processor{ModeInfoOf("EM")};
  ASSERT_TRUE(processor.Prepare(database));

  SpellRecord spell;
  spell.episodes.push_back(MakeEpisode({std::nullopt, std::nullopt, {{"01"}}, {{"02"}}}));
  EXPECT_TRUE(processor.Process(spell));
  EXPECT_EQ(ErrorsText(spell.episodes[0]), "");
  EXPECT_EQ(ItemText(spell.episodes[0], "HRG"), "VB05Z");
  EXPECT_TRUE(spell.success);
}

}  // namespace
}  // namespace casemix
