// The steps of the NAC mode one by one, on records built in the test.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apc/approach_site_lists.h"
#include "othermodes/nac_alternative_hrg_step.h"
#include "othermodes/nac_hrg_selection.h"
#include "othermodes/nac_palliative_care_step.h"
#include "support/nac_tables.h"
#include "othermodes/nac_unbundling_step.h"
#include "support/record_text.h"
#include "records/error_entry.h"
#include "rules/rule_context.h"

namespace casemix {
namespace {

using test::BuildNacDatabase;
using test::NacTableRows;
using test::ErrorsText;
using test::ItemText;
using test::ListText;

using Codes = std::optional<std::vector<std::string>>;

// gtest builds a new fixture object for each test, and the member initialisers run before SetUp,
// so database_ is already filled when lists_ and rules_ are prepared from it. Tests that need
// damaged tables build a local database instead of changing this one.
class NACStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no step runs with half-prepared
    // lists or rules.
    ASSERT_TRUE(lists_.Prepare(database_));
    ASSERT_TRUE(rules_.Prepare(database_));
  }

  ReferenceDatabase database_ = BuildNacDatabase(NacTableRows());
  ApproachSiteLists lists_;
  RuleContext rules_;
};

// One prepared step serves all the cases while each case gets a new record, so anything the step
// carried over from one record to the next would show up as a wrong expectation in a later case.
TEST_F(NACStepsTest, UnbundlingGivesEachCodeAtMostOneHrg) {
  NACUnbundlingStep step;
  ASSERT_TRUE(step.Prepare(database_, rules_, lists_));
  struct Case {
    const char* name;
    // nullopt leaves the record without a "Procedure" list at all; the first case then expects the
    // step to have created it.
    Codes procedures;
    const char* rehabilitation_days;  // null: absent
    bool result;
    const char* unbundled;
    // A consumed code is blanked, not erased, so the positions of the other codes hold: C101, Z1,
    // P100 becomes ",,P100". An empty list and a list with one blanked code both read as "", while
    // "<absent>" means that there is no list.
    const char* procedures_after;
    const char* old_after;
    const char* errors;
    // The zero-based index of the last code in the list, whether or not that code matched: three
    // codes give "2". With no codes the position stays absent although GateTriggerField is still
    // set.
    const char* gate_pos;
  };
  // An error does not stop the run. For E101, A101 both codes are blanked, both HRGs are added as
  // "UZ01Z,VA01Z", and only the result turns false. The error text carries the code and its index,
  // so E102 in second place gives "E102|1". E103 shows that a false result can come without an
  // error entry, so callers must look at the result and not only at the errors.
  const Case cases[] = {
      {"absent list is created empty", std::nullopt, nullptr, true, "<absent>", "", "<absent>",
       "", "<absent>"},
      {"empty list", {{}}, nullptr, true, "<absent>", "", "<absent>", "", "<absent>"},
      {"match consumes the code and its site code", {{"C101", "Z1", "P100"}}, nullptr, true,
       "SB01Z", ",,P100", "<absent>", "", "2"},
      {"a failing row passes the code on to the next chapter", {{"", "D101"}}, nullptr, true,
       "RD01Z", ",", "<absent>", "", "1"},
      {"the first chapter that matches decides alone", {{"D102"}}, nullptr, true, "XD02Z", "",
       "<absent>", "", "0"},
      {"rehabilitation with its days", {{"R101"}}, "12", true, "VC40Z*12", "", "<absent>", "",
       "0"},
      {"rehabilitation days 0 count as one", {{"R101"}}, "0", true, "VC40Z*1", "", "<absent>",
       "", "0"},
      {"rehabilitation days empty count as one", {{"R101"}}, "", true, "VC40Z*1", "",
       "<absent>", "", "0"},
      {"UZ05 is reported from a late chapter too", {{"E101", "A101"}}, nullptr, false,
       "UZ01Z,VA01Z", ",", "<absent>",
       "Procedure|UZ05 - Invalid procedure for Casemix grouping purposes|E101|0|0", "1"},
      {"UZ06 at its position", {{"P100", "E102"}}, nullptr, false, "UZ01Z", "P100,",
       "<absent>", "Procedure|UZ06 - Poorly coded procedure for Casemix grouping purposes|E102|1|0",
       "1"},
      {"UZ01Z without an error code fails silently", {{"E103"}}, nullptr, false, "UZ01Z", "",
       "<absent>", "", "0"},
      {"a combined code is kept in ProcedureOld", {{"C2+2"}}, nullptr, true, "SB02Z", "",
       "C2+2", "", "0"},
      {"the same code twice gives two entries", {{"A101", "A101"}}, nullptr, true,
       "VA01Z,VA01Z", ",", "<absent>", "", "1"},
      {"codes without rows stay", {{"P100", "X621"}}, nullptr, true, "<absent>", "P100,X621",
       "<absent>", "", "1"},
      {"a code without rows after a match still moves the gate", {{"A101", "X621"}}, nullptr,
       true, "VA01Z", ",X621", "<absent>", "", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    // GetList would create the list, so it is called only when the case has one; otherwise the
    // absent case could not be told from the empty one.
    if (c.procedures) record.GetList("Procedure") = *c.procedures;
    if (c.rehabilitation_days) record.SetItem("REHABILITATIONDAYS", c.rehabilitation_days);
    // The record is compared after a false result too, because the changes made before and after
    // the failing code stay in it.
    EXPECT_EQ(step.Run(record), c.result);
    EXPECT_EQ(ListText(record, "UnbundledHRG"), c.unbundled);
    EXPECT_EQ(ListText(record, "Procedure"), c.procedures_after);
    EXPECT_EQ(ListText(record, "ProcedureOld"), c.old_after);
    EXPECT_EQ(ErrorsText(record), c.errors);
    EXPECT_EQ(ItemText(record, "GateTriggerField"), "Procedure");
    EXPECT_EQ(ItemText(record, "GateTriggerPos"), c.gate_pos);
  }
}

// Takes the chapters out one at a time, driven by the step's own kChapters, so a chapter added
// there is covered here without an edit. It must then also have rows in NacTableRows, or Prepare
// fails in the unbundling test above.
TEST_F(NACStepsTest, UnbundlingNeedsEveryChapter) {
  for (std::string_view chapter : NACUnbundlingStep::kChapters) {
    SCOPED_TRACE(std::string(chapter));
    test::NacRows rows = NacTableRows();
    // The first column of a trigger row is the chapter name. The rows of the other chapters stay,
    // so the one removed chapter is the only reason for Prepare to refuse.
    rows.triggers = test::Without(
        rows.triggers, [&](const std::vector<std::string>& row) { return row[0] == chapter; });
    const ReferenceDatabase database = BuildNacDatabase(rows);
    NACUnbundlingStep step;
    EXPECT_FALSE(step.Prepare(database, rules_, lists_));
    EXPECT_FALSE(step.prepared());
    EpisodeRecord record;
    // A101 gives VA01Z with full tables. Finding it unblanked, with no unbundled list and no gate
    // item, therefore proves that Run stopped before touching the record, not that it found no
    // match.
    record.GetList("Procedure") = {"A101"};
    EXPECT_FALSE(step.Run(record));
    EXPECT_EQ(ListText(record, "UnbundledHRG"), "<absent>");
    EXPECT_EQ(ListText(record, "Procedure"), "A101");
    EXPECT_EQ(ItemText(record, "GateTriggerField"), "<absent>");
  }
}

// The entry is the HRG, a star and the days. The days are copied as text, so "05x" gives
// "SD01A*05x"; an absent, empty or "0" value becomes 1.
TEST_F(NACStepsTest, PalliativeCareFromTheTreatmentSpecialty) {
  NACPalliativeCareStep step;
  ASSERT_TRUE(step.Prepare(database_, rules_));
  struct Case {
    const char* name;
    const char* treatment;  // null: absent
    const char* spc_days;   // null: absent
    const char* unbundled_before;
    const char* unbundled;
    const char* treatment_after;
  };
  // Where nothing is added, the "UnbundledHRG" list must not be created either, hence "<absent>"
  // and not "". An existing list is extended at its end and keeps its earlier entries.
  const Case cases[] = {
      {"one day without SPCDAYS", "315", nullptr, nullptr, "SD01A*1", "315"},
      {"days as sent", "315", "5", nullptr, "SD01A*5", "315"},
      {"days 0 count as one", "315", "0", nullptr, "SD01A*1", "315"},
      {"empty days count as one", "315", "", nullptr, "SD01A*1", "315"},
      {"days are not checked as numbers", "315", "05x", nullptr, "SD01A*05x", "315"},
      {"appended after earlier entries", "315", nullptr, "VA01Z", "VA01Z,SD01A*1", "315"},
      {"UZ99 adds nothing", "316", "5", nullptr, "<absent>", "316"},
      {"a failing row adds nothing", "317", nullptr, nullptr, "<absent>", "317"},
      {"a specialty without rows adds nothing", "100", nullptr, nullptr, "<absent>", "100"},
      {"an absent specialty is created empty", nullptr, nullptr, nullptr, "<absent>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    if (c.treatment) record.SetItem("TRETSPEF", c.treatment);
    if (c.spc_days) record.SetItem("SPCDAYS", c.spc_days);
    if (c.unbundled_before) record.GetList("UnbundledHRG") = {c.unbundled_before};
    // True here means that the step ran, not that it added something; UZ99 and a specialty without
    // rows also give true and leave no error.
    EXPECT_TRUE(step.Run(record));
    EXPECT_EQ(ListText(record, "UnbundledHRG"), c.unbundled);
    EXPECT_EQ(ItemText(record, "TRETSPEF"), c.treatment_after);
    EXPECT_EQ(ErrorsText(record), "");
  }

  // 315 gives an entry on a prepared step, so the missing list shows that Run returned before any
  // lookup.
  NACPalliativeCareStep unprepared;
  EpisodeRecord record;
  record.SetItem("TRETSPEF", "315");
  EXPECT_FALSE(unprepared.Run(record));
  EXPECT_EQ(ListText(record, "UnbundledHRG"), "<absent>");
}

// AttendanceHrg is called without an object and needs no tables, so this is a plain TEST without
// the fixture.
TEST(NACAttendanceHrgTest, ByFirstAttendanceAndProfessionals) {
  struct Case {
    const char* first_attendance;
    const char* single;
    const char* multi;
  };
  // The code is matched as a whole string, without trimming or number conversion: "01" and "1 " do
  // not count as "1" and get the same HRG as "2", "5" or an empty code. The second flag changes
  // WF01 to WF02 and leaves the last letter as it is.
  const Case cases[] = {
      {"3", "WF01D", "WF02D"}, {"4", "WF01C", "WF02C"}, {"1", "WF01B", "WF02B"},
      {"2", "WF01A", "WF02A"}, {"5", "WF01A", "WF02A"}, {"", "WF01A", "WF02A"},
      {"01", "WF01A", "WF02A"}, {"1 ", "WF01A", "WF02A"},
  };
  for (const Case& c : cases) {
    // The quotes make the trailing space of "1 " visible in a failure message.
    SCOPED_TRACE(std::string("FIRSTATT '") + c.first_attendance + "'");
    EXPECT_EQ(NACHrgSelection::AttendanceHrg(c.first_attendance, false), c.single);
    EXPECT_EQ(NACHrgSelection::AttendanceHrg(c.first_attendance, true), c.multi);
  }
}

// The routes are tried in a fixed order: errors on the record, a non-empty ProcHRG, the
// highest-valued assessment code, the default rules, and last the attendance code. The flag tells
// which one decided: U, P, P again, G or O.
TEST_F(NACStepsTest, HrgSelectionTakesTheFirstRouteThatGivesAnHrg) {
  NACHrgSelection step;
  ASSERT_TRUE(step.Prepare(database_, rules_));
  struct Case {
    const char* name;
    bool with_error;
    const char* proc_hrg;  // null: absent
    std::vector<std::string> procedures;
    const char* sex;
    const char* first_attendance;  // null: absent
    const char* hrg;
    const char* flag;
    const char* hrg_error;
  };
  // Ties go to the earlier code, so X625, X621 gives WF13A and the reverse order gives WF11A. A
  // value of 0 wins when it stands alone, but -1 is passed over. SEX "2" reaches WD01Z through the
  // default rules, so the cases meant for the attendance route use "1".
  const Case cases[] = {
      {"errors give UZ01Z whatever else", true, "FZ01A", {"X621"}, "2", "1", "UZ01Z", "U",
       "<absent>"},
      {"procedure candidate", false, "FZ01A", {"X621"}, "2", "1", "FZ01A", "P", "<absent>"},
      {"assessment code with its row", false, nullptr, {"X621"}, "2", "1", "WF11A", "P",
       "<absent>"},
      {"empty procedure candidate is passed over", false, "", {"X621"}, "1", "1", "WF11A", "P",
       "<absent>"},
      {"assessment row error code goes to HRG_ERROR", false, nullptr, {"Q100", "X624"}, "1", "1",
       "WF12A", "P", "UZ05"},
      {"equal values: the first assessment code", false, nullptr, {"Q100", "X625", "X621"}, "1",
       "1", "WF13A", "P", "<absent>"},
      {"equal values the other way round", false, nullptr, {"Q100", "X621", "X625"}, "1", "1",
       "WF11A", "P", "<absent>"},
      {"the higher value wins over list order", false, nullptr, {"X628", "X621"}, "1", "1",
       "WF11A", "P", "<absent>"},
      {"value 0 can win", false, nullptr, {"X628"}, "1", "1", "WF14A", "P", "<absent>"},
      {"value -1 never wins", false, nullptr, {"X627"}, "1", "1", "WF01B", "O", "<absent>"},
      {"a code outside ProcHier is no assessment", false, nullptr, {"X626"}, "2", "1", "WD01Z",
       "G", "<absent>"},
      {"an assessment code without rows falls through", false, nullptr, {"X629"}, "1", "3",
       "WF01D", "O", "<absent>"},
      // No second choice: a lower-valued code with a row is not tried.
      {"only the highest assessment code is looked up", false, nullptr, {"X629", "X625"}, "1",
       "3", "WF01D", "O", "<absent>"},
      {"default rules", false, nullptr, {}, "2", "1", "WD01Z", "G", "<absent>"},
      {"first attendance", false, nullptr, {}, "1", "1", "WF01B", "O", "<absent>"},
      {"X623 makes it multi-professional", false, nullptr, {"X623"}, "1", "1", "WF02B", "O",
       "<absent>"},
      {"X622 makes it multi-professional", false, nullptr, {"P100", "X622"}, "1", "4", "WF02C",
       "O", "<absent>"},
      {"follow-up by code 2", false, nullptr, {}, "1", "2", "WF01A", "O", "<absent>"},
      {"other code 5", false, nullptr, {}, "1", "5", "WF01A", "O", "<absent>"},
      {"absent attendance code", false, nullptr, {}, "1", nullptr, "WF01A", "O", "<absent>"},
      {"a blanked code is nothing", false, nullptr, {"", "X626"}, "1", "3", "WF01D", "O",
       "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    if (c.with_error) {
      // The entry speaks of SEX 9 while the record holds SEX 2: it is the presence of an error
      // that forces UZ01Z, not the value of the item.
      record.AddError(ErrorEntry::Coded("SEX", "9", kIsInvalid, Section::kEpisode));
    }
    if (c.proc_hrg) record.SetItem("ProcHRG", c.proc_hrg);
    record.GetList("Procedure") = c.procedures;
    record.SetItem("SEX", c.sex);
    if (c.first_attendance) record.SetItem("FIRSTATT", c.first_attendance);
    EXPECT_TRUE(step.Run(record));
    EXPECT_EQ(ItemText(record, "HRG"), c.hrg);
    EXPECT_EQ(ItemText(record, "GroupingMethodFlag"), c.flag);
    EXPECT_EQ(ItemText(record, "HRG_ERROR"), c.hrg_error);
    // The step adds no entry of its own. Even the UZ05 of an assessment row goes only to the
    // HRG_ERROR item, and UZ01Z still comes with a true result.
    EXPECT_EQ(record.errors.size(), c.with_error ? 1u : 0u);
  }
}

// Reading an item or list that is not there leaves it on the record as empty. Later readers of the
// record see "" instead of an absent value, so this side effect is part of the checked behaviour.
TEST_F(NACStepsTest, HrgSelectionCreatesWhatItReads) {
  NACHrgSelection step;
  ASSERT_TRUE(step.Prepare(database_, rules_));
  EpisodeRecord record;
  // With SEX "1" the default rules give nothing, so the run goes through every route down to the
  // attendance code and reads all three missing values on the way.
  record.SetItem("SEX", "1");
  EXPECT_TRUE(step.Run(record));
  EXPECT_EQ(ItemText(record, "HRG"), "WF01A");
  EXPECT_EQ(ItemText(record, "ProcHRG"), "");
  EXPECT_EQ(ItemText(record, "FIRSTATT"), "");
  EXPECT_EQ(ListText(record, "Procedure"), "");

  NACHrgSelection unprepared;
  EpisodeRecord untouched;
  EXPECT_FALSE(unprepared.Run(untouched));
  // Counting items and lists catches anything an unprepared step might create by reading, whatever
  // its name.
  EXPECT_EQ(untouched.ItemCount(), 0u);
  EXPECT_EQ(untouched.ListCount(), 0u);
}

TEST_F(NACStepsTest, HrgSelectionNeedsItsTables) {
  struct Case {
    const char* name;
    bool drop_hierarchy;
    const char* drop_chapter;
  };
  const Case cases[] = {
      {"ProcHier", true, ""},
      {"Core1", false, "Core1"},
      {"Core5", false, "Core5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::NacRows rows = NacTableRows();
    // An empty drop_chapter removes only rows with an empty chapter name, so the ProcHier case
    // keeps Core1 and Core5 and fails because of the missing list alone.
    if (c.drop_hierarchy) {
      rows.lists = test::Without(
          rows.lists, [](const std::vector<std::string>& row) { return row[0] == "ProcHier"; });
    }
    rows.triggers = test::Without(rows.triggers, [&](const std::vector<std::string>& row) {
      return row[0] == c.drop_chapter;
    });
    const ReferenceDatabase database = BuildNacDatabase(rows);
    NACHrgSelection step;
    EXPECT_FALSE(step.Prepare(database, rules_));
    EXPECT_FALSE(step.prepared());
  }
}

// ALT_HRG is written on every path tested here, and "" stands for no alternative. The cases that
// start with XX01Z prove that an old value is overwritten and does not pass for a result.
TEST_F(NACStepsTest, AlternativeHrgFromTheMainSpecialty) {
  NACAlternativeHrgStep step;
  ASSERT_TRUE(step.Prepare(database_, rules_));
  struct Case {
    const char* name;
    const char* main_specialty;  // null: absent
    bool with_error;
    const char* alt_before;  // null: absent
    const char* alt_hrg;
    const char* main_after;
  };
  // With errors on the record the specialty is not even read: MAINSPEF stays absent there, whereas
  // without errors the read creates it empty.
  const Case cases[] = {
      {"row found", "300", false, nullptr, "AA30Z", "300"},
      {"a row UZ01Z gives nothing", "999", false, "XX01Z", "", "999"},
      {"no rows", "100", false, "XX01Z", "", "100"},
      {"errors give nothing, unread", "300", true, nullptr, "", "300"},
      {"absent specialty is created empty", nullptr, false, nullptr, "", ""},
      {"errors leave an absent specialty absent", nullptr, true, nullptr, "", "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    if (c.main_specialty) record.SetItem("MAINSPEF", c.main_specialty);
    if (c.with_error) {
      record.AddError(ErrorEntry::Coded("SEX", "9", kIsInvalid, Section::kEpisode));
    }
    if (c.alt_before) record.SetItem("ALT_HRG", c.alt_before);
    EXPECT_TRUE(step.Run(record));
    EXPECT_EQ(ItemText(record, "ALT_HRG"), c.alt_hrg);
    EXPECT_EQ(ItemText(record, "MAINSPEF"), c.main_after);
  }
}

// ProcedureOld replaces the whole "Procedure" list and is not merged into it. An absent old copy
// counts as empty, so A101 is lost when nothing filled ProcedureOld beforehand.
TEST_F(NACStepsTest, AlternativeHrgPutsBackTheProcedures) {
  NACAlternativeHrgStep step;
  ASSERT_TRUE(step.Prepare(database_, rules_));
  struct Case {
    const char* name;
    Codes procedures;
    Codes old;
    const char* after;
  };
  // In the first case the working list holds two entries, C2+2 and a blank. The old copy holds
  // three, and after the run both lists read "C201,C202,C2+2".
  const Case cases[] = {
      {"blanked and replaced codes come back", {{"C2+2", ""}}, {{"C201", "C202", "C2+2"}},
       "C201,C202,C2+2"},
      {"both absent", std::nullopt, std::nullopt, ""},
      {"only the old copy", std::nullopt, {{"A101"}}, "A101"},
      {"an empty old copy empties the list", {{"A101"}}, {{}}, ""},
      {"an absent old copy empties the list", {{"A101"}}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    // A specialty with a row lets the lookup succeed, so these cases differ only in their two
    // lists.
    record.SetItem("MAINSPEF", "300");
    if (c.procedures) record.GetList("Procedure") = *c.procedures;
    if (c.old) record.GetList("ProcedureOld") = *c.old;
    EXPECT_TRUE(step.Run(record));
    EXPECT_EQ(ListText(record, "Procedure"), c.after);
    EXPECT_EQ(ListText(record, "ProcedureOld"), c.after);
  }

  // An unprepared step must not restore anything: the old copy is there, yet no "Procedure" list
  // and no ALT_HRG appear.
  NACAlternativeHrgStep unprepared;
  EpisodeRecord record;
  record.GetList("ProcedureOld") = {"A101"};
  EXPECT_FALSE(unprepared.Run(record));
  EXPECT_EQ(ListText(record, "Procedure"), "<absent>");
  EXPECT_EQ(ItemText(record, "ALT_HRG"), "<absent>");
}

}  // namespace
}  // namespace casemix
