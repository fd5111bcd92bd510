/*
 * Checks the renal grouping from reference tables to finished spell, on small tables and episodes
 * built here. RenalTables supplies the rows for Prepare, MakeEpisode turns a RenalInput into a
 * record, and Process validates the items, builds the marker list and looks up the group. Process
 * needs a successful Prepare first, and a failed Prepare also ends the use of tables loaded
 * earlier. The result of Process tells whether the processor could run; whether the grouping
 * succeeded is in the success flags of the episode and the spell.
 */
#include "othermodes/renal_processor.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/record_text.h"
#include "support/table_rows.h"
#include "refdata/reference_database.h"
#include "plugin/mode_table.h"

namespace casemix {
namespace {

using test::ErrorsText;
using test::ItemText;
using test::ListText;
using test::Row;
using test::Rows;
using test::Tables;
using test::Trigger;

// Modalities: "HD" groups by any positive marker, "PD" by a positive first
// element of "RenalBBV" (the hepatitis C marker), "XX" is the renal error,
// "ZZ" an error group with another code, "QQ" has no passing row and "MM"
// no trigger rows at all.
Tables RenalTables() {
  Tables tables;
  // A value outside these lists is reported as invalid, so even the modalities that lead to no
  // group must stand here; otherwise their cases would end in a validation error. 45 is the one
  // valid age.
  tables.validation_lists = {
      {"Age", "45"},        {"RenalMod", "HD"},   {"RenalMod", "PD"},    {"RenalMod", "XX"},
      {"RenalMod", "ZZ"},   {"RenalMod", "QQ"},   {"RenalMod", "MM"},    {"RenalSite", "S1"},
      {"RenalAccess", "A1"}, {"RenalBBV", "POS"}, {"RenalBBV", "NEG"},
  };
  // No rule below uses Approach or Site, but Prepare refuses a database without them. Positive is
  // the list the two marker rules look in.
  tables.lists = {
      {"Approach", "Y1", "1"},
      {"Site", "Z1", "1"},
      {"Positive", "POS", "1"},
  };
  // The two numbers are the first and last position searched, counted from 1. ",,POS" therefore
  // passes AnyPositive, which covers 1 to 3, but not HcvPositive, which looks at position 1 alone.
  tables.rule_defs = {
      {"Always", "True", "", "", "", "", ""},
      {"AnyPositive", "DataItemInList", "RenalBBV", "1", "3", "", "Positive"},
      {"HcvPositive", "DataItemInList", "RenalBBV", "1", "1", "", "Positive"},
  };
  // The first passing row of a modality decides, so the conditional row must stand before its
  // Always row; the other way round LD02A and LD03A could never be reached.
  tables.triggers = {
      Trigger("Renal", "RenalMod", "HD", "AnyPositive", "LD02A"),
      Trigger("Renal", "RenalMod", "HD", "Always", "LD02B"),
      Trigger("Renal", "RenalMod", "PD", "HcvPositive", "LD03A"),
      Trigger("Renal", "RenalMod", "PD", "Always", "LD03B"),
      Trigger("Renal", "RenalMod", "XX", "Always", "UZ01Z", "Always", "UZ14"),
      Trigger("Renal", "RenalMod", "ZZ", "Always", "UZ01Z", "Always", "UZ13"),
      Trigger("Renal", "RenalMod", "QQ", "AnyPositive", "LD05A"),
  };
  return tables;
}

// The defaults make an episode that passes validation and groups to LD02B, so each case changes
// only what it is about. Resetting a field leaves the item out of the record, while "" puts in an
// empty item.
struct RenalInput {
  std::optional<std::string> mod = std::string("HD");
  std::optional<std::string> site = std::string("S1");
  std::optional<std::string> access;
  std::optional<std::string> hbv;
  std::optional<std::string> hcv;
  std::optional<std::string> hiv;
  std::optional<std::string> age = std::string("45");
};

EpisodeRecord MakeEpisode(const RenalInput& input) {
  EpisodeRecord episode;
  // The pairs hold pointers into input, which avoids copying the strings; they are used only
  // within this call.
  const std::pair<const char*, const std::optional<std::string>*> items[] = {
      {"RenalMod", &input.mod}, {"RenalSite", &input.site}, {"RenalAccess", &input.access},
      {"HBV", &input.hbv},      {"HCV", &input.hcv},        {"HIV", &input.hiv},
      {"Age", &input.age},
  };
  for (const auto& [name, value] : items) {
    // The first star follows the pointer, the second opens the optional. An absent value must be
    // skipped and not set to "", or missing items could not be tested.
    if (value->has_value()) episode.SetItem(name, **value);
  }
  return episode;
}

// The parameter is a plain function pointer, so the lambdas passed here cannot capture anything.
// Each call starts again from the defaults.
RenalInput With(void (*edit)(RenalInput&)) {
  RenalInput input;
  edit(input);
  return input;
}

class RenalProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadTables(database_, RenalTables());
    ASSERT_TRUE(processor_.Prepare(database_));
  }

  ReferenceDatabase database_;
  RenalProcessor processor_{ModeInfoOf("NRD")};
};

// Finding no group is not a failure: ZZ, QQ and MM leave HRG absent, yet the episode and the spell
// both succeed without errors.
TEST_F(RenalProcessorTest, GroupsByModalityWithTheVirusMarkers) {
  struct Case {
    const char* name;
    RenalInput input;
    const char* hrg;
    const char* bbv;
    const char* hbv;
    const char* hcv;
    const char* hiv;
    const char* access;
  };
  // Markers are upper-cased and written back, and the list order is HCV, HBV, HIV. With hbv "pos"
  // the item becomes "POS" and the list ",POS,", which AnyPositive accepts, giving LD02A. Absent
  // markers and an absent access item come back as empty items.
  const Case cases[] = {
      {"no markers: three empty elements", RenalInput{}, "LD02B", ",,", "", "", "", ""},
      {"lower-case hepatitis B marker", With([](RenalInput& i) { i.hbv = "pos"; }),
       "LD02A", ",POS,", "POS", "", "", ""},
      {"hepatitis C marker comes first", With([](RenalInput& i) { i.mod = "PD"; i.hcv = "Pos"; }),
       "LD03A", "POS,,", "", "POS", "", ""},
      {"HIV marker comes last", With([](RenalInput& i) { i.mod = "PD"; i.hiv = "pos"; }),
       "LD03B", ",,POS", "", "", "POS", ""},
      {"all markers in order", With([](RenalInput& i) { i.hbv = "neg"; i.hcv = "NEG"; i.hiv = "pOs"; }),
       "LD02A", "NEG,NEG,POS", "NEG", "NEG", "POS", ""},
      {"empty markers stay empty", With([](RenalInput& i) { i.hbv = ""; i.access = ""; }),
       "LD02B", ",,", "", "", "", ""},
      {"access kept", With([](RenalInput& i) { i.access = "A1"; }),
       "LD02B", ",,", "", "", "", "A1"},
      {"other error code: no group, no error", With([](RenalInput& i) { i.mod = "ZZ"; }),
       "<absent>", ",,", "", "", "", ""},
      {"no passing row", With([](RenalInput& i) { i.mod = "QQ"; }),
       "<absent>", ",,", "", "", "", ""},
      {"modality without trigger rows", With([](RenalInput& i) { i.mod = "MM"; }),
       "<absent>", ",,", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    spell.episodes.push_back(MakeEpisode(c.input));
    EXPECT_TRUE(processor_.Process(spell));
    const EpisodeRecord& episode = spell.episodes[0];
    EXPECT_EQ(ErrorsText(episode), "");
    EXPECT_EQ(ItemText(episode, "HRG"), c.hrg);
    EXPECT_EQ(ListText(episode, "RenalBBV"), c.bbv);
    EXPECT_EQ(ItemText(episode, "HBV"), c.hbv);
    EXPECT_EQ(ItemText(episode, "HCV"), c.hcv);
    EXPECT_EQ(ItemText(episode, "HIV"), c.hiv);
    EXPECT_EQ(ItemText(episode, "RenalAccess"), c.access);
    EXPECT_TRUE(episode.success);
    EXPECT_TRUE(spell.success);
    EXPECT_TRUE(spell.errors.empty());
  }
}

// One error of either kind, from validation or from the renal row, is enough for UZ01Z, even where
// the modality alone would have given LD02B.
TEST_F(RenalProcessorTest, ErrorsGiveTheErrorHrg) {
  struct Case {
    const char* name;
    RenalInput input;
    const char* errors;
  };
  // Validation errors do not stop the lookup: with S9 and XX the site error comes first and the
  // UZ14 error follows. Entries are compared in order, so a changed validation sequence breaks
  // these cases.
  const Case cases[] = {
      {"renal error row", With([](RenalInput& i) { i.mod = "XX"; }),
       "RenalMod|UZ14 - Renal (NRD) Error|XX||0"},
      {"invalid site although the modality groups", With([](RenalInput& i) { i.site = "S9"; }),
       "RenalSite|is invalid|S9||0"},
      {"site missing", With([](RenalInput& i) { i.site.reset(); }), "RenalSite|is blank|||0"},
      {"modality missing", With([](RenalInput& i) { i.mod.reset(); }), "RenalMod|is blank|||0"},
      {"age blank", With([](RenalInput& i) { i.age = ""; }), "Age|is blank|||0"},
      {"invalid access", With([](RenalInput& i) { i.access = "A9"; }),
       "RenalAccess|is invalid|A9||0"},
      // The markers are upper-cased before they are checked, and reported
      // as checked; the validator takes hepatitis C before hepatitis B.
      {"invalid markers", With([](RenalInput& i) { i.hbv = "xyz"; i.hcv = "abc"; }),
       "HCV|is invalid|ABC||0;HBV|is invalid|XYZ||0"},
      {"invalid site and renal error", With([](RenalInput& i) { i.mod = "XX"; i.site = "S9"; }),
       "RenalSite|is invalid|S9||0;RenalMod|UZ14 - Renal (NRD) Error|XX||0"},
      {"validator order", With([](RenalInput& i) { i.age.reset(); i.mod = "ZZZ"; i.site.reset(); }),
       "Age|is blank|||0;RenalMod|is invalid|ZZZ||0;RenalSite|is blank|||0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    spell.episodes.push_back(MakeEpisode(c.input));
    // True although the grouping fails: the processor ran, and the failure is told by UZ01Z, the
    // error entries and the two flags.
    EXPECT_TRUE(processor_.Process(spell));
    const EpisodeRecord& episode = spell.episodes[0];
    EXPECT_EQ(ErrorsText(episode), c.errors);
    EXPECT_EQ(ItemText(episode, "HRG"), "UZ01Z");
    const std::vector<std::string>* markers = episode.FindList("RenalBBV");
    // The next check dereferences the pointer, so a missing list must end the test here.
    ASSERT_NE(markers, nullptr);
    EXPECT_EQ(markers->size(), 3u);
    EXPECT_FALSE(episode.success);
    EXPECT_FALSE(spell.success);
    EXPECT_TRUE(spell.errors.empty());
  }
}

TEST_F(RenalProcessorTest, VirusListHoldsExactlyTheThreeMarkers) {
  // A "RenalBBV" arriving with the request would otherwise put codes of its
  // own in front of the markers and let a positive code group the episode.
  SpellRecord spell;
  EpisodeRecord episode = MakeEpisode(RenalInput{});
  // HD groups by any positive marker, so if this POS stayed in the list the episode would get
  // LD02A instead of LD02B.
  episode.GetList("RenalBBV") = {"POS"};
  spell.episodes.push_back(episode);
  EXPECT_TRUE(processor_.Process(spell));
  EXPECT_EQ(ListText(spell.episodes[0], "RenalBBV"), ",,");
  EXPECT_EQ(ItemText(spell.episodes[0], "HRG"), "LD02B");
}

TEST_F(RenalProcessorTest, HrgSentWithTheRequestIsNotTheResult) {
  struct Case {
    const char* name;
    RenalInput input;
    const char* hrg;
    bool success;
  };
  const Case cases[] = {
      {"modality without trigger rows", With([](RenalInput& i) { i.mod = "MM"; }), "<absent>", true},
      {"error group with another code", With([](RenalInput& i) { i.mod = "ZZ"; }), "<absent>", true},
      {"grouped", RenalInput{}, "LD02B", true},
      {"invalid site", With([](RenalInput& i) { i.site = "S9"; }), "UZ01Z", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    EpisodeRecord episode = MakeEpisode(c.input);
    // No trigger row gives LD99Z, so finding it afterwards would mean that the sent value was
    // kept. Where no group is found the item has to disappear, not just stay unchanged.
    episode.SetItem("HRG", "LD99Z");
    spell.episodes.push_back(episode);
    EXPECT_TRUE(processor_.Process(spell));
    EXPECT_EQ(ItemText(spell.episodes[0], "HRG"), c.hrg);
    EXPECT_EQ(spell.episodes[0].success, c.success);
  }
}

// A spell succeeds when it has at least one episode and each of them succeeds. The failing episode
// is tried in first and in last place, so neither a later success nor an earlier one may hide it.
TEST_F(RenalProcessorTest, SpellOutcome) {
  struct Case {
    const char* name;
    std::vector<RenalInput> episodes;
    std::vector<bool> episode_success;
    bool spell_success;
  };
  const Case cases[] = {
      {"no episodes", {}, {}, false},
      {"one good", {RenalInput{}}, {true}, true},
      {"good then renal error", {RenalInput{}, With([](RenalInput& i) { i.mod = "XX"; })},
       {true, false}, false},
      {"invalid then good", {With([](RenalInput& i) { i.site = "S9"; }), RenalInput{}},
       {false, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    for (const RenalInput& input : c.episodes) spell.episodes.push_back(MakeEpisode(input));
    EXPECT_TRUE(processor_.Process(spell));
    // The sizes must agree before the loop indexes both vectors.
    ASSERT_EQ(spell.episodes.size(), c.episode_success.size());
    for (size_t i = 0; i < c.episode_success.size(); ++i) {
      EXPECT_EQ(spell.episodes[i].success, c.episode_success[i]) << "episode " << i;
    }
    EXPECT_EQ(spell.success, c.spell_success);
    EXPECT_TRUE(spell.errors.empty());
  }
}

TEST_F(RenalProcessorTest, PreparingTwiceKeepsEachFieldOnce) {
  // SetUp has already prepared the processor, so this is the second time; field lists that were
  // appended to without being cleared would now hold each name twice.
  ASSERT_TRUE(processor_.Prepare(database_));
  EXPECT_EQ(processor_.GetInputEpisodeFields(),
            (FieldList{"RenalMod", "RenalSite", "RenalAccess", "HBV", "HCV", "HIV", "Age"}));
  EXPECT_EQ(processor_.GetOutputEpisodeFields(), FieldList{"HRG"});
  EXPECT_TRUE(processor_.GetInputSpellFields().empty());
  EXPECT_TRUE(processor_.GetOutputSpellFields().empty());
  EXPECT_STREQ(processor_.GetName(), "NRD");
  EXPECT_STREQ(processor_.GetDescription(), "National Renal Dataset (NRD)");
  // Process does not enforce this number itself: the two-episode spells in SpellOutcome go through
  // it.
  EXPECT_EQ(processor_.GetMaxEpisodes(), 1);
  EXPECT_TRUE(processor_.GetHideSpellOutput());
}

// Builds a new list and leaves its argument alone, so a case can assign the result back to the
// table it was made from.
Rows Without(const Rows& rows, bool (*drop)(const Row&)) {
  Rows kept;
  for (const auto& row : rows) {
    if (!drop(row)) kept.push_back(row);
  }
  return kept;
}

TEST(RenalProcessorPrepareTest, MissingReferenceEntriesLeaveTheModeUnprepared) {
  struct Case {
    const char* name;
    void (*edit)(Tables&);
  };
  const Case cases[] = {
      {"no Approach list",
       [](Tables& t) { t.lists = Without(t.lists, [](const Row& r) { return r[0] == "Approach"; }); }},
      {"no Site list",
       [](Tables& t) { t.lists = Without(t.lists, [](const Row& r) { return r[0] == "Site"; }); }},
      {"no Renal chapter", [](Tables& t) { t.triggers.clear(); }},
      {"chapter without RenalMod",
       [](Tables& t) {
         // The second column is the field a row is looked up by. Renaming it keeps the chapter in
         // place but leaves it without rows for RenalMod, which is a different failure from having
         // no chapter.
         for (auto& row : t.triggers) row[1] = "RenalSite";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceDatabase good;
    test::LoadTables(good, RenalTables());
    Tables tables = RenalTables();
    c.edit(tables);
    ReferenceDatabase bad;
    test::LoadTables(bad, tables);

    RenalProcessor processor{ModeInfoOf("NRD")};
    // Preparing with good tables first makes the test stricter: the failed second Prepare has to
    // drop the fields and the readiness left by the first.
    ASSERT_TRUE(processor.Prepare(good));
    EXPECT_FALSE(processor.Prepare(bad));
    EXPECT_TRUE(processor.GetInputEpisodeFields().empty());
    EXPECT_TRUE(processor.GetOutputEpisodeFields().empty());

    SpellRecord spell;
    spell.episodes.push_back(MakeEpisode(RenalInput{}));
    // Set to true beforehand so that the false checked below must come from Process and not from
    // the record's initial value.
    spell.success = true;
    EXPECT_FALSE(processor.Process(spell));
    EXPECT_EQ(ErrorsText(spell), "PLUGIN|Renal Processor has not been initalised|||0");
    EXPECT_FALSE(spell.success);
    const EpisodeRecord& episode = spell.episodes[0];
    // The refusal is reported on the spell alone. The episode gets no HRG, no marker list, no
    // empty marker items and no errors.
    EXPECT_EQ(ItemText(episode, "HRG"), "<absent>");
    EXPECT_EQ(ListText(episode, "RenalBBV"), "<absent>");
    EXPECT_EQ(ItemText(episode, "HBV"), "<absent>");
    EXPECT_TRUE(episode.errors.empty());
  }
}

// Even a spell without episodes gets the error entry here, whereas a prepared processor returns
// true for it and adds none.
TEST(RenalProcessorPrepareTest, NeverPreparedReportsItself) {
  RenalProcessor processor{ModeInfoOf("NRD")};
  SpellRecord spell;
  EXPECT_FALSE(processor.Process(spell));
  EXPECT_EQ(ErrorsText(spell), "PLUGIN|Renal Processor has not been initalised|||0");
  EXPECT_FALSE(spell.success);
}

}  // namespace
}  // namespace casemix
