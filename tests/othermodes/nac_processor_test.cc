// The NAC mode as a whole: preparation, the outcome of whole episodes and
// the spell, and what reaches the response through the request path.
#include "othermodes/nac_processor.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/nac_tables.h"
#include "support/record_text.h"
#include "mode/mode_registry.h"
#include "plugin/request_handler.h"
#include "rules/rule_error.h"
#include "plugin/mode_table.h"

namespace casemix {
namespace {

using test::TableRows;

using test::BuildNacDatabase;
using test::NacRows;
using test::NacTableRows;
using test::Without;
using test::ErrorsText;
using test::ItemText;
using test::ListText;

using Row = std::vector<std::string>;

// A valid attendance: first attendance, single professional, main specialty
// with an alternative HRG, treatment specialty without palliative care.
EpisodeRecord Attendance(std::vector<std::pair<std::string, std::string>> changes,
                         std::optional<std::vector<std::string>> procedures) {
  EpisodeRecord episode;
  episode.SetItem("Age", "45");
  episode.SetItem("SEX", "1");
  episode.SetItem("MAINSPEF", "300");
  episode.SetItem("TRETSPEF", "100");
  episode.SetItem("FIRSTATT", "1");
  // Changes are applied after the defaults, so they replace them. An item can be blanked this way,
  // as with an empty FIRSTATT, but not removed.
  for (const auto& [name, value] : changes) episode.SetItem(name, value);
  // Without a value the episode has no Procedure list, which the cases keep apart from sending an
  // empty one.
  if (procedures) episode.GetList("Procedure") = *procedures;
  return episode;
}

// The database is built by its member initialiser before the processor exists, and SetUp then
// prepares the mode. A failure there skips the test body.
class NACProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(processor_.Prepare(database_)); }

  ReferenceDatabase database_ = BuildNacDatabase(NacTableRows());
  NACProcessor processor_{ModeInfoOf("NAC")};
};

// Follows single attendances through each route. Unbundled codes are taken out first, then the
// remaining procedures, the attendance code or the default row decide the HRG, and
// GroupingMethodFlag tells which: P for procedure and assessment rows, O for attendance, G for the
// default and U for an episode that fails.
TEST_F(NACProcessorTest, GroupsOneAttendance) {
  // "<absent>" means that the item or list was never written, while an empty text means it is
  // there without a value. A failed episode has an empty ALT_HRG, for example, but may have no
  // DGVP at all.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> changes;
    std::optional<std::vector<std::string>> procedures;
    const char* hrg;
    const char* flag;
    const char* dgvp;
    const char* alt_hrg;
    const char* unbundled;
    const char* errors;
    bool success;
    const char* procedures_after;
  };
  // For C101, Z1 and P100 the first code gives SB01Z, and the other two lead to FZ01A with P100 as
  // DGVP; the full list is still what the episode holds afterwards. C201 with C202 gives SB02Z and
  // leaves the combined code C2+2 at the end of the list. Day counts follow a star, so 3
  // rehabilitation days give VC40Z*3, and palliative care sent without days gives SD01A*1.
  const Case cases[] = {
      {"attendance route without procedures", {}, std::nullopt, "WF01B", "O", "<absent>",
       "AA30Z", "<absent>", "", true, ""},
      {"procedure route after the unbundled code is consumed", {}, {{"C101", "Z1", "P100"}},
       "FZ01A", "P", "P100", "AA30Z", "SB01Z", "", true, "C101,Z1,P100"},
      {"lower-case procedure codes", {}, {{"c101", "z1", "p100"}}, "FZ01A", "P", "P100",
       "AA30Z", "SB01Z", "", true, "C101,Z1,P100"},
      {"assessment route", {}, {{"X621"}}, "WF11A", "P", "X621", "AA30Z", "<absent>", "", true,
       "X621"},
      {"assessment route in lower case", {}, {{"x621"}}, "WF11A", "P", "X621", "AA30Z",
       "<absent>", "", true, "X621"},
      {"assessment row with an error code is no error", {}, {{"Q100", "X624"}}, "WF12A", "P",
       "Q100", "AA30Z", "<absent>", "", true, "Q100,X624"},
      {"default route", {{"SEX", "2"}}, {{}}, "WD01Z", "G", "<absent>", "AA30Z", "<absent>", "",
       true, ""},
      {"multi-professional follow-up", {{"FIRSTATT", "3"}}, {{"X623"}}, "WF02D", "O",
       "<absent>", "AA30Z", "<absent>", "", true, "X623"},
      {"an X62 code that is not multi-professional", {{"FIRSTATT", "2"}}, {{"X629"}}, "WF01A",
       "O", "X629", "AA30Z", "<absent>", "", true, "X629"},
      {"main specialty row UZ01Z gives no alternative", {{"MAINSPEF", "999"}}, std::nullopt,
       "WF01B", "O", "<absent>", "", "<absent>", "", true, ""},
      {"procedure chapter error", {}, {{"P200"}}, "UZ01Z", "U", "P200", "", "<absent>",
       "Procedure|UZ05 - Invalid procedure for Casemix grouping purposes|P200|0|0", false,
       "P200"},
      {"blank attendance code", {{"FIRSTATT", ""}}, std::nullopt, "UZ01Z", "U", "<absent>", "",
       "<absent>", "FIRSTATT|is blank|||0", false, ""},
      {"invalid sex and procedure", {{"SEX", "9"}}, {{"A101", "ZZ99"}}, "UZ01Z", "U",
       "<absent>", "", "VA01Z", "SEX|is invalid|9||0;Procedure|is invalid|ZZ99|1|0", false,
       "A101,ZZ99"},
      // The row leaves no error entry, yet the episode is answered "UZ01Z".
      {"unbundled UZ01Z without an error code", {}, {{"E103"}}, "UZ01Z", "U", "<absent>", "",
       "UZ01Z", "", false, "E103"},
      {"unbundled UZ05 keeps the palliative entry", {{"TRETSPEF", "315"}}, {{"E101"}}, "UZ01Z",
       "U", "<absent>", "", "UZ01Z,SD01A*1",
       "Procedure|UZ05 - Invalid procedure for Casemix grouping purposes|E101|0|0", false,
       "E101"},
      {"rehabilitation and palliative days",
       {{"TRETSPEF", "315"}, {"REHABILITATIONDAYS", "3"}, {"SPCDAYS", "4"}}, {{"R101"}}, "WF01B",
       "O", "<absent>", "AA30Z", "VC40Z*3,SD01A*4", "", true, "R101"},
      {"combined codes unbundle and come back", {}, {{"C201", "C202"}}, "WF01B", "O",
       "<absent>", "AA30Z", "SB02Z", "", true, "C201,C202,C2+2"},
      {"sent outputs are not answered",
       {{"HRG", "XX01Z"}, {"ProcHRG", "YY01Z"}, {"ALT_HRG", "ZZ01Z"}, {"GroupingMethodFlag", "M"}},
       std::nullopt, "WF01B", "O", "<absent>", "AA30Z", "<absent>", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpellRecord spell;
    spell.episodes.push_back(Attendance(c.changes, c.procedures));
    // True is expected for failing episodes as well, since it says that the mode ran. The result
    // of the grouping is in the success flags.
    EXPECT_TRUE(processor_.Process(spell));
    const EpisodeRecord& episode = spell.episodes[0];
    EXPECT_EQ(ItemText(episode, "HRG"), c.hrg);
    EXPECT_EQ(ItemText(episode, "GroupingMethodFlag"), c.flag);
    EXPECT_EQ(ItemText(episode, "DGVP"), c.dgvp);
    EXPECT_EQ(ItemText(episode, "ALT_HRG"), c.alt_hrg);
    EXPECT_EQ(ListText(episode, "UnbundledHRG"), c.unbundled);
    EXPECT_EQ(ErrorsText(episode), c.errors);
    EXPECT_EQ(episode.success, c.success);
    // There is one episode in the spell, so its outcome is also that of the spell.
    EXPECT_EQ(spell.success, c.success);
    EXPECT_EQ(ListText(episode, "Procedure"), c.procedures_after);
    EXPECT_TRUE(spell.errors.empty());
  }
}

TEST_F(NACProcessorTest, WritesItsWorkingItems) {
  SpellRecord spell;
  // The values are chosen to be told apart from what the mode writes: EpiDur is not zero, the
  // second procedure is in lower case, and HRG_ERROR has a value that must survive.
  EpisodeRecord episode = Attendance({{"EpiDur", "7"}, {"HRG_ERROR", "UZ99"}}, {{"A101", "x622"}});
  // Both lists are sent with a marker entry. It would still be found below if the mode appended to
  // them and did not start afresh.
  episode.GetList("ProcedureOld") = {"SENT"};
  episode.GetList("UnbundledHRG") = {"SENT"};
  episode.GetList("Diagnosis") = {"A01"};
  // The episode is moved into the spell, so the results have to be read from there and no longer
  // from the local variable.
  spell.episodes.push_back(std::move(episode));
  ASSERT_TRUE(processor_.Process(spell));
  const EpisodeRecord& out = spell.episodes[0];
  EXPECT_EQ(ItemText(out, "EpiDur"), "0");
  EXPECT_EQ(ListText(out, "Diagnosis"), "A01");
  // DiagnosisCC is written as an empty list although a diagnosis was sent, and the diagnosis
  // itself is left as it was.
  EXPECT_EQ(ListText(out, "DiagnosisCC"), "");
  // The copy is taken after upper-casing, and replaces one sent.
  EXPECT_EQ(ListText(out, "ProcedureOld"), "A101,X622");
  EXPECT_EQ(ListText(out, "Procedure"), "A101,X622");
  EXPECT_EQ(ListText(out, "UnbundledHRG"), "VA01Z");
  // A101 was consumed, so X622 is all the attendance route sees.
  EXPECT_EQ(ItemText(out, "HRG"), "WF02B");
  EXPECT_EQ(ItemText(out, "GateTriggerField"), "Procedure");
  // Counted from zero, 1 is the place of X622 in the full list, where the consumed A101 still
  // holds place 0.
  EXPECT_EQ(ItemText(out, "GateTriggerPos"), "1");
  EXPECT_EQ(ItemText(out, "ProcHRG"), "");
  // Not ours to clear: it is never answered.
  EXPECT_EQ(ItemText(out, "HRG_ERROR"), "UZ99");
}

TEST_F(NACProcessorTest, SpellOutcome) {
  {
    SCOPED_TRACE("no episodes");
    SpellRecord spell;
    // The flag is set first so that the check below proves that Process cleared it. A NAC spell
    // without episodes fails, whereas the EM mode lets such a spell succeed.
    spell.SetSuccess(true);
    EXPECT_TRUE(processor_.Process(spell));
    EXPECT_FALSE(spell.success);
    EXPECT_TRUE(spell.errors.empty());
  }
  {
    SCOPED_TRACE("one failing episode fails the spell");
    SpellRecord spell;
    spell.episodes.push_back(Attendance({}, std::nullopt));
    // The second attendance has an invalid sex and is the only one to get UZ01Z. The first keeps
    // its own success although the spell as a whole fails.
    spell.episodes.push_back(Attendance({{"SEX", "9"}}, std::nullopt));
    EXPECT_TRUE(processor_.Process(spell));
    EXPECT_TRUE(spell.episodes[0].success);
    EXPECT_FALSE(spell.episodes[1].success);
    EXPECT_EQ(ItemText(spell.episodes[1], "HRG"), "UZ01Z");
    EXPECT_FALSE(spell.success);
  }
}

TEST_F(NACProcessorTest, RuleErrorsPassThrough) {
  SpellRecord spell;
  // Main specialty 555 leads to a rule that cannot be evaluated. The error is not caught inside
  // the mode; turning it into an answer is left to the request path, as the last test shows.
  spell.episodes.push_back(Attendance({{"MAINSPEF", "555"}}, std::nullopt));
  EXPECT_THROW(processor_.Process(spell), RuleError);
}

// Takes away one required list or trigger group at a time and expects preparation to fail. A new
// requirement of the mode needs a row here and in the shared tables, or the fixture can no longer
// prepare.
TEST(NACProcessorPrepareTest, FailsWithoutWhatItNeeds) {
  struct Case {
    const char* name;
    const char* table;  // "lists" or "triggers"
    const char* first_cell;
    const char* second_cell;  // null: any
  };
  const Case cases[] = {
      {"Approach", "lists", "Approach", nullptr},
      {"Site", "lists", "Site", nullptr},
      {"ProcHier", "lists", "ProcHier", nullptr},
      {"Uassess", "triggers", "Uassess", nullptr},
      {"UChem1", "triggers", "UChem1", nullptr},
      {"UChem2", "triggers", "UChem2", nullptr},
      {"UDrugs", "triggers", "UDrugs", nullptr},
      {"URad", "triggers", "URad", nullptr},
      {"URadiot1", "triggers", "URadiot1", nullptr},
      {"URadiot2", "triggers", "URadiot2", nullptr},
      {"Urehab", "triggers", "Urehab", nullptr},
      {"URenal", "triggers", "URenal", nullptr},
      {"USPC2", "triggers", "USPC2", nullptr},
      {"Core1 OPCS", "triggers", "Core1", "OPCS"},
      {"Core5 Default", "triggers", "Core5", "Default"},
      {"Core6 MAINSPEF", "triggers", "Core6", "MAINSPEF"},
  };
  // The complete database is the same for every case, so it is built once, while the reduced rows
  // are made anew inside the loop.
  const ReferenceDatabase good = BuildNacDatabase(NacTableRows());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NacRows rows = NacTableRows();
    // A null second cell makes every row with the first cell match. Otherwise both cells have to
    // match, so for Core1 just the OPCS rows go and any other Core1 rows stay.
    auto drop = [&](const Row& row) {
      return row[0] == c.first_cell && (c.second_cell == nullptr || row[1] == c.second_cell);
    };
    // The name is wrapped in a string so that the text is compared and not the pointer. The
    // reference then makes the assignment below change the chosen table inside rows.
    TableRows& table = std::string(c.table) == "lists" ? rows.lists : rows.triggers;
    table = Without(table, drop);
    const ReferenceDatabase database = BuildNacDatabase(rows);

    // Prepared once, then failing: nothing of the first preparation remains.
    NACProcessor processor{ModeInfoOf("NAC")};
    ASSERT_TRUE(processor.Prepare(good));
    EXPECT_FALSE(processor.Prepare(database));
    EXPECT_TRUE(processor.GetInputEpisodeFields().empty());
    EXPECT_TRUE(processor.GetOutputEpisodeFields().empty());

    SpellRecord spell;
    // Starting from true shows that an unprepared mode writes the failure itself and does not rely
    // on the flag's initial value.
    spell.SetSuccess(true);
    spell.episodes.push_back(Attendance({}, std::nullopt));
    EXPECT_FALSE(processor.Process(spell));
    EXPECT_FALSE(spell.success);
    EXPECT_EQ(ErrorsText(spell), "PLUGIN|NAC Processor has not been initalised|||0");
    EXPECT_TRUE(spell.episodes[0].errors.empty());
    // The episode has valid inputs that would group to WF01B, so an absent HRG shows that the
    // tables of the first preparation are no longer used.
    EXPECT_EQ(ItemText(spell.episodes[0], "HRG"), "<absent>");
  }
}

TEST(NACProcessorPrepareTest, NeverPreparedReportsIt) {
  // The name, description and limits checked below come from the mode itself and can be asked for
  // without any preparation. The spell has no episodes, yet the error is still reported on it.
  NACProcessor processor{ModeInfoOf("NAC")};
  SpellRecord spell;
  EXPECT_FALSE(processor.Process(spell));
  EXPECT_EQ(ErrorsText(spell), "PLUGIN|NAC Processor has not been initalised|||0");
  EXPECT_EQ(std::string(processor.GetName()), "NAC");
  EXPECT_EQ(std::string(processor.GetDescription()), "Non-Admitted Consultations (NAC)");
  EXPECT_EQ(processor.GetMaxEpisodes(), 1);
  EXPECT_TRUE(processor.GetHideSpellOutput());
}

TEST(NACProcessorPrepareTest, FieldListsOnceHoweverOftenPrepared) {
  const ReferenceDatabase database = BuildNacDatabase(NacTableRows());
  NACProcessor processor{ModeInfoOf("NAC")};
  // Fields that were appended without clearing would number 6, 12 and 18 over the three rounds.
  // The exact comparison also fixes their order.
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(processor.Prepare(database));
    EXPECT_EQ(processor.GetInputEpisodeFields(),
              (FieldList{"Age", "SEX", "MAINSPEF", "TRETSPEF", "FIRSTATT", "Procedure"}));
    EXPECT_EQ(processor.GetOutputEpisodeFields(),
              (FieldList{"HRG", "GroupingMethodFlag", "DGVP", "ALT_HRG", "UnbundledHRG"}));
    EXPECT_TRUE(processor.GetInputSpellFields().empty());
    EXPECT_TRUE(processor.GetOutputSpellFields().empty());
  }
}

TEST(NACProcessorPrepareTest, MissingValidationListLeavesItsItemUnchecked) {
  NacRows rows = NacTableRows();
  // With the full tables a blank FIRSTATT is an error and gives UZ01Z. Without its validation list
  // the blank value goes on to the attendance route and is grouped as WF01A.
  rows.validation_lists =
      Without(rows.validation_lists, [](const Row& row) { return row[0] == "FIRSTATT"; });
  const ReferenceDatabase database = BuildNacDatabase(rows);
  NACProcessor processor{ModeInfoOf("NAC")};
  ASSERT_TRUE(processor.Prepare(database));
  SpellRecord spell;
  spell.episodes.push_back(Attendance({{"FIRSTATT", ""}}, std::nullopt));
  EXPECT_TRUE(processor.Process(spell));
  EXPECT_EQ(ErrorsText(spell.episodes[0]), "");
  EXPECT_EQ(ItemText(spell.episodes[0], "HRG"), "WF01A");
  EXPECT_TRUE(spell.success);
}

TEST(NACProcessorRequestTest, AnswersThroughTheRequestPath) {
  const ReferenceDatabase database = BuildNacDatabase(NacTableRows());
  NACProcessor processor{ModeInfoOf("NAC")};
  // The request test prepares and registers the mode by hand, since it does not use the fixture.
  ASSERT_TRUE(processor.Prepare(database));
  ModeRegistry registry;
  registry.Register(&processor);
  struct Case {
    const char* name;
    const char* request;
    // Null stands for an answer that is checked in parts, because the text of its error message is
    // not fixed here.
    const char* response;
  };
  // In the first case palliative specialty 315 with 2 days gives SD01A*2, which replaces the SENT1
  // entry, and WF01C replaces the HRG that was sent. DGVP was not written for this attendance, so
  // it is missing from the answer altogether.
  const Case cases[] = {
      {"sent unbundled HRGs are not answered",
       R"({"Group":"NAC","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","SEX":"1",)"
       R"("MAINSPEF":"300","TRETSPEF":"315","FIRSTATT":"4","SPCDAYS":"2",)"
       R"("UnbundledHRG":["SENT1"],"HRG":"SENT2"}]}})",
       R"({"Success":true,"Id":"1","Episodes":[{"Id":"2","Success":true,"HRG":"WF01C",)"
       R"("GroupingMethodFlag":"O","ALT_HRG":"AA30Z","UnbundledHRG":["SD01A*2"]}]})"},
      {"a rule that cannot be evaluated becomes a plugin error",
       R"({"Group":"NAC","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","SEX":"1",)"
       R"("MAINSPEF":"555","TRETSPEF":"100","FIRSTATT":"1"}]}})",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buffer(1 << 16);
    const int32_t count = HandleRequest(registry, c.request, buffer.data(), buffer.size());
    // The buffer is read as text next, so the test stops here if no answer was written.
    ASSERT_GT(count, 0);
    const std::string response(buffer.data());
    if (c.response != nullptr) {
      EXPECT_EQ(response, c.response);
    } else {
      // The exception that Process lets through must reach the host as a failed answer with a
      // PLUGIN error at its start.
      EXPECT_NE(response.find(R"("Success":false,"Errors":[{"Field":"PLUGIN")"), std::string::npos)
          << response;
      // No HRG may appear anywhere in such an answer, not even UZ01Z, because the episode was
      // never fully grouped.
      EXPECT_EQ(response.find(R"("HRG")"), std::string::npos) << response;
    }
  }
}

}  // namespace
}  // namespace casemix
