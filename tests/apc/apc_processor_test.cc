// The admitted care mode: preparation and its field lists, the input checks
// of an episode, the duration items, the completion of one-episode and
// multi-episode spells, and whole requests as a host reads the answers.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apc/apc_processor.h"
#include "support/apc_tables.h"
#include "support/apc_step_tables.h"
#include "mode/mode_registry.h"
#include "plugin/request_handler.h"
#include "records/error_entry.h"
#include "records/item_names.h"
#include "rules/rule_error.h"
#include "plugin/mode_table.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;

using test::ApcEpisode;
using test::ApcReferenceRows;
using test::ApcRows;
using test::ApcTables;
using test::BuilderOf;
using test::ItemOf;
using Codes = std::vector<std::string>;
using OptText = std::optional<std::string>;
using OptCodes = std::optional<Codes>;

// A mode together with the tables it was prepared on. Members are destroyed in reverse order, so
// `database` must stay declared before `mode`: the validators a preparation builds point into it.
// The outcome is kept in `prepared` because a fatal gtest assertion cannot be used in a
// constructor; each test asserts it where it matters.
struct PreparedApc {
  explicit PreparedApc(const ReferenceBuilder& builder = ApcTables())
      : database(builder.Build()) {
    prepared = mode.Prepare(database);
  }
  // A copied mode could go on pointing into the database of the fixture it came from, so copying
  // is ruled out.
  PreparedApc(const PreparedApc&) = delete;
  PreparedApc& operator=(const PreparedApc&) = delete;

  ReferenceDatabase database;
  APCProcessor mode{ModeInfoOf("APC")};
  bool prepared = false;
};

// Keeps an absent list apart from an empty one: the first gives nullopt, the second an empty
// Codes, and the two compare unequal.
OptCodes ListOf(const EpisodeRecord& record, std::string_view name) {
  const Codes* list = record.FindList(name);
  if (list == nullptr) return std::nullopt;
  return *list;
}

// `index` is text, as in the error entry: empty for an error on a plain item, "0" for the first
// element of a list. `text` is the rejected value, empty when the item was blank.
struct ExpectedError {
  std::string field;
  std::string text;
  std::string index;
  int32_t code;
  Section section;
};

// Compares the whole list in order, so an extra error or a changed order of checks fails too. The
// size assertion leaves only this helper, before the loop could index past a shorter list; the
// calling test carries on.
void ExpectErrors(const std::vector<ErrorEntry>& errors,
                  const std::vector<ExpectedError>& expected) {
  ASSERT_EQ(errors.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("error " + std::to_string(i));
    EXPECT_EQ(errors[i].field, expected[i].field);
    EXPECT_EQ(errors[i].text, expected[i].text);
    EXPECT_EQ(errors[i].index, expected[i].index);
    EXPECT_EQ(errors[i].code, expected[i].code);
    EXPECT_EQ(errors[i].section, expected[i].section);
  }
}

// Sends one request through the same entry point a host uses, with a registry that holds only this
// mode. The buffer of 1 << 20 = 1048576 bytes starts zero-filled, so if nothing is written to it
// the result is an empty string rather than stray memory.
std::string Respond(IModeProcessor& mode, const std::string& request) {
  ModeRegistry registry;
  registry.Register(&mode);
  std::vector<char> buffer(1 << 20);
  const int32_t count =
      HandleRequest(registry, request.c_str(), buffer.data(), buffer.size());
  EXPECT_GT(count, 0);
  return std::string(buffer.data());
}

// ------------------------------------------------------------- preparation

const Codes kInputEpisodeFields = {
    "PROCODET", "Age",      "SEX",       "CLASSPAT",  "ADMISORC",         "ADMIMETH",
    "DISDEST",  "DISMETH",  "EpiDur",    "MAINSPEF",  "NEOCARE",          "TRETSPEF",
    "Diagnosis", "Procedure", "CRITICALCAREDAYS", "REHABILITATIONDAYS", "SPCDAYS"};
// Order counts here, since the vectors are compared element by element. The whole responses
// expected further down name their spell members in this same order and leave out items that are
// absent, such as "SDiag".
const Codes kOutputSpellFields = {"HRG",      "GroupingMethodFlag", "DGVP",     "PDiag",
                                  "SDiag",    "EpiCount",           "EpiDur",   "CRITICALCAREDAYS",
                                  "PBC",      "UnbundledHRG",       "SpellSSC", "BP"};
// The same holds for the members of each episode in the expected responses: "PBC" comes before
// "EpiDur", and "SpellReportFlag" follows both.
const Codes kOutputEpisodeFields = {"HRG",    "GroupingMethodFlag", "DGVP",         "PBC",
                                    "EpiDur", "SpellReportFlag",    "UnbundledHRG", "SSC"};

// The fixture has already prepared the mode once, so round 1 looks at that result and round 2
// prepares again on the same tables. A preparation that appended without clearing first would show
// 34 input fields in round 2 instead of 17.
TEST(APCProcessor, FillsItsFieldListsOnceHoweverOftenPrepared) {
  PreparedApc apc;
  ASSERT_TRUE(apc.prepared);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("preparation " + std::to_string(round));
    if (round == 2) {
      ASSERT_TRUE(apc.mode.Prepare(apc.database));
    }
    EXPECT_TRUE(apc.mode.GetInputSpellFields().empty());
    EXPECT_EQ(apc.mode.GetInputEpisodeFields(), kInputEpisodeFields);
    EXPECT_EQ(apc.mode.GetOutputSpellFields(), kOutputSpellFields);
    EXPECT_EQ(apc.mode.GetOutputEpisodeFields(), kOutputEpisodeFields);
  }
  EXPECT_STREQ(apc.mode.GetName(), "APC");
  EXPECT_STREQ(apc.mode.GetDescription(), "Admitted Patient Care (APC)");
  // The same limit as kMaxEpisodes in the spell validator, which is what turns down a longer
  // spell; change the two together.
  EXPECT_EQ(apc.mode.GetMaxEpisodes(), 87);
  EXPECT_FALSE(apc.mode.GetHideSpellOutput());
}

// One thing taken away from otherwise complete tables. `remove` edits a fresh set of rows for each
// case, so the cases do not build on each other.
struct MissingNeed {
  const char* name;
  std::function<void(ApcRows&)> remove;
};

// Drops every row whose first column is `list`, which leaves the tables without that list rather
// than with an empty one.
void DropList(ApcRows& rows, const std::string& list) {
  std::vector<std::vector<std::string>> kept;
  for (auto& row : rows.lists) {
    if (row[0] != list) kept.push_back(row);
  }
  rows.lists = kept;
}

// A row goes only when both columns match. Dropping "Core4" with "ICD" therefore keeps the "Core4"
// rows for "OPCS", and each half of such a pair is tested by itself.
void DropTriggers(ApcRows& rows, const std::string& chapter, const std::string& field) {
  std::vector<std::vector<std::string>> kept;
  for (auto& row : rows.triggers) {
    if (row[0] != chapter || row[1] != field) kept.push_back(row);
  }
  rows.triggers = kept;
}

// Each case first prepares the mode on complete tables and then on tables that lack one thing. The
// second preparation must fail and must also discard what the first one had set up; a mode that
// kept its earlier state would go on grouping with tables its caller has moved away from.
TEST(APCProcessor, PreparationFailsWithoutAnythingItNeedsAndThenHoldsNothing) {
  std::vector<MissingNeed> needs;
  for (const char* list : {"Approach", "Site", "MTPH", "ProcHier", "DiagHier", "PNCO"}) {
    needs.push_back({list, [list](ApcRows& rows) { DropList(rows, list); }});
  }
  const std::pair<const char*, const char*> maps[] = {
      {"Uassess", "OPCS"}, {"UChem1", "OPCS"},  {"UChem2", "OPCS"},   {"UDrugs", "OPCS"},
      {"URad", "OPCS"},    {"URadiot1", "OPCS"}, {"URadiot2", "OPCS"}, {"Urehab", "OPCS"},
      {"URenal", "OPCS"},  {"USPC1", "TRETSPEF"}, {"USPC3", "SPC"},    {"Core7", "Default"},
      {"Core3", "HRG6"},   {"Core4", "ICD"},     {"Core4", "OPCS"},    {"Core1", "OPCS"},
      {"Core5", "Default"}, {"Core1", "ICD"},    {"PBC1", "ICD"},      {"ABP1", "HRG7"}};
  for (const auto& [chapter, field] : maps) {
    // The names are copied into the lambda as strings: it is stored and runs after this loop has
    // ended, and a structured binding cannot be captured by its plain name before C++20. The trace
    // shows the chapter alone, so "Core1" and "Core4" each stand for two cases.
    needs.push_back({chapter, [chapter = std::string(chapter), field = std::string(field)](
                                  ApcRows& rows) { DropTriggers(rows, chapter, field); }});
  }
  // Here the rows stay, so the trigger map itself still exists; only the value it is looked up by
  // is changed. Preparation has to notice that the one fixed value is gone, not just that a map is
  // missing.
  needs.push_back({"Core7 fixed trigger value", [](ApcRows& rows) {
                     for (auto& row : rows.triggers) {
                       if (row[0] == "Core7") row[2] = "1";
                     }
                   }});
  needs.push_back({"Core5 fixed trigger value", [](ApcRows& rows) {
                     for (auto& row : rows.triggers) {
                       if (row[0] == "Core5") row[2] = "1";
                     }
                   }});

  for (const MissingNeed& need : needs) {
    SCOPED_TRACE(need.name);
    ApcRows rows = ApcReferenceRows();
    need.remove(rows);
    // Declared before the fixture and so destroyed after it, because the mode is handed this
    // database while it is being prepared.
    const ReferenceDatabase broken = BuilderOf(rows).Build();

    PreparedApc apc;  // prepared once on complete tables, then on broken ones
    ASSERT_TRUE(apc.prepared);
    EXPECT_FALSE(apc.mode.Prepare(broken));
    // Empty lists show that the fields filled by the first, successful preparation are gone.
    EXPECT_TRUE(apc.mode.GetInputEpisodeFields().empty());
    EXPECT_TRUE(apc.mode.GetOutputSpellFields().empty());
    EXPECT_TRUE(apc.mode.GetOutputEpisodeFields().empty());

    // Unprepared, the mode still answers: nothing groups.
    SpellRecord spell;
    spell.SetItem(items::kId, "1");
    spell.episodes.push_back(ApcEpisode("1", {"A01"}));
    // Process returns true although nothing was grouped: its result does not tell whether the
    // spell succeeded. That is read from the `success` members, and here no error explains the
    // failure.
    EXPECT_TRUE(apc.mode.Process(spell));
    EXPECT_FALSE(spell.success);
    EXPECT_FALSE(spell.episodes[0].success);
    EXPECT_EQ(ItemOf(spell.episodes[0], items::kHrg), "UZ01Z");
    EXPECT_EQ(ItemOf(spell.episodes[0], items::kGroupingMethodFlag), "U");
    EXPECT_TRUE(spell.errors.empty());
    EXPECT_TRUE(spell.episodes[0].errors.empty());
  }
}

// Unlike the lists and trigger maps above, a validation list is not needed for preparation.
// Register returns false for a list name the database lacks and stores no entry, so nothing
// compares the item with a list, and the episode still reaches its group.
TEST(APCProcessor, AMissingValidationListOnlyLeavesItsItemUnchecked) {
  ApcRows rows = ApcReferenceRows();
  std::vector<std::vector<std::string>> kept;
  for (auto& row : rows.validation_lists) {
    if (row[0] != "SEX") kept.push_back(row);
  }
  rows.validation_lists = kept;
  PreparedApc apc(BuilderOf(rows));
  ASSERT_TRUE(apc.prepared);

  SpellRecord spell;
  spell.SetItem(items::kId, "1");
  spell.episodes.push_back(ApcEpisode("1", {"A01"}));
  spell.episodes[0].SetItem(items::kSex, "9");
  apc.mode.Process(spell);
  EXPECT_TRUE(spell.episodes[0].errors.empty());
  EXPECT_EQ(ItemOf(spell.episodes[0], items::kHrg), "AA01A");
}

// ------------------------------------------------------------- input checks

struct InputCase {
  const char* name;
  std::function<void(EpisodeRecord&)> change;
  // What PrepareEpisodeInput must return; false goes together with at least one expected error in
  // these cases.
  bool ok;
  std::vector<ExpectedError> errors;
  // The lists as the call leaves them, not as they were sent. An episode sent without "Diagnosis"
  // is expected to end with an empty list, not with none.
  OptCodes diagnoses;
  OptCodes procedures;
};

// Every case makes one change to a valid episode and calls the input step directly, so no error of
// a later grouping step can mix in. Order matters in the case with several faults: "Id" comes
// first, then "SEX", then "Procedure". Its "zz99" is reported as "ZZ99" because upper-casing ran
// before the list check, whereas "b01" after an empty first diagnosis is reported as sent.
TEST(APCProcessor, ChecksEachEpisodesInput) {
  const InputCase cases[] = {
      {"valid", [](EpisodeRecord&) {}, true, {}, Codes{"A01"}, Codes{}},
      {"lower-case codes are upper-cased before validation",
       [](EpisodeRecord& e) {
         e.GetList("Diagnosis") = {"a01", "b01"};
         // The blank between two codes must keep its place and raise no error, so the positions of
         // the codes after it do not shift.
         e.GetList("Procedure") = {"h011", "", "x701"};
       },
       true, {}, Codes{"A01", "B01"}, Codes{"H011", "", "X701"}},
      {"no Id",
       [](EpisodeRecord& e) { e.EraseItem("Id"); },
       false, {{"Id", "", "", kIsBlank, Section::kEpisode}}, Codes{"A01"}, Codes{}},
      {"empty Id",
       [](EpisodeRecord& e) { e.SetItem("Id", ""); },
       false, {{"Id", "", "", kIsBlank, Section::kEpisode}}, Codes{"A01"}, Codes{}},
      {"no diagnosis list",
       [](EpisodeRecord& e) { e.EraseList("Diagnosis"); },
       false, {{"Diagnosis", "", "0", kIsBlank, Section::kEpisode}}, Codes{}, Codes{}},
      {"empty first diagnosis: nothing upper-cased",
       [](EpisodeRecord& e) { e.GetList("Diagnosis") = {"", "b01"}; },
       false,
       {{"Diagnosis", "", "0", kIsBlank, Section::kEpisode},
        {"Diagnosis", "b01", "1", kIsInvalid, Section::kEpisode}},
       Codes{"", "b01"}, Codes{}},
      {"invalid code and blank required item: the validator runs after a failure",
       [](EpisodeRecord& e) {
         // Three independent faults in one record: if the missing Id ended the checks, the other
         // two errors would not appear.
         e.EraseItem("Id");
         e.GetList("Procedure") = {"zz99"};
         e.SetItem("SEX", "");
       },
       false,
       {{"Id", "", "", kIsBlank, Section::kEpisode},
        {"SEX", "", "", kIsBlank, Section::kEpisode},
        {"Procedure", "ZZ99", "0", kIsInvalid, Section::kEpisode}},
       Codes{"A01"}, Codes{"ZZ99"}},
      {"no PROCODET",
       [](EpisodeRecord& e) { e.EraseItem("PROCODET"); },
       false, {{"PROCODET", "", "", kIsBlank, Section::kEpisode}}, Codes{"A01"}, Codes{}},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new mode for each case, so nothing can carry over from the one before.
    PreparedApc apc;
    ASSERT_TRUE(apc.prepared);
    EpisodeRecord episode = ApcEpisode("1", {"A01"});
    c.change(episode);
    EXPECT_EQ(apc.mode.PrepareEpisodeInput(episode), c.ok);
    ExpectErrors(episode.errors, c.errors);
    EXPECT_EQ(ListOf(episode, items::kDiagnosis), c.diagnoses);
    EXPECT_EQ(ListOf(episode, items::kProcedure), c.procedures);
  }
}

// The mode is built but never prepared. Running a validator on this empty record would add a blank
// error for each required item; the two zero counts show in addition that no empty item or list
// was created on the way.
TEST(APCProcessor, UnpreparedInputCheckFailsWithoutAnyCheck) {
  APCProcessor mode{ModeInfoOf("APC")};
  EpisodeRecord episode;
  EXPECT_FALSE(mode.PrepareEpisodeInput(episode));
  EXPECT_TRUE(episode.errors.empty());
  EXPECT_EQ(episode.ItemCount(), 0u);
  EXPECT_EQ(episode.ListCount(), 0u);
}

// ---------------------------------------------------------------- durations

struct DurationCase {
  const char* name;
  // Two kinds of nothing are kept apart: nullopt leaves the item out of the episode, while "" puts
  // it there with an empty text.
  OptText epi_dur, critical_care, rehabilitation, palliative;
  std::string classpat;
  // `value` is the duration before any days are taken off and `net` is what "EpiDur" holds
  // afterwards.
  std::string value, net;
  // The net duration, then the critical care, rehabilitation and palliative days, in that order.
  Codes array;
  std::string reporting;
};

// Net is the duration less the three kinds of days, and not below zero: 10 - 1 - 2 - 0 = 7, while
// 3 - 2 - 0 - 4 = -3 becomes 0. A net of 0 is then reported as 1 for class "1" but as 0 for class
// "2". Absent critical care and rehabilitation days stay empty in the array, whereas absent
// palliative days read "0" there.
TEST(APCProcessor, DerivesDurationsNetOfCriticalCareRehabilitationAndPalliativeDays) {
  const DurationCase cases[] = {
      {"net below zero stops at 0; ordinary admission reports 1",
       "3", "2", "0", "4", "1", "3", "0", {"0", "2", "0", "4"}, "1"},
      {"the same as a day case reports 0", "3", "2", "0", "4", "2", "3", "0", {"0", "2", "0", "4"}, "0"},
      {"empty palliative days appear as 0", "10", "1", "2", "", "1", "10", "7", {"7", "1", "2", "0"}, "7"},
      {"absent day items are created empty", "5", std::nullopt, std::nullopt, std::nullopt, "1",
       "5", "5", {"5", "", "", "0"}, "5"},
      {"invalid days are replaced by 0 first", "6", "x", "1", "2", "1", "6", "3", {"3", "0", "1", "2"}, "3"},
      {"an invalid duration is replaced by 0 first", "999", "0", "0", "0", "1", "0", "0",
       {"0", "0", "0", "0"}, "1"},
      {"long stay", "400", "20", "0", "0", "1", "400", "380", {"380", "20", "0", "0"}, "380"},
  };
  for (const DurationCase& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedApc apc;
    SpellRecord spell;
    spell.SetItem(items::kId, "1");
    EpisodeRecord episode = ApcEpisode("1", {"A01"});
    // Erases first in every case, so that nullopt really leaves the item out and does not fall
    // back on whatever the standard episode was built with.
    auto set = [&episode](std::string_view name, const OptText& value) {
      episode.EraseItem(std::string(name));
      if (value) episode.SetItem(name, *value);
    };
    set(items::kEpiDur, c.epi_dur);
    set(items::kCriticalCareDays, c.critical_care);
    set(items::kRehabilitationDays, c.rehabilitation);
    set(items::kSpcDays, c.palliative);
    episode.SetItem(items::kClasspat, c.classpat);
    // Stored as a copy, so a change to `episode` after this point would not reach the spell.
    spell.episodes.push_back(episode);
    spell.episodes.push_back(ApcEpisode("2", {"A01"}));  // keeps the episode's own items
    spell.episodes[1].SetItem(items::kClasspat, c.classpat);

    // The outcome is left unasserted because some cases hold invalid days. The durations must come
    // out all the same: with "x" replaced by 0, the net is 6 - 0 - 1 - 2 = 3.
    apc.mode.Process(spell);
    const EpisodeRecord& done = spell.episodes[0];
    EXPECT_EQ(ItemOf(done, items::kEpiDurValue), c.value);
    EXPECT_EQ(ItemOf(done, items::kEpiDur), c.net);
    EXPECT_EQ(ListOf(done, items::kEpiDurArray), c.array);
    EXPECT_EQ(ItemOf(done, items::kReportingEpiDur), c.reporting);
  }
}

// -------------------------------------------------------- one-episode spell

TEST(APCProcessor, ReportsAOneEpisodeSpellFromItsEpisode) {
  PreparedApc apc;
  SpellRecord spell;
  spell.SetItem(items::kId, "S1");
  // The first procedure is sent in lower case on purpose: the list kept as sent, checked below,
  // must already hold it as "X701".
  spell.episodes.push_back(ApcEpisode("1", {"A01", "B01", "C01"}, {"x701", "H011"}));
  // Refers into the vector, so no episode may be added after this line; growing the vector would
  // leave the reference dangling.
  EpisodeRecord& episode = spell.episodes[0];
  // Placed in the episode by the test itself; it must come back under the spell's name for it.
  episode.GetList(items::kSsc) = {"SSC1"};
  episode.SetItem(items::kClasspat, "2");
  episode.SetItem(items::kAdmimeth, "11");

  EXPECT_TRUE(apc.mode.Process(spell));

  // With a single episode the answer is read from the episode, which is why the spell-level items
  // below are looked up there. A spell of several episodes points at itself instead.
  EXPECT_EQ(spell.output_record, &episode);
  EXPECT_TRUE(spell.success);
  EXPECT_TRUE(episode.success);
  EXPECT_TRUE(spell.errors.empty());
  EXPECT_TRUE(episode.errors.empty());
  const std::vector<std::pair<std::string_view, OptText>> expected = {
      {items::kHrg, "FF01A"}, {items::kGroupingMethodFlag, "P"}, {items::kDgvp, "H011"},
      {items::kSpellReportFlag, "1"}, {items::kEpiCount, "1"}, {items::kCriticalCareDays, "0"},
      {items::kPDiag, "A01"}, {items::kSDiag, "B01"}, {items::kPbc, "PBC01A"},
      {items::kPssClasspat, "2"}, {items::kPssAge, "40"}, {items::kSpellReportingEpiDur, "2"},
      {items::kSpellEpiDurValue, "2"}, {items::kAdmiType, "DAY"}, {items::kAdmiTypeNe, ""},
      {items::kAgeType, "Adult"}};
  // Values are compared as optionals, so the "" expected for one item means present and empty; an
  // absent item would fail. The name is added to the message because all items share this one
  // line.
  for (const auto& [name, value] : expected) EXPECT_EQ(ItemOf(episode, name), value) << name;
  EXPECT_EQ(ListOf(episode, items::kUnbundledHrg), (Codes{"SB01Z"}));
  EXPECT_EQ(ListOf(episode, items::kSpellSsc), (Codes{"SSC1"}));
  EXPECT_EQ(ListOf(episode, items::kBp), (Codes{"BP01"}));
  // Unbundling blanked the chemotherapy code; the BP lookup saw it as sent
  // and "Procedure" is as the steps left it.
  EXPECT_EQ(ListOf(episode, items::kProcedure), (Codes{"", "H011"}));
  // Taken after upper-casing but before unbundling, so the blanked code can still be seen here.
  EXPECT_EQ(ListOf(episode, items::kProcedureOld), (Codes{"X701", "H011"}));
  // The spell record itself is not written.
  EXPECT_EQ(ItemOf(spell, items::kHrg), std::nullopt);
  EXPECT_EQ(ItemOf(spell, items::kEpiCount), std::nullopt);
}

struct SingleFailureCase {
  const char* name;
  std::function<void(SpellRecord&)> change;
  // Compared in full, whereas for the episode only the number of errors is checked.
  std::vector<ExpectedError> spell_errors;
  size_t episode_errors;
  std::string pbc;
};

// A one-episode spell that fails carries neither a BP code nor spell SSCs,
// whether the episode or the spell's own checks failed it.
TEST(APCProcessor, AFailedOneEpisodeSpellEndsWithTheErrorHrgAndNoBp) {
  // The fault sits in the spell in one case and in the episode in the others. Without a spell Id
  // the episode has no error of its own and still ends with the error HRG, because it is the
  // record that carries the spell's answer.
  const SingleFailureCase cases[] = {
      {"spell without Id",
       [](SpellRecord& s) { s.EraseItem("Id"); },
       {{"Id", "", "", kIsBlank, Section::kSpell}}, 0, "PBC01A"},
      {"episode with a poorly coded diagnosis",
       [](SpellRecord& s) { s.episodes[0].GetList("Diagnosis") = {"Q999"}; },
       {}, 1, "PBC02U1"},
      {"episode without Id",
       [](SpellRecord& s) { s.episodes[0].EraseItem("Id"); },
       {}, 1, "PBC01A"},
  };
  for (const SingleFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedApc apc;
    SpellRecord spell;
    spell.SetItem(items::kId, "S1");
    spell.episodes.push_back(ApcEpisode("1", {"A01"}, {"H011"}));
    // Without this the check that no spell SSC comes out would prove nothing. The procedure "H011"
    // plays the same part for the BP code, which it yields when a spell succeeds.
    spell.episodes[0].GetList(items::kSsc) = {"SSC1"};
    // Applied last, so that a case can take away or overwrite what was set up above.
    c.change(spell);

    EXPECT_TRUE(apc.mode.Process(spell));
    const EpisodeRecord& episode = spell.episodes[0];
    EXPECT_FALSE(spell.success);
    EXPECT_FALSE(episode.success);
    EXPECT_EQ(ItemOf(episode, items::kHrg), "UZ01Z");
    EXPECT_EQ(ItemOf(episode, items::kGroupingMethodFlag), "U");
    EXPECT_EQ(ListOf(episode, items::kBp), std::nullopt);
    EXPECT_EQ(ListOf(episode, items::kSpellSsc), std::nullopt);
    EXPECT_EQ(ItemOf(episode, items::kSpellReportFlag), "1");
    // The PBC is still worked out for a failed episode and follows its diagnosis, so it differs
    // between the cases.
    EXPECT_EQ(ItemOf(episode, items::kPbc), c.pbc);
    ExpectErrors(spell.errors, c.spell_errors);
    EXPECT_EQ(episode.errors.size(), c.episode_errors);
  }
}

// ------------------------------------------------------- multi-episode spell

struct DominantCase {
  const char* name;
  std::vector<EpisodeRecord> episodes;
  // Zero-based position of the episode the spell is expected to be grouped from.
  size_t dominant;
  std::string hrg;
  std::string method;
  // The dominant episode's diagnoses come first, then those of the other episodes in their order.
  // Repeats are kept: three episodes with A01, C01 and A01 give C01, A01, A01.
  Codes diagnoses;
};

// Each case lets a different rule choose the dominant episode. The checks then tell apart what the
// spell takes from the dominant episode, what from the first, what from the last and what it adds
// up over all of them.
TEST(APCProcessor, GroupsASpellOfSeveralEpisodesFromItsDominantEpisode) {
  std::vector<DominantCase> cases;
  cases.push_back({"procedure above 2",
                   {ApcEpisode("1", {"B01"}), ApcEpisode("2", {"A01", "C01"}, {"H011"})},
                   1, "FF01A", "P", {"A01", "C01", "B01"}});
  // The group still comes from the procedure even though the diagnoses picked the other episode:
  // "K011" belongs to the first episode, the second is dominant, and the method is "P".
  cases.push_back({"procedure of value 2 leaves it to the diagnoses",
                   {ApcEpisode("1", {"A01"}, {"K011"}), ApcEpisode("2", {"B01"})},
                   1, "EB01A", "P", {"B01", "A01"}});
  // Trauma in the first episode settles the choice although the second has "H011", the procedure
  // that decided the first case.
  cases.push_back({"first episode with trauma",
                   {ApcEpisode("1", {"S001"}), ApcEpisode("2", {"B01"}, {"H011"})},
                   0, "VA01Z", "M", {"S001", "B01"}});
  cases.push_back({"diagnoses only, the highest wins",
                   {ApcEpisode("1", {"A01"}), ApcEpisode("2", {"C01"}), ApcEpisode("3", {"A01"})},
                   1, "CC01C", "D", {"C01", "A01", "A01"}});
  for (DominantCase& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedApc apc;
    SpellRecord spell;
    spell.SetItem(items::kId, "S1");
    spell.episodes = c.episodes;
    // Tell the episodes apart by age and discharge.
    for (size_t e = 0; e < spell.episodes.size(); ++e) {
      // The rise from 40 to 41 passes the spell's age check: after a short stay of d days the
      // allowed rise is d / 365 + 1 = 1, and 41 - 40 is not above 1. A larger step would add an
      // error and fail the spell.
      spell.episodes[e].SetItem(items::kAge, e == 0 ? "40" : "41");
      // Only the last episode gets "4", so finding "4" on the spell shows that the discharge comes
      // from the last episode, whichever one is dominant.
      spell.episodes[e].SetItem(items::kDismeth, e + 1 == spell.episodes.size() ? "4" : "1");
    }

    EXPECT_TRUE(apc.mode.Process(spell));

    EXPECT_EQ(spell.output_record, &spell);
    EXPECT_TRUE(spell.success);
    EXPECT_TRUE(spell.errors.empty());
    EXPECT_EQ(ItemOf(spell, items::kHrg), c.hrg);
    EXPECT_EQ(ItemOf(spell, items::kGroupingMethodFlag), c.method);
    EXPECT_EQ(ItemOf(spell, items::kEpiCount), std::to_string(spell.episodes.size()));
    // The age follows the dominant episode, while the PSS age on the next line is that of the
    // first: with the second episode dominant they are "41" and "40".
    EXPECT_EQ(ItemOf(spell, items::kAge), c.dominant == 0 ? "40" : "41");
    EXPECT_EQ(ItemOf(spell, items::kPssAge), "40");
    EXPECT_EQ(ItemOf(spell, items::kDismeth), "4");
    // Each episode counts 2 days, so two episodes give 4 and three give 6.
    EXPECT_EQ(ItemOf(spell, items::kEpiDur), std::to_string(2 * spell.episodes.size()));
    EXPECT_EQ(ItemOf(spell, items::kPDiag), c.diagnoses[0]);
    EXPECT_EQ(ListOf(spell, items::kDiagnosis), c.diagnoses);
    EXPECT_EQ(ItemOf(spell, items::kAdmiTypeNe), "EMR");
    for (size_t e = 0; e < spell.episodes.size(); ++e) {
      SCOPED_TRACE("episode " + std::to_string(e));
      EXPECT_TRUE(spell.episodes[e].success);
      // The flag marks the dominant episode alone.
      EXPECT_EQ(ItemOf(spell.episodes[e], items::kSpellReportFlag), e == c.dominant ? "1" : "0");
    }
  }
}

// Follows the codes of two episodes through unbundling into the spell's lists. The joined list is
// what the unbundling steps left, with blanks for the codes they used up; the old list keeps every
// code as it came in, and the BP code is expected even so.
TEST(APCProcessor, BuildsTheSpellProcedureListAndLooksUpBpOnTheCodesAsSent) {
  PreparedApc apc;
  SpellRecord spell;
  spell.SetItem(items::kId, "S1");
  spell.episodes.push_back(ApcEpisode("1", {"A01"}, {"X701", "K011"}));
  spell.episodes.push_back(ApcEpisode("2", {"A01"}, {"U501", "H011"}));
  spell.episodes[1].SetItem(items::kRehabilitationDays, "1");
  // Set on the spell this time, not on an episode, because a spell of several episodes is its own
  // output record.
  spell.GetList(items::kSsc) = {"S"};

  EXPECT_TRUE(apc.mode.Process(spell));

  // "X701" and "U501" were used up and leave blanks, and "|" marks where the second episode
  // begins. The list of original codes below has neither blanks nor separator, so it holds four
  // entries against five here and positions in the two do not correspond.
  EXPECT_EQ(ListOf(spell, items::kProcedure), (Codes{"", "K011", "|", "", "H011"}));
  EXPECT_EQ(ListOf(spell, items::kProcedureOld), (Codes{"X701", "K011", "U501", "H011"}));
  // The origins run parallel to the joined procedure list, separator included, so index 4 belongs
  // to "H011" of the second episode. The size is asserted first because that index is read next.
  ASSERT_EQ(spell.procedure_origins.size(), 5u);
  EXPECT_EQ(spell.procedure_origins[4], &spell.episodes[1]);
  EXPECT_EQ(ListOf(spell, items::kUnbundledHrg), (Codes{"SB01Z", "VC01Z*1"}));
  EXPECT_EQ(ItemOf(spell, items::kHrg), "FF01A");
  EXPECT_EQ(ItemOf(spell, items::kDgvp), "H011");
  EXPECT_EQ(ListOf(spell, items::kBp), (Codes{"BP01"}));
  EXPECT_EQ(ListOf(spell, items::kSpellSsc), (Codes{"S"}));
  EXPECT_EQ(ItemOf(spell, items::kEpiDur), "3");  // 2 + (2 - 1)
  EXPECT_EQ(ItemOf(spell, items::kCriticalCareDays), "0");
  EXPECT_EQ(ItemOf(spell, items::kPbc), "PBC01A");
}

// The spell chapters meet the same bad code again through the dominant episode. The error must
// then appear once, on the episode that holds the code, while the spell itself fails without
// repeating it. Errors that belong to the spell, such as differing "SEX" values, must not be lost
// along with it.
TEST(APCProcessor, KeepsCodingErrorsOnTheEpisodesButNotOnTheSpell) {
  struct Case {
    const char* name;
    Codes diagnoses;   // of the first, dominant episode
    Codes procedures;
    Codes second_procedures;
    std::string second_sex;
    ExpectedError episode_error;
    // What shows that the spell chapters met the code again.
    std::string_view spell_item;
    std::string spell_value;
    // Empty unless the spell has an error of its own besides the coding error.
    std::vector<ExpectedError> spell_errors;
  };
  const Case cases[] = {
      {"UZ02 of the primary diagnosis", {"Q999"}, {"H011"}, {}, "1",
       {"Diagnosis", "Q999", "0", kUz02PoorlyCodedPrimaryDiagnosis, Section::kEpisode},
       items::kHrgError, "UZ02", {}},
      {"UZ05 of the dominant procedure", {"A01"}, {"X999"}, {"H011"}, "1",
       {"Procedure", "X999", "0", kUz05InvalidProcedure, Section::kEpisode},
       items::kProcHrg, "UZ01Z", {}},
      {"other spell errors stay", {"Q999"}, {"H011"}, {}, "2",
       {"Diagnosis", "Q999", "0", kUz02PoorlyCodedPrimaryDiagnosis, Section::kEpisode},
       items::kHrgError, "UZ02", {{"SEX", "", "", kInconsistentInSpell, Section::kEpisode}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedApc apc;
    SpellRecord spell;
    spell.SetItem(items::kId, "S1");
    spell.episodes.push_back(ApcEpisode("1", c.diagnoses, c.procedures));
    spell.episodes.push_back(ApcEpisode("2", {"B01"}, c.second_procedures));
    // A value other than the first episode's makes the spell inconsistent; the cases that expect
    // no spell error keep "1".
    spell.episodes[1].SetItem(items::kSex, c.second_sex);
    spell.GetList(items::kSsc) = {"S"};

    EXPECT_TRUE(apc.mode.Process(spell));

    ExpectErrors(spell.episodes[0].errors, {c.episode_error});
    EXPECT_EQ(ItemOf(spell.episodes[0], items::kHrg), "UZ01Z");
    EXPECT_FALSE(spell.episodes[0].success);
    // The episode is still the one that reports the spell, although it failed.
    EXPECT_EQ(ItemOf(spell.episodes[0], items::kSpellReportFlag), "1");
    EXPECT_TRUE(spell.episodes[1].errors.empty());
    // Without this an empty error list could also mean that the spell chapters had not run at all.
    EXPECT_EQ(ItemOf(spell, c.spell_item), c.spell_value);
    ExpectErrors(spell.errors, c.spell_errors);
    EXPECT_FALSE(spell.success);
    EXPECT_EQ(ItemOf(spell, items::kHrg), "UZ01Z");
    EXPECT_EQ(ItemOf(spell, items::kGroupingMethodFlag), "U");
    EXPECT_EQ(ListOf(spell, items::kBp), std::nullopt);
    EXPECT_EQ(ListOf(spell, items::kSpellSsc), std::nullopt);
  }
}

TEST(APCProcessor, AFailedEpisodeFailsTheSpellEvenWhenTheSpellGroups) {
  PreparedApc apc;
  SpellRecord spell;
  spell.SetItem(items::kId, "S1");
  spell.episodes.push_back(ApcEpisode("1", {"A01"}, {"H011"}));
  spell.episodes.push_back(ApcEpisode("2", {"A01"}));
  // The fault is put in the episode that is not dominant. ValidateSpell compares Ids only where
  // both neighbours have one, so the blank error comes from the episode's own check.
  spell.episodes[1].EraseItem(std::string(items::kId));

  EXPECT_TRUE(apc.mode.Process(spell));

  const EpisodeRecord& no_id = spell.episodes[1];
  ExpectErrors(no_id.errors, {{"Id", "", "", kIsBlank, Section::kEpisode}});
  EXPECT_EQ(ItemOf(no_id, items::kHrg), "UZ01Z");
  // It went through every step all the same.
  EXPECT_EQ(ItemOf(no_id, items::kDiagHrg), "AA01A");
  EXPECT_EQ(ItemOf(no_id, items::kPbc), "PBC01A");
  EXPECT_EQ(ListOf(no_id, items::kEpiDurArray), (Codes{"2", "", "", "0"}));
  // The spell's own chapters found "FF01A"; the failed episode overrides it.
  EXPECT_EQ(ItemOf(spell, items::kProcHrg), "FF01A");
  // One failed episode is enough to replace a group the spell had already found.
  EXPECT_EQ(ItemOf(spell, items::kHrg), "UZ01Z");
  EXPECT_EQ(ItemOf(spell, items::kGroupingMethodFlag), "U");
  EXPECT_EQ(ListOf(spell, items::kBp), std::nullopt);
  EXPECT_EQ(ListOf(spell, items::kSpellSsc), std::nullopt);
  EXPECT_FALSE(spell.success);
}

// Without episodes there is nothing to group from, yet Process answers in full: a count of "0",
// the error HRG and two errors.
TEST(APCProcessor, ASpellWithoutEpisodesFails) {
  PreparedApc apc;
  SpellRecord spell;
  spell.SetItem(items::kId, "S1");
  EXPECT_TRUE(apc.mode.Process(spell));
  EXPECT_EQ(ItemOf(spell, items::kEpiCount), "0");
  EXPECT_EQ(ItemOf(spell, items::kHrg), "UZ01Z");
  EXPECT_EQ(ItemOf(spell, items::kGroupingMethodFlag), "U");
  EXPECT_FALSE(spell.success);
  // Asserted, not just expected, because both entries are read next.
  ASSERT_EQ(spell.errors.size(), 2u);
  // ValidateSpell uses the same code for a spell with no episodes as for one with more than 87, so
  // this one comes first; the entry after it names the empty spell.
  EXPECT_EQ(spell.errors[0].code, kSpellExceeds87Episodes);
  EXPECT_EQ(spell.errors[1].field, "SPELL");
  EXPECT_EQ(spell.errors[1].Message(), "Zero episode spell");
}

// These names are also where the chapters leave their own results. A value that arrived with the
// request must not be mistaken for one of those: the episode has to be grouped by its diagnosis,
// giving "AA01A" with method "D".
TEST(APCProcessor, ChapterCandidatesSentWithTheRequestNeverBecomeTheGroup) {
  for (std::string_view name : {items::kTraumaHrg, items::kBurnHrg, items::kProcHrg,
                                items::kExceptHrg, items::kDiagHrg}) {
    SCOPED_TRACE(std::string(name));
    PreparedApc apc;
    SpellRecord spell;
    spell.SetItem(items::kId, "S1");
    spell.episodes.push_back(ApcEpisode("1", {"A01"}));
    spell.episodes[0].SetItem(name, "XX99Z");
    apc.mode.Process(spell);
    EXPECT_EQ(ItemOf(spell.episodes[0], items::kHrg), "AA01A");
    EXPECT_EQ(ItemOf(spell.episodes[0], items::kGroupingMethodFlag), "D");
  }
}

TEST(APCProcessor, RuleErrorsPassThrough) {
  ApcRows rows = ApcReferenceRows();
  rows.rules.push_back({"Broken", "DGVPInList", "Procedure", "1", "1", "", "ProcHier"});
  // Ties the code C01 to the rule added above. The rotation that follows moves this last row to
  // the front, so it is evaluated before any complete row for C01 could match.
  rows.triggers.push_back({"Core1", "ICD", "C01", "Broken", "CC02C", "", "T", ""});
  // Earlier rows of the same value are tried first: put the broken one first.
  std::rotate(rows.triggers.rbegin(), rows.triggers.rbegin() + 1, rows.triggers.rend());
  PreparedApc apc(BuilderOf(rows));
  // The tables are complete, so preparation succeeds; the broken rule only shows when an episode
  // makes it run.
  ASSERT_TRUE(apc.prepared);
  SpellRecord spell;
  spell.SetItem(items::kId, "S1");
  spell.episodes.push_back(ApcEpisode("1", {"C01"}));
  // The exception has to reach the caller. It is not turned into an error entry or into a failed
  // spell, so a caller of Process must be ready for it.
  EXPECT_THROW(apc.mode.Process(spell), RuleError);
}

// ------------------------------------------------------------ whole requests

std::string EpisodeJson(int n, const std::string& diagnosis, const std::string& procedures = "") {
  const std::string id = std::to_string(n);
  // The two arguments go in differently: `diagnosis` is a bare code that gets its quotes here,
  // while `procedures` is ready JSON text with quotes and commas of its own, or empty for an empty
  // list. Nothing is escaped. Each episode lasts one day, so a spell's total duration equals its
  // number of episodes.
  return "{\"Id\":\"" + id +
         "\",\"PROCODET\":\"1\",\"Age\":\"40\",\"SEX\":\"1\",\"CLASSPAT\":\"1\","
         "\"ADMISORC\":\"19\",\"ADMIMETH\":\"21\",\"DISDEST\":\"19\",\"DISMETH\":\"1\","
         "\"EpiDur\":\"1\",\"MAINSPEF\":\"100\",\"TRETSPEF\":\"100\",\"Diagnosis\":[\"" +
         diagnosis + "\"],\"Procedure\":[" + procedures + "]}";
}

// Joins ready episode objects with commas; with no episodes the list comes out as an empty JSON
// array.
std::string Request(const std::vector<std::string>& episodes) {
  std::string list;
  for (const std::string& episode : episodes) {
    if (!list.empty()) list += ",";
    list += episode;
  }
  return "{\"Group\":\"APC\",\"Spell\":{\"Id\":\"S\",\"Episodes\":[" + list + "]}}";
}

// Compares the response text as a whole, so the order of members and the absence of unset ones are
// checked as well as the values.
TEST(APCProcessor, AnswersWholeRequestsAsAHostReadsThem) {
  struct Case {
    const char* name;
    std::string request;
    std::string response;
  };
  // The spell's values are read from its only episode, and the request's lower-case codes come
  // back in upper case. "UnbundledHRG" does not appear here, unlike in the answer for two
  // episodes, where it is an empty array.
  const std::string grouped_one =
      "{\"Success\":true,\"Id\":\"S\",\"HRG\":\"FF01A\",\"GroupingMethodFlag\":\"P\","
      "\"DGVP\":\"H011\",\"PDiag\":\"A01\",\"EpiCount\":\"1\",\"EpiDur\":\"1\","
      "\"CRITICALCAREDAYS\":\"0\",\"PBC\":\"PBC01A\",\"SpellSSC\":[],"
      "\"BP\":[\"BP01\"],\"Episodes\":[{\"Id\":\"1\",\"Success\":true,\"HRG\":\"FF01A\","
      "\"GroupingMethodFlag\":\"P\",\"DGVP\":\"H011\",\"PBC\":\"PBC01A\",\"EpiDur\":\"1\","
      "\"SpellReportFlag\":\"1\"}]}";
  // The second episode is dominant through its procedure, so the primary diagnosis is its B01 and
  // not the A01 of the first. The durations add up to 1 + 1 = 2, and the first episode has no
  // "DGVP" because it was sent without procedures.
  const std::string grouped_two =
      "{\"Success\":true,\"Id\":\"S\",\"HRG\":\"FF01A\",\"GroupingMethodFlag\":\"P\","
      "\"DGVP\":\"H011\",\"PDiag\":\"B01\",\"EpiCount\":\"2\",\"EpiDur\":\"2\","
      "\"CRITICALCAREDAYS\":\"0\",\"PBC\":\"PBC02U1\",\"UnbundledHRG\":[],\"SpellSSC\":[],"
      "\"BP\":[\"BP01\"],\"Episodes\":["
      "{\"Id\":\"1\",\"Success\":true,\"HRG\":\"AA01A\",\"GroupingMethodFlag\":\"D\","
      "\"PBC\":\"PBC01A\",\"EpiDur\":\"1\",\"SpellReportFlag\":\"0\"},"
      "{\"Id\":\"2\",\"Success\":true,\"HRG\":\"FF01A\",\"GroupingMethodFlag\":\"P\","
      "\"DGVP\":\"H011\",\"PBC\":\"PBC02U1\",\"EpiDur\":\"1\",\"SpellReportFlag\":\"1\"}]}";
  const Case cases[] = {
      {"one episode", Request({EpisodeJson(1, "a01", "\"h011\"")}), grouped_one},
      {"two episodes", Request({EpisodeJson(1, "A01"), EpisodeJson(2, "B01", "\"H011\"")}),
       grouped_two},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedApc apc;
    EXPECT_EQ(Respond(apc.mode, c.request), c.response);
  }
}

// Takes an ordinary size and both sides of the limit. Exceeding the limit fails the spell, but the
// episodes must still be grouped and counted as in an accepted one.
TEST(APCProcessor, GroupsUpTo87EpisodesAndRejects88) {
  for (int count : {5, 87, 88}) {
    SCOPED_TRACE(std::to_string(count) + " episodes");
    std::vector<std::string> episodes;
    for (int n = 1; n <= count; ++n) {
      // Only the last episode gets the diagnosis that ranks higher, which makes it the dominant
      // one at every size.
      episodes.push_back(EpisodeJson(n, n == count ? "C01" : "A01"));
    }
    PreparedApc apc;
    const std::string response = Respond(apc.mode, Request(episodes));

    const bool rejected = count > 87;
    const std::string head =
        rejected ? "{\"Success\":false,\"Errors\":[{\"Field\":\"\",\"Message\":\"Spell exceeds 87 "
                   "episodes\",\"Value\":\"\",\"Index\":\"\",\"Section\":\"episode\"}],"
                   "\"Id\":\"S\",\"HRG\":\"UZ01Z\",\"GroupingMethodFlag\":\"U\","
                 : "{\"Success\":true,\"Id\":\"S\",\"HRG\":\"CC01C\",\"GroupingMethodFlag\":\"D\",";
    // Only the start is compared, up to the length of the expected text; for a shorter response
    // substr returns what there is and the comparison fails.
    EXPECT_EQ(response.substr(0, head.size()), head);
    // Both numbers equal the count because each episode lasts one day. They are expected for the
    // rejected spell too.
    EXPECT_NE(response.find("\"EpiCount\":\"" + std::to_string(count) + "\",\"EpiDur\":\"" +
                            std::to_string(count) + "\""),
              std::string::npos);
    EXPECT_EQ(response.find("\"BP\""), std::string::npos);  // C01 has no BP code
    // An accepted spell carries the member and a rejected one does not.
    EXPECT_EQ(response.find("\"SpellSSC\"") != std::string::npos, !rejected);
    // Every episode grouped on its own; only the last (C01 outranks A01)
    // reports the spell.
    const std::string last = "{\"Id\":\"" + std::to_string(count) +
                             "\",\"Success\":true,\"HRG\":\"CC01C\",\"GroupingMethodFlag\":\"D\","
                             "\"PBC\":\"PBC02U1\",\"EpiDur\":\"1\",\"SpellReportFlag\":\"1\"";
    // Holds for 88 episodes as well: the limit fails the spell and leaves the episode's own
    // success untouched.
    EXPECT_NE(response.find(last), std::string::npos);
    // The flag is not among the spell's output fields, so each hit is an episode. The search
    // resumes one character past the last hit, which finds every occurrence.
    size_t reporting = 0;
    for (size_t at = response.find("\"SpellReportFlag\":\"1\""); at != std::string::npos;
         at = response.find("\"SpellReportFlag\":\"1\"", at + 1)) {
      ++reporting;
    }
    EXPECT_EQ(reporting, 1u);
    // Counts the A01 episodes, which is all but the last: 86 of 87. The spell's own "Success" is
    // followed by "Id" and not by "HRG", so it cannot be counted by mistake.
    size_t grouped = 0;
    for (size_t at = response.find("\"Success\":true,\"HRG\":\"AA01A\""); at != std::string::npos;
         at = response.find("\"Success\":true,\"HRG\":\"AA01A\"", at + 1)) {
      ++grouped;
    }
    EXPECT_EQ(grouped, static_cast<size_t>(count - 1));
  }
}

}  // namespace
}  // namespace casemix
