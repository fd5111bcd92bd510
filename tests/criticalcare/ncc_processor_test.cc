/*
 * Checks how days of neonatal care are given a weight band, extra activity codes and a group.
 * DeriveWeightBand and AddNeonatalActivityCodes are first called directly on records, then whole
 * spells go through a processor prepared with the tables from NccTables. In Process, validation
 * comes before the codes are added, the dominant code of the resulting list selects the trigger
 * row, and that row gives the group or an error. Day errors stay on the day, and the spell's
 * outcome follows from its own errors.
 */
#include "criticalcare/ncc_processor.h"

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
using test::Lists;
using test::ListText;
using test::MakeRecord;

ReferenceBuilder NccTables() {
  ReferenceBuilder b;
  b.ValidationLists({{"DISMETH", "1"}, {"DISMETH", "4"}, {"NCC_CCUF", "01"}, {"NCC_CCUF", "13"},
                     {"PerWtBand", "0001_2000"}, {"PerWtBand", "2001_9999"}});
  for (const char* code : {"0", "1", "2", "3", "7", "8", "10"}) b.ValidationLists({{"Age_days", code}});
  // Code 77 is valid but has no place in the hierarchy below, so it cannot be dominant. Codes 09
  // and 99 are the reverse: ranked but not valid as input, because they are added after
  // validation.
  for (const char* code : {"01", "03", "10", "11", "12", "20", "77"}) b.ValidationLists({{"CCAC", code}});
  for (const char* code : {"30", "33", "34", "35", "36", "40"}) b.ValidationLists({{"GestLen", code}});
  // Codes 10 and 11 share the value 6 to test ties. Codes 20 and 99 have the value 0, which still
  // lets them dominate when nothing ranks higher.
  b.Lists({{"Approach", "Y1", "1"}, {"Site", "Z1", "1"},
           {"NCCHier", "01", "1"}, {"NCCHier", "03", "2"}, {"NCCHier", "09", "5"},
           {"NCCHier", "10", "6"}, {"NCCHier", "11", "6"}, {"NCCHier", "12", "3"},
           {"NCCHier", "99", "0"}, {"NCCHier", "20", "0"}});
  b.Rules({{"T", "True", "", "", "", "", ""}});
  // The last column separates the outcomes: UZ21 and UZ11 turn the day into an error, while UZ05
  // and UZ11X leave the group in place and are stored in HRG_ERROR.
  b.Triggers({{"NCC1", "CCAC", "01", "T", "XA01Z", "", "T", ""},
              {"NCC1", "CCAC", "03", "T", "XA03Z", "", "T", "UZ05"},
              {"NCC1", "CCAC", "09", "T", "XA09Z", "", "T", ""},
              {"NCC1", "CCAC", "10", "T", "XA10Z", "", "T", "UZ21"},
              {"NCC1", "CCAC", "11", "T", "XA11Z", "", "T", "UZ11"},
              {"NCC1", "CCAC", "12", "T", "XA12Z", "", "T", "UZ11X"},
              {"NCC1", "CCAC", "20", "T", "XA20Z", "", "T", ""},
              {"NCC1", "CCAC", "99", "T", "XA99Z", "", "T", ""}});
  return b;
}

// A valid day of a term baby of 3.5 kg, ten days old, not discharged.
Items TermDay() {
  // Chosen so that no extra code follows from it: gestation is 40, and the discharge is on a later
  // day by a method other than 4. The activity list is left out, so a test has to supply one or
  // rely on its creation.
  return {{"CCDate", "20210401"}, {"DISDATE", "20210410"}, {"DISMETH", "1"},
          {"NCC_CCUF", "01"},     {"Age_days", "10"},      {"GestLen", "40"},
          {"PerWt", "3.5"}};
}

// Replaces the value of a named item in place and appends names not found yet. The items are taken
// by value, so the caller's set stays unchanged.
Items With(Items items, const Items& changes) {
  for (const auto& [name, value] : changes) {
    bool replaced = false;
    for (auto& item : items) {
      if (item.first == name) {
        item.second = value;
        replaced = true;
      }
    }
    if (!replaced) items.emplace_back(name, value);
  }
  return items;
}

// Elements can be moved out because the parameter is this function's own copy. A name that does
// not occur gives back the full set.
Items Without(Items items, const std::string& name) {
  Items kept;
  for (auto& item : items) {
    if (item.first != name) kept.push_back(std::move(item));
  }
  return kept;
}

// The tables are declared before the processor and so are destroyed after it.
class NccProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = NccTables().Build();
    ASSERT_TRUE(processor_.Prepare(database_));
  }

  ReferenceDatabase database_;
  NCCProcessor processor_{ModeInfoOf("NCC")};
};

TEST(NccWeightBand, DerivedOnlyFromAPresentWeight) {
  struct Case {
    const char* name;
    Items items;
    const char* band;
  };
  // Weights above 0 and up to 2 give the low band, those above 2 and below 10 the high one. A
  // weight that cannot be banded is copied unchanged into PerWtBand, where validation later finds
  // it invalid: "12.5" is then reported as an error on PerWt. Without a weight no band is set,
  // which makes the missing weight show up as blank.
  const Case kCases[] = {
      {"low weight", {{"PerWt", "1.25"}}, "0001_2000"},
      {"exactly 2", {{"PerWt", "2"}}, "0001_2000"},
      {"just above 2", {{"PerWt", "2.001"}}, "2001_9999"},
      {"just below 10", {{"PerWt", "9.999"}}, "2001_9999"},
      {"10 is kept", {{"PerWt", "10"}}, "10"},
      {"0 is kept", {{"PerWt", "0"}}, "0"},
      {"four digits before the point", {{"PerWt", "1000.5"}}, "1000.5"},
      {"four digits after the point", {{"PerWt", "1.2345"}}, "1.2345"},
      {"two points", {{"PerWt", "1.2.3"}}, "1.2.3"},
      {"empty weight", {{"PerWt", ""}}, ""},
      {"no weight", {}, "<absent>"},
      {"a band sent in the request is kept", {{"PerWt", "1.25"}, {"PerWtBand", "2001_9999"}}, "2001_9999"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord episode = MakeRecord(c.items);
    DeriveWeightBand(episode);
    EXPECT_EQ(ItemText(episode, "PerWtBand"), c.band);
  }
}

TEST(NccActivityCodes, AddsTheCodesThatFollowFromTheDay) {
  struct Case {
    const char* name;
    Items changes;
    std::vector<std::string> ccac;
    const char* expected;
  };
  // The additions come in a fixed order: 99 for an empty list, then 09 for gestation and age, then
  // 01. The test for emptiness has to come first, since a list that already held 09 would not get
  // 99; the last case gives "99,09,01". The age limits are tested on both sides: gestation 34 gets
  // 09 at 7 days but not at 8, and gestation 35 at 2 but not at 3. A list holding one blank code
  // stays as it is, since an empty list would have become "99".
  const Case kCases[] = {
      {"term baby with codes", {}, {"12"}, "12"},
      {"term baby without codes", {}, {}, "99"},
      {"a blank code is not an empty list", {}, {""}, ""},
      {"gestation 33 at any age", {{"GestLen", "33"}, {"Age_days", "300"}}, {"12"}, "12,09"},
      {"gestation 34 at 7 days", {{"GestLen", "34"}, {"Age_days", "7"}}, {"12"}, "12,09"},
      {"gestation 34 at 8 days", {{"GestLen", "34"}, {"Age_days", "8"}}, {"12"}, "12"},
      {"gestation 35 at 2 days", {{"GestLen", "35"}, {"Age_days", "2"}}, {"12"}, "12,09"},
      {"gestation 35 at 3 days", {{"GestLen", "35"}, {"Age_days", "3"}}, {"12"}, "12"},
      {"gestation 36 at 1 day, low band", {{"GestLen", "36"}, {"Age_days", "1"}, {"PerWtBand", "0001_2000"}}, {"12"}, "12,09"},
      {"gestation 36 at 1 day, high band", {{"GestLen", "36"}, {"Age_days", "1"}, {"PerWtBand", "2001_9999"}}, {"12"}, "12"},
      {"gestation 36 at 3 days, low band", {{"GestLen", "36"}, {"Age_days", "3"}, {"PerWtBand", "0001_2000"}}, {"12"}, "12"},
      {"empty gestation reads as 0", {{"GestLen", ""}}, {"12"}, "12,09"},
      {"discharged by method 4 today", {{"DISDATE", "20210401"}, {"DISMETH", "4"}}, {"12"}, "12,01"},
      {"method 4 on another day", {{"DISMETH", "4"}}, {"12"}, "12"},
      {"discharged today by another method", {{"DISDATE", "20210401"}}, {"12"}, "12"},
      {"unit 13 with activity 03", {{"NCC_CCUF", "13"}}, {"12", "03"}, "12,03,01"},
      {"unit 13 without activity 03", {{"NCC_CCUF", "13"}}, {"12"}, "12"},
      {"activity 03 in another unit", {}, {"03"}, "03"},
      {"every code, in order",
       {{"GestLen", "30"}, {"DISDATE", "20210401"}, {"DISMETH", "4"}}, {}, "99,09,01"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The band is not derived in this test, so the cases for gestation 36 set PerWtBand
    // themselves.
    EpisodeRecord episode = MakeRecord(With(TermDay(), c.changes), {{"CCAC", c.ccac}});
    AddNeonatalActivityCodes(episode);
    EXPECT_EQ(ListText(episode, "CCAC"), c.expected);
  }
}

TEST_F(NccProcessorTest, GroupsEachDay) {
  struct Case {
    const char* name;
    Items changes;
    std::vector<std::string> ccac;
    const char* hrg;
    const char* errors;
    const char* method_flag;
    const char* hrg_error;
    const char* position;
  };
  // Positions count from 0 in the list after codes were added. In 12, 03, 11 the values are 3, 2
  // and 6, so 11 dominates at position 2. The premature baby starts without codes and ends with 99
  // and 09; 09 has value 5 against 0 and wins at position 1. With 77 alone nothing dominates, and
  // the day has neither group nor position but still succeeds.
  const Case kCases[] = {
      {"plain day", {}, {"77", "01"}, "XA01Z", "", "<absent>", "<absent>", "1"},
      {"UZ21 row is an error with the dominant code", {}, {"03", "10"}, "UZ01Z",
       "CCAC|UZ21 - CCAC Inappropriate for NCC|10|1|0", "U", "<absent>", "1"},
      {"UZ11 row is an error", {}, {"12", "03", "11"}, "UZ01Z",
       "CCAC|UZ11 - Neonatal Critical Care Error|11|2|0", "U", "<absent>", "2"},
      {"other UZ codes are kept aside", {}, {"03"}, "XA03Z", "", "<absent>", "UZ05", "0"},
      {"a code that merely begins with UZ11", {}, {"12"}, "XA12Z", "", "<absent>", "UZ11X", "0"},
      {"first of equal values", {}, {"11", "10"}, "UZ01Z",
       "CCAC|UZ11 - Neonatal Critical Care Error|11|0|0", "U", "<absent>", "0"},
      {"value 0 dominates when nothing ranks higher", {}, {"77", "20"}, "XA20Z", "", "<absent>", "<absent>", "1"},
      {"codes absent from the hierarchy never dominate", {}, {"77"}, "<absent>", "", "<absent>", "<absent>", "<absent>"},
      {"empty day becomes 99", {}, {}, "XA99Z", "", "<absent>", "<absent>", "0"},
      {"premature baby gets 09", {{"GestLen", "30"}}, {}, "XA09Z", "", "<absent>", "<absent>", "1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    spell.episodes.push_back(MakeRecord(With(TermDay(), c.changes), {{"CCAC", c.ccac}}));
    ASSERT_TRUE(processor_.Process(spell));
    const EpisodeRecord& day = spell.episodes[0];
    EXPECT_EQ(ItemText(day, "HRG"), c.hrg);
    EXPECT_EQ(ErrorsText(day), c.errors);
    EXPECT_EQ(ItemText(day, "GroupingMethodFlag"), c.method_flag);
    EXPECT_EQ(ItemText(day, "HRG_ERROR"), c.hrg_error);
    // The position is recorded for error rows too, so it tells which code led to UZ01Z.
    EXPECT_EQ(ItemText(day, "GateTriggerPos"), c.position);
    EXPECT_EQ(day.success, std::string(c.errors).empty());
    EXPECT_TRUE(spell.success);  // errors of days never fail the spell
  }
}

TEST_F(NccProcessorTest, InputErrorsStopTheDay) {
  struct Case {
    const char* name;
    Items items;
    const char* errors;
    const char* age_days;
  };
  // The band is what gets validated, but its errors name PerWt, the field that was sent. An
  // invalid age is set to 0 in the record while the error keeps the original 400. In the last case
  // the errors follow the order of registration, not the order in which the test made its changes.
  const Case kCases[] = {
      {"no weight: the band is reported on PerWt", Without(TermDay(), "PerWt"),
       "PerWt|is blank|||0", "10"},
      {"a weight that cannot be banded", With(TermDay(), {{"PerWt", "12.5"}}),
       "PerWt|is invalid|12.5||0", "10"},
      {"impossible date", With(TermDay(), {{"CCDate", "20210431"}}),
       "CCDate|is invalid|20210431||0", "10"},
      {"missing discharge date", Without(TermDay(), "DISDATE"), "DISDATE|is blank|||0", "10"},
      {"invalid age is replaced by 0", With(TermDay(), {{"Age_days", "400"}}),
       "Age_days|is invalid|400||0", "0"},
      {"errors in registration order",
       With(Without(TermDay(), "DISMETH"), {{"GestLen", "41"}, {"NCC_CCUF", "02"}}),
       "DISMETH|is blank|||0;NCC_CCUF|is invalid|02||0;GestLen|is invalid|41||0", "10"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    // The list is present but empty. Had the step that adds codes run, it would hold 99, so the
    // empty text below proves that the day stopped before it.
    spell.episodes.push_back(MakeRecord(c.items, {{"CCAC", {}}}));
    ASSERT_TRUE(processor_.Process(spell));
    const EpisodeRecord& day = spell.episodes[0];
    EXPECT_EQ(ErrorsText(day), c.errors);
    EXPECT_EQ(ListText(day, "CCAC"), "");  // no codes appended
    EXPECT_EQ(ItemText(day, "HRG"), "UZ01Z");
    EXPECT_EQ(ItemText(day, "GroupingMethodFlag"), "U");
    EXPECT_EQ(ItemText(day, "Age_days"), c.age_days);
    EXPECT_FALSE(day.success);
    EXPECT_TRUE(spell.success);
  }
}

TEST_F(NccProcessorTest, AbsentActivityListIsCreated) {
  SpellRecord spell;
  // The first day has no CCAC list at all. Process creates one and, finding it empty, adds 99. The
  // second day fails on its date and gets no codes.
  spell.episodes.push_back(MakeRecord(TermDay()));
  spell.episodes.push_back(MakeRecord(With(TermDay(), {{"CCDate", "x"}})));
  ASSERT_TRUE(processor_.Process(spell));
  EXPECT_EQ(ListText(spell.episodes[0], "CCAC"), "99");
  EXPECT_EQ(ListText(spell.episodes[1], "CCAC"), "");
}

TEST_F(NccProcessorTest, SpellOutcomeComesFromSpellErrorsOnly) {
  SpellRecord clean;
  EXPECT_TRUE(processor_.Process(clean));
  EXPECT_TRUE(clean.success);

  SpellRecord with_spell_error;
  // The error is on the spell before processing. The day below is still grouped and succeeds,
  // Process still returns true, and the spell alone is marked as failed.
  with_spell_error.AddError(ErrorEntry::Custom("Id", "spell problem"));
  with_spell_error.episodes.push_back(MakeRecord(TermDay(), {{"CCAC", {"12"}}}));
  EXPECT_TRUE(processor_.Process(with_spell_error));
  EXPECT_FALSE(with_spell_error.success);
  EXPECT_TRUE(with_spell_error.episodes[0].success);
}

TEST(NccProcessorPrepare, FailsWithoutWhatItNeeds) {
  const TableRows kLists = {{"Approach", "Y1", "1"}, {"Site", "Z1", "1"}, {"NCCHier", "01", "1"}};
  const TableRows kTriggers = {{"NCC1", "CCAC", "01", "T", "XA01Z", "", "T", ""}};
  struct Case {
    const char* name;
    TableRows lists;
    TableRows triggers;
    bool prepared;
  };
  // Besides the two lists that ACC also needs, this mode cannot do without NCCHier, which ranks
  // the codes. Trigger rows must be in chapter NCC1 and under the field CCAC; a row that meets one
  // of the two conditions is not enough.
  const Case kCases[] = {
      {"everything there", kLists, kTriggers, true},
      {"no Approach", {kLists[1], kLists[2]}, kTriggers, false},
      {"no Site", {kLists[0], kLists[2]}, kTriggers, false},
      {"no NCCHier", {kLists[0], kLists[1]}, kTriggers, false},
      {"no NCC1", kLists, {{"NCC2", "CCAC", "01", "T", "XA01Z", "", "T", ""}}, false},
      {"NCC1 under another field", kLists, {{"NCC1", "OPCS", "01", "T", "XA01Z", "", "T", ""}}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReferenceBuilder b;
    b.Lists(c.lists).Rules({{"T", "True", "", "", "", "", ""}}).Triggers(c.triggers);
    const ReferenceDatabase database = b.Build();
    NCCProcessor processor{ModeInfoOf("NCC")};
    EXPECT_EQ(processor.Prepare(database), c.prepared);
    // PerWtBand is missing from these fields because it is derived from PerWt rather than asked
    // for.
    const FieldList expected_input = {"PROCODET", "CCDate",  "DISDATE", "NCC_CCUF", "Age_days",
                                      "DISMETH",  "GestLen", "PerWt",   "CCAC"};
    EXPECT_EQ(processor.GetInputEpisodeFields(), c.prepared ? expected_input : FieldList{});
    EXPECT_EQ(processor.GetOutputEpisodeFields(), c.prepared ? FieldList{"HRG"} : FieldList{});

    SpellRecord spell;
    spell.episodes.push_back(MakeRecord(TermDay()));
    EXPECT_EQ(processor.Process(spell), c.prepared);
    EXPECT_EQ(ErrorsText(spell),
              c.prepared ? "" : "PLUGIN|NCC Processor has not been initalised|||0");
    // A prepared processor would have set the band "2001_9999" for the weight of 3.5, so its
    // absence shows that Process gave up before changing the day.
    if (!c.prepared) {
      EXPECT_FALSE(spell.success);
      EXPECT_EQ(ItemText(spell.episodes[0], "PerWtBand"), "<absent>");  // untouched
    }
  }
}

TEST(NccProcessorPrepare, RepeatedPreparationKeepsOneCopyOfEachField) {
  const ReferenceDatabase database = NccTables().Build();
  NCCProcessor processor{ModeInfoOf("NCC")};
  ASSERT_TRUE(processor.Prepare(database));
  ASSERT_TRUE(processor.Prepare(database));
  // Appending on the second call would give 18 input fields and 2 output fields.
  EXPECT_EQ(processor.GetInputEpisodeFields().size(), 9u);
  EXPECT_EQ(processor.GetOutputEpisodeFields().size(), 1u);
}

}  // namespace
}  // namespace casemix
