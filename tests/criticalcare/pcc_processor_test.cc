/*
 * Runs PCCProcessor over small hand-made reference tables and checks what each day comes out with:
 * activity codes, dominant code, HRG, errors and success flags. A spell is a list of episodes, one
 * per day, and counts run on from day to day, so several tests build a long sequence of days and
 * compare it entry by entry. The fixture prepares a fresh processor before each of its tests,
 * because Process fails without that. The remaining tests call the discharge method rule directly
 * and check preparation itself: what it requires and what repeating it does.
 */
#include "criticalcare/pcc_processor.h"

#include <string>
#include <utility>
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

// A code needs a CCAC validation row to be accepted, a PCCHier value above 0 to dominate and a
// PCC1 row to get an HRG. 77 has only the first, which makes a valid day without an HRG. 57 and 58
// have only the other two: they come in when 52 and 53 are replaced in a long run, not from a
// submitted day.
ReferenceBuilder PccTables() {
  ReferenceBuilder b;
  b.ValidationLists({{"PCC_CCUF", "04"}, {"DISMETH", "1"}, {"DISMETH", "4"},
                     {"DISMETH", "9"}, {"ICD", "A01"}, {"OPCS", "P01"}});
  for (const char* code : {"00", "10", "11", "13", "20", "52", "53", "77", "99"}) {
    b.ValidationLists({{"CCAC", code}});
  }
  b.Lists({{"Approach", "Y1", "1"}, {"Site", "Z1", "1"}, {"DiagL", "A01", "1"},
           {"PCCHier", "00", "0"}, {"PCCHier", "10", "3"}, {"PCCHier", "11", "3"},
           {"PCCHier", "13", "1"}, {"PCCHier", "20", "3"}, {"PCCHier", "52", "5"},
           {"PCCHier", "53", "4"}, {"PCCHier", "57", "6"}, {"PCCHier", "58", "6"},
           {"PCCHier", "99", "2"}});
  b.Rules({{"T", "True", "", "", "", "", ""},
           {"DiagA01", "DataItemInList", "Diagnosis", "1", "9", "", "DiagL"}});
  // PCC1 is looked up by the dominant code, PCC2 by the first-stage HRG without its last letter:
  // 11 gives XB11Z, then XB11 gives XB11B. The last column ends up in HRG_ERROR. Both rows for 20
  // hold when diagnosis A01 is there, and the one that stands first is then expected to win.
  b.Triggers({{"PCC1", "CCAC", "52", "T", "XB06Z", "", "T", ""},
              {"PCC1", "CCAC", "53", "T", "XB06Z", "", "T", ""},
              {"PCC1", "CCAC", "57", "T", "XB07Z", "", "T", ""},
              {"PCC1", "CCAC", "58", "T", "XB08Z", "", "T", ""},
              {"PCC1", "CCAC", "10", "T", "XB09Z", "", "T", "UZ99"},
              {"PCC1", "CCAC", "11", "T", "XB11Z", "", "T", "XZ01"},
              {"PCC1", "CCAC", "13", "T", "XB13Z", "", "T", ""},
              {"PCC1", "CCAC", "20", "DiagA01", "XB20Z", "", "T", ""},
              {"PCC1", "CCAC", "20", "T", "XB21Z", "", "T", ""},
              {"PCC1", "CCAC", "99", "T", "XB99Z", "", "T", ""},
              {"PCC2", "HRG6", "XB07", "T", "XB07A", "", "T", ""},
              {"PCC2", "HRG6", "XB08", "T", "XB08A", "", "T", ""},
              {"PCC2", "HRG6", "XB11", "T", "XB11B", "", "T", ""}});
  return b;
}

// A valid day with the given activity codes.
EpisodeRecord Day(const std::vector<std::string>& ccac) {
  // The date is the same for each day, so runs and counts in these tests rest on the order of the
  // episodes and not on their dates.
  return MakeRecord({{"CCDate", "20210401"}, {"DISDATE", "20210601"},
                      {"DISMETH", "1"}, {"PCC_CCUF", "04"}},
                     {{"CCAC", ccac}});
}

// A day that fails its input step (an impossible date).
EpisodeRecord BadDay(const std::vector<std::string>& ccac) {
  EpisodeRecord day = Day(ccac);
  day.SetItem("CCDate", "20210231");
  return day;
}

struct DayRun {
  std::vector<std::string> ccac;
  int days;
  // Left out of the braces it stays true, so {{"52"}, 93} means 93 valid days; false builds the
  // days with BadDay.
  bool valid = true;
};

struct Expected {
  const char* hrg;
  int days;
};

std::vector<EpisodeRecord> Days(const std::vector<DayRun>& runs) {
  std::vector<EpisodeRecord> days;
  for (const DayRun& run : runs) {
    for (int i = 0; i < run.days; ++i) {
      days.push_back(run.valid ? Day(run.ccac) : BadDay(run.ccac));
    }
  }
  return days;
}

// Gives one entry per day, so {{"XB06Z", 90}, {"XB07A", 3}} becomes 93 strings that line up with
// the episodes by index.
std::vector<std::string> Expand(const std::vector<Expected>& expected) {
  std::vector<std::string> hrgs;
  for (const Expected& e : expected) hrgs.insert(hrgs.end(), e.days, e.hrg);
  return hrgs;
}

class PccProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = PccTables().Build();
    ASSERT_TRUE(processor_.Prepare(database_));
  }

  // Results are read from spell.episodes afterwards. Process returns true even when days fail;
  // that shows in the records. A fatal failure in here leaves just this helper, and the calling
  // test goes on.
  void RunSpell(SpellRecord& spell, std::vector<EpisodeRecord> days) {
    spell.episodes = std::move(days);
    ASSERT_TRUE(processor_.Process(spell));
  }

  // Declared before the processor and so destroyed after it, which keeps the tables alive for as
  // long as the processor exists.
  ReferenceDatabase database_;
  PCCProcessor processor_{ModeInfoOf("PCC")};
};

// The count follows the code and not the HRG. 52 and 53 both give XB06Z, yet one day of 53 after
// 90 days of 52 starts the 52 count again, so all 92 days stay XB06Z. A failed day, or one without
// a dominant code, does not reset it: the next 52 is past the limit and becomes XB07A.
TEST_F(PccProcessorTest, LongRunsOf52And53AreRegrouped) {
  struct Case {
    const char* name;
    std::vector<DayRun> runs;
    std::vector<Expected> hrgs;
  };
  // On the 91st day 52 turns into 57, PCC1 gives XB07Z and PCC2 makes that XB07A. 53 goes the same
  // way through 58 and XB08Z to XB08A. With both codes on a day, 52 dominates by its value 5
  // against 4.
  const Case kCases[] = {
      {"the 91st and later days of 52", {{{"52"}, 93}}, {{"XB06Z", 90}, {"XB07A", 3}}},
      {"90 days are not a long run", {{{"52"}, 90}}, {{"XB06Z", 90}}},
      {"the 91st and later days of 53", {{{"53"}, 92}}, {{"XB06Z", 90}, {"XB08A", 2}}},
      {"another result resets the run",
       {{{"52"}, 90}, {{"11"}, 1}, {{"52"}, 2}},
       {{"XB06Z", 90}, {"XB11B", 1}, {"XB06Z", 2}}},
      {"a 53 day resets the 52 run",
       {{{"52"}, 90}, {{"53"}, 1}, {{"52"}, 1}},
       {{"XB06Z", 92}}},
      {"an ungrouped day keeps the count",
       {{{"52"}, 90}, {{"52"}, 1, false}, {{"52"}, 1}},
       {{"XB06Z", 90}, {"UZ01Z", 1}, {"XB07A", 1}}},
      {"a day without a dominant code keeps the count",
       {{{"52"}, 90}, {{"77"}, 1}, {{"52"}, 1}},
       {{"XB06Z", 90}, {"<absent>", 1}, {"XB07A", 1}}},
      {"both codes on a day: 52 dominates and is replaced",
       {{{"53", "52"}, 91}},
       {{"XB06Z", 90}, {"XB07A", 1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    RunSpell(spell, Days(c.runs));
    const std::vector<std::string> expected = Expand(c.hrgs);
    // The loop indexes the episodes up to expected.size(), so a difference in length has to stop
    // the test first.
    ASSERT_EQ(spell.episodes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(ItemText(spell.episodes[i], "HRG"), expected[i]) << "day " << i + 1;
    }
  }
}

TEST_F(PccProcessorTest, ReplacementChangesTheCodesOfTheDay) {
  SpellRecord spell;
  // Indexes 0 to 90 are the days of 52 and 91 to 181 the days of 53, so 90 and 181 are the 91st
  // day of each run.
  RunSpell(spell, Days({{{"52", "13", "52"}, 91}, {{"53"}, 91}}));
  EXPECT_EQ(ListText(spell.episodes[6], "CCAC"), "52,13,52");
  // A blanked 13 keeps its place as an empty entry, so the codes after it do not move up. No 99 is
  // added while a 52 is left.
  EXPECT_EQ(ListText(spell.episodes[89], "CCAC"), "52,,52");
  EXPECT_EQ(ListText(spell.episodes[90], "CCAC"), "57,,57");  // 13 blanked after day 7
  EXPECT_EQ(ItemText(spell.episodes[90], "DomCC"), "57");
  EXPECT_EQ(ItemText(spell.episodes[90], "GateTriggerPos"), "0");
  EXPECT_EQ(ListText(spell.episodes[181], "CCAC"), "58");
  EXPECT_EQ(ItemText(spell.episodes[181], "HRG"), "XB08A");
}

// The limit counts days with a 13 across the spell, whether or not they follow each other. From
// the eighth such day on the code is emptied in place, and 99 is appended if no other code is
// left: {"13"} becomes ",99", but {"13", "10"} becomes ",10".
TEST_F(PccProcessorTest, Code13IsKeptOnSevenDays) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> days;
    std::vector<std::string> ccac;
  };
  // In the fourth case the 10 on day 2 is skipped, which makes day 9 the eighth with a 13. The
  // last two cases show that 99 is added without any 13 as well.
  const Case kCases[] = {
      {"eighth day loses its only 13",
       {{"13"}, {"13"}, {"13"}, {"13"}, {"13"}, {"13"}, {"13"}, {"13"}},
       {"13", "13", "13", "13", "13", "13", "13", ",99"}},
      {"eighth day keeps its other code",
       {{"13"}, {"13"}, {"13"}, {"13"}, {"13"}, {"13"}, {"13"}, {"13", "10"}},
       {"13", "13", "13", "13", "13", "13", "13", ",10"}},
      {"two 13 on one day count once",
       {{"13", "13"}, {"13"}, {"13"}, {"13"}, {"13"}, {"13"}, {"13"}, {"13"}},
       {"13,13", "13", "13", "13", "13", "13", "13", ",99"}},
      {"days without 13 do not count",
       {{"13"}, {"10"}, {"13"}, {"13"}, {"13"}, {"13"}, {"13"}, {"13"}, {"13"}},
       {"13", "10", "13", "13", "13", "13", "13", "13", ",99"}},
      {"an empty day gets 99", {{}}, {"99"}},
      {"a blank code alone gets 99", {{""}}, {",99"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<EpisodeRecord> days;
    for (const auto& ccac : c.days) days.push_back(Day(ccac));
    SpellRecord spell;
    RunSpell(spell, std::move(days));
    ASSERT_EQ(spell.episodes.size(), c.ccac.size());
    for (size_t i = 0; i < c.ccac.size(); ++i) {
      EXPECT_EQ(ListText(spell.episodes[i], "CCAC"), c.ccac[i]) << "day " << i + 1;
    }
  }
}

// Seven days with an impossible date use up the allowance, so the count must not be limited to
// days that pass their checks. The valid eighth day is left with 99 and is grouped by it.
TEST_F(PccProcessorTest, Code13CountsOnFailedDaysToo) {
  std::vector<EpisodeRecord> days;
  for (int i = 0; i < 7; ++i) days.push_back(BadDay({"13"}));
  days.push_back(Day({"13"}));
  SpellRecord spell;
  RunSpell(spell, std::move(days));
  EXPECT_EQ(ListText(spell.episodes[6], "CCAC"), "13");
  EXPECT_EQ(ListText(spell.episodes[7], "CCAC"), ",99");
  EXPECT_EQ(ItemText(spell.episodes[7], "HRG"), "XB99Z");
}

TEST_F(PccProcessorTest, AbsentActivityCodesBecome99) {
  SpellRecord spell;
  std::vector<EpisodeRecord> days;
  // No list is passed, so the day has no CCAC at all, unlike a day whose CCAC is empty.
  days.push_back(MakeRecord({{"CCDate", "20210401"}, {"DISDATE", "20210601"},
                              {"DISMETH", "1"}, {"PCC_CCUF", "04"}}));
  RunSpell(spell, std::move(days));
  EXPECT_EQ(ListText(spell.episodes[0], "CCAC"), "99");
  EXPECT_EQ(ItemText(spell.episodes[0], "HRG"), "XB99Z");
}

// One missing date is enough for the change: 20210401 against an empty DISDATE gives 9. A plain
// earlier-than comparison of the texts would keep the 4 there, because an empty text sorts first.
TEST(PccDischargeMethod, Becomes9BeforeTheDischargeDate) {
  struct Case {
    const char* name;
    Items items;
    const char* dismeth;
  };
  const Case kCases[] = {
      {"method 4 before discharge", {{"DISMETH", "4"}, {"CCDate", "20210401"}, {"DISDATE", "20210402"}}, "9"},
      {"method 4 on the discharge date", {{"DISMETH", "4"}, {"CCDate", "20210402"}, {"DISDATE", "20210402"}}, "4"},
      {"other methods stay", {{"DISMETH", "1"}, {"CCDate", "20210401"}, {"DISDATE", "20210402"}}, "1"},
      {"method 4 with no dates", {{"DISMETH", "4"}}, "4"},  // both dates empty, so equal
      {"method 4 with one date", {{"DISMETH", "4"}, {"CCDate", "20210401"}}, "9"},
      {"method 04 is not 4", {{"DISMETH", "04"}, {"CCDate", "20210401"}, {"DISDATE", "20210402"}}, "04"},
      {"no method", {{"CCDate", "20210401"}}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord episode = MakeRecord(c.items);
    AdjustPaediatricDischargeMethod(episode);
    // ItemText gives "<absent>" for an item that is not there, so the empty text expected in the
    // last case means that the call leaves an empty DISMETH behind.
    EXPECT_EQ(ItemText(episode, "DISMETH"), c.dismeth);
  }
}

// A day without a dominant code, such as one with just 00, still succeeds without errors; it
// merely has no HRG, DomCC or position.
TEST_F(PccProcessorTest, AssignsTheDayHrgInTwoStages) {
  struct Case {
    const char* name;
    EpisodeRecord day;
    const char* hrg;
    const char* dom_cc;
    const char* position;
    const char* hrg_error;
  };
  EpisodeRecord lower_case = Day({"20"});
  lower_case.GetList("Diagnosis") = {"a01"};
  // 10 and 11 share the value 3, so the earlier one wins, and its position 1 counts the 77 before
  // it. PCC2 has no XB09, so UZ99 stays. For 11 the second stage replaces XB11Z and its error XZ01
  // together, which leaves HRG_ERROR absent.
  const Case kCases[] = {
      {"first of equal values", Day({"77", "10", "11"}), "XB09Z", "10", "1", "UZ99"},
      {"second stage replaces", Day({"11", "10"}), "XB11B", "11", "0", "<absent>"},
      {"no second-stage entry keeps the first", Day({"52"}), "XB06Z", "52", "0", "<absent>"},
      {"value 0 never dominates", Day({"00"}), "<absent>", "<absent>", "<absent>", "<absent>"},
      {"codes are upper-cased before rules read them", lower_case, "XB20Z", "20", "0", "<absent>"},
      {"rule does not hold without the diagnosis", Day({"20"}), "XB21Z", "20", "0", "<absent>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    spell.episodes.push_back(c.day);
    ASSERT_TRUE(processor_.Process(spell));
    const EpisodeRecord& day = spell.episodes[0];
    EXPECT_EQ(ErrorsText(day), "");
    EXPECT_TRUE(day.success);
    EXPECT_EQ(ItemText(day, "HRG"), c.hrg);
    EXPECT_EQ(ItemText(day, "DomCC"), c.dom_cc);
    EXPECT_EQ(ItemText(day, "GateTriggerPos"), c.position);
    EXPECT_EQ(ItemText(day, "HRG_ERROR"), c.hrg_error);
  }
}

// Errors are compared in the order they are reported: CCDate, DISDATE, then what the validator
// finds. In each text the value follows the message, and the list position after it is empty for
// single items.
TEST_F(PccProcessorTest, InputErrorsFailTheDay) {
  struct Case {
    const char* name;
    Items items;
    const char* errors;
  };
  const Case kCases[] = {
      {"impossible day date",
       {{"CCDate", "20210230"}, {"DISDATE", "20210601"}, {"DISMETH", "1"}, {"PCC_CCUF", "04"}},
       "CCDate|is invalid|20210230||0"},
      {"missing dates",
       {{"DISMETH", "1"}, {"PCC_CCUF", "04"}},
       "CCDate|is blank|||0;DISDATE|is blank|||0"},
      {"empty discharge date",
       {{"CCDate", "20210401"}, {"DISDATE", ""}, {"DISMETH", "1"}, {"PCC_CCUF", "04"}},
       "DISDATE|is blank|||0"},
      {"short discharge date",
       {{"CCDate", "20210401"}, {"DISDATE", "2021060"}, {"DISMETH", "1"}, {"PCC_CCUF", "04"}},
       "DISDATE|is invalid|2021060||0"},
      {"validator errors after the dates",
       {{"CCDate", "2021040x"}, {"DISDATE", "20210601"}, {"PCC_CCUF", "05"}},
       "CCDate|is invalid|2021040x||0;PCC_CCUF|is invalid|05||0;DISMETH|is blank|||0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    spell.episodes.push_back(MakeRecord(c.items, {{"CCAC", {"52"}}}));
    // A valid second day shows that a failure stays with its own day: this one succeeds, while the
    // spell as a whole fails with no error of its own.
    spell.episodes.push_back(Day({"52"}));
    ASSERT_TRUE(processor_.Process(spell));
    const EpisodeRecord& day = spell.episodes[0];
    EXPECT_EQ(ErrorsText(day), c.errors);
    EXPECT_EQ(ItemText(day, "HRG"), "UZ01Z");
    EXPECT_EQ(ItemText(day, "GateTriggerField"), "<absent>");  // never grouped
    EXPECT_FALSE(day.success);
    EXPECT_TRUE(spell.episodes[1].success);
    EXPECT_FALSE(spell.success);
    EXPECT_TRUE(spell.errors.empty());
  }
}

// Positions count from 0, so 1 is the second code. The value is reported as Q02 because codes are
// upper-cased before they are checked, which also lets p01 pass as P01.
TEST_F(PccProcessorTest, InvalidListCodesAreReportedByPosition) {
  SpellRecord spell;
  EpisodeRecord day = Day({"52", "X1"});
  day.GetList("Procedure") = {"p01", "q02"};
  spell.episodes.push_back(day);
  ASSERT_TRUE(processor_.Process(spell));
  EXPECT_EQ(ErrorsText(spell.episodes[0]),
            "CCAC|is invalid|X1|1|0;Procedure|is invalid|Q02|1|0");
  EXPECT_EQ(ListText(spell.episodes[0], "Procedure"), "P01,Q02");
  EXPECT_EQ(ListText(spell.episodes[0], "Diagnosis"), "");  // created empty
}

TEST_F(PccProcessorTest, SpellWithoutEpisodesSucceeds) {
  SpellRecord spell;
  EXPECT_TRUE(processor_.Process(spell));
  EXPECT_TRUE(spell.success);
}

// Each failing case takes away or misplaces one requirement. A PCC2 row under HRG is no help,
// since the map is looked up by HRG6. Validation lists are not built at all, and preparation
// succeeds without them.
TEST(PccProcessorPrepare, FailsWithoutWhatItNeeds) {
  const TableRows kLists = {{"Approach", "Y1", "1"}, {"Site", "Z1", "1"}, {"PCCHier", "52", "5"}};
  const TableRows kTriggers = {{"PCC1", "CCAC", "52", "T", "XB06Z", "", "T", ""},
                               {"PCC2", "HRG6", "XB07", "T", "XB07A", "", "T", ""}};
  struct Case {
    const char* name;
    TableRows lists;
    TableRows triggers;
    bool prepared;
  };
  const Case kCases[] = {
      {"everything there", kLists, kTriggers, true},
      {"no Approach", {kLists[1], kLists[2]}, kTriggers, false},
      {"no Site", {kLists[0], kLists[2]}, kTriggers, false},
      {"no PCCHier", {kLists[0], kLists[1]}, kTriggers, false},
      {"no PCC1", kLists, {kTriggers[1]}, false},
      {"no PCC2", kLists, {kTriggers[0]}, false},
      {"PCC2 under another field", kLists,
       {kTriggers[0], {"PCC2", "HRG", "XB07", "T", "XB07A", "", "T", ""}}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReferenceBuilder b;
    b.Lists(c.lists).Rules({{"T", "True", "", "", "", "", ""}}).Triggers(c.triggers);
    const ReferenceDatabase database = b.Build();
    PCCProcessor processor{ModeInfoOf("PCC")};
    EXPECT_EQ(processor.Prepare(database), c.prepared);
    const FieldList expected_input = {"PROCODET", "CCDate", "DISDATE", "DISMETH",
                                      "PCC_CCUF", "CCAC", "Procedure", "Diagnosis"};
    EXPECT_EQ(processor.GetInputEpisodeFields(), c.prepared ? expected_input : FieldList{});
    EXPECT_EQ(processor.GetOutputEpisodeFields(), c.prepared ? FieldList{"HRG"} : FieldList{});

    SpellRecord spell;
    spell.episodes.push_back(Day({"52"}));
    EXPECT_EQ(processor.Process(spell), c.prepared);
    // Only errors on the spell itself are compared, so the first case says nothing about how its
    // day was grouped.
    EXPECT_EQ(ErrorsText(spell),
              c.prepared ? "" : "PLUGIN|PCC Processor has not been initalised|||0");
  }
}

// The second call must replace the field lists of the first; appending would give 16 and 2.
TEST(PccProcessorPrepare, RepeatedPreparationKeepsOneCopyOfEachField) {
  const ReferenceDatabase database = PccTables().Build();
  PCCProcessor processor{ModeInfoOf("PCC")};
  ASSERT_TRUE(processor.Prepare(database));
  ASSERT_TRUE(processor.Prepare(database));
  EXPECT_EQ(processor.GetInputEpisodeFields().size(), 8u);
  EXPECT_EQ(processor.GetOutputEpisodeFields().size(), 1u);
  EXPECT_TRUE(processor.GetInputSpellFields().empty());
  EXPECT_TRUE(processor.GetOutputSpellFields().empty());
}

}  // namespace
}  // namespace casemix
