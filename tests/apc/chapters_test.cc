// The five chapter steps: their routes through the trigger tables, the UZ
// errors they report with their exact texts, and their preparation.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apc/bp_step.h"
#include "apc/burns_chapter.h"
#include "apc/diagnosis_chapter.h"
#include "apc/exception_chapter.h"
#include "apc/pbc_step.h"
#include "apc/procedure_chapter.h"
#include "apc/trauma_chapter.h"
#include "support/apc_step_tables.h"
#include "records/error_entry.h"
#include "rules/rule_error.h"
#include "support/record_text.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;
using test::TableRows;

using test::BaseLists;
using test::BaseRules;
using test::ItemOf;
using test::MakeEpisode;
using test::PreparedTables;

using OptText = std::optional<std::string>;
using Codes = std::vector<std::string>;

// One expected ErrorEntry, compared member by member in ExpectErrors(). The section has no member
// here because ExpectErrors() requires Section::kEpisode for every entry.
struct ExpectedError {
  std::string field;
  // The offending code for most errors, such as "U01". Burns errors leave it empty, and the
  // exception chapter puts its whole message here.
  std::string text;
  // Zero-based list position as decimal text: PU5 as the second procedure gives "1". It is empty
  // when the error belongs to no single list entry.
  std::string index;
  int32_t code;
  std::string message;
};

// Compares errors by position, so the order in which a step appends them matters as well as their
// content.
void ExpectErrors(const EpisodeRecord& record,
                  const std::vector<ExpectedError>& expected) {
  // The size check must be fatal because the loop indexes both vectors with the same i. A fatal
  // failure leaves only this helper, so the calling test goes on with its next case.
  ASSERT_EQ(record.errors.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("error " + std::to_string(i));
    const ErrorEntry& error = record.errors[i];
    EXPECT_EQ(error.field, expected[i].field);
    EXPECT_EQ(error.text, expected[i].text);
    EXPECT_EQ(error.index, expected[i].index);
    EXPECT_EQ(error.code, expected[i].code);
    EXPECT_EQ(error.Message(), expected[i].message);
    EXPECT_EQ(error.section, Section::kEpisode);
  }
}

// Checks the two gate items as a pair. A nullopt argument demands that the item is absent, which
// is different from an item holding an empty string.
void ExpectGate(const EpisodeRecord& record, const OptText& field,
                const OptText& position) {
  EXPECT_EQ(ItemOf(record, items::kGateTriggerField), field);
  EXPECT_EQ(ItemOf(record, items::kGateTriggerPos), position);
}

// These constants hold the complete result of ErrorEntry::Message(), including the code prefix,
// and are compared exactly. A changed wording in the message table has to be repeated here.
const char kUz01Text[] = "UZ01 - Invalid Primary Diagnosis";
const char kUz02Text[] = "UZ02 - Poorly Coded Primary Diagnosis";
const char kUz03Text[] = "UZ03 - Diagnosis Conflicts with Age";
const char kUz04Text[] = "UZ04 - Diagnosis Conflicts with Anatomical Site";
const char kUz05Text[] =
    "UZ05 - Invalid procedure for Casemix grouping purposes";
const char kUz06Text[] =
    "UZ06 - Poorly coded procedure for Casemix grouping purposes";
const char kUz15Text[] =
    "UZ15 - Burns primary diagnosis code of unspecified body region or with "
    "no subsequent total body surface area(TBSA) code";

// ---------------------------------------------------------------- diagnosis

ReferenceBuilder DiagnosisTables() {
  ReferenceBuilder builder;
  builder.Lists(BaseLists()).Rules(BaseRules());
  builder.Triggers({
      {"Core1", "ICD", "A01", "T", "AA01A", "", "T", ""},
      {"Core1", "ICD", "B01", "T", "BB01A", "", "IsMale", ""},
      {"Core1", "ICD", "B01", "T", "BB02A", "", "T", ""},
      {"Core1", "ICD", "N01", "IsMale", "NN01A", "", "T", ""},
      {"Core1", "ICD", "U01", "T", "UZ01Z", "", "T", "UZ01"},
      {"Core1", "ICD", "U02", "T", "UZ01Z", "", "T", "UZ02"},
      {"Core1", "ICD", "U03", "T", "UZ01Z", "", "T", "UZ03"},
      {"Core1", "ICD", "U04", "T", "UZ01Z", "", "T", "UZ04"},
      {"Core1", "ICD", "U15", "T", "UZ01Z", "", "T", "UZ15"},
      {"Core1", "ICD", "U99", "T", "UZ01Z", "", "T", "UZ99"},
      {"Core1", "ICD", "U1X", "T", "UZ01Z", "", "T", "UZ01X"},
      {"Core1", "ICD", "U00", "T", "UZ01Z", "", "T", ""},
      {"Core1", "ICD", "E01", "T", "EE01A", "", "T", "UZ01"},
  });
  return builder;
}

// Runs one prepared chapter over many records, so the cases also show that a run leaves nothing
// behind that changes the next. HRG_ERROR follows the HRG and not just the code column: UZ01 on
// EE01A is ignored, while U00 with an empty code in chapter U stores an empty string.
TEST(DiagnosisChapterTest, GroupsThePrimaryDiagnosis) {
  struct Case {
    const char* name;
    Codes diagnoses;
    std::string sex;
    // Written to DiagHRG before the run. The chapter must keep such a value, yet still record and
    // report the UZ code: U02 with XX01X preset leaves XX01X but gives HRG_ERROR UZ02 and one
    // error.
    OptText preset_diag_hrg;
    OptText diag_hrg;
    // nullopt means that HRG_ERROR was not written at all, and "" that it was written empty. The
    // row for U00 depends on this difference.
    OptText hrg_error;
    std::vector<ExpectedError> errors;
  };
  // Errors are matched on the whole code, so UZ01X is recorded in HRG_ERROR but not reported as
  // UZ01. With Z99 before A01 nothing is grouped, since later diagnoses are not tried when the
  // first has no rows.
  const std::vector<Case> cases = {
      {"plain row", {"A01", "B01"}, "2", {}, "AA01A", {}, {}},
      {"only the first code is looked up", {"Z99", "A01"}, "2", {}, {}, {}, {}},
      {"failing gate falls to the next group", {"B01"}, "2", {}, "BB02A", {}, {}},
      {"passing gate wins", {"B01"}, "1", {}, "BB01A", {}, {}},
      {"no passing row", {"N01"}, "2", {}, {}, {}, {}},
      {"unknown code", {"Z99"}, "2", {}, {}, {}, {}},
      {"UZ01", {"U01", "A01"}, "2", {}, "UZ01Z", "UZ01",
       {{"Diagnosis", "U01", "0", kUz01InvalidPrimaryDiagnosis, kUz01Text}}},
      {"UZ02", {"U02"}, "2", {}, "UZ01Z", "UZ02",
       {{"Diagnosis", "U02", "0", kUz02PoorlyCodedPrimaryDiagnosis, kUz02Text}}},
      {"UZ03", {"U03"}, "2", {}, "UZ01Z", "UZ03",
       {{"Diagnosis", "U03", "0", kUz03DiagnosisConflictsWithAge, kUz03Text}}},
      {"UZ04", {"U04"}, "2", {}, "UZ01Z", "UZ04",
       {{"Diagnosis", "U04", "0", kUz04DiagnosisConflictsWithSite, kUz04Text}}},
      {"UZ15", {"U15"}, "2", {}, "UZ01Z", "UZ15",
       {{"Diagnosis", "U15", "0", kUz15BurnsUnspecified, kUz15Text}}},
      {"other UZ code is recorded, not reported", {"U99"}, "2", {}, "UZ01Z",
       "UZ99", {}},
      {"a longer code is not UZ01", {"U1X"}, "2", {}, "UZ01Z", "UZ01X", {}},
      {"chapter U without a code", {"U00"}, "2", {}, "UZ01Z", "", {}},
      {"UZ code outside chapter U is ignored", {"E01"}, "2", {}, "EE01A", {}, {}},
      {"an earlier DiagHRG is kept", {"A01"}, "2", "XX01X", "XX01X", {}, {}},
      {"an earlier DiagHRG keeps the error", {"U02"}, "2", "XX01X", "XX01X",
       "UZ02",
       {{"Diagnosis", "U02", "0", kUz02PoorlyCodedPrimaryDiagnosis, kUz02Text}}},
  };
  PreparedTables tables(DiagnosisTables());
  DiagnosisChapter chapter;
  ASSERT_TRUE(chapter.Prepare(tables.database, tables.rules));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record = MakeEpisode(c.diagnoses, std::nullopt, c.sex);
    if (c.preset_diag_hrg) record.SetItem(items::kDiagHrg, *c.preset_diag_hrg);
    // Run() returns true even when no row matched, as for Z99. Here the result says that a primary
    // diagnosis was present, not that an HRG was found.
    EXPECT_TRUE(chapter.Run(record));
    EXPECT_EQ(ItemOf(record, items::kDiagHrg), c.diag_hrg);
    EXPECT_EQ(ItemOf(record, "HRG_ERROR"), c.hrg_error);
    // The gate is expected in every case, including those without an HRG, so it must be written
    // whether or not the lookup succeeds.
    ExpectGate(record, "Diagnosis", "0");
    ExpectErrors(record, c.errors);
    // The records are built without a procedure list, and a lookup that creates missing lists
    // would leave an empty one behind. This chapter must not touch procedures.
    EXPECT_EQ(record.FindList(items::kProcedure), nullptr);
  }
}

TEST(DiagnosisChapterTest, WithoutDiagnosisWritesNothing) {
  PreparedTables tables(DiagnosisTables());
  DiagnosisChapter chapter;
  ASSERT_TRUE(chapter.Prepare(tables.database, tables.rules));
  for (const bool list_present : {false, true}) {
    SCOPED_TRACE(list_present ? "empty list" : "no list");
    EpisodeRecord record;
    // GetList() is called for its side effect of creating the empty list, which separates the two
    // passes of this loop.
    if (list_present) record.GetList(items::kDiagnosis);
    EXPECT_FALSE(chapter.Run(record));
    // The list must exist after the run even if it was absent before, so the only trace of a run
    // without diagnoses is an empty Diagnosis list.
    ASSERT_NE(record.FindList(items::kDiagnosis), nullptr);
    EXPECT_TRUE(record.FindList(items::kDiagnosis)->empty());
    // A count of zero also rules out the gate items, so the check for a diagnosis has to come
    // before the gate is written.
    EXPECT_EQ(record.ItemCount(), 0u);
    EXPECT_TRUE(record.errors.empty());
  }
}

// ---------------------------------------------------------------- procedure

ReferenceBuilder ProcedureTables() {
  ReferenceBuilder builder;
  TableRows lists = BaseLists();
  for (const auto& [code, value] : std::vector<std::pair<std::string, std::string>>{
           {"P01", "5"}, {"P02", "5"}, {"P03", "9"}, {"P04", "0"}, {"P05", ""},
           {"PU5", "7"}, {"PU6", "7"}, {"PUX", "7"}, {"PE5", "7"}, {"PN", "8"},
           {"PM", "6"}}) {
    lists.push_back({"ProcHier", code, value});
  }
  lists.push_back({"ProcL", "P01", "1"});
  builder.Lists(lists);
  TableRows rules = BaseRules();
  // HasP01 searches the record's procedures for codes in ProcL, which holds only P01. It shows
  // whether the dominant code itself is counted when its own trigger row is evaluated.
  rules.push_back({"HasP01", "DataItemInList", "Procedure", "1", "99", "", "ProcL"});
  builder.Rules(rules);
  builder.Triggers({
      {"Core1", "OPCS", "P01", "HasP01", "HA01A", "", "T", ""},
      {"Core1", "OPCS", "P01", "T", "HA02A", "", "T", ""},
      {"Core1", "OPCS", "P02", "T", "HB02A", "", "T", ""},
      {"Core1", "OPCS", "P03", "T", "HC03A", "", "T", ""},
      {"Core1", "OPCS", "P04", "T", "HD04A", "", "T", ""},
      {"Core1", "OPCS", "PU5", "T", "UZ01Z", "", "T", "UZ05"},
      {"Core1", "OPCS", "PU6", "T", "UZ01Z", "", "T", "UZ06"},
      {"Core1", "OPCS", "PUX", "T", "UZ01Z", "", "T", "UZ13"},
      {"Core1", "OPCS", "PE5", "T", "FE05A", "", "T", "UZ05"},
      {"Core1", "OPCS", "PM", "IsMale", "HM01A", "", "T", ""},
  });
  return builder;
}

// The chapter picks the highest ranked procedure first and then looks up only that code. For P02,
// PN the values are 5 and 8, so PN wins at position 1; having no rows, it makes Run() return
// false, and the chapter does not go back to P02.
TEST(ProcedureChapterTest, GroupsTheDominantProcedure) {
  struct Case {
    const char* name;
    std::optional<Codes> procedures;
    // Unlike the diagnosis chapter, Run() is true here only when an HRG was found. A dominant
    // procedure without a passing row still leaves DGVP and the gate items set.
    bool result;
    OptText dgvp;
    OptText gate_pos;
    OptText proc_hrg;
    std::vector<ExpectedError> errors;
  };
  // With P01 alone, HasP01 skips that one occurrence, finds nothing and the lookup falls to HA02A.
  // With P01 twice, one occurrence remains, so HA01A wins. UZ05 is reported even on FE05A, outside
  // chapter U, whereas the diagnosis chapter ignores a UZ code there.
  const std::vector<Case> cases = {
      {"the dominant code is passed over once by its own rule", Codes{"P01"},
       true, "P01", "0", "HA02A", {}},
      {"a second occurrence of the dominant code counts", Codes{"P01", "P01"},
       true, "P01", "0", "HA01A", {}},
      {"ties keep the earlier code", Codes{"P02", "P01"}, true, "P02", "0",
       "HB02A", {}},
      {"a higher value wins", Codes{"P02", "P03"}, true, "P03", "1", "HC03A", {}},
      {"value 0 can be dominant", Codes{"P04"}, true, "P04", "0", "HD04A", {}},
      {"value -1 cannot", Codes{"P05", "P04"}, true, "P04", "1", "HD04A", {}},
      {"UZ05 in chapter U", Codes{"P02", "PU5"}, true, "PU5", "1", "UZ01Z",
       {{"Procedure", "PU5", "1", kUz05InvalidProcedure, kUz05Text}}},
      {"UZ06 in chapter U", Codes{"PU6"}, true, "PU6", "0", "UZ01Z",
       {{"Procedure", "PU6", "0", kUz06PoorlyCodedProcedure, kUz06Text}}},
      {"other UZ code reports nothing", Codes{"PUX"}, true, "PUX", "0",
       "UZ01Z", {}},
      {"UZ05 outside chapter U still reports", Codes{"PE5"}, true, "PE5", "0",
       "FE05A", {{"Procedure", "PE5", "0", kUz05InvalidProcedure, kUz05Text}}},
      {"dominant code without trigger rows", Codes{"P02", "PN"}, false, "PN",
       "1", {}, {}},
      {"dominant code whose rows fail", Codes{"PM"}, false, "PM", "0", {}, {}},
  };
  PreparedTables tables(ProcedureTables());
  ProcedureChapter chapter;
  ASSERT_TRUE(chapter.Prepare(tables.database, tables.rules));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No sex is passed, and the PM case relies on the default of MakeEpisode() failing IsMale. A
    // default of "1" would turn that case into HM01A.
    EpisodeRecord record = MakeEpisode({"A01"}, c.procedures);
    EXPECT_EQ(chapter.Run(record), c.result);
    EXPECT_EQ(ItemOf(record, items::kDgvp), c.dgvp);
    ExpectGate(record, "Procedure", c.gate_pos);
    EXPECT_EQ(ItemOf(record, items::kProcHrg), c.proc_hrg);
    ExpectErrors(record, c.errors);
  }
}

// A procedure counts as ranked only if ProcHier gives it 0 or more. The blank code and XYZ are not
// in the list, and P05 is in it but counts as -1, so none can be dominant.
TEST(ProcedureChapterTest, WithoutRankedProcedureWritesNothing) {
  const std::vector<std::pair<const char*, std::optional<Codes>>> cases = {
      {"no list", std::nullopt},
      {"empty list", Codes{}},
      {"blanked and unranked codes", Codes{"", "XYZ", "P05"}},
  };
  PreparedTables tables(ProcedureTables());
  ProcedureChapter chapter;
  ASSERT_TRUE(chapter.Prepare(tables.database, tables.rules));
  for (const auto& [name, procedures] : cases) {
    SCOPED_TRACE(name);
    EpisodeRecord record = MakeEpisode({"A01"}, procedures);
    // MakeEpisode() already sets items of its own, so the test compares snapshots instead of
    // expecting an item count of zero.
    const auto items_before = test::ItemsOf(record);
    EXPECT_FALSE(chapter.Run(record));
    EXPECT_EQ(test::ItemsOf(record), items_before);
    // Also holds for the case that starts without a list: looking for the dominant procedure
    // creates an empty one.
    ASSERT_NE(record.FindList(items::kProcedure), nullptr);
    EXPECT_TRUE(record.errors.empty());
  }
}

// ---------------------------------------------------------------- trauma

ReferenceBuilder TraumaTables() {
  ReferenceBuilder builder;
  TableRows lists = BaseLists();
  lists.insert(lists.end(), {{"MTPH", "M01", "3"},
                             {"MTPH", "M02", "4"},
                             {"MTPH", "M03", "1"},
                             {"MTPH", "M04", ""},
                             {"MTPH", "M05", "3"}});
  builder.Lists(lists).Rules(BaseRules());
  builder.Triggers({
      {"Core4", "ICD", "T01", "T", "VA01A", "", "T", ""},
      {"Core4", "ICD", "T02", "IsMale", "VA02A", "", "T", ""},
      {"Core4", "ICD", "TU", "T", "UZ01Z", "", "T", "UZ01"},
      {"Core4", "OPCS", "M01", "T", "VB01A", "", "T", ""},
      {"Core4", "OPCS", "M02", "IsMale", "VB02A", "", "T", ""},
      {"Core4", "OPCS", "M05", "T", "VB05A", "", "T", ""},
  });
  return builder;
}

// Two lookups in a fixed order: the primary diagnosis gives a first HRG, then the dominant trauma
// procedure may replace it. For T01 with M01 and M02, M02 wins with 4 against 3; sex "1" gives
// VB02A, while sex "2" fails the row and keeps VA01A. The weaker M01 is not tried instead.
TEST(TraumaChapterTest, GroupsByDiagnosisThenTraumaProcedure) {
  struct Case {
    const char* name;
    Codes diagnoses;
    std::optional<Codes> procedures;
    std::string sex;
    OptText trauma_hrg;
    OptText dom_trauma;
    // The gate starts as Diagnosis / 0 and moves to the procedure as soon as a dominant one is
    // found, even if its rows then fail or do not exist.
    OptText gate_field;
    OptText gate_pos;
    // Shows whether the procedure step was reached. With no list supplied, T01 passes and the
    // search creates one, while T02 fails for sex "2" and leaves it absent. For Z99 the list is
    // there because the case supplies it.
    bool procedure_list_after;
  };
  const std::vector<Case> cases = {
      {"diagnosis only", {"T01"}, std::nullopt, "2", "VA01A", {}, "Diagnosis",
       "0", true},
      {"procedure refines", {"T01"}, Codes{"X", "M01"}, "2", "VB01A", "M01",
       "Procedure", "1", true},
      {"highest MTPH value is dominant", {"T01"}, Codes{"M01", "M02"}, "1",
       "VB02A", "M02", "Procedure", "1", true},
      {"failing procedure row keeps the diagnosis HRG", {"T01"},
       Codes{"M01", "M02"}, "2", "VA01A", "M02", "Procedure", "1", true},
      {"ties keep the earlier code", {"T01"}, Codes{"M05", "M01"}, "2",
       "VB05A", "M05", "Procedure", "0", true},
      {"procedure without rows", {"T01"}, Codes{"M03"}, "2", "VA01A", "M03",
       "Procedure", "0", true},
      {"procedure valued -1 is never dominant", {"T01"}, Codes{"M04"}, "2",
       "VA01A", {}, "Diagnosis", "0", true},
      {"procedures are not looked at without a diagnosis row", {"T02"},
       std::nullopt, "2", {}, {}, "Diagnosis", "0", false},
      {"unknown diagnosis", {"Z99"}, Codes{"M01"}, "2", {}, {}, "Diagnosis",
       "0", true},
      {"chapter U is written without an error", {"TU"}, std::nullopt, "2",
       "UZ01Z", {}, "Diagnosis", "0", true},
  };
  PreparedTables tables(TraumaTables());
  TraumaChapter chapter;
  ASSERT_TRUE(chapter.Prepare(tables.database, tables.rules));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record = MakeEpisode(c.diagnoses, c.procedures, c.sex);
    EXPECT_TRUE(chapter.Run(record));
    EXPECT_EQ(ItemOf(record, items::kTraumaHrg), c.trauma_hrg);
    EXPECT_EQ(ItemOf(record, "DomTraumaProcedure"), c.dom_trauma);
    ExpectGate(record, c.gate_field, c.gate_pos);
    EXPECT_EQ(record.FindList(items::kProcedure) != nullptr,
              c.procedure_list_after);
    // Chapter U is no exception here: TU carries UZ01 in its row, and the trauma chapter stores
    // UZ01Z without reporting it.
    EXPECT_TRUE(record.errors.empty());
  }
}

TEST(TraumaChapterTest, WithoutDiagnosisWritesNothing) {
  PreparedTables tables(TraumaTables());
  TraumaChapter chapter;
  ASSERT_TRUE(chapter.Prepare(tables.database, tables.rules));
  // The procedure M01 would group by itself, so this shows that the chapter stops at the missing
  // diagnosis before it considers procedures.
  EpisodeRecord record = MakeEpisode({}, Codes{"M01"});
  EXPECT_FALSE(chapter.Run(record));
  EXPECT_EQ(ItemOf(record, items::kTraumaHrg), std::nullopt);
  ExpectGate(record, std::nullopt, std::nullopt);
}

// ---------------------------------------------------------------- burns

ReferenceBuilder BurnsTables() {
  ReferenceBuilder builder;
  TableRows lists = BaseLists();
  TableRows rules = BaseRules();
  // The loop variable is a std::string made from each literal, so that "BurnDiag" + n joins text;
  // with plain character pointers the addition would not compile.
  for (const std::string n : {"1", "2", "3", "4", "5"}) {
    lists.push_back({"BurnDiag" + n, "B" + n, "1"});
    rules.push_back({"DiagB" + n, "DataItemInList", "Diagnosis", "1", "1", "",
                     "BurnDiag" + n});
  }
  builder.Lists(lists).Rules(rules);
  builder.Triggers({
      {"Core7", "Default", "0", "DiagB1", "JB01Z", "", "T", "K1"},
      {"Core7", "Default", "0", "DiagB2", "UZ01Z", "", "T", "UZ15"},
      {"Core7", "Default", "0", "DiagB3", "UZ01Z", "", "T", "UZ99"},
      {"Core7", "Default", "0", "DiagB4", "JB05Z", "", "T", ""},
      {"Core7", "Default", "0", "DiagB5", "JB06Z", "", "T", "K2"},
      {"Core7", "Default", "1", "T", "JX99Z", "", "T", ""},
      {"Core3", "HRG6", "K1", "T", "JB11Z", "", "T", ""},
      {"Core3", "HRG6", "K2", "IsMale", "JB12Z", "", "T", ""},
  });
  return builder;
}

// B1 passes DiagB1, gives JB01Z with key K1, and K1 leads to JB11Z, which replaces the first HRG.
// B5 gives JB06Z with key K2, whose row needs IsMale: sex "1" ends at JB12Z, sex "2" stays at
// JB06Z.
TEST(BurnsChapterTest, GroupsThroughTheFixedTriggerAndRefines) {
  struct Case {
    const char* name;
    Codes diagnoses;
    std::string sex;
    OptText burn_hrg;
    std::vector<ExpectedError> errors;
  };
  // The UZ15 error has an empty text and index because the row was reached through the constant
  // trigger and not through a particular diagnosis.
  const std::vector<Case> cases = {
      {"refined through HRG6", {"B1"}, "2", "JB11Z", {}},
      {"UZ15 in chapter U", {"B2"}, "2", "UZ01Z",
       {{"Diagnosis", "", "", kUz15BurnsUnspecified, kUz15Text}}},
      {"other code in chapter U reports nothing", {"B3"}, "2", "UZ01Z", {}},
      {"no refinement key", {"B4"}, "2", "JB05Z", {}},
      {"failing refinement keeps the first HRG", {"B5"}, "2", "JB06Z", {}},
      {"passing refinement", {"B5"}, "1", "JB12Z", {}},
      {"no row passes", {"Z99"}, "2", {}, {}},
      {"no diagnosis", {}, "2", {}, {}},
  };
  PreparedTables tables(BurnsTables());
  BurnsChapter chapter;
  ASSERT_TRUE(chapter.Prepare(tables.database, tables.rules));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record = MakeEpisode(c.diagnoses, std::nullopt, c.sex);
    // True even without a diagnosis or a passing row, so callers have to look at BurnHRG to learn
    // whether the chapter grouped the episode.
    EXPECT_TRUE(chapter.Run(record));
    EXPECT_EQ(ItemOf(record, items::kBurnHrg), c.burn_hrg);
    ExpectErrors(record, c.errors);
  }
}

// ---------------------------------------------------------------- exception

ReferenceBuilder ExceptionTables() {
  ReferenceBuilder builder;
  TableRows lists = BaseLists();
  lists.insert(lists.end(), {{"ExcDiag1", "X1", "1"}, {"ExcDiag2", "X2", "1"}});
  TableRows rules = BaseRules();
  rules.insert(rules.end(),
               {{"DiagX1", "DataItemInList", "Diagnosis", "1", "1", "", "ExcDiag1"},
                {"DiagX2", "DataItemInList", "Diagnosis", "1", "1", "", "ExcDiag2"}});
  builder.Lists(lists).Rules(rules);
  builder.Triggers({
      {"Core5", "Default", "0", "DiagX1", "WD01Z", "", "T", ""},
      {"Core5", "Default", "0", "DiagX2", "UZ01Z", "", "T", "UZ01"},
  });
  return builder;
}

TEST(ExceptionChapterTest, GroupsThroughTheFixedTrigger) {
  // Expected twice, as the stored text and as the result of Message(), because a custom message
  // carries its wording in the entry itself.
  const std::string kMessage = "Global exception grouped to chaper U";
  struct Case {
    const char* name;
    Codes diagnoses;
    OptText except_hrg;
    std::vector<ExpectedError> errors;
  };
  const std::vector<Case> cases = {
      {"ordinary row", {"X1"}, "WD01Z", {}},
      {"chapter U adds the global exception message", {"X2"}, "UZ01Z",
       {{"EPISODE", kMessage, "", kCustomMessage, kMessage}}},
      {"no row passes", {"Z99"}, {}, {}},
  };
  PreparedTables tables(ExceptionTables());
  ExceptionChapter chapter;
  ASSERT_TRUE(chapter.Prepare(tables.database, tables.rules));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record = MakeEpisode(c.diagnoses);
    EXPECT_TRUE(chapter.Run(record));
    EXPECT_EQ(ItemOf(record, items::kExceptHrg), c.except_hrg);
    ExpectErrors(record, c.errors);
    for (const ErrorEntry& error : record.errors) {
      // The message sits in the text member, but a custom message must not show it again as the
      // offending value, so the shown value is empty although text is not.
      EXPECT_EQ(error.ShownValue(), "");
      EXPECT_EQ(error.ShownIndex(), "");
    }
  }
}

// ---------------------------------------------------------------- prepare

// What a chapter needs, and tables that each lack one part of it. A failed
// preparation, also after a successful one, leaves the chapter inert.
template <typename Chapter>
void CheckPreparation(const ReferenceBuilder& complete,
                      const std::vector<std::pair<const char*, TableRows>>& lacking,
                      const TableRows& lacking_lists = {}) {
  PreparedTables full(complete);
  for (const auto& [name, triggers] : lacking) {
    SCOPED_TRACE(name);
    ReferenceBuilder builder;
    TableRows lists = BaseLists();
    lists.insert(lists.end(), lacking_lists.begin(), lacking_lists.end());
    builder.Lists(lists).Rules(BaseRules()).Triggers(triggers);
    PreparedTables partial(builder);
    Chapter chapter;
    // Succeeds first on purpose: if the second call failed but kept the earlier tables, the run
    // below would still work on them and change the record.
    ASSERT_TRUE(chapter.Prepare(full.database, full.rules));
    EXPECT_FALSE(chapter.Prepare(partial.database, partial.rules));
    // A01 and P01 are both present, so a chapter that does nothing does so because it is
    // unprepared and not for want of input.
    EpisodeRecord record = MakeEpisode({"A01"}, Codes{"P01"});
    const auto items_before = test::ItemsOf(record);
    const auto lists_before = test::ListsOf(record);
    EXPECT_FALSE(chapter.Run(record));
    EXPECT_EQ(test::ItemsOf(record), items_before);
    EXPECT_EQ(test::ListsOf(record), lists_before);
    EXPECT_TRUE(record.errors.empty());
  }
}

TEST(ChapterPreparationTest, FailsWhenATableIsMissing) {
  {
    SCOPED_TRACE("DiagnosisChapter");
    // A trigger map is found by chapter and field together, so each of the last two cases gets one
    // of them right and the other wrong.
    CheckPreparation<DiagnosisChapter>(
        DiagnosisTables(),
        {{"nothing", {}},
         {"other field", {{"Core1", "OPCS", "A01", "T", "AA01A", "", "T", ""}}},
         {"other chapter", {{"Core2", "ICD", "A01", "T", "AA01A", "", "T", ""}}}});
  }
  {
    SCOPED_TRACE("ProcedureChapter without ProcHier");
    CheckPreparation<ProcedureChapter>(
        ProcedureTables(),
        {{"trigger map only", {{"Core1", "OPCS", "P01", "T", "HA01A", "", "T", ""}}}});
  }
  {
    SCOPED_TRACE("ProcedureChapter without Core1 / OPCS");
    CheckPreparation<ProcedureChapter>(
        ProcedureTables(),
        {{"list only", {{"Core1", "ICD", "P01", "T", "HA01A", "", "T", ""}}}},
        {{"ProcHier", "P01", "5"}});
  }
  {
    SCOPED_TRACE("TraumaChapter without MTPH");
    // Both trigger maps are complete here, which leaves the missing MTPH list as the only reason
    // to fail.
    CheckPreparation<TraumaChapter>(
        TraumaTables(),
        {{"both maps", {{"Core4", "ICD", "T01", "T", "VA01A", "", "T", ""},
                        {"Core4", "OPCS", "M01", "T", "VB01A", "", "T", ""}}}});
  }
  {
    SCOPED_TRACE("TraumaChapter without one map");
    CheckPreparation<TraumaChapter>(
        TraumaTables(),
        {{"no OPCS", {{"Core4", "ICD", "T01", "T", "VA01A", "", "T", ""}}},
         {"no ICD", {{"Core4", "OPCS", "M01", "T", "VB01A", "", "T", ""}}}},
        {{"MTPH", "M01", "3"}});
  }
  {
    SCOPED_TRACE("BurnsChapter");
    // Burns needs value 0 under Core7 / Default and also the HRG6 map under Core3. Each case keeps
    // one of these intact and spoils the other, so neither requirement can hide behind the other.
    CheckPreparation<BurnsChapter>(
        BurnsTables(),
        {{"no value 0", {{"Core7", "Default", "1", "T", "JB01Z", "", "T", ""},
                         {"Core3", "HRG6", "K1", "T", "JB11Z", "", "T", ""}}},
         {"no Default field", {{"Core7", "ICD", "0", "T", "JB01Z", "", "T", ""},
                               {"Core3", "HRG6", "K1", "T", "JB11Z", "", "T", ""}}},
         {"no HRG6 map", {{"Core7", "Default", "0", "T", "JB01Z", "", "T", ""},
                          {"Core3", "HRG5", "K1", "T", "JB11Z", "", "T", ""}}}});
  }
  {
    SCOPED_TRACE("ExceptionChapter");
    // A Default map alone is not enough: it must belong to Core5 and contain value 0, the only
    // value this chapter looks up.
    CheckPreparation<ExceptionChapter>(
        ExceptionTables(),
        {{"no value 0", {{"Core5", "Default", "1", "T", "WD01Z", "", "T", ""}}},
         {"no chapter", {{"Core7", "Default", "0", "T", "WD01Z", "", "T", ""}}}});
  }
}

TEST(ChapterPreparationTest, UnpreparedChaptersDoNothing) {
  EpisodeRecord record = MakeEpisode({"A01"}, Codes{"P01"});
  const auto items_before = test::ItemsOf(record);
  // Each call uses a temporary that was never prepared. They can share one record because none of
  // them may change it.
  EXPECT_FALSE(DiagnosisChapter().Run(record));
  EXPECT_FALSE(ProcedureChapter().Run(record));
  EXPECT_FALSE(TraumaChapter().Run(record));
  EXPECT_FALSE(BurnsChapter().Run(record));
  EXPECT_FALSE(ExceptionChapter().Run(record));
  EXPECT_EQ(test::ItemsOf(record), items_before);
  EXPECT_TRUE(record.errors.empty());
}


// A rule of a kind that cannot be evaluated ends the step with RuleError, for
// the request path to report; no step swallows it.
TEST(ChapterRuleErrorTest, RuleErrorsPropagate) {
  ReferenceBuilder builder;
  TableRows rules = BaseRules();
  // Boom is the rule that throws when evaluated. It passes preparation, so the failure appears
  // only when a row using it is reached.
  rules.push_back({"Boom", "DGVPInList", "Procedure", "1", "1", "", ""});
  TableRows lists = BaseLists();
  // P01 needs a rank in both lists to become the dominant procedure; otherwise the procedure and
  // trauma steps would end before evaluating Boom.
  lists.insert(lists.end(), {{"ProcHier", "P01", "1"}, {"MTPH", "P01", "1"}});
  builder.Lists(lists).Rules(rules);
  // Boom stands in the row rule for some steps and in the gate rule for others, so both places of
  // evaluation are covered. The Core4 / ICD row passes with T so that the trauma step throws in
  // its second lookup. The HRG6 row is there only because the burns chapter cannot be prepared
  // without it.
  builder.Triggers({
      {"Core1", "ICD", "A01", "Boom", "AA01A", "", "T", ""},
      {"Core1", "OPCS", "P01", "T", "FF01A", "", "Boom", ""},
      {"Core4", "ICD", "A01", "T", "VA01A", "", "T", ""},
      {"Core4", "OPCS", "P01", "Boom", "VB01A", "", "T", ""},
      {"Core7", "Default", "0", "Boom", "JB01Z", "", "T", ""},
      {"Core3", "HRG6", "K1", "T", "JB11Z", "", "T", ""},
      {"Core5", "Default", "0", "T", "WD01Z", "", "Boom", ""},
      {"PBC1", "ICD", "A01", "Boom", "01A", "", "T", ""},
      {"ABP1", "HRG7", "AA01A", "Boom", "BP01", "", "T", ""},
  });
  PreparedTables tables(builder);
  const ReferenceDatabase& db = tables.database;
  const RuleContext& rc = tables.rules;

  DiagnosisChapter diagnosis;
  ProcedureChapter procedure;
  TraumaChapter trauma;
  BurnsChapter burns;
  ExceptionChapter exception;
  PbcStep pbc(PbcStep::Level::kEpisode);
  BpStep bp;
  // The steps are different types, so each is wrapped in a function of one signature. The lambdas
  // hold references, which lets them be created before the Prepare() calls below, as long as none
  // is run earlier.
  const std::vector<std::pair<const char*, std::function<bool(EpisodeRecord&)>>>
      steps = {
          {"diagnosis", [&](EpisodeRecord& r) { return diagnosis.Run(r); }},
          {"procedure", [&](EpisodeRecord& r) { return procedure.Run(r); }},
          {"trauma procedure", [&](EpisodeRecord& r) { return trauma.Run(r); }},
          {"burns", [&](EpisodeRecord& r) { return burns.Run(r); }},
          {"exception", [&](EpisodeRecord& r) { return exception.Run(r); }},
          {"pbc", [&](EpisodeRecord& r) { return pbc.Run(r); }},
          {"bp", [&](EpisodeRecord& r) { return bp.Run(r); }},
      };
  ASSERT_TRUE(diagnosis.Prepare(db, rc));
  ASSERT_TRUE(procedure.Prepare(db, rc));
  ASSERT_TRUE(trauma.Prepare(db, rc));
  ASSERT_TRUE(burns.Prepare(db, rc));
  ASSERT_TRUE(exception.Prepare(db, rc));
  ASSERT_TRUE(pbc.Prepare(db, rc));
  ASSERT_TRUE(bp.Prepare(db, rc));
  for (const auto& [name, run] : steps) {
    SCOPED_TRACE(name);
    // A fresh record for each step, since a step may have written items before it throws.
    EpisodeRecord record = MakeEpisode({"A01"}, Codes{"P01"});
    // The bp step looks up its rows by HRG, so AA01A must be present for it to reach the ABP1 row
    // that uses Boom.
    record.SetItem(items::kHrg, "AA01A");
    EXPECT_THROW(run(record), RuleError);
  }
}

}  // namespace
}  // namespace casemix
