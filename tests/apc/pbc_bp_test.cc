// PbcStep (episode and spell), BpStep and ClassifyAdmission.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apc/bp_step.h"
#include "apc/classify_admission.h"
#include "apc/pbc_step.h"
#include "support/apc_step_tables.h"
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

// ---------------------------------------------------------------- PBC

ReferenceBuilder PbcTables() {
  // The category is the text PBC followed by the result column, so A01 gives PBC01A. B01 depends
  // on IsMale, which passes for sex 1 and fails for 2, and so covers both a passing and a failing
  // row with one code.
  ReferenceBuilder builder;
  builder.Lists(BaseLists()).Rules(BaseRules());
  builder.Triggers({
      {"PBC1", "ICD", "A01", "T", "01A", "", "T", ""},
      {"PBC1", "ICD", "B01", "IsMale", "02B", "", "T", ""},
  });
  return builder;
}

// The return value tells whether there was a first diagnosis, not whether a row passed: Z99 has no
// row, yet Run returns true and writes the default PBC02U1. An empty or missing list returns false
// with the same default. A category that is already on the record is left alone in both
// situations.
TEST(PbcStepTest, EpisodeCategoryFromTheFirstDiagnosis) {
  struct Case {
    const char* name;
    std::optional<Codes> diagnoses;
    std::string sex;
    OptText preset;
    bool result;
    std::string pbc;
  };
  const std::vector<Case> cases = {
      {"passing row", Codes{"A01", "B01"}, "2", {}, true, "PBC01A"},
      {"failing row gives the default", Codes{"B01"}, "2", {}, true, "PBC02U1"},
      {"passing rule", Codes{"B01"}, "1", {}, true, "PBC02B"},
      {"only the first code counts", Codes{"Z99", "A01"}, "2", {}, true,
       "PBC02U1"},
      {"no diagnoses", Codes{}, "2", {}, false, "PBC02U1"},
      {"no diagnosis list", std::nullopt, "2", {}, false, "PBC02U1"},
      {"an earlier category is kept", Codes{"A01"}, "2", "PBC99X", true,
       "PBC99X"},
      {"an earlier category is kept without diagnoses", Codes{}, "2", "PBC99X",
       false, "PBC99X"},
  };
  // One prepared step serves all the cases, which works because what differs between them is held
  // in the record.
  PreparedTables tables(PbcTables());
  PbcStep step(PbcStep::Level::kEpisode);
  ASSERT_TRUE(step.Prepare(tables.database, tables.rules));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    // Left out for nullopt, so that the final check can show that Run creates the missing list.
    if (c.diagnoses) record.GetList(items::kDiagnosis) = *c.diagnoses;
    record.SetItem(items::kSex, c.sex);
    if (c.preset) record.SetItem(items::kPbc, *c.preset);
    EXPECT_EQ(step.Run(record), c.result);
    EXPECT_EQ(ItemOf(record, items::kPbc), c.pbc);
    EXPECT_NE(record.FindList(items::kDiagnosis), nullptr);
  }
}

// At spell level the code comes from the "PDiag" item. An empty or absent item gives the default
// and false, as an empty list does for an episode.
TEST(PbcStepTest, SpellCategoryFromPDiag) {
  struct Case {
    const char* name;
    OptText pdiag;
    bool result;
    std::string pbc;
  };
  const std::vector<Case> cases = {
      {"passing row", "A01", true, "PBC01A"},
      {"no passing row", "Z99", true, "PBC02U1"},
      {"empty PDiag", "", false, "PBC02U1"},
      {"absent PDiag is created empty", {}, false, "PBC02U1"},
  };
  PreparedTables tables(PbcTables());
  PbcStep step(PbcStep::Level::kSpell);
  ASSERT_TRUE(step.Prepare(tables.database, tables.rules));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The diagnosis list is not the spell step's source.
    EpisodeRecord record = MakeEpisode({"A01"});
    if (c.pdiag) record.SetItem(items::kPDiag, *c.pdiag);
    EXPECT_EQ(step.Run(record), c.result);
    EXPECT_EQ(ItemOf(record, items::kPbc), c.pbc);
    // An absent item is expected to exist afterwards with empty text.
    EXPECT_EQ(ItemOf(record, items::kPDiag), c.pdiag.value_or(""));
  }
}

TEST(PbcStepTest, UnpreparedStepWritesTheDefault) {
  ReferenceBuilder lacking;
  lacking.Lists(BaseLists()).Rules(BaseRules());
  // The PBC1 rows are filed under OPCS instead of ICD, so the map the step looks for is not there
  // and Prepare fails.
  lacking.Triggers({{"PBC1", "OPCS", "A01", "T", "01A", "", "T", ""}});
  PreparedTables full(PbcTables());
  PreparedTables partial(lacking);
  for (const PbcStep::Level level : {PbcStep::Level::kEpisode, PbcStep::Level::kSpell}) {
    SCOPED_TRACE(level == PbcStep::Level::kEpisode ? "episode" : "spell");
    PbcStep step(level);
    ASSERT_TRUE(step.Prepare(full.database, full.rules));
    EXPECT_FALSE(step.Prepare(partial.database, partial.rules));
    EpisodeRecord record = MakeEpisode({"A01"});
    // Both possible sources hold A01, which the full tables would turn into PBC01A. Getting the
    // default shows that the tables of the first Prepare are no longer used.
    record.SetItem(items::kPDiag, "A01");
    EXPECT_FALSE(step.Run(record));
    EXPECT_EQ(ItemOf(record, items::kPbc), "PBC02U1");
  }
}

// ---------------------------------------------------------------- BP

ReferenceBuilder BpTables() {
  // AA01A has two rows in a fixed order: HasX1 needs X1 among the first 99 procedures, and the row
  // with T catches the rest. Swapping them would make BP02 win even with X1 present.
  ReferenceBuilder builder;
  TableRows lists = BaseLists();
  lists.push_back({"BpProc", "X1", "1"});
  TableRows rules = BaseRules();
  rules.push_back({"HasX1", "DataItemInList", "Procedure", "1", "99", "", "BpProc"});
  builder.Lists(lists).Rules(rules);
  builder.Triggers({
      {"ABP1", "HRG7", "AA01A", "HasX1", "BP01", "", "T", ""},
      {"ABP1", "HRG7", "AA01A", "T", "BP02", "", "T", ""},
      {"ABP1", "HRG7", "CC01A", "IsMale", "BP03", "", "T", ""},
  });
  return builder;
}

// AA01A with X1 passes both rows but adds only BP01, since the first passing row ends the search.
// The gate items are set once there is a non-empty HRG, even one without rows such as ZZ99Z, and
// Run returns true throughout. The list is not created when there is nothing to append.
TEST(BpStepTest, AppendsTheCodeOfTheHrg) {
  struct Case {
    const char* name;
    OptText hrg;
    Codes procedures;
    std::optional<Codes> existing_bp;
    std::optional<Codes> bp;
    bool gate_items;
  };
  const std::vector<Case> cases = {
      {"first passing row", "AA01A", {"X1"}, {}, Codes{"BP01"}, true},
      {"only one entry per run", "AA01A", {}, {}, Codes{"BP02"}, true},
      {"appended after earlier entries", "AA01A", {"X1"}, Codes{"OLD"},
       Codes{"OLD", "BP01"}, true},
      {"no passing row", "CC01A", {}, {}, {}, true},
      {"unknown HRG", "ZZ99Z", {}, {}, {}, true},
      {"empty HRG", "", {"X1"}, {}, {}, false},
      {"absent HRG", {}, {"X1"}, {}, {}, false},
  };
  PreparedTables tables(BpTables());
  BpStep step;
  ASSERT_TRUE(step.Prepare(tables.database, tables.rules));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record = MakeEpisode({"A01"}, c.procedures);
    if (c.hrg) record.SetItem(items::kHrg, *c.hrg);
    if (c.existing_bp) record.GetList(items::kBp) = *c.existing_bp;
    EXPECT_TRUE(step.Run(record));
    // An absent HRG is created as empty text by the run.
    EXPECT_EQ(ItemOf(record, items::kHrg), c.hrg.value_or(""));
    const std::vector<std::string>* bp = record.FindList(items::kBp);
    EXPECT_EQ(bp == nullptr ? std::nullopt : std::optional<Codes>(*bp), c.bp);
    EXPECT_EQ(ItemOf(record, items::kGateTriggerField),
              c.gate_items ? OptText("HRG7") : std::nullopt);
    EXPECT_EQ(ItemOf(record, items::kGateTriggerPos),
              c.gate_items ? OptText("0") : std::nullopt);
  }
}

TEST(BpStepTest, UnpreparedStepDoesNothing) {
  ReferenceBuilder lacking;
  lacking.Lists(BaseLists()).Rules(BaseRules());
  // The same map name under HRG6 does not satisfy a step that looks for HRG7.
  lacking.Triggers({{"ABP1", "HRG6", "AA01A", "T", "BP01", "", "T", ""}});
  PreparedTables full(BpTables());
  PreparedTables partial(lacking);
  BpStep step;
  ASSERT_TRUE(step.Prepare(full.database, full.rules));
  EXPECT_FALSE(step.Prepare(partial.database, partial.rules));
  EpisodeRecord record = MakeEpisode({"A01"}, Codes{"X1"});
  record.SetItem(items::kHrg, "AA01A");
  // Taken after the HRG is set, so the comparison covers whatever Run itself might write, the gate
  // items included. AA01A with X1 would give BP01 under the full tables.
  const auto items_before = test::ItemsOf(record);
  EXPECT_FALSE(step.Run(record));
  EXPECT_EQ(test::ItemsOf(record), items_before);
  EXPECT_EQ(record.FindList(items::kBp), nullptr);
}

// ---------------------------------------------------------------- admission

TEST(ClassifyAdmissionTest, AgeType) {
  // The boundary lies between 18 and 19. The age is read as a leading integer, so "  19 years"
  // counts as 19. Text without a number, or a number beyond 32 bits, gives an empty "AgeType",
  // which is different from a missing or empty age, where the item is not written at all.
  struct Case {
    const char* name;
    OptText age;
    OptText age_type;
  };
  const std::vector<Case> cases = {
      {"18 is a child", "18", "Child"},
      {"19 is an adult", "19", "Adult"},
      {"leading blanks and trailing text", "  19 years", "Adult"},
      {"negative", "-5", "Child"},
      {"no digits", "abc", ""},
      {"beyond 32 bits", "99999999999", ""},
      {"empty writes nothing", "", {}},
      {"absent writes nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    if (c.age) record.SetItem(items::kPssAge, *c.age);
    // The result is not checked: these records have no patient class or method, for which Run
    // returns false. The age type is expected all the same, so it must not wait for those two
    // items.
    ClassifyAdmission().Run(record);
    EXPECT_EQ(ItemOf(record, items::kAgeType), c.age_type);
  }
}

// Methods beginning with 1 are elective and the class picks the type: 1 gives ELE, 2 gives DAY, 3
// and 4 give REG, and 5 leaves the type as it was. The other methods give NON, and EMR is added
// for method 21 with class exactly 1, so class 11 does not qualify. A completed run writes the
// second type even when it is empty; a run that stops early writes neither.
TEST(ClassifyAdmissionTest, AdmissionTypes) {
  struct Case {
    const char* name;
    OptText patient_class;
    OptText method;
    OptText preset_type;
    bool result;
    OptText admi_type;
    OptText admi_type_ne;
  };
  const std::vector<Case> cases = {
      {"elective ordinary", "1", "11", {}, true, "ELE", ""},
      {"elective day case", "2", "11", {}, true, "DAY", ""},
      {"regular day", "3", "12", {}, true, "REG", ""},
      {"regular night", "4", "1", {}, true, "REG", ""},
      {"elective other class leaves the type", "5", "13", {}, true, {}, ""},
      {"elective other class keeps an earlier type", "5", "13", "XXX", true,
       "XXX", ""},
      {"emergency ordinary", "1", "21", {}, true, "NON", "EMR"},
      {"emergency day case", "2", "21", {}, true, "NON", ""},
      {"other method", "1", "31", {}, true, "NON", ""},
      {"class compared whole", "11", "21", {}, true, "NON", ""},
      {"empty class stops", "", "21", {}, false, {}, {}},
      {"absent class stops", {}, "21", {}, false, {}, {}},
      {"absent method stops", "1", {}, {}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    if (c.patient_class) record.SetItem(items::kPssClasspat, *c.patient_class);
    if (c.method) record.SetItem(items::kAdmimeth, *c.method);
    if (c.preset_type) record.SetItem(items::kAdmiType, *c.preset_type);
    EXPECT_EQ(ClassifyAdmission().Run(record), c.result);
    EXPECT_EQ(ItemOf(record, items::kAdmiType), c.admi_type);
    EXPECT_EQ(ItemOf(record, items::kAdmiTypeNe), c.admi_type_ne);
    // No age was set, so no age type may appear.
    EXPECT_EQ(record.FindItem(items::kAgeType), nullptr);
  }
}

}  // namespace
}  // namespace casemix
