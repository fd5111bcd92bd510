// The spell procedure list and SpellGroupingStep: separators and empty
// entries, the dominant episode by trauma, procedure and diagnosis, the
// spell diagnosis list built front and back and cleaned, the items taken
// from the first, dominant and last episodes, and the summed durations.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apc/spell_grouping_step.h"
#include "support/apc_step_tables.h"
#include "records/error_entry.h"
#include "records/item_names.h"
#include "support/reference_builder.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;
using test::TableRows;

using test::ItemOf;
using Codes = std::vector<std::string>;
using OptText = std::optional<std::string>;

// --------------------------------------------------- spell procedure list

struct AssemblyCase {
  const char* name;
  // Has one entry per episode and must be as long as old_codes, because the loops below index both
  // by the size of this one.
  std::vector<std::optional<Codes>> procedures;  // nullopt: no list at all
  std::vector<std::optional<Codes>> old_codes;   // "ProcedureOld" per episode
  Codes spell_before;                            // sent at spell level
  Codes expected;
  std::vector<int> origins;  // episode index per entry, -1 for none
  Codes expected_old;
};

// In the first case A, two blanks, B and a blank become A, one blank and B: a run of deleted codes
// shrinks to one gap and a run at the end vanishes. The separator counts as part of the episode
// before it, so its origin is 0, and none follows the last episode. An episode without codes still
// contributes its separator, which is why two such episodes before C give two bars with origins 0
// and 1.
TEST(AssembleSpellProcedures, SeparatesEpisodesAndKeepsOneGapPerDeletedRun) {
  const AssemblyCase cases[] = {
      {"deleted runs inside, deleted tail dropped",
       {Codes{"A", "", "", "B", ""}, Codes{"C"}},
       {Codes{"A", "A2", "A3", "B", "B2"}, Codes{"C"}},
       {},
       {"A", "", "B", "|", "C"},
       {0, 0, 0, 0, 1},
       {"A", "A2", "A3", "B", "B2", "C"}},
      {"leading deleted code",
       {Codes{"", "A"}},
       {Codes{"X", "A"}},
       {},
       {"", "A"},
       {0, 0},
       {"X", "A"}},
      {"episodes without codes still get separators",
       {std::nullopt, Codes{}, Codes{"C"}},
       {std::nullopt, Codes{}, Codes{"C"}},
       {},
       {"|", "|", "C"},
       {0, 1, 2},
       {"C"}},
      {"three episodes, last one all deleted",
       {Codes{"A"}, Codes{"B"}, Codes{"", ""}},
       {Codes{"A"}, Codes{"B"}, Codes{"D", "E"}},
       {},
       {"A", "|", "B", "|"},
       {0, 0, 1, 1},
       {"A", "B", "D", "E"}},
      {"entries sent with the spell have no origin",
       {Codes{"A"}, Codes{"B"}},
       {Codes{"A"}, Codes{"B"}},
       {"Q"},
       {"Q", "A", "|", "B"},
       {-1, 0, 0, 1},
       {"A", "B"}},
      {"no episodes", {}, {}, {}, {}, {}, {}},
  };
  for (const AssemblyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    // The origins are pointers to elements of this vector, so it gets its final size before the
    // assembly; a later resize could leave them dangling.
    spell.episodes.resize(c.procedures.size());
    for (size_t e = 0; e < c.procedures.size(); ++e) {
      if (c.procedures[e]) spell.episodes[e].GetList(items::kProcedure) = *c.procedures[e];
      if (c.old_codes[e]) spell.episodes[e].GetList(items::kProcedureOld) = *c.old_codes[e];
    }
    if (!c.spell_before.empty()) spell.GetList(items::kProcedure) = c.spell_before;

    AssembleSpellProcedures(spell);

    ASSERT_NE(spell.FindList(items::kProcedure), nullptr);
    EXPECT_EQ(*spell.FindList(items::kProcedure), c.expected);
    // Fatal on a mismatch, because the loop below indexes the origins by the expected size.
    ASSERT_EQ(spell.procedure_origins.size(), c.origins.size());
    for (size_t i = 0; i < c.origins.size(); ++i) {
      SCOPED_TRACE("entry " + std::to_string(i));
      const EpisodeRecord* expected =
          c.origins[i] < 0 ? nullptr : &spell.episodes[static_cast<size_t>(c.origins[i])];
      EXPECT_EQ(spell.procedure_origins[i], expected);
    }
    // The old codes are joined in episode order without separators or gaps, and codes that were
    // deleted from the procedure list are still in them. The list exists even for a spell without
    // episodes.
    ASSERT_NE(spell.FindList(items::kProcedureOld), nullptr);
    EXPECT_EQ(*spell.FindList(items::kProcedureOld), c.expected_old);
    // The episodes' own lists are only read.
    for (size_t e = 0; e < c.procedures.size(); ++e) {
      if (c.procedures[e]) {
        EXPECT_EQ(*spell.episodes[e].FindList(items::kProcedure), *c.procedures[e]);
      }
    }
  }
}

// ------------------------------------------------------- grouping the spell

// ProcHier: P3 3, P2 2, P5 5; DiagHier: D1 1, D2 2, D5 5; PNCO: N1, N2.
struct GroupingTables {
  // Lets a test start with a step that is already prepared. The step is prepared over the member
  // database, not over a temporary, so the two share one lifetime.
  GroupingTables() {
    ReferenceBuilder builder;
    builder.Lists({{"ProcHier", "P3", "3"}, {"ProcHier", "P2", "2"}, {"ProcHier", "P5", "5"},
                   {"DiagHier", "D1", "1"}, {"DiagHier", "D2", "2"}, {"DiagHier", "D5", "5"},
                   {"PNCO", "N1", "1"}, {"PNCO", "N2", "1"}});
    database = builder.Build();
    EXPECT_TRUE(step.Prepare(database));
  }
  ReferenceDatabase database;
  SpellGroupingStep step;
};

struct EpisodeInput {
  // Trauma defaults to empty, so a case without it is written as two brace lists, diagnoses first
  // and procedures second.
  EpisodeInput(Codes diagnoses_in, Codes procedures_in, std::string trauma_in = "")
      : diagnoses(std::move(diagnoses_in)),
        procedures(std::move(procedures_in)),
        trauma(std::move(trauma_in)) {}
  Codes diagnoses;
  Codes procedures;
  std::string trauma;  // "TraumaHRG", when not empty
};

// Episodes as the per-episode steps leave them, each item telling which
// episode it came from ("Age" 41 for episode 0, 42 for episode 1, ...).
void AddEpisodes(SpellRecord& spell, const std::vector<EpisodeInput>& inputs) {
  // Sized once here, before the assembly at the end stores pointers to the episodes. Callers may
  // change items and lists afterwards but must not add or remove episodes.
  spell.episodes.resize(inputs.size());
  for (size_t e = 0; e < inputs.size(); ++e) {
    EpisodeRecord& episode = spell.episodes[e];
    // Counts from 1 while the index counts from 0. An item holds its own name, a dash and this
    // number, so the age of the first episode reads Age-1 and a copied value shows where it came
    // from.
    const std::string n = std::to_string(e + 1);
    episode.GetList(items::kDiagnosis) = inputs[e].diagnoses;
    episode.GetList(items::kProcedure) = inputs[e].procedures;
    if (!inputs[e].trauma.empty()) episode.SetItem(items::kTraumaHrg, inputs[e].trauma);
    for (std::string_view name :
         {items::kAge, items::kSex, items::kClasspat, items::kMainSpef, items::kTretSpef,
          items::kNeocare, items::kAdmimeth, items::kAdmisorc, items::kDismeth, items::kDisdest}) {
      episode.SetItem(name, std::string(name) + "-" + n);
    }
    // Equal small amounts make sums easy to predict: three episodes with a value of 2 add up to 6
    // for the spell.
    episode.SetItem(items::kEpiDur, "1");
    episode.SetItem(items::kEpiDurValue, "2");
    episode.SetItem(items::kCriticalCareDays, "1");
    // Starts at 0 in all episodes, so a 1 after the run marks the one that was chosen.
    episode.SetItem(items::kSpellReportFlag, "0");
  }
  // Comes last because it reads the procedure lists filled above. It also picks up any entries a
  // test put on the spell beforehand.
  AssembleSpellProcedures(spell);
}

struct DominantCase {
  const char* name;
  std::vector<EpisodeInput> episodes;
  size_t dominant;
  Codes diagnoses;  // the spell's list after cleaning
};

// Trauma in the first episode decides at once, then the highest procedure value above 2, the
// earlier one on a tie, and then the highest primary diagnosis value. In the case of stacked
// promotions D1 a comes first, D2 beats value 1 and goes in front, the next D1 does not beat 2 and
// goes to the back, and D5 goes in front, giving D5 d D2 b D1 a D1 c. Where only a blank stands in
// an expected list, cleaning has emptied a repeat of the primary or the first episode had no
// diagnoses.
TEST(SpellGroupingStep, ChoosesTheDominantEpisodeAndBuildsTheDiagnosisList) {
  const DominantCase cases[] = {
      {"procedure above 2 decides", {{{"D5"}, {}}, {{"D1", "X"}, {"P3"}}}, 1, {"D1", "X", "D5"}},
      {"procedure of value 2 leaves it to the diagnoses",
       {{{"D1"}, {}}, {{"D5"}, {"P2"}}}, 1, {"D5", "D1"}},
      {"procedure of value 2, diagnoses tied keep the first",
       {{{"D2"}, {"P2"}}, {{"D2", "Y"}, {}}}, 0, {"D2", "", "Y"}},
      {"highest procedure wins over an earlier lower one",
       {{{"D1"}, {"P3"}}, {{"D1"}, {"P5"}}, {{"D5"}, {}}}, 1, {"D1", "", "D5"}},
      {"equal procedure values keep the earlier position",
       {{{"D1"}, {"P3"}}, {{"D5"}, {"P3"}}}, 0, {"D1", "D5"}},
      {"trauma in the first episode beats any procedure",
       {{{"D1"}, {}, "VA01Z"}, {{"D5"}, {"P5"}}}, 0, {"D1", "D5"}},
      {"trauma in a later episode does not count",
       {{{"D5"}, {}}, {{"D1"}, {}, "VA01Z"}}, 0, {"D5", "D1"}},
      {"successive diagnosis promotions stack at the front",
       {{{"D1", "a"}, {}}, {{"D2", "b"}, {}}, {{"D1", "c"}, {}}, {{"D5", "d"}, {}}},
       3, {"D5", "d", "D2", "b", "D1", "a", "D1", "c"}},
      {"no hierarchy value anywhere: the first episode",
       {{{"X"}, {}}, {{"Y"}, {}}}, 0, {"X", "Y"}},
      {"first episode without diagnoses leaves one empty entry",
       {{{}, {}}, {{"D1"}, {}}, {{}, {}}}, 1, {"D1", ""}},
  };
  for (const DominantCase& c : cases) {
    SCOPED_TRACE(c.name);
    GroupingTables tables;
    SpellRecord spell;
    AddEpisodes(spell, c.episodes);

    EXPECT_TRUE(tables.step.Run(spell));

    // Looks at all the episodes, so a second flag left behind by an earlier candidate would be
    // caught.
    for (size_t e = 0; e < spell.episodes.size(); ++e) {
      SCOPED_TRACE("episode " + std::to_string(e));
      EXPECT_EQ(ItemOf(spell.episodes[e], items::kSpellReportFlag), e == c.dominant ? "1" : "0");
    }
    // Turns the index into the number AddEpisodes used, so that the copied items can be traced to
    // the dominant episode.
    const std::string n = std::to_string(c.dominant + 1);
    for (std::string_view name : {items::kAge, items::kSex, items::kClasspat, items::kMainSpef,
                                  items::kTretSpef, items::kNeocare}) {
      EXPECT_EQ(ItemOf(spell, name), std::string(name) + "-" + n) << name;
    }
    ASSERT_NE(spell.FindList(items::kDiagnosis), nullptr);
    EXPECT_EQ(*spell.FindList(items::kDiagnosis), c.diagnoses);
  }
}

// P3 has value 3, so the middle episode is dominant. Admission items come from the first episode,
// patient items and diagnoses from the dominant one, and discharge items from the last. The
// durations 2, 0 and "3 days" add up to 5, and the critical care days 1, 1 and empty to 2. The
// unbundled HRGs are joined in episode order.
TEST(SpellGroupingStep, TakesItemsFromTheFirstDominantAndLastEpisodes) {
  GroupingTables tables;
  SpellRecord spell;
  AddEpisodes(spell, {{{"D1"}, {}}, {{"D2", "S2"}, {"P3"}}, {{"D1"}, {}}});
  // Changing items after the assembly is fine, since that step dealt with the procedure lists and
  // not with these.
  spell.episodes[0].SetItem(items::kEpiDur, "2");
  spell.episodes[1].SetItem(items::kEpiDur, "0");
  spell.episodes[2].SetItem(items::kEpiDur, "3 days");
  spell.episodes[2].SetItem(items::kCriticalCareDays, "");
  spell.episodes[0].GetList(items::kUnbundledHrg) = {"SB01Z"};
  spell.episodes[2].GetList(items::kUnbundledHrg) = {"VC01Z*2", "SD01A*1"};

  ASSERT_TRUE(tables.step.Run(spell));

  const std::vector<std::pair<std::string_view, OptText>> expected = {
      {items::kAdmimeth, "ADMIMETH-1"}, {items::kAdmisorc, "ADMISORC-1"},
      {items::kPssClasspat, "CLASSPAT-1"}, {items::kPssAge, "Age-1"},
      {items::kAge, "Age-2"}, {items::kSex, "SEX-2"}, {items::kClasspat, "CLASSPAT-2"},
      {items::kMainSpef, "MAINSPEF-2"}, {items::kTretSpef, "TRETSPEF-2"},
      {items::kNeocare, "NEOCARE-2"}, {items::kPDiag, "D2"}, {items::kSDiag, "S2"},
      {items::kDismeth, "DISMETH-3"}, {items::kDisdest, "DISDEST-3"},
      {items::kEpiDur, "5"}, {items::kSpellEpiDurValue, "6"},
      {items::kCriticalCareDays, "2"}, {items::kSpellReportingEpiDur, "5"},
  };
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(ItemOf(spell, name), value) << name;
  }
  EXPECT_EQ(*spell.FindList(items::kUnbundledHrg), (Codes{"SB01Z", "VC01Z*2", "SD01A*1"}));
  EXPECT_TRUE(spell.errors.empty());
}

struct NeocareCase {
  // Here nullopt means that the item is missing and "" that it is present but empty. The cases
  // depend on the difference, because an empty value is copied and a missing one is not.
  const char* name;
  OptText spell_before;
  OptText dominant_value;
  OptText expected;
};

// The dominant episode may lack the optional "NEOCARE": grouping goes on
// and the spell is not given one.
TEST(SpellGroupingStep, CopiesOnlyWhatTheDominantEpisodeHolds) {
  const NeocareCase cases[] = {
      {"present", std::nullopt, "8", "8"},
      {"present and empty", std::nullopt, "", ""},
      {"absent", std::nullopt, std::nullopt, std::nullopt},
      {"absent, a spell-level value stays", "0", std::nullopt, "0"},
      {"present overwrites a spell-level value", "0", "8", "8"},
  };
  for (const NeocareCase& c : cases) {
    SCOPED_TRACE(c.name);
    GroupingTables tables;
    SpellRecord spell;
    // D5 outranks D1, so the second episode is dominant without any procedures.
    AddEpisodes(spell, {{{"D1"}, {}}, {{"D5"}, {}}});
    EpisodeRecord& dominant = spell.episodes[1];
    // AddEpisodes gave the episode a value of NEOCARE-2, which has to go for the cases that want
    // the item missing.
    dominant.EraseItem(std::string(items::kNeocare));
    if (c.dominant_value) dominant.SetItem(items::kNeocare, *c.dominant_value);
    if (c.spell_before) spell.SetItem(items::kNeocare, *c.spell_before);

    EXPECT_TRUE(tables.step.Run(spell));
    EXPECT_EQ(ItemOf(spell, items::kNeocare), c.expected);
    EXPECT_EQ(ItemOf(spell.episodes[1], items::kSpellReportFlag), "1");
    // Shows that the other items are still copied when this one is missing.
    EXPECT_EQ(ItemOf(spell, items::kAge), "Age-2");
    // Guards against a read that creates the item in the episode as a side effect.
    EXPECT_EQ(ItemOf(spell.episodes[1], items::kNeocare), c.dominant_value);
  }
}

struct CleaningCase {
  const char* name;
  std::vector<Codes> diagnoses;  // per episode; the first is dominant
  Codes expected;
};

// Cleaned entries are blanked and not removed, so the other codes keep their positions. Codes on
// the PNCO list go only if at least one episode has none of them: with N1 D1, X N2 and Y the last
// episode has none, so N1 and N2 are both blanked, even though N1 is the primary. An episode
// without any diagnoses counts as one that has none. In the last case the second N1 is blanked
// because it is on the list itself.
TEST(SpellGroupingStep, CleansRepeatsOfThePrimaryAndNotCodedDiagnoses) {
  const CleaningCase cases[] = {
      {"repeats of the primary become empty, other repeats stay",
       {{"D1", "X", "D1"}, {"X", "D1"}}, {"D1", "X", "", "X", ""}},
      {"every episode has a not-coded code: none is touched",
       {{"D1", "N1"}, {"N2"}}, {"D1", "N1", "N2"}},
      {"one episode without one: all of them go, the primary included",
       {{"N1", "D1"}, {"X", "N2"}, {"Y"}}, {"", "D1", "X", "", "Y"}},
      {"an episode without diagnoses also strips",
       {{"D1", "N1"}, {}}, {"D1", ""}},
      {"a not-coded primary blanked first no longer matches its repeats by text",
       {{"N1"}, {"N1", "Z"}, {"Q"}}, {"", "", "Z", "Q"}},
  };
  for (const CleaningCase& c : cases) {
    SCOPED_TRACE(c.name);
    GroupingTables tables;
    SpellRecord spell;
    std::vector<EpisodeInput> inputs;
    // The procedures stay empty so that the diagnoses alone choose the dominant episode.
    for (const Codes& codes : c.diagnoses) inputs.push_back({codes, {}});
    AddEpisodes(spell, inputs);

    EXPECT_TRUE(tables.step.Run(spell));
    EXPECT_EQ(*spell.FindList(items::kDiagnosis), c.expected);
  }
}

struct DurationCase {
  const char* name;
  std::vector<std::string> durations;
  std::string dominant_classpat;
  std::string epi_dur;
  std::string reporting;
};

// Durations are read as leading integers, so " 3x", "+4" and "abc" count 3, 4 and 0 and give 7.
// The reporting duration equals the sum, except that a sum of 0 becomes 1 when the class of the
// dominant episode is 1. A sum that would pass the largest 64-bit signed value stays at that value
// instead of wrapping round.
TEST(SpellGroupingStep, SumsDurationsAndRaisesAZeroDayOrdinaryAdmission) {
  const DurationCase cases[] = {
      {"2 and 0", {"2", "0"}, "1", "2", "2"},
      {"all zero, ordinary admission", {"0", "0"}, "1", "0", "1"},
      {"all zero, day case", {"0", "0"}, "2", "0", "0"},
      {"all zero, empty class", {"0", ""}, "", "0", "0"},
      {"leading integers", {" 3x", "+4", "abc"}, "1", "7", "7"},
      {"huge values saturate", {"9223372036854775807", "5"}, "1",
       "9223372036854775807", "9223372036854775807"},
  };
  for (const DurationCase& c : cases) {
    SCOPED_TRACE(c.name);
    GroupingTables tables;
    SpellRecord spell;
    // All the episodes have the same diagnosis, and a tie keeps the first, so episode 0 is the
    // dominant one whose class is set below.
    std::vector<EpisodeInput> inputs(c.durations.size(), EpisodeInput{{"D1"}, {}});
    AddEpisodes(spell, inputs);
    for (size_t e = 0; e < c.durations.size(); ++e) {
      spell.episodes[e].SetItem(items::kEpiDur, c.durations[e]);
    }
    // Replaces the marker text from AddEpisodes, which would never equal the class 1 that the
    // raised duration depends on.
    spell.episodes[0].SetItem(items::kClasspat, c.dominant_classpat);

    EXPECT_TRUE(tables.step.Run(spell));
    EXPECT_EQ(ItemOf(spell, items::kEpiDur), c.epi_dur);
    EXPECT_EQ(ItemOf(spell, items::kSpellReportingEpiDur), c.reporting);
  }
}

TEST(SpellGroupingStep, ProcedureEntriesWithoutAnOriginNeverDecide) {
  GroupingTables tables;
  SpellRecord spell;
  // Has to be set before AddEpisodes, whose assembly step puts the episode entries after it and
  // gives it a null origin.
  spell.GetList(items::kProcedure) = {"P5"};  // sent at spell level
  AddEpisodes(spell, {{{"D1"}, {}}, {{"D5"}, {}}});
  // The two entries are P5 and the separator after the first episode. P5 has the highest procedure
  // value but belongs to no episode, so the choice falls to the diagnoses and D5 wins.
  ASSERT_EQ(spell.procedure_origins.size(), 2u);

  EXPECT_TRUE(tables.step.Run(spell));
  EXPECT_EQ(ItemOf(spell.episodes[1], items::kSpellReportFlag), "1");
  EXPECT_EQ(ItemOf(spell.episodes[0], items::kSpellReportFlag), "0");
}

// Both situations return false but differ in what they report: a spell without episodes gets one
// error entry, while an unprepared step adds none.
TEST(SpellGroupingStep, ZeroEpisodesAndUnpreparedWriteNothing) {
  {
    SCOPED_TRACE("no episodes");
    GroupingTables tables;
    SpellRecord spell;
    EXPECT_FALSE(tables.step.Run(spell));
    ASSERT_EQ(spell.errors.size(), 1u);
    const ErrorEntry& error = spell.errors[0];
    EXPECT_EQ(error.field, "SPELL");
    EXPECT_EQ(error.Message(), "Zero episode spell");
    EXPECT_EQ(error.code, kCustomMessage);
    EXPECT_EQ(error.section, Section::kEpisode);
    // The error is the only trace; neither items nor lists may be created on the way to it.
    EXPECT_EQ(spell.ItemCount(), 0u);
    EXPECT_EQ(spell.ListCount(), 0u);
  }
  {
    SCOPED_TRACE("unprepared");
    SpellGroupingStep step;
    SpellRecord spell;
    AddEpisodes(spell, {{{"D1"}, {}}, {{"D5"}, {}}});
    // Counted after AddEpisodes, because the assembly has already created lists on the spell, and
    // the check is that Run adds no more.
    const size_t lists_before = spell.ListCount();
    EXPECT_FALSE(step.Run(spell));
    EXPECT_TRUE(spell.errors.empty());
    EXPECT_EQ(spell.ItemCount(), 0u);
    EXPECT_EQ(spell.ListCount(), lists_before);
    EXPECT_EQ(ItemOf(spell.episodes[1], items::kSpellReportFlag), "0");
  }
}

// Leaves out one of the three lists at a time, so each is shown to be necessary by itself.
TEST(SpellGroupingStep, PrepareNeedsAllThreeLists) {
  const char* const kNeeded[] = {"ProcHier", "DiagHier", "PNCO"};
  for (const char* missing : kNeeded) {
    SCOPED_TRACE(missing);
    TableRows rows;
    for (const char* name : kNeeded) {
      // Converted to a string to compare the text; comparing the two pointers would compare
      // addresses.
      if (std::string(name) != missing) rows.push_back({name, "X", "1"});
    }
    ReferenceBuilder builder;
    builder.Lists(rows);
    const ReferenceDatabase database = builder.Build();
    // Its constructor has already prepared the step successfully, so the failed call below must
    // turn prepared() back to false.
    GroupingTables prepared;  // a step prepared earlier, then prepared again
    EXPECT_FALSE(prepared.step.Prepare(database));
    EXPECT_FALSE(prepared.step.prepared());
  }
}

}  // namespace
}  // namespace casemix
