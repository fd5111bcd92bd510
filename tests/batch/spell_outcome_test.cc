/*
 * Checks that a spell's outcome reads the same whether it is taken from the processed records or
 * from the JSON response. Two helpers build one spell in both forms, as request text and as a
 * SpellRecord. On the record path RunMode has to run before OutcomeFromRecord, which also needs
 * its result; on the other path AnswerRequest takes the text and OutcomeFromResponse parses what
 * comes back. The remaining tests pin down details of either path: outputs after a failure, the
 * text of cells, the section of an error and responses that hold no spell.
 */
#include "batch/spell_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_grouper.h"
#include "support/fake_worker_modes.h"
#include "plugin/json.h"
#include "plugin/mode_run.h"

namespace casemix::batch {
namespace {

// The request a CSV spell of these episodes stands for.
std::string RequestFor(const std::string& mode, const std::vector<std::string>& ages) {
  // The text is joined without any escaping, so a mode or age must not contain quotes or
  // backslashes.
  std::string request = "{\"Group\":\"" + mode + "\",\"Spell\":{\"Id\":\"S\",\"Episodes\":[";
  for (size_t i = 0; i < ages.size(); ++i) {
    if (i > 0) request += ",";
    request += "{\"Id\":\"E" + std::to_string(i) + "\",\"Age\":\"" + ages[i] +
               "\",\"Diagnosis\":[\"A1\",\"\",\"B2\"]}";
  }
  return request + "]}}";
}

// Has to mirror RequestFor item by item: the ids S, E0, E1 and so on, the ages, and the blank in
// the middle of the diagnoses. A change to one helper alone makes the agreement test fail. The
// mode is not stored here, since RunMode receives it directly.
void FillSpell(SpellRecord& spell, const std::vector<std::string>& ages) {
  spell.SetItem("Id", "S");
  spell.episodes.resize(ages.size());
  for (size_t i = 0; i < ages.size(); ++i) {
    spell.episodes[i].SetItem("Id", "E" + std::to_string(i));
    spell.episodes[i].SetItem("Age", ages[i]);
    spell.episodes[i].GetList("Diagnosis") = {"A1", "", "B2"};
  }
}

// The ages also steer the fake mode: "false" makes it answer false and "throw" makes it throw.
struct AgreementCase {
  const char* name;
  std::string mode;
  std::vector<std::string> ages;
};

// Both ways of learning what a response shows must agree: from the records
// (CSV input) and from the response document itself (JSON Lines input).
TEST(SpellOutcomeTest, RecordsAndResponsesShowTheSame) {
  const AgreementCase cases[] = {
      {"grouped", "FAKE", {"40", "41"}},
      {"an episode error", "FAKE", {"40", ""}},
      {"the mode answers false", "FAKE", {"false"}},
      {"the mode throws", "FAKE", {"throw"}},
      {"an unknown mode", "NONE", {"40"}},
      {"no spell outputs", "NOSPELL", {"40"}},
  };
  test::FakeWorkerModes modes;
  const FieldList none;
  for (const AgreementCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An unknown mode may give null here. The field lists then fall back to an empty one, and the
    // null pointer itself goes on to RunMode and OutcomeFromRecord, which are expected to cope
    // with it.
    IModeProcessor* mode = modes.registry().Find(c.mode);
    const FieldList& spell_fields = mode ? mode->GetOutputSpellFields() : none;
    const FieldList& episode_fields = mode ? mode->GetOutputEpisodeFields() : none;

    SpellRecord spell;
    FillSpell(spell, c.ages);
    const bool ok = RunMode(mode, spell);
    const SpellOutcome from_record = OutcomeFromRecord(spell, mode, ok);

    // The response is a string_view and owns no text, so the buffer is declared here to outlive
    // every use of it below.
    std::vector<char> buffer;
    const std::string request = RequestFor(c.mode, c.ages);
    const std::string_view response = AnswerRequest(modes.registry(), request.c_str(), buffer);
    SpellOutcome from_response;
    ASSERT_TRUE(OutcomeFromResponse(response, spell_fields, episode_fields, from_response))
        << response;
    EXPECT_TRUE(from_record == from_response) << response;
    EXPECT_TRUE(from_record.answered);
    // Holds for failed and unknown modes too: the episodes of the input are kept, whatever became
    // of the grouping.
    EXPECT_EQ(from_record.episodes.size(), c.ages.size());

    // Without the output cells, everything else is the same.
    SpellOutcome lean = OutcomeFromRecord(spell, mode, ok, {}, {}, /*with_outputs=*/false);
    EXPECT_TRUE(lean.outputs.empty());
    SpellOutcome whole = from_record;
    whole.outputs.clear();
    for (EpisodeOutcome& episode : whole.episodes) {
      // The loop variable is a reference into whole.episodes, so the distance from data() is the
      // episode's index. With a copy as loop variable this subtraction would be meaningless.
      EXPECT_TRUE(lean.episodes[&episode - whole.episodes.data()].outputs.empty());
      episode.outputs.clear();
    }
    EXPECT_TRUE(lean == whole);
  }
}

TEST(SpellOutcomeTest, ShowsGroupedSpellsAsAResponseDoes) {
  test::FakeWorkerModes modes;
  IModeProcessor* mode = modes.registry().Find("FAKE");
  SpellRecord spell;
  // The blank age gives E1 an error, and that makes the whole spell unsuccessful, while E0 keeps
  // its HRG H40 and its own success. The blank diagnosis stays in the joined list as "A1;;B2".
  FillSpell(spell, {"40", ""});
  const bool ok = RunMode(mode, spell);
  const SpellOutcome outcome = OutcomeFromRecord(spell, mode, ok);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.id, "S");
  EXPECT_EQ(outcome.hrg, "S2");
  EXPECT_EQ(outcome.outputs, (std::vector<OutputCell>{"S2"}));
  ASSERT_EQ(outcome.episodes.size(), 2u);
  EXPECT_EQ(outcome.episodes[0].hrg, "H40");
  EXPECT_EQ(outcome.episodes[0].outputs, (std::vector<OutputCell>{"H40", "A1;;B2"}));
  EXPECT_TRUE(outcome.episodes[0].success);
  ASSERT_EQ(outcome.episodes[1].errors.size(), 1u);
  EXPECT_TRUE((outcome.episodes[1].errors[0] == ShownError{"episode", "Age", "is blank", "", ""}));
}

TEST(SpellOutcomeTest, NoOutputsWhenTheModeDidNotRun) {
  test::FakeWorkerModes modes;
  IModeProcessor* mode = modes.registry().Find("FAKE");
  SpellRecord spell;
  FillSpell(spell, {"throw"});
  const bool ok = RunMode(mode, spell);
  EXPECT_FALSE(ok);
  // The exception has become an error entry carrying its message. The spell's id is absent
  // although the record has "S", yet the episode still shows E0. Output cells keep their number,
  // one for the spell and two for the episode, but each is nullopt.
  const SpellOutcome outcome = OutcomeFromRecord(spell, mode, ok);
  EXPECT_FALSE(outcome.id.has_value());
  EXPECT_EQ(outcome.outputs, (std::vector<OutputCell>{std::nullopt}));
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_TRUE((outcome.errors[0] == ShownError{"episode", "PLUGIN", "fake failure", "", ""}));
  EXPECT_EQ(outcome.episodes[0].outputs, (std::vector<OutputCell>{std::nullopt, std::nullopt}));
  EXPECT_EQ(outcome.episodes[0].id, "E0");
}

struct CellCase {
  const char* name;
  std::string item;
  OutputCell cell;
};

TEST(SpellOutcomeTest, ItemCellsFollowTheItemWritingRule) {
  EpisodeRecord record;
  record.SetItem("HRG", "AA01A");
  record.SetItem("PBC", "");
  record.GetList("Procedure") = {"H221", "H222"};
  // Called just to ask for the list and leave it empty: the cell is then "", whereas DGVP, which
  // is never touched, gives nullopt.
  record.GetList("UnbundledHRG");
  record.SetItem("Procedure", "single");  // the wrong kind for a list item
  // HRG and Procedure now each hold a value of both kinds. The cell must follow the kind the field
  // type table gives the item, so these stray values may not show up.
  record.GetList("HRG") = {"wrong kind"};
  record.SetItem("NotAnItem", "x");
  const CellCase cases[] = {
      {"a single item", "HRG", "AA01A"},
      {"an empty single item", "PBC", ""},
      {"a list joined with ';'", "Procedure", "H221;H222"},
      {"an empty list", "UnbundledHRG", ""},
      {"an absent item", "DGVP", std::nullopt},
      {"a name the field type table does not know", "NotAnItem", std::nullopt},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ItemCell(record, c.item), c.cell);
  }
}

TEST(SpellOutcomeTest, ErrorsTakeTheSectionTheyConcern) {
  const std::vector<ErrorEntry> errors = {
      ErrorEntry::Custom("PLUGIN", "message"),
      ErrorEntry::Coded("Age", "x", kIsInvalid, Section::kSpell),
      ErrorEntry::Positioned("Diagnosis", "Q", 2, kIsInvalid, Section::kEpisode),
  };
  // The section passed in does not override what an error carries: the custom error shows as
  // "episode" even though kSpell is given. A position of 2 becomes "2", and an error without one
  // shows an empty string.
  const std::vector<ShownError> in_spell = ShowErrors(errors, Section::kSpell);
  ASSERT_EQ(in_spell.size(), 3u);
  EXPECT_TRUE((in_spell[0] == ShownError{"episode", "PLUGIN", "message", "", ""}));
  EXPECT_TRUE((in_spell[1] == ShownError{"spell", "Age", "is invalid", "x", ""}));
  EXPECT_TRUE((in_spell[2] == ShownError{"episode", "Diagnosis", "is invalid", "Q", "2"}));
}

TEST(SpellOutcomeTest, UnusableAndForeignResponses) {
  const FieldList none;
  SpellOutcome outcome;
  // An empty object is a valid response that holds no spell, so the call succeeds and answered
  // stays false. Text that is not JSON, or JSON that is not an object, makes the call itself fail.
  EXPECT_TRUE(OutcomeFromResponse("{}", none, none, outcome));
  EXPECT_FALSE(outcome.answered);
  EXPECT_FALSE(OutcomeFromResponse("not json", none, none, outcome));
  EXPECT_FALSE(OutcomeFromResponse("[1]", none, none, outcome));
  EXPECT_FALSE(outcome.answered);
}

}  // namespace
}  // namespace casemix::batch
