// SpellValidator: episode count, consistency between neighbours, ages,
// identifiers, then the spell's own items.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/episode_record.h"
#include "support/reference_builder.h"
#include "validation/episode_validator.h"
#include "support/validation_errors.h"
#include "support/record_text.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;

using test::Error;
using test::ErrorsOf;
using test::Fill;
using test::Items;

// Errors about the episodes carry this section although they are stored on the spell record.
// Errors from the spell's own registered items carry Section::kSpell.
constexpr Section kEp = Section::kEpisode;
// No single item is to blame, so the field is empty. The same code is expected for a spell with no
// episodes as for one with more than 87.
const Error kCountError = {"", "", "", kSpellExceeds87Episodes, kEp};
const Error kRises = {"Age", "", "", kRisesMoreThanExpected, kEp};
const Error kFalls = {"Age", "", "", kFallsInEpisodes, kEp};
const Error kNotUnique = {"Id", "", "", kNotUniqueInSpell, kEp};
// For kCustomMessage the message text sits in the position where other errors hold the item's
// value.
const Error kAgeMissing = {"Age", "Age must be present in every episode", "",
                           kCustomMessage, kEp};
const Error kSpellIdBlank = {"Id", "", "", kIsBlank, Section::kSpell};

// Builds the error expected when neighbouring episodes disagree on an item. It names the item but
// neither the values nor the episode.
Error Inconsistent(const char* item) {
  return {item, "", "", kInconsistentInSpell, kEp};
}

// The admitted care registrations: a required spell "Id" and four
// consistency items.
class SpellValidatorTest : public ::testing::Test {
 protected:
  // An empty database is enough, because "Id" is registered without a code list and the
  // consistency items are compared between episodes rather than looked up.
  SpellValidatorTest() : database_(ReferenceBuilder().Build()), validator_(database_) {
    EXPECT_TRUE(validator_.Register("Id", ""));
    for (const char* item : {"SEX", "CLASSPAT", "ADMIMETH", "ADMISORC"}) {
      validator_.AddConsistencyItem(item);
    }
  }

  // An episode that agrees with every other one made here.
  static Items Episode(const char* age, const char* id = nullptr,
                       const char* duration = "0") {
    Items items = {{"SEX", "1"}, {"CLASSPAT", "1"}, {"ADMIMETH", "11"},
                   {"ADMISORC", "19"}, {"Age", age}};
    // A null argument leaves the item out altogether, while "" adds it with empty text. By default
    // Id is absent, so cases about other checks do not trip the uniqueness check.
    if (id != nullptr) items.emplace_back("Id", id);
    if (duration != nullptr) items.emplace_back("EpiDurValue", duration);
    return items;
  }

  // Works on its own copy, so the episode passed in is unchanged. An existing item is overwritten
  // in place and a new one is appended, which avoids two entries with the same name.
  static Items With(Items items, const char* name, const char* value) {
    for (auto& [item, text] : items) {
      if (item == name) {
        text = value;
        return items;
      }
    }
    items.emplace_back(name, value);
    return items;
  }

  // Makes the item absent, which the consistency and age checks treat differently from an item
  // that is present but empty.
  static Items Without(Items items, const char* name) {
    Items kept;
    for (auto& item : items) {
      if (item.first != name) kept.push_back(item);
    }
    return kept;
  }

  struct Case {
    const char* name;
    std::vector<Items> episodes;
    bool expected;
    std::vector<Error> expected_errors;
    // Filled by default so the spell's own check passes. A row that gives {} here expects
    // kSpellIdBlank, unless validation stops before reaching the spell items.
    Items spell_items = {{"Id", "S1"}};
  };

  // All rows share the fixture's validator, so anything remembered from one spell, such as
  // identifiers already seen, would upset a later row.
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SpellRecord spell;
      Fill(spell, c.spell_items, {});
      spell.episodes.resize(c.episodes.size());
      for (size_t i = 0; i < c.episodes.size(); ++i) {
        Fill(spell.episodes[i], c.episodes[i], {});
      }
      EXPECT_EQ(validator_.ValidateSpell(spell), c.expected);
      EXPECT_EQ(ErrorsOf(spell), c.expected_errors);
      // Findings about episodes belong on the spell, so the episodes themselves must gain no
      // errors and no list items.
      for (const EpisodeRecord& episode : spell.episodes) {
        EXPECT_TRUE(episode.errors.empty());
        EXPECT_EQ(episode.ListCount(), 0u);
      }
      // Rebuilds each input episode to show that validation only reads it: a text such as " 40
      // years" is interpreted but not rewritten.
      for (size_t i = 0; i < c.episodes.size(); ++i) {
        EpisodeRecord unchanged;
        Fill(unchanged, c.episodes[i], {});
        EXPECT_EQ(test::ItemsOf(spell.episodes[i]), test::ItemsOf(unchanged)) << "episode " << i;
      }
    }
  }

  // The database must stay declared before the validator, because members are initialised in
  // declaration order and the validator is constructed from it.
  ReferenceDatabase database_;
  SpellValidator validator_;
};

// The accepted range is 1 to 87 episodes. A wrong count is reported first and does not stop the
// later checks, so an empty spell without an Id yields both errors.
TEST_F(SpellValidatorTest, EpisodeCount) {
  const std::vector<Items> eighty_seven(87, Episode("40"));
  std::vector<Items> eighty_eight(88, Episode("40"));
  // Index 87 is the 88th episode. Its age drops from 40 to 39, so kFalls appears only if the pairs
  // are compared right up to the last one.
  eighty_eight[87] = Episode("39");
  RunCases({
      {"no episodes", {}, false, {kCountError}},
      {"no episodes and no spell Id", {}, false, {kCountError, kSpellIdBlank},
       {}},
      {"one episode", {Episode("40")}, true, {}},
      {"87 episodes", eighty_seven, true, {}},
      {"88 episodes: the other checks still run", eighty_eight, false,
       {kCountError, kFalls}},
  });
}

// Each episode is compared with the one before it, and an item is reported at most once per spell:
// SEX 1, 2, 1 differs twice but gives one error. An item absent from either episode, or from both,
// is inconsistent, whereas empty text on both sides is equal.
TEST_F(SpellValidatorTest, ConsistencyBetweenNeighbours) {
  RunCases({
      {"SEX 1, 2, 1 reported once",
       {Episode("40"), With(Episode("40"), "SEX", "2"), Episode("40")}, false,
       {Inconsistent("SEX")}},
      {"each item once, in the order found",
       {Episode("40"), With(Episode("40"), "ADMISORC", "51"),
        With(With(Episode("40"), "ADMISORC", "51"), "SEX", "2")},
       false, {Inconsistent("ADMISORC"), Inconsistent("SEX")}},
      {"absent from one episode",
       {Episode("40"), Without(Episode("40"), "CLASSPAT")}, false,
       {Inconsistent("CLASSPAT")}},
      {"absent from both episodes",
       {Without(Episode("40"), "ADMIMETH"), Without(Episode("40"), "ADMIMETH")},
       false, {Inconsistent("ADMIMETH")}},
      {"empty in both is equal",
       {With(Episode("40"), "SEX", ""), With(Episode("40"), "SEX", "")}, true,
       {}},
      {"compared exactly",
       {Episode("40"), With(Episode("40"), "ADMIMETH", "11 ")}, false,
       {Inconsistent("ADMIMETH")}},
      {"a single episode is never inconsistent",
       {Without(Episode("40"), "SEX")}, true, {}},
  });
}

// A missing Age in a pair ends validation at once. In the first row the SEX mismatch of that pair
// is already reported, but the fall to 10 and the blank spell Id are not. The second row repeats
// Id "1" without kNotUnique, so the age test precedes the identifier test. A single episode forms
// no pair and needs no Age.
TEST_F(SpellValidatorTest, AgePresence) {
  RunCases({
      {"second episode lacks Age: no further checks, no spell items",
       {With(Episode("40"), "SEX", "2"), Without(Episode("40"), "Age"),
        Episode("10")},
       false, {Inconsistent("SEX"), kAgeMissing}, {}},
      {"first episode lacks Age",
       {Without(Episode("40", "1"), "Age"), Episode("40", "1")}, false,
       {kAgeMissing}},
      {"later pairs are not checked",
       {Episode("40", "1"), Episode("40", "2"), Without(Episode("40"), "Age"),
        Episode("40", "1")},
       false, {kAgeMissing}},
      {"a single episode without Age", {Without(Episode("40"), "Age")}, true,
       {}},
      {"an empty Age is present", {Episode(""), Episode("1")}, true, {}},
  });
}

// The permitted rise is one year plus one for each full 365 days of the earlier episode's
// duration. So 364 days allow 1, 729 allow 2 and 730 allow 3. Any drop is a fall, and rises and
// falls are each reported once per spell.
TEST_F(SpellValidatorTest, AgeProgression) {
  // Ages and durations are read from the leading integer, or 0 if there is none: " 40 years" is 40
  // and "400days" is 400, which permits the rise to "+42". The last row needs arithmetic that
  // cannot wrap, since a wrapped difference could look like a small rise or a fall.
  RunCases({
      {"40, 42 after 10 days", {Episode("40", nullptr, "10"), Episode("42")},
       false, {kRises}},
      {"40, 42 after 400 days", {Episode("40", nullptr, "400"), Episode("42")},
       true, {}},
      {"40, 41 after 0 days", {Episode("40"), Episode("41")}, true, {}},
      {"364 days allow one year",
       {Episode("40", nullptr, "364"), Episode("42")}, false, {kRises}},
      {"729 days allow two", {Episode("40", nullptr, "729"), Episode("42")},
       true, {}},
      {"729 days do not allow three",
       {Episode("40", nullptr, "729"), Episode("43")}, false, {kRises}},
      {"730 days allow three", {Episode("40", nullptr, "730"), Episode("43")},
       true, {}},
      {"the previous episode's duration counts",
       {Episode("40", nullptr, "0"), Episode("42", nullptr, "800")}, false,
       {kRises}},
      {"40, 39, 38 falls once", {Episode("40"), Episode("39"), Episode("38")},
       false, {kFalls}},
      {"rises twice, reported once",
       {Episode("1"), Episode("5"), Episode("9")}, false, {kRises}},
      {"falls and rises", {Episode("40"), Episode("30"), Episode("50")}, false,
       {kFalls, kRises}},
      {"no EpiDurValue reads as 0",
       {Episode("40", nullptr, nullptr), Episode("42")}, false, {kRises}},
      {"no EpiDurValue still allows one year",
       {Episode("40", nullptr, nullptr), Episode("41")}, true, {}},
      {"leading integer of the texts",
       {Episode(" 40 years", nullptr, "400days"), Episode("+42")}, true, {}},
      {"age without digits reads as 0", {Episode("x"), Episode("1")}, true, {}},
      {"age falling to no digits", {Episode("5"), Episode("x")}, false,
       {kFalls}},
      {"huge readings do not overflow",
       {Episode("-99999999999999999999", nullptr, "99999999999999999999"),
        Episode("99999999999999999999")},
       false, {kRises}},
  });
}

// A repeat counts even when the episodes are not neighbours, as in 1, 2, 1. A missing Id weakens
// the check: neither 1, none, 1 nor none, 1, 1 is reported, so a plain search for duplicates
// across all episodes would break these rows. Empty text counts as an identifier, so two empty
// ones clash.
TEST_F(SpellValidatorTest, IdentifierUniqueness) {
  RunCases({
      {"1, 2, 1", {Episode("40", "1"), Episode("40", "2"), Episode("40", "1")},
       false, {kNotUnique}},
      {"1, 1", {Episode("40", "1"), Episode("40", "1")}, false, {kNotUnique}},
      {"1, 2, 1, 2 reported once",
       {Episode("40", "1"), Episode("40", "2"), Episode("40", "1"),
        Episode("40", "2")},
       false, {kNotUnique}},
      {"1, none, 1: the check is suspended",
       {Episode("40", "1"), Episode("40"), Episode("40", "1")}, true, {}},
      {"none, 1, 1: the first 1 was never added",
       {Episode("40"), Episode("40", "1"), Episode("40", "1")}, true, {}},
      {"none, 1, 2, 1",
       {Episode("40"), Episode("40", "1"), Episode("40", "2"),
        Episode("40", "1")},
       true, {}},
      {"empty identifiers are identifiers",
       {Episode("40", ""), Episode("40", "")}, false, {kNotUnique}},
      {"compared exactly", {Episode("40", "a"), Episode("40", "A")}, true, {}},
  });
}

// Fixes the order of the error list: the age finding, then the identifier finding for the same
// pair, then the spell's own items. An empty spell Id is reported just like a missing one.
TEST_F(SpellValidatorTest, SpellItemsValidatedLast) {
  RunCases({
      {"spell Id missing", {Episode("40")}, false, {kSpellIdBlank}, {}},
      {"after the episode checks",
       {Episode("40", "1"), Episode("39", "1")}, false,
       {kFalls, kNotUnique, kSpellIdBlank}, {}},
      {"spell Id empty", {Episode("40")}, false, {kSpellIdBlank}, {{"Id", ""}}},
  });
}

// RunCases does not compare the spell's own items, so this test covers the side effect that
// ValidateSpell adds a missing required Id as empty text.
TEST_F(SpellValidatorTest, AbsentSpellIdIsCreated) {
  SpellRecord spell;
  spell.episodes.resize(1);
  Fill(spell.episodes[0], Episode("40"), {});
  EXPECT_FALSE(validator_.ValidateSpell(spell));
  const std::string* id = spell.FindItem("Id");
  // ASSERT stops the test here if the item was not created, before the pointer is dereferenced.
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(*id, "");
}

}  // namespace
}  // namespace casemix
