/*
 * Checks how ACC episodes are counted, validated and grouped, using small reference tables built
 * in memory. AccTables supplies rows that the fixture turns into a database and prepares one
 * processor with, while the preparation tests build their own tables and processors. A test makes
 * records from name and value pairs, calls CountCriticalCareDays or Process, and reads the changed
 * record back as compact text, in which "<absent>" stands for an item that was not set. Prepare
 * has to succeed before Process will group; after a failed or omitted Prepare, Process returns
 * false and reports on the spell.
 */
#include "criticalcare/acc_processor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/record_text.h"
#include "support/records.h"
#include "support/reference_builder.h"
#include "plugin/mode_table.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;
using test::TableRows;

using test::ErrorsText;
using test::ItemText;
using test::Items;
using test::ListText;
using test::MakeRecord;

// Unit functions "01" to "05" are valid; day counts 0 to 6. "01" groups to
// XC01Z unless the respiratory days (ACCDays positions 3 and 4) reach 5,
// which gives XC07Z: the rule reads BRSD and ARSD through their positions.
ReferenceBuilder AccTables() {
  ReferenceBuilder b;
  b.ValidationLists({{"ACC_CCUF", "01"}, {"ACC_CCUF", "02"}, {"ACC_CCUF", "03"},
                     {"ACC_CCUF", "04"}, {"ACC_CCUF", "05"}});
  // Counts above 6 fail validation with these tables, which is what the cases sending "9" and "99"
  // depend on.
  for (int i = 0; i <= 6; ++i) b.ValidationLists({{"ACCDays", std::to_string(i)}});
  b.Lists({{"Approach", "Y1", "1"}, {"Site", "Z1", "1"}});
  // DayValue gives a day count its own number as value, so the sum taken by Resp5 is the plain sum
  // of days: BRSD 3 and ARSD 2 make 5 and reach the limit.
  for (int i = 0; i <= 6; ++i) b.Lists({{"DayValue", std::to_string(i), std::to_string(i)}});
  b.Rules({{"T", "True", "", "", "", "", ""},
           {"Resp5", "SumListValues", "ACCDays", "3", "4", "5", "DayValue"}});
  // At five respiratory days the conditions of both "01" rows hold and XC07Z is expected, so the
  // Resp5 row stands before the unconditional one. The last column carries an error code: "UZ13"
  // turns the group into an error, while "UZ13X" and "UZ1" check that the code is compared whole
  // and not by prefix or part. Unit function "05" is valid but has no row, which gives an episode
  // without a group.
  b.Triggers({{"ACC1", "ACC_CCUF", "01", "Resp5", "XC07Z", "", "T", ""},
              {"ACC1", "ACC_CCUF", "01", "T", "XC01Z", "", "T", ""},
              {"ACC1", "ACC_CCUF", "02", "T", "XC02Z", "", "T", "UZ13"},
              {"ACC1", "ACC_CCUF", "03", "T", "XC03Z", "", "T", "UZ13X"},
              {"ACC1", "ACC_CCUF", "04", "T", "XC04Z", "", "T", "UZ1"}});
  return b;
}

// Members are destroyed in reverse order of declaration, so with database_ first the tables
// outlive the processor that was prepared on them. Keep that order.
class AccProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = AccTables().Build();
    // A fatal failure here makes the framework skip the test body, so the tests can assume a
    // prepared processor.
    ASSERT_TRUE(processor_.Prepare(database_));
  }

  ReferenceDatabase database_;
  ACCProcessor processor_{ModeInfoOf("ACC")};
};

TEST(CountCriticalCareDays, CountsAndFlags) {
  struct Case {
    const char* name;
    Items items;
    const char* days;
    const char* flag;  // "<absent>" when not set
  };
  // The count includes both end days: 1 April to 2 April is a difference of 1 and gives 2.
  // Missing, impossible or reversed dates give -1 and the flag "F". Text that cannot be split into
  // date parts counts as a difference of 0, hence "1" without a flag. The flag is also set when
  // CCL2D plus CCL3D exceeds the days (3 against 2), when ARSD plus BRSD exceeds the days (4 + 2
  // against 5), or when respiration exceeds the levels (2 against 1). In the last case a wrapping
  // 64-bit sum would become -2 and pass the check against 1 day.
  const Case kCases[] = {
      {"same day counts one", {{"CC_Start_Date", "20210401"}, {"CC_Discharge_Date", "20210401"}}, "1", "<absent>"},
      {"next day counts two", {{"CC_Start_Date", "20210401"}, {"CC_Discharge_Date", "20210402"}}, "2", "<absent>"},
      {"leap February", {{"CC_Start_Date", "20200228"}, {"CC_Discharge_Date", "20200301"}}, "3", "<absent>"},
      {"common February", {{"CC_Start_Date", "20190228"}, {"CC_Discharge_Date", "20190301"}}, "2", "<absent>"},
      {"year boundary", {{"CC_Start_Date", "20211231"}, {"CC_Discharge_Date", "20220101"}}, "2", "<absent>"},
      {"discharge before start", {{"CC_Start_Date", "20210402"}, {"CC_Discharge_Date", "20210401"}}, "-1", "F"},
      {"impossible start", {{"CC_Start_Date", "20210230"}, {"CC_Discharge_Date", "20210301"}}, "-1", "F"},
      {"impossible discharge", {{"CC_Start_Date", "20210201"}, {"CC_Discharge_Date", "20210230"}}, "-1", "F"},
      {"29 February 1900", {{"CC_Start_Date", "19000229"}, {"CC_Discharge_Date", "19000301"}}, "-1", "F"},
      {"29 February 2000", {{"CC_Start_Date", "20000229"}, {"CC_Discharge_Date", "20000301"}}, "2", "<absent>"},
      {"year 1582", {{"CC_Start_Date", "15820101"}, {"CC_Discharge_Date", "15820102"}}, "-1", "F"},
      {"year 5000", {{"CC_Start_Date", "50000101"}, {"CC_Discharge_Date", "50000102"}}, "-1", "F"},
      {"seven characters", {{"CC_Start_Date", "2021040"}, {"CC_Discharge_Date", "20210410"}}, "1", "<absent>"},
      {"nine characters", {{"CC_Start_Date", "20210401"}, {"CC_Discharge_Date", "202104101"}}, "1", "<absent>"},
      {"letters for a year", {{"CC_Start_Date", "abcd0401"}, {"CC_Discharge_Date", "20210410"}}, "1", "<absent>"},
      {"missing discharge", {{"CC_Start_Date", "20210401"}}, "-1", "F"},
      {"empty start", {{"CC_Start_Date", ""}, {"CC_Discharge_Date", "20210401"}}, "-1", "F"},
      {"nothing at all", {}, "-1", "F"},
      {"levels and respiration equal to days",
       {{"CC_Start_Date", "20210401"}, {"CC_Discharge_Date", "20210405"},
        {"CCL2D", "3"}, {"CCL3D", "2"}, {"ARSD", "4"}, {"BRSD", "1"}},
       "5", "<absent>"},
      {"respiration above days",
       {{"CC_Start_Date", "20210401"}, {"CC_Discharge_Date", "20210405"},
        {"CCL2D", "3"}, {"CCL3D", "2"}, {"ARSD", "4"}, {"BRSD", "2"}},
       "5", "F"},
      {"levels above days",
       {{"CC_Start_Date", "20210401"}, {"CC_Discharge_Date", "20210402"}, {"CCL2D", "3"}},
       "2", "F"},
      {"respiration above levels",
       {{"CC_Start_Date", "20210401"}, {"CC_Discharge_Date", "20210405"},
        {"CCL2D", "1"}, {"ARSD", "2"}},
       "5", "F"},
      {"non-numeric counts read as 0",
       {{"CC_Start_Date", "20210401"}, {"CC_Discharge_Date", "20210401"},
        {"CCL2D", "x"}, {"ARSD", " 1x"}, {"CCL3D", "1"}},
       "1", "<absent>"},
      {"huge counts do not wrap",
       {{"CC_Start_Date", "20210401"}, {"CC_Discharge_Date", "20210401"},
        {"CCL2D", "9223372036854775807"}, {"CCL3D", "9223372036854775807"}},
       "1", "F"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord episode = MakeRecord(c.items);
    CountCriticalCareDays(episode);
    EXPECT_EQ(ItemText(episode, "Calc_CC_Days"), c.days);
    EXPECT_EQ(ItemText(episode, "Flag"), c.flag);
    // The four counts the checks read are left behind, empty when absent.
    for (const char* name : {"CCL2D", "CCL3D", "ARSD", "BRSD"}) {
      EXPECT_NE(episode.FindItem(name), nullptr) << name;
    }
    // Bad dates show up through the count and the flag; this step adds no error entries to the
    // episode.
    EXPECT_TRUE(episode.errors.empty());
  }
}

TEST_F(AccProcessorTest, GroupsEachEpisode) {
  struct Case {
    const char* name;
    Items items;
    const char* hrg;
    const char* errors;
    bool success;
  };
  // Three outcomes are told apart. A matching row gives its group and success; an input error or a
  // UZ13 row gives UZ01Z, an error entry and failure; a valid unit function without rows leaves
  // HRG unset and still succeeds. An invalid count is enough to fail the episode even though its
  // unit function would group.
  const Case kCases[] = {
      {"plain unit function", {{"ACC_CCUF", "01"}}, "XC01Z", "", true},
      {"respiratory days through ACCDays", {{"ACC_CCUF", "01"}, {"BRSD", "3"}, {"ARSD", "2"}}, "XC07Z", "", true},
      {"UZ13 row", {{"ACC_CCUF", "02"}}, "UZ01Z", "ACC_CCUF|UZ13 - ACC grouping error|02||0", false},
      {"error code longer than UZ13", {{"ACC_CCUF", "03"}}, "XC03Z", "", true},
      {"error code a part of UZ13", {{"ACC_CCUF", "04"}}, "XC04Z", "", true},
      {"unit function without triggers", {{"ACC_CCUF", "05"}}, "<absent>", "", true},
      {"missing unit function", {}, "UZ01Z", "ACC_CCUF|is blank|||0", false},
      {"invalid unit function", {{"ACC_CCUF", "99"}}, "UZ01Z", "ACC_CCUF|is invalid|99||0", false},
      {"invalid BRSD is replaced by 0",
       {{"ACC_CCUF", "01"}, {"BRSD", "x"}, {"ARSD", "5"}},
       "UZ01Z", "BRSD|is invalid|x||0", false},
      {"invalid count without replacement",
       {{"ACC_CCUF", "01"}, {"RSD", "9"}},
       "UZ01Z", "RSD|is invalid|9||0", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    spell.episodes.push_back(MakeRecord(c.items));
    // The return value tells whether the mode could run. A failed episode still gives true here,
    // and its failure is read from the success members below.
    ASSERT_TRUE(processor_.Process(spell));
    const EpisodeRecord& episode = spell.episodes[0];
    EXPECT_EQ(ItemText(episode, "HRG"), c.hrg);
    EXPECT_EQ(ErrorsText(episode), c.errors);
    EXPECT_EQ(episode.success, c.success);
    // With a single episode the spell's outcome equals that episode's, although the error entry
    // stays on the episode and the spell's own list is empty.
    EXPECT_EQ(spell.success, c.success);
    EXPECT_TRUE(spell.errors.empty());
  }
}

TEST_F(AccProcessorTest, BuildsAccDaysInTheFixedOrder) {
  SpellRecord spell;
  spell.episodes.push_back(MakeRecord(
      {{"ACC_CCUF", "01"}, {"CCL3D", "1"}, {"BCSD", "2"}, {"LSD", "3"}, {"BRSD", "bad"}},
      {{"ACCDays", {"6", "6"}}}));  // a request's own list is not kept
  // Counts that were not sent keep an empty slot. Leaving them out would shift the later ones, and
  // the Resp5 rule, which reads positions 3 and 4, would then sum the wrong counts.
  ASSERT_TRUE(processor_.Process(spell));
  const EpisodeRecord& episode = spell.episodes[0];
  // BCSD, ACSD, BRSD (replaced), ARSD, RSD, NSD, DSD, LSD, CCL2D, CCL3D.
  EXPECT_EQ(ListText(episode, "ACCDays"), "2,,0,,,,,3,,1");
  // This has to be the fatal form, because the next line dereferences the pointer.
  ASSERT_NE(episode.FindList("ACCDays"), nullptr);
  EXPECT_EQ(episode.FindList("ACCDays")->size(), 10u);
}

TEST_F(AccProcessorTest, ReplacedCountsEnterTheDayCheckAsZero) {
  SpellRecord spell;
  // The stay lasts 1 day. Taken as sent, BRSD 99 would exceed it and set the flag; replaced by 0
  // it leaves respiration 0, levels 1 and days 1, so no flag appears. Validation therefore has to
  // replace the count before the days are checked, while the group stays UZ01Z because the error
  // remains.
  spell.episodes.push_back(MakeRecord({{"ACC_CCUF", "01"},
                                        {"CC_Start_Date", "20210401"},
                                        {"CC_Discharge_Date", "20210401"},
                                        {"BRSD", "99"},
                                        {"CCL2D", "1"}}));
  ASSERT_TRUE(processor_.Process(spell));
  const EpisodeRecord& episode = spell.episodes[0];
  EXPECT_EQ(ItemText(episode, "BRSD"), "0");
  EXPECT_EQ(ItemText(episode, "Calc_CC_Days"), "1");
  EXPECT_EQ(ItemText(episode, "Flag"), "<absent>");
  EXPECT_EQ(ItemText(episode, "HRG"), "UZ01Z");
}

TEST_F(AccProcessorTest, DaysAreCountedForInvalidEpisodes) {
  SpellRecord spell;
  // The unit function is invalid and the discharge date is missing. The count of -1 and the flag
  // show that the day count is made even when validation has already failed the episode.
  spell.episodes.push_back(MakeRecord({{"ACC_CCUF", "xx"}, {"CC_Start_Date", "20210401"}}));
  ASSERT_TRUE(processor_.Process(spell));
  EXPECT_EQ(ItemText(spell.episodes[0], "Calc_CC_Days"), "-1");
  EXPECT_EQ(ItemText(spell.episodes[0], "Flag"), "F");
  EXPECT_EQ(ItemText(spell.episodes[0], "HRG"), "UZ01Z");
}

// With no episode to fail, the spell's outcome is success, not an error about an empty spell.
TEST_F(AccProcessorTest, SpellWithoutEpisodesSucceeds) {
  SpellRecord spell;
  EXPECT_TRUE(processor_.Process(spell));
  EXPECT_TRUE(spell.success);
  EXPECT_TRUE(spell.errors.empty());
}

// The failure sits in the middle on purpose: the episode after it must still be grouped, and that
// later success must not overwrite the spell's failure.
TEST_F(AccProcessorTest, OneFailedEpisodeFailsTheSpell) {
  SpellRecord spell;
  spell.episodes.push_back(MakeRecord({{"ACC_CCUF", "01"}}));
  spell.episodes.push_back(MakeRecord({{"ACC_CCUF", "02"}}));
  spell.episodes.push_back(MakeRecord({{"ACC_CCUF", "01"}}));
  ASSERT_TRUE(processor_.Process(spell));
  EXPECT_TRUE(spell.episodes[0].success);
  EXPECT_FALSE(spell.episodes[1].success);
  EXPECT_TRUE(spell.episodes[2].success);
  EXPECT_FALSE(spell.success);
}

TEST(AccProcessorPrepare, FailsWithoutWhatItNeeds) {
  struct Case {
    const char* name;
    TableRows lists;
    TableRows triggers;
    bool prepared;
  };
  const TableRows kBothLists = {{"Approach", "Y1", "1"}, {"Site", "Z1", "1"}};
  const TableRows kTriggers = {{"ACC1", "ACC_CCUF", "01", "T", "XC01Z", "", "T", ""}};
  // A failing case lacks one requirement. The last two show that triggers are looked up by chapter
  // and field together, so rows under "ACC2" or "CCUF" do not count. No validation lists are
  // supplied, and preparation succeeds without them.
  const Case kCases[] = {
      {"everything there", kBothLists, kTriggers, true},
      {"no Approach", {{"Site", "Z1", "1"}}, kTriggers, false},
      {"no Site", {{"Approach", "Y1", "1"}}, kTriggers, false},
      {"no ACC1 chapter", kBothLists, {{"ACC2", "ACC_CCUF", "01", "T", "XC01Z", "", "T", ""}}, false},
      {"no ACC_CCUF field", kBothLists, {{"ACC1", "CCUF", "01", "T", "XC01Z", "", "T", ""}}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReferenceBuilder b;
    b.Lists(c.lists).Rules({{"T", "True", "", "", "", "", ""}}).Triggers(c.triggers);
    const ReferenceDatabase database = b.Build();
    ACCProcessor processor{ModeInfoOf("ACC")};
    EXPECT_EQ(processor.Prepare(database), c.prepared);
    // The field lists are filled on success and stay empty after a failure, so they also tell
    // whether the mode is usable.
    EXPECT_EQ(processor.GetInputEpisodeFields().size(), c.prepared ? 13u : 0u);
    EXPECT_EQ(processor.GetOutputEpisodeFields().size(), c.prepared ? 3u : 0u);
  }
}

TEST(AccProcessorPrepare, FieldListsAreRebuiltNotExtended) {
  const ReferenceDatabase database = AccTables().Build();
  ACCProcessor processor{ModeInfoOf("ACC")};
  ASSERT_TRUE(processor.Prepare(database));
  // A second preparation must replace the field lists; appending to them would give 26 input
  // fields in place of 13.
  ASSERT_TRUE(processor.Prepare(database));
  // The ten counts between the unit function and the dates stand in the same order as their
  // positions in ACCDays.
  const FieldList expected_input = {"ACC_CCUF", "BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD",
                                    "DSD", "LSD", "CCL2D", "CCL3D", "CC_Start_Date",
                                    "CC_Discharge_Date"};
  const FieldList expected_output = {"HRG", "Calc_CC_Days", "Flag"};
  EXPECT_EQ(processor.GetInputEpisodeFields(), expected_input);
  EXPECT_EQ(processor.GetOutputEpisodeFields(), expected_output);
  EXPECT_TRUE(processor.GetInputSpellFields().empty());
  EXPECT_TRUE(processor.GetOutputSpellFields().empty());
}

TEST(AccProcessorPrepare, UnpreparedModeReportsItself) {
  ACCProcessor never_prepared{ModeInfoOf("ACC")};
  ReferenceBuilder b;
  b.Lists({{"Approach", "Y1", "1"}});  // no Site
  const ReferenceDatabase broken = b.Build();
  ACCProcessor failed{ModeInfoOf("ACC")};
  EXPECT_FALSE(failed.Prepare(broken));

  // A processor that was not prepared and one whose preparation failed must behave alike: Process
  // returns false, puts the error on the spell and leaves the episode without a group.
  for (ACCProcessor* processor : {&never_prepared, &failed}) {
    SpellRecord spell;
    spell.episodes.push_back(MakeRecord({{"ACC_CCUF", "01"}}));
    EXPECT_FALSE(processor->Process(spell));
    EXPECT_EQ(ErrorsText(spell), "PLUGIN|ACC Processor has not been initalised|||0");
    EXPECT_FALSE(spell.success);
    EXPECT_FALSE(spell.episodes[0].success);
    EXPECT_EQ(ItemText(spell.episodes[0], "HRG"), "<absent>");
  }
}

TEST(AccProcessorPrepare, FailedRepreparationDropsTheOldTables) {
  const ReferenceDatabase good = AccTables().Build();
  ACCProcessor processor{ModeInfoOf("ACC")};
  ASSERT_TRUE(processor.Prepare(good));
  // These tables have no rows, so the second Prepare fails. If the processor kept its earlier
  // state, the valid episode below would be grouped as XC01Z from tables that the caller meant to
  // replace.
  const ReferenceDatabase empty = ReferenceBuilder().Build();
  EXPECT_FALSE(processor.Prepare(empty));
  SpellRecord spell;
  spell.episodes.push_back(MakeRecord({{"ACC_CCUF", "01"}}));
  EXPECT_FALSE(processor.Process(spell));
  EXPECT_EQ(ItemText(spell.episodes[0], "HRG"), "<absent>");
}

TEST(AccProcessorPrepare, MissingUnitFunctionListIsAReferenceError) {
  ReferenceBuilder b;
  b.Lists({{"Approach", "Y1", "1"}, {"Site", "Z1", "1"}})
      .Rules({{"T", "True", "", "", "", "", ""}})
      .Triggers({{"ACC1", "ACC_CCUF", "01", "T", "XC01Z", "", "T", ""}});
  const ReferenceDatabase database = b.Build();
  ACCProcessor processor{ModeInfoOf("ACC")};
  ASSERT_TRUE(processor.Prepare(database));  // a missing list is not fatal here

  // A unit function that is present groups even though there is no list to check it against. The
  // missing list matters once the value is absent, as in the second spell.
  SpellRecord valid;
  valid.episodes.push_back(MakeRecord({{"ACC_CCUF", "01"}}));
  ASSERT_TRUE(processor.Process(valid));
  EXPECT_EQ(ItemText(valid.episodes[0], "HRG"), "XC01Z");

  SpellRecord missing;
  missing.episodes.push_back(MakeRecord({{"CC_Start_Date", "20210401"}}));
  // The exception is caught by hand so that its text can be compared. FAIL returns from the test,
  // so a call that does not throw cannot pass unnoticed.
  try {
    processor.Process(missing);
    FAIL() << "expected a ReferenceDataError";
  } catch (const ReferenceDataError& error) {
    EXPECT_STREQ(error.what(),
                 "ACC Processor - ACC_CCUF missing (no \"ACC_CCUF\" validation list)");
  }
}

}  // namespace
}  // namespace casemix
