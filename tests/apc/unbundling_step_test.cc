/*
 * Runs the unbundling step over small purpose-built reference databases and checks what it leaves
 * in an episode record: the unbundled HRGs, the blanked procedure codes, the codes added to
 * "ProcedureOld" and the error entries. A test joins the rows that make the chapters exist with
 * trigger rows of its own, and the fixture builds the database from them before it prepares the
 * rules, the approach and site lists and last the step, which is given all three. The table-driven
 * tests go through one runner that takes a fresh fixture and record per case and runs the step
 * once. The remaining tests work on fixtures directly, to look at preparation, rule errors and the
 * match helpers that can be called without the step.
 */
#include "apc/unbundling_step.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apc/approach_site_lists.h"
#include "records/episode_record.h"
#include "records/error_entry.h"
#include "records/item_names.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "rules/rule_error.h"
#include "support/reference_builder.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;
using test::TableRows;

using Codes = std::vector<std::string>;
using Items = std::vector<std::pair<std::string, std::string>>;

// The chapters that Prepare insists on. UNPCC is left out because it is optional. The spelling
// counts, case included: "URehab" does not stand in for "Urehab".
const char* const kAllChapters[] = {"Uassess", "UChem1",   "UChem2",
                                    "UDrugs",  "URad",     "URadiot1",
                                    "URadiot2", "Urehab",  "URenal"};

// Y1 is an approach code and S1 a site code, so both go with a trigger they follow. P2 is what the
// rule NextP2 looks for. LNone holds a code that no record here contains, which keeps the rule
// Never from passing.
TableRows UnbundlingLists() {
  return {{"Approach", "Y1", "1"}, {"Site", "S1", "1"}, {"LP2", "P2", "1"},
          {"LNone", "NONE", "1"}};
}

// NextP2 passes when the code after the gate position is in LP2. Broken is accepted by
// RuleContext::Prepare, but evaluating it makes the step throw RuleError.
TableRows UnbundlingRules() {
  return {{"T", "True", "", "", "", "", ""},
          {"NextP2", "NextDataItemInList", "Procedure", "1", "1", "", "LP2"},
          {"Never", "DataItemInList", "Procedure", "1", "9", "", "LNone"},
          {"Broken", "DGVPInList", "Procedure", "1", "9", "", "LP2"}};
}

// One row per group chapter, so that every chapter and its "OPCS" field
// exist, except those named in `leave_out`.
TableRows ChapterRows(const std::vector<std::string>& leave_out = {}) {
  TableRows rows;
  for (const char* chapter : kAllChapters) {
    bool skip = false;
    for (const std::string& name : leave_out) skip = skip || name == chapter;
    // ZZZ is no procedure code of any record here, so these rows make a chapter exist without
    // matching anything and disturbing a case.
    if (!skip) rows.push_back({chapter, "OPCS", "ZZZ", "T", "ZZ00Z", "", "T", ""});
  }
  return rows;
}

// Makes a one-row table. UNPCC is looked up by treatment specialty and so gets the field TRETSPEF;
// other chapters get OPCS. Trigger("URad", "P1", "T", "UZ01Z", "UZ06") gives the row URad, OPCS,
// P1, T, UZ01Z, "", T, UZ06.
TableRows Trigger(const std::string& chapter, const std::string& value,
                  const std::string& rule, const std::string& hrg,
                  const std::string& error_code = "") {
  const std::string field = chapter == "UNPCC" ? "TRETSPEF" : "OPCS";
  return {{chapter, field, value, rule, hrg, "", "T", error_code}};
}

// Appends the parts in argument order. That order does not decide which chapter wins: one case
// lists UChem2 before Uassess and still expects the Uassess HRG.
TableRows Join(std::initializer_list<TableRows> parts) {
  TableRows rows;
  for (const TableRows& part : parts) rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

// The database and the objects a mode prepares over it. Not movable: they
// point into the database.
struct UnbundlingFixture {
  // A failure to prepare the rules or lists fails the test at once, but the step's own result is
  // only kept in `prepared`, because some tests expect it to be false.
  explicit UnbundlingFixture(const TableRows& triggers,
                             bool prepare_lists = true) {
    ReferenceBuilder builder;
    builder.Lists(UnbundlingLists()).Rules(UnbundlingRules()).Triggers(triggers);
    database = builder.Build();
    EXPECT_TRUE(rules.Prepare(database));
    // When this is skipped the step is still handed the unprepared lists, and its preparation
    // succeeds all the same.
    if (prepare_lists) {
      EXPECT_TRUE(lists.Prepare(database));
    }
    prepared = step.Prepare(database, rules, lists);
  }
  // Deleting the copy operations also keeps the compiler from declaring moves, so a fixture stays
  // where it was built.
  UnbundlingFixture(const UnbundlingFixture&) = delete;
  UnbundlingFixture& operator=(const UnbundlingFixture&) = delete;

  // Declared first, so it is destroyed last, after the objects that point into it.
  ReferenceDatabase database;
  RuleContext rules;
  ApproachSiteLists lists;
  UnbundlingStep step;
  bool prepared = false;
};

// Copies the list out. nullopt means the list was never created, which the tests keep apart from a
// list that exists and is empty.
std::optional<Codes> ListOf(const EpisodeRecord& record, std::string_view name) {
  const Codes* list = record.FindList(name);
  return list ? std::optional<Codes>(*list) : std::nullopt;
}

// Holds just what differs between entries; ExpectErrors checks the field and section that they
// share. `index` is the zero-based position of the code written as text, so the second code has
// "1".
struct ExpectedError {
  std::string text;
  std::string index;
  int32_t code;
};

void ExpectErrors(const EpisodeRecord& record,
                  const std::vector<ExpectedError>& expected) {
  // A wrong count must end this function here, or the loop could read past the end of
  // record.errors.
  ASSERT_EQ(record.errors.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ErrorEntry& error = record.errors[i];
    EXPECT_EQ(error.field, "Procedure");
    EXPECT_EQ(error.text, expected[i].text);
    EXPECT_EQ(error.index, expected[i].index);
    EXPECT_EQ(error.code, expected[i].code);
    EXPECT_EQ(error.section, Section::kEpisode);
  }
}

struct RunCase {
  const char* name;
  TableRows triggers;  // beside the chapter rows
  std::optional<Codes> procedures;  // nullopt: no "Procedure" list
  Items items;
  bool expected_result;
  std::optional<Codes> expected_unbundled;  // nullopt: list not created
  // As long as the input list, because a consumed code is blanked in place and later positions do
  // not shift. For a record without procedures it is empty rather than absent: the step creates
  // the list.
  Codes expected_procedures;
  // Filled only for combined codes such as "A+B"; plain consumed codes add nothing.
  Codes expected_added_old;  // appended to "ProcedureOld"
  std::vector<ExpectedError> expected_errors;
};

// Builds a database per case, so triggers of one case cannot match in another. A case must prepare
// successfully; failing preparations are tested separately.
void RunCases(const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnbundlingFixture fixture(Join({ChapterRows(), c.triggers}));
    ASSERT_TRUE(fixture.prepared);
    EpisodeRecord record;
    if (c.procedures) {
      record.GetList(items::kProcedure) = *c.procedures;
      // Both lists start out equal, so the comparison below shows that blanking touches
      // "Procedure" alone and that additions go to the end of "ProcedureOld".
      record.GetList(items::kProcedureOld) = *c.procedures;
    }
    for (const auto& [name, value] : c.items) record.SetItem(name, value);

    EXPECT_EQ(fixture.step.Run(record), c.expected_result);
    EXPECT_EQ(ListOf(record, items::kUnbundledHrg), c.expected_unbundled);
    EXPECT_EQ(ListOf(record, items::kProcedure), c.expected_procedures);
    Codes expected_old = c.procedures.value_or(Codes{});
    expected_old.insert(expected_old.end(), c.expected_added_old.begin(),
                        c.expected_added_old.end());
    // With no procedures and no expected additions, it is left open whether the step creates
    // "ProcedureOld".
    if (c.procedures || !c.expected_added_old.empty()) {
      EXPECT_EQ(ListOf(record, items::kProcedureOld), expected_old);
    }
    // Holds after every run, even when there were no procedures or nothing matched.
    EXPECT_EQ(record.ItemOrEmpty(items::kGateTriggerField), "Procedure");
    ExpectErrors(record, c.expected_errors);
  }
}

// At a code, group A is tried before group B, and within a group the first passing chapter wins. A
// match blanks the trigger, the codes its rule used and the approach and site codes that follow.
// That blanking is what keeps group B, and later positions, from matching a code again.
TEST(UnbundlingStepTest, ProcedureChaptersAppendHrgsAndConsumeCodes) {
  // In the approach and site case P1 matches at position 0, S1 and Y1 are blanked with it, and X,
  // in neither list, stays: P1, S1, Y1, X becomes three blanks and X. In the case after it, P2 has
  // a URad row of its own but yields no RA02Z, since NextP2 used it up for P1.
  RunCases({
      {"the code the rule used goes with the trigger",
       Trigger("UChem1", "P1", "NextP2", "SB01Z"), Codes{"P1", "P2"}, {},
       true, Codes{"SB01Z"}, {"", ""}, {}, {}},
      {"group A before group B", Join({Trigger("URad", "P1", "T", "RA01Z"),
                                       Trigger("URadiot1", "P1", "T", "SC01Z")}),
       Codes{"P1"}, {}, true, Codes{"RA01Z"}, {""}, {}, {}},
      {"the first chapter of group A wins",
       Join({Trigger("UChem2", "P1", "T", "SB02Z"),
             Trigger("Uassess", "P1", "T", "WH01Z")}),
       Codes{"P1"}, {}, true, Codes{"WH01Z"}, {""}, {}, {}},
      {"group B when no group A row passes",
       Join({Trigger("UDrugs", "P1", "Never", "XD01Z"),
             Trigger("URenal", "P1", "T", "LE01A")}),
       Codes{"P1"}, {}, true, Codes{"LE01A"}, {""}, {}, {}},
      {"the approach and site codes after the trigger go with it",
       Trigger("UDrugs", "P1", "T", "XD01Z"), Codes{"P1", "S1", "Y1", "X"}, {},
       true, Codes{"XD01Z"}, {"", "", "", "X"}, {}, {}},
      {"a consumed code is not tried again",
       Join({Trigger("UChem1", "P1", "NextP2", "SB01Z"),
             Trigger("URad", "P2", "T", "RA02Z")}),
       Codes{"P1", "P2"}, {}, true, Codes{"SB01Z"}, {"", ""}, {}, {}},
      {"every code in order", Join({Trigger("UDrugs", "P1", "T", "XD01Z"),
                                    Trigger("URenal", "P3", "T", "LE01A")}),
       Codes{"P3", "X", "P1"}, {}, true, Codes{"LE01A", "XD01Z"},
       {"", "X", ""}, {}, {}},
      {"codes without rows change nothing", {}, Codes{"X", "Y"}, {}, true,
       std::nullopt, {"X", "Y"}, {}, {}},
      {"a combined code is kept in ProcedureOld",
       Trigger("UChem1", "A+B", "T", "SB03Z"), Codes{"A+B", "C"}, {}, true,
       Codes{"SB03Z"}, {"", "C"}, {"A+B"}, {}},
  });
}

// A Urehab match appends "*" and the day count to the HRG, so 12 days give VC01Z*12. The count is
// copied as text, which is why "007" keeps its zeros; an absent or empty item and exactly "0"
// become 1.
TEST(UnbundlingStepTest, RehabilitationCountsDays) {
  const TableRows rehab = Trigger("Urehab", "P1", "T", "VC01Z");
  RunCases({
      {"twelve days", rehab, Codes{"P1"}, {{"REHABILITATIONDAYS", "12"}}, true,
       Codes{"VC01Z*12"}, {""}, {}, {}},
      {"the text as it stands", rehab, Codes{"P1"},
       {{"REHABILITATIONDAYS", "007"}}, true, Codes{"VC01Z*007"}, {""}, {}, {}},
      {"zero days count one", rehab, Codes{"P1"}, {{"REHABILITATIONDAYS", "0"}},
       true, Codes{"VC01Z*1"}, {""}, {}, {}},
      {"empty counts one", rehab, Codes{"P1"}, {{"REHABILITATIONDAYS", ""}}, true,
       Codes{"VC01Z*1"}, {""}, {}, {}},
      {"absent counts one", rehab, Codes{"P1"}, {}, true, Codes{"VC01Z*1"}, {""},
       {}, {}},
      {"other chapters count no days", Trigger("URenal", "P1", "T", "LE01A"),
       Codes{"P1"}, {{"REHABILITATIONDAYS", "12"}}, true, Codes{"LE01A"}, {""},
       {}, {}},
  });
}

// The HRG UZ01Z is what makes Run return false; an error code beside an ordinary HRG does not. An
// entry is added only for a group A match with UZ05 or UZ06. A failure does not stop the walk: the
// HRG is still listed, the code blanked and the following codes tried.
TEST(UnbundlingStepTest, ErrorHrgFailsTheRecord) {
  // In the first case the blank at position 0 is passed over but still counted, so P1 is reported
  // with index "1". The entry keeps the text P1 although the list holds a blank there afterwards.
  RunCases({
      {"group A UZ05 reports the code and its position",
       Trigger("UChem1", "P1", "T", "UZ01Z", "UZ05"), Codes{"", "P1"}, {}, false,
       Codes{"UZ01Z"}, {"", ""}, {}, {{"P1", "1", kUz05InvalidProcedure}}},
      {"group A UZ06", Trigger("URad", "P1", "T", "UZ01Z", "UZ06"),
       Codes{"P1", "S1"}, {}, false, Codes{"UZ01Z"}, {"", ""}, {},
       {{"P1", "0", kUz06PoorlyCodedProcedure}}},
      {"group A with another error code adds no entry",
       Trigger("UChem1", "P1", "T", "UZ01Z", "UZ13"), Codes{"P1"}, {}, false,
       Codes{"UZ01Z"}, {""}, {}, {}},
      {"group B UZ05 adds no entry",
       Trigger("URadiot2", "P1", "T", "UZ01Z", "UZ05"), Codes{"P1"}, {}, false,
       Codes{"UZ01Z"}, {""}, {}, {}},
      {"a UZ code on an ordinary HRG is no failure",
       Trigger("UChem1", "P1", "T", "SB01Z", "UZ05"), Codes{"P1"}, {}, true,
       Codes{"SB01Z"}, {""}, {}, {}},
      {"later codes are still unbundled after a failure",
       Join({Trigger("UChem1", "P1", "T", "UZ01Z", "UZ05"),
             Trigger("URenal", "P3", "T", "LE01A")}),
       Codes{"P1", "P3"}, {}, false, Codes{"UZ01Z", "LE01A"}, {"", ""}, {},
       {{"P1", "0", kUz05InvalidProcedure}}},
      {"a failing combined code is kept in ProcedureOld too",
       Trigger("URenal", "A+B", "T", "UZ01Z"), Codes{"A+B"}, {}, false,
       Codes{"UZ01Z"}, {""}, {"A+B"}, {}},
  });
}

// The UNPCC lookup happens once per record, at the first non-empty code, after its group A and
// before its group B. Without a non-empty code it still takes place. It blanks no procedure code,
// and an error HRG from it fails the record without an entry.
TEST(UnbundlingStepTest, TreatmentSpecialtyIsLookedUpOnce) {
  const TableRows unpcc = Trigger("UNPCC", "300", "T", "UN01Z");
  const Items tretspef = {{"TRETSPEF", "300"}};
  // In the first case P1 has no group A row, so UN01Z comes first, then SC01Z from group B; P3
  // adds SC02Z but no second UN01Z. In the case with Q9 and P2 the gate stands at position 0, so
  // NextP2 sees P2 and passes. P2 is not used up by that and still gives SC01Z at position 1.
  RunCases({
      {"between the first code's group A and group B",
       Join({unpcc, Trigger("URadiot1", "P1", "T", "SC01Z"),
             Trigger("URadiot1", "P3", "T", "SC02Z")}),
       Codes{"P1", "P3"}, tretspef, true, Codes{"UN01Z", "SC01Z", "SC02Z"},
       {"", ""}, {}, {}},
      {"after a group A match of the first code",
       Join({unpcc, Trigger("UChem1", "P1", "T", "SB01Z")}), Codes{"P1"},
       tretspef, true, Codes{"SB01Z", "UN01Z"}, {""}, {}, {}},
      {"at the first non-empty code",
       Join({unpcc, Trigger("URenal", "P1", "T", "LE01A")}), Codes{"", "P1"},
       tretspef, true, Codes{"UN01Z", "LE01A"}, {"", ""}, {}, {}},
      {"without procedures", unpcc, std::nullopt, tretspef, true,
       Codes{"UN01Z"}, {}, {}, {}},
      {"with only deleted codes", unpcc, Codes{"", ""}, tretspef, true,
       Codes{"UN01Z"}, {"", ""}, {}, {}},
      {"an error HRG fails the record without an entry",
       Trigger("UNPCC", "300", "T", "UZ01Z", "UZ05"), Codes{"P1"}, tretspef,
       false, Codes{"UZ01Z"}, {"P1"}, {}, {}},
      {"no row for the specialty", unpcc, Codes{"P1"}, {{"TRETSPEF", "301"}},
       true, std::nullopt, {"P1"}, {}, {}},

      {"a first code in no chapter still places the gate for the specialty",
       Join({Trigger("UNPCC", "300", "NextP2", "UN01Z"), Trigger("URadiot1", "P2", "T", "SC01Z")}),
       Codes{"Q9", "P2"}, tretspef, true, Codes{"UN01Z", "SC01Z"}, {"Q9", ""}, {}, {}},
      {"codes in no chapter around one that is", Trigger("UChem1", "P1", "T", "SB01Z"),
       Codes{"Q8", "P1", "Q9"}, {}, true, Codes{"SB01Z"}, {"Q8", "", "Q9"}, {}, {}},
  });
}

// The lookup creates an empty TRETSPEF item in a record that has none, so the item's presence
// shows whether a lookup was made.
TEST(UnbundlingStepTest, TreatmentSpecialtyIsCreatedOnlyWhenLookedUp) {
  struct Case {
    const char* name;
    TableRows triggers;
    bool expect_item;
  };
  const Case cases[] = {
      {"with UNPCC", Trigger("UNPCC", "300", "T", "UN01Z"), true},
      {"without UNPCC", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnbundlingFixture fixture(Join({ChapterRows(), c.triggers}));
    ASSERT_TRUE(fixture.prepared);
    EpisodeRecord record;
    EXPECT_TRUE(fixture.step.Run(record));
    EXPECT_EQ(record.FindItem(items::kTretSpef) != nullptr, c.expect_item);
    // Empty in both cases, whether the item is absent or was created, so only FindItem above can
    // tell them apart.
    EXPECT_EQ(record.ItemOrEmpty(items::kTretSpef), "");
    // The record began without lists: Run creates "Procedure", but the HRG list appears only once
    // there is an HRG to put in it.
    ASSERT_NE(record.FindList(items::kProcedure), nullptr);
    EXPECT_EQ(record.FindList(items::kUnbundledHrg), nullptr);
  }
}

// Blanking depends on the approach and site lists even for the trigger code itself, so with
// unprepared lists neither P1 nor S1 is removed.
TEST(UnbundlingStepTest, UnpreparedApproachSiteListsDeleteNothing) {
  UnbundlingFixture fixture(
      Join({ChapterRows(), Trigger("UDrugs", "P1", "T", "XD01Z"),
            Trigger("URenal", "P1", "T", "LE01A")}),
      /*prepare_lists=*/false);
  ASSERT_TRUE(fixture.prepared);
  EpisodeRecord record;
  record.GetList(items::kProcedure) = {"P1", "S1"};
  EXPECT_TRUE(fixture.step.Run(record));
  // The code stays, so group B meets it as well.
  EXPECT_EQ(ListOf(record, items::kProcedure), (Codes{"P1", "S1"}));
  EXPECT_EQ(ListOf(record, items::kUnbundledHrg), (Codes{"XD01Z", "LE01A"}));
}

// P1 reaches the URad row, whose rule cannot be evaluated. Run lets the exception out instead of
// treating the row as not passing, so a caller has to be ready for it.
TEST(UnbundlingStepTest, RuleErrorsPassThrough) {
  UnbundlingFixture fixture(
      Join({ChapterRows(), Trigger("URad", "P1", "Broken", "RA01Z")}));
  ASSERT_TRUE(fixture.prepared);
  EpisodeRecord record;
  record.GetList(items::kProcedure) = {"P1"};
  EXPECT_THROW(fixture.step.Run(record), RuleError);
}

// A group chapter must exist under its exact name and have an OPCS field. UNPCC may be absent, but
// if it is there without a TRETSPEF field, preparation fails as a whole.
TEST(UnbundlingStepTest, PrepareNeedsEveryGroupChapter) {
  struct Case {
    const char* name;
    TableRows triggers;
    bool expected;
    // False after a failed preparation, even where the database does contain UNPCC.
    bool expected_unpcc;
  };
  std::vector<Case> cases = {
      {"all chapters, no UNPCC", ChapterRows(), true, false},
      {"all chapters and UNPCC",
       Join({ChapterRows(), Trigger("UNPCC", "300", "T", "UN01Z")}), true, true},
      {"UNPCC without a TRETSPEF field",
       Join({ChapterRows(), {{"UNPCC", "Default", "0", "T", "UN01Z", "", "T", ""}}}),
       false, false},
      {"a chapter with another trigger field only",
       Join({ChapterRows({"UChem2"}),
             {{"UChem2", "ICD", "A01", "T", "SB01Z", "", "T", ""}}}),
       false, false},
      {"a chapter named in another case",
       Join({ChapterRows({"Urehab"}),
             {{"URehab", "OPCS", "P1", "T", "VC01Z", "", "T", ""}}}),
       false, false},
  };
  // Leaves out one chapter at a time, so no single chapter can become optional unnoticed.
  for (const char* chapter : kAllChapters) {
    cases.push_back({chapter, ChapterRows({chapter}), false, false});
  }
  // A good database for the first Prepare of each step below. It lives outside the loop, so it
  // outlasts the steps that use it.
  UnbundlingFixture earlier(ChapterRows());
  ASSERT_TRUE(earlier.prepared);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnbundlingFixture fixture(c.triggers);
    EXPECT_EQ(fixture.prepared, c.expected);
    EXPECT_EQ(fixture.step.has_unpcc(), c.expected_unpcc);
    // A failed preparation drops the earlier one.
    UnbundlingStep step;
    ASSERT_TRUE(step.Prepare(earlier.database, earlier.rules, earlier.lists));
    EXPECT_EQ(step.Prepare(fixture.database, fixture.rules, fixture.lists),
              c.expected);
    EXPECT_EQ(step.prepared(), c.expected);
    if (!c.expected) {
      // An unprepared step returns false before it touches the record: not even the gate items or
      // an empty "Procedure" list are created.
      EpisodeRecord record;
      EXPECT_FALSE(step.Run(record));
      EXPECT_EQ(record.ItemCount(), 0u);
      EXPECT_EQ(record.ListCount(), 0u);
    }
  }
}

TEST(UnbundlingStepTest, SharedMatchHelpersServeOneChapterList) {
  // The non-admitted mode's form: one list of all nine chapters, UZ05/UZ06
  // reported for every chapter, the caller walking the positions.
  UnbundlingFixture fixture(
      Join({ChapterRows(), Trigger("URenal", "P1", "T", "UZ01Z", "UZ06"),
            Trigger("Urehab", "P3", "T", "VC01Z")}));
  ASSERT_TRUE(fixture.prepared);
  std::vector<UnbundlingChapter> chapters;
  for (const char* name : kAllChapters) {
    UnbundlingChapter chapter;
    // The helper fills `chapter` through its last argument, so the vector may be used only if it
    // returned true.
    ASSERT_TRUE(FindProcedureChapter(fixture.database, name, chapter)) << name;
    EXPECT_EQ(chapter.name, name);
    chapters.push_back(chapter);
  }
  UnbundlingChapter missing;
  // This database has no UNPCC rows, so the lookup reports failure.
  EXPECT_FALSE(FindProcedureChapter(fixture.database, "UNPCC", missing));

  EpisodeRecord record;
  record.GetList(items::kProcedure) = {"P3", "", "P1", "X"};
  record.SetItem(items::kRehabilitationDays, "4");
  const UnbundlingOutcome expected[] = {
      UnbundlingOutcome::kMatched, UnbundlingOutcome::kNoMatch,
      UnbundlingOutcome::kFailed, UnbundlingOutcome::kNoMatch};
  for (int32_t pos = 0; pos < 4; ++pos) {
    SCOPED_TRACE(pos);
    // Here the caller places the gate. Rules such as NextP2 look from the gate position, so it has
    // to agree with the `pos` passed to the match.
    SetGateItems(record, items::kProcedure, pos);
    EXPECT_EQ(UnbundleProcedure(record, fixture.rules, fixture.lists, chapters,
                                pos, ProcedureErrors::kReport),
              expected[pos]);
  }
  // A position past the four codes is answered with kNoMatch and changes nothing.
  EXPECT_EQ(UnbundleProcedure(record, fixture.rules, fixture.lists, chapters, 9,
                              ProcedureErrors::kReport),
            UnbundlingOutcome::kNoMatch);
  // The HRG of the failed match is listed too, and the day count is added in this form as well.
  EXPECT_EQ(ListOf(record, items::kUnbundledHrg), (Codes{"VC01Z*4", "UZ01Z"}));
  EXPECT_EQ(ListOf(record, items::kProcedure), (Codes{"", "", "", "X"}));
  // URenal gets its UZ06 entry because the caller asked for kReport. The index is the position in
  // the list, with the blank at 1 counted.
  ExpectErrors(record, {{"P1", "2", kUz06PoorlyCodedProcedure}});
}

// Only an absent item, an empty one and exactly "0" count as one day. Other text is returned as it
// stands, so "00" stays "00" and even "x" passes through.
TEST(UnbundledDayCountTest, DayCountTexts) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, "1"}, {"empty", "", "1"},   {"zero", "0", "1"},
      {"two zeros", "00", "00"},     {"five", "5", "5"},   {"text", "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    if (c.value) record.SetItem(items::kSpcDays, *c.value);
    EXPECT_EQ(UnbundledDayCount(record, items::kSpcDays), c.expected);
    // Reading the count must not create the item, unlike the treatment specialty lookup.
    EXPECT_EQ(record.FindItem(items::kSpcDays) != nullptr, c.value.has_value());
  }
}

}  // namespace
}  // namespace casemix
