// Comparing the two answers of one spell: what counts as a change, what is
// handed on as changed records, and the migration matrix made of them.
#include "batch/outcome_comparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace casemix::batch {
namespace {

// Stands in for whatever receives the changed records. Each one is copied in the order it was
// handed over, so a test can check both the set and the sequence after CompareSpell returns.
struct Collected : ChangeSink {
  void Changed(const ChangedRecord& record) override { records.push_back(record); }
  std::vector<ChangedRecord> records;
};

// The HRG is always set here, even when it is given as "". An episode with no HRG at all has to be
// made by calling reset() on the field afterwards, as the matrix test does.
EpisodeOutcome Episode(const std::string& id, bool success, const std::string& hrg,
                       std::vector<ShownError> errors = {}) {
  EpisodeOutcome episode;
  episode.id = id;
  episode.success = success;
  episode.hrg = hrg;
  episode.errors = std::move(errors);
  return episode;
}

// Marks the outcome as answered, which a default-made SpellOutcome is not; without that flag the
// comparison takes it for no spell at all. The id is the same for every spell, so the tests tell
// records apart by level and episode id.
SpellOutcome Spell(bool success, std::optional<std::string> hrg,
                   std::vector<EpisodeOutcome> episodes, std::vector<ShownError> errors = {}) {
  SpellOutcome spell;
  spell.answered = true;
  spell.success = success;
  spell.id = "S1";
  spell.hrg = std::move(hrg);
  spell.episodes = std::move(episodes);
  spell.errors = std::move(errors);
  return spell;
}

// The members are section, item, message, value and position, in that order. Here value and
// position are both filled, while kBlank leaves both empty, so the pair covers the long and the
// short form of ErrorText.
const ShownError kInvalid{"episode", "Diagnosis", "is invalid", "X99", "1"};
const ShownError kBlank{"episode", "Age", "is blank", "", ""};

TEST(OutcomeComparisonTest, WhatChangesARecordAndWhatIsHandedOn) {
  struct Case {
    const char* name;
    SpellOutcome old_outcome;
    SpellOutcome new_outcome;
    // Passed on to CompareSpell: whether the spell-level HRG takes part in the comparison. With
    // AA01A against AA01B at spell level, true yields a "spell" record and false yields none.
    bool spell_hrg;
    // Expected: "spell" or the episode's id, for each changed record.
    std::vector<std::string> changed;
  };
  // The error cases together show that errors are compared without regard to order but with regard
  // to number: blank and invalid swapped is no change, while one blank against two is. An episode
  // found on one side alone is reported under its own id, here "2".
  const std::vector<Case> cases = {
      {"the same answers",
       Spell(true, "AA01A", {Episode("1", true, "AA01A"), Episode("2", true, "BB01Z")}),
       Spell(true, "AA01A", {Episode("1", true, "AA01A"), Episode("2", true, "BB01Z")}),
       true,
       {}},
      {"an episode's HRG",
       Spell(true, std::nullopt, {Episode("1", true, "AA01A"), Episode("2", true, "BB01Z")}),
       Spell(true, std::nullopt, {Episode("1", true, "AA01A"), Episode("2", true, "BB02Z")}),
       false,
       {"2"}},
      {"the spell's HRG and one episode's",
       Spell(true, "AA01A", {Episode("1", true, "AA01A")}),
       Spell(true, "AA01B", {Episode("1", true, "AA01B")}),
       true,
       {"spell", "1"}},
      {"a spell-level HRG the mode does not write is not compared",
       Spell(true, "AA01A", {Episode("1", true, "AA01A")}),
       Spell(true, "AA01B", {Episode("1", true, "AA01A")}),
       false,
       {}},
      {"Success alone",
       Spell(true, std::nullopt, {Episode("1", true, "AA01A")}),
       Spell(false, std::nullopt, {Episode("1", false, "AA01A")}),
       false,
       {"spell", "1"}},
      {"errors that only swap places",
       Spell(true, std::nullopt, {Episode("1", false, "UZ01Z", {kInvalid, kBlank})}),
       Spell(true, std::nullopt, {Episode("1", false, "UZ01Z", {kBlank, kInvalid})}),
       false,
       {}},
      {"an error repeated",
       Spell(true, std::nullopt, {Episode("1", false, "UZ01Z", {kBlank})}),
       Spell(true, std::nullopt, {Episode("1", false, "UZ01Z", {kBlank, kBlank})}),
       false,
       {"1"}},
      {"an error of the spell's own",
       Spell(false, std::nullopt, {Episode("1", true, "AA01A")}),
       Spell(false, std::nullopt, {Episode("1", true, "AA01A")}, {kBlank}),
       false,
       {"spell"}},
      {"an episode one answer lacks",
       Spell(true, std::nullopt, {Episode("1", true, "AA01A"), Episode("2", true, "BB01Z")}),
       Spell(true, std::nullopt, {Episode("1", true, "AA01A")}),
       false,
       {"2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tally and sink for each case, so the totals below are those of a single spell.
    ComparisonTally tally;
    Collected sink;
    const SpellChange change =
        CompareSpell(c.old_outcome, c.new_outcome, "M", c.spell_hrg, tally, sink);
    std::vector<std::string> changed;
    for (const ChangedRecord& record : sink.records) {
      changed.push_back(record.spell_level ? "spell" : record.id);
    }
    // The order counts too: the spell's own record comes before those of its episodes, as in
    // {"spell", "1"}.
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(change.changed, !c.changed.empty());
    EXPECT_EQ(tally.spells, 1u);
    // A spell counts as changed once, however many records it hands on, and also when just an
    // episode differs: the HRG of episode 2 gives one changed spell without any "spell" record.
    EXPECT_EQ(tally.spells_changed, c.changed.empty() ? 0u : 1u);
    // An episode that one answer lacks is still counted, so two against one makes two.
    EXPECT_EQ(tally.episodes,
              std::max(c.old_outcome.episodes.size(), c.new_outcome.episodes.size()));
    EXPECT_EQ(tally.episodes_changed, change.episodes_changed);
  }
}

TEST(OutcomeComparisonTest, AChangedRecordSaysWhatAppearedAndDisappeared) {
  ComparisonTally tally;
  Collected sink;
  const ShownError kRange{"episode", "Age", "is out of range", "140", ""};
  // kInvalid stands on both sides and so belongs in neither list, although its place differs.
  // kRange is new and kBlank is gone. HRG and success agree, so the errors alone make this a
  // changed record.
  CompareSpell(Spell(false, std::nullopt, {Episode("7", false, "UZ01Z", {kBlank, kInvalid})}),
               Spell(false, std::nullopt, {Episode("7", false, "UZ01Z", {kInvalid, kRange})}), "EM",
               false, tally, sink);
  ASSERT_EQ(sink.records.size(), 1u);
  const ChangedRecord& record = sink.records[0];
  EXPECT_EQ(record.appeared, std::vector<ShownError>{kRange});
  EXPECT_EQ(record.disappeared, std::vector<ShownError>{kBlank});
  // The label comes first and the number 12 last, both just as the caller gave them. An error's
  // value is put in parentheses, and an empty one leaves no parentheses behind, as "Age: is blank"
  // shows.
  EXPECT_EQ(
      ChangedCells(record, "EM7", "EM", 12),
      (std::vector<std::string>{"EM7", "7", "episode", "EM", "UZ01Z", "UZ01Z", "false", "false",
                                "Age: is out of range (140)", "Age: is blank", "12"}));
  EXPECT_EQ(ErrorText(kInvalid), "Diagnosis[1]: is invalid (X99)");
  // The caller's extra column names go after the fixed ones.
  EXPECT_EQ(ChangedHeader("Spell", {"Site"}).back(), "Site");
}

TEST(OutcomeComparisonTest, TheMatrixCountsEveryRecordUnderItsPairOfHrgs) {
  ComparisonTally tally;
  Collected sink;
  // APC-like: spell-level HRGs; three spells, one moving.
  CompareSpell(Spell(true, "AA01A", {Episode("1", true, "AA01A"), Episode("2", true, "CC01Z")}),
               Spell(true, "AA01B", {Episode("1", true, "AA01B"), Episode("2", true, "CC01Z")}),
               "APC", true, tally, sink);
  for (int i = 0; i < 2; ++i) {
    CompareSpell(Spell(true, "AA01A", {Episode("1", true, "AA01A")}),
                 Spell(true, "AA01A", {Episode("1", true, "AA01A")}), "APC", true, tally, sink);
  }
  // EM-like: episodes only; one not grouped (no HRG written) on both sides.
  SpellOutcome ungrouped = Spell(false, std::nullopt, {Episode("1", false, "")});
  // Episode() stored an empty string; this removes the value itself. The matrix still files the
  // record, under a pair of empty HRGs.
  ungrouped.episodes[0].hrg.reset();
  CompareSpell(ungrouped, ungrouped, "EM", false, tally, sink);
  CompareSpell(Spell(true, std::nullopt, {Episode("1", true, "VB03Z")}),
               Spell(false, std::nullopt, {Episode("1", false, "UZ01Z")}), "EM", false, tally,
               sink);
  // A request answered "{}" by both is no spell.
  CompareSpell(SpellOutcome(), SpellOutcome(), "", false, tally, sink);

  // Shares are taken within a mode. APC has four episodes, two of them AA01A on both sides, hence
  // 0.500000, and three spells, two unmoved, hence 0.666667. CC01Z occurs in no spell-level HRG,
  // so its spell count is 0. EM compares no spell-level HRG, so its last two cells are empty
  // rather than zero.
  const std::vector<std::vector<std::string>> expected = {
      {"APC", "AA01A", "AA01A", "2", "0.500000", "2", "0.666667"},
      {"APC", "AA01A", "AA01B", "1", "0.250000", "1", "0.333333"},
      {"APC", "CC01Z", "CC01Z", "1", "0.250000", "0", "0.000000"},
      {"EM", "", "", "1", "0.500000", "", ""},
      {"EM", "VB03Z", "UZ01Z", "1", "0.500000", "", ""},
  };
  EXPECT_EQ(MigrationRows(tally), expected);
  // One APC spell, two more from the loop and two EM spells; the unanswered pair adds nothing.
  EXPECT_EQ(tally.spells, 5u);
  EXPECT_EQ(tally.episodes, 6u);

  // Pairs with the same HRG on both sides are left out, so two remain, well under the limit of 10.
  // The flag tells whether an entry is counted in spells, as for APC, or in episodes, as for EM.
  const std::vector<TopMigration> top = TopMigrations(tally, 10);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].key.new_hrg, "AA01B");
  EXPECT_TRUE(top[0].spells);
  EXPECT_EQ(top[1].key.new_hrg, "UZ01Z");
  EXPECT_FALSE(top[1].spells);

  // Merging two halves gives the whole.
  ComparisonTally merged;
  merged.Merge(tally);
  merged.Merge(tally);
  // Counts add up, 2 and 2 making 4, but shares have to be worked out again from the sums: 4 of 8
  // episodes is still 0.500000.
  EXPECT_EQ(merged.migrations.at(MigrationKey{"APC", "AA01A", "AA01A"}).spells, 4u);
  EXPECT_EQ(MigrationRows(merged)[0][4], "0.500000");
}

}  // namespace
}  // namespace casemix::batch
