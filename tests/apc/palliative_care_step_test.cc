/*
 * Checks how the palliative care step turns a treatment specialty and a number of days into an
 * unbundled HRG entry such as SD01A*5. The fixture builds a database from trigger rows, prepares
 * the rules and, if asked, the approach and site lists, and records whether the step accepted
 * them. Run is then expected to look in the USPC1 map by specialty first and to fall back to the
 * SPC3 rows of USPC3. The remaining tests cover appending to earlier entries, rule errors, and the
 * tables without which preparation fails.
 */
#include "apc/palliative_care_step.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apc/approach_site_lists.h"
#include "records/episode_record.h"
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

// Approach and Site are there for preparing the lists; Adult is the list that the IsAdult rule
// searches.
TableRows PalliativeLists() {
  return {{"Approach", "Y1", "1"}, {"Site", "S1", "1"}, {"Adult", "1", "1"}};
}

// IsAdult passes for an "AgeType" of 1 and fails for 2, which lets a case make a row fail. Broken
// is accepted by Prepare and throws when it is evaluated.
TableRows PalliativeRules() {
  return {{"T", "True", "", "", "", "", ""},
          {"IsAdult", "DataItemInList", "AgeType", "1", "1", "", "Adult"},
          {"Broken", "NestedDGVPInList", "Procedure", "1", "9", "", "Adult"}};
}

// Placeholder rows so that both maps exist.
TableRows PalliativeMaps() {
  // No case uses ZZZ as its specialty or as the fallback value, so these rows never supply a
  // result.
  return {{"USPC1", "TRETSPEF", "ZZZ", "T", "ZZ00Z", "", "T", ""},
          {"USPC3", "SPC", "ZZZ", "T", "ZZ00Z", "", "T", ""}};
}

// Picks the field that belongs to the map, so a caller cannot build a USPC3 row under TRETSPEF
// with it; the test that needs such a row writes it out by hand.
TableRows Row(const std::string& chapter, const std::string& value,
              const std::string& rule, const std::string& hrg) {
  const std::string field = chapter == "USPC1" ? "TRETSPEF" : "SPC";
  return {{chapter, field, value, rule, hrg, "", "T", ""}};
}

// Keeps the order of the parts, which matters because the first passing row of a value wins.
TableRows Join(std::initializer_list<TableRows> parts) {
  TableRows rows;
  for (const TableRows& part : parts) rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

// The outcome of step.Prepare is stored and not expected here, because some tests want it to fail.
// The database comes first among the members so that it outlives the objects prepared over it.
struct PalliativeFixture {
  explicit PalliativeFixture(const TableRows& triggers,
                             bool prepare_lists = true) {
    ReferenceBuilder builder;
    builder.Lists(PalliativeLists()).Rules(PalliativeRules()).Triggers(triggers);
    database = builder.Build();
    EXPECT_TRUE(rules.Prepare(database));
    if (prepare_lists) {
      EXPECT_TRUE(lists.Prepare(database));
    }
    prepared = step.Prepare(database, rules, lists);
  }
  PalliativeFixture(const PalliativeFixture&) = delete;
  PalliativeFixture& operator=(const PalliativeFixture&) = delete;

  ReferenceDatabase database;
  RuleContext rules;
  ApproachSiteLists lists;
  PalliativeCareStep step;
  bool prepared = false;
};

// Tells a list that was never created (nullopt) from one that exists but is empty.
std::optional<Codes> ListOf(const EpisodeRecord& record, std::string_view name) {
  const Codes* list = record.FindList(name);
  return list ? std::optional<Codes>(*list) : std::nullopt;
}

struct RunCase {
  const char* name;
  TableRows triggers;
  Items items;
  std::optional<Codes> expected;  // nullopt: "UnbundledHRG" not created
};

// Specialty 315 with 5 days gives SD01A*5, while 300 has no USPC1 row and takes SD02A from the
// fallback. Days that are absent, empty or 0 count as 1, and other text is copied unchanged, so 3x
// gives SD01A*3x. UZ99 is a real match that adds nothing: from USPC1 it also keeps the fallback
// from being tried.
TEST(PalliativeCareStepTest, TreatmentSpecialtyThenTheFallback) {
  const TableRows specialty = Row("USPC1", "315", "T", "SD01A");
  const TableRows fallback = Row("USPC3", "SPC3", "T", "SD02A");
  const std::vector<RunCase> cases = {
      {"specialty with five days", Join({specialty, fallback}),
       {{"TRETSPEF", "315"}, {"SPCDAYS", "5"}}, Codes{"SD01A*5"}},
      {"zero days count one", specialty, {{"TRETSPEF", "315"}, {"SPCDAYS", "0"}},
       Codes{"SD01A*1"}},
      {"empty days count one", specialty,
       {{"TRETSPEF", "315"}, {"SPCDAYS", ""}}, Codes{"SD01A*1"}},
      {"absent days count one", specialty, {{"TRETSPEF", "315"}},
       Codes{"SD01A*1"}},
      {"days are not checked as numbers", specialty,
       {{"TRETSPEF", "315"}, {"SPCDAYS", "3x"}}, Codes{"SD01A*3x"}},
      {"fallback when the specialty has no rows", Join({specialty, fallback}),
       {{"TRETSPEF", "300"}, {"SPCDAYS", "2"}}, Codes{"SD02A*2"}},
      {"fallback when no specialty row passes",
       Join({Row("USPC1", "315", "IsAdult", "SD01A"), fallback}),
       {{"TRETSPEF", "315"}, {"AgeType", "2"}}, Codes{"SD02A*1"}},
      {"a later passing row of the specialty",
       Join({Row("USPC1", "315", "IsAdult", "SD01A"),
             Row("USPC1", "315", "T", "SD03A"), fallback}),
       {{"TRETSPEF", "315"}, {"AgeType", "2"}}, Codes{"SD03A*1"}},
      {"UZ99 from the specialty adds nothing and stops the fallback",
       Join({Row("USPC1", "315", "T", "UZ99"), fallback}),
       {{"TRETSPEF", "315"}}, std::nullopt},
      {"UZ99 from the fallback adds nothing",
       Row("USPC3", "SPC3", "T", "UZ99"), {{"TRETSPEF", "300"}}, std::nullopt},
      {"UZ99 is compared exactly", Row("USPC1", "315", "T", "UZ99Z"),
       {{"TRETSPEF", "315"}}, Codes{"UZ99Z*1"}},
      {"neither map has a row", {}, {{"TRETSPEF", "315"}}, std::nullopt},
      {"the fallback value is SPC3 only", Row("USPC3", "SPC2", "T", "SD02A"),
       {{"TRETSPEF", "300"}}, std::nullopt},
      {"an absent specialty reaches the fallback", fallback, {},
       Codes{"SD02A*1"}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The placeholder rows come along because a case may name one map or none, and Prepare needs
    // both.
    PalliativeFixture fixture(Join({PalliativeMaps(), c.triggers}));
    ASSERT_TRUE(fixture.prepared);
    EpisodeRecord record;
    for (const auto& [name, value] : c.items) record.SetItem(name, value);
    // True is expected even where no entry is added; false is kept for an unprepared step.
    EXPECT_TRUE(fixture.step.Run(record));
    EXPECT_EQ(ListOf(record, items::kUnbundledHrg), c.expected);
    // The specialty is read with the creating access.
    EXPECT_NE(record.FindItem(items::kTretSpef), nullptr);
    EXPECT_TRUE(record.errors.empty());
  }
}

TEST(PalliativeCareStepTest, AppendsAfterEarlierUnbundledHrgs) {
  PalliativeFixture fixture(
      Join({PalliativeMaps(), Row("USPC1", "315", "T", "SD01A")}));
  ASSERT_TRUE(fixture.prepared);
  EpisodeRecord record;
  record.GetList(items::kUnbundledHrg) = {"SB01Z"};
  record.SetItem(items::kTretSpef, "315");
  record.SetItem(items::kSpcDays, "3");
  EXPECT_TRUE(fixture.step.Run(record));
  EXPECT_EQ(ListOf(record, items::kUnbundledHrg), (Codes{"SB01Z", "SD01A*3"}));
}

TEST(PalliativeCareStepTest, RuleErrorsPassThrough) {
  PalliativeFixture fixture(
      Join({PalliativeMaps(), Row("USPC1", "315", "Broken", "SD01A")}));
  ASSERT_TRUE(fixture.prepared);
  EpisodeRecord record;
  record.SetItem(items::kTretSpef, "315");
  // The Broken rule names this field, so the list is filled before the run.
  record.GetList(items::kProcedure) = {"P1"};
  EXPECT_THROW(fixture.step.Run(record), RuleError);
}

// Both maps are looked up by name and field together, so USPC3 rows filed under TRETSPEF do not
// count as the map. Each case is tried on a fresh step in the fixture and again on a step that was
// prepared before.
TEST(PalliativeCareStepTest, PrepareNeedsBothMapsAndTheLists) {
  struct Case {
    const char* name;
    TableRows triggers;
    bool prepare_lists;
    bool expected;
  };
  const Case cases[] = {
      {"both maps", PalliativeMaps(), true, true},
      {"no USPC1", Row("USPC3", "SPC3", "T", "SD02A"), true, false},
      {"no USPC3", Row("USPC1", "315", "T", "SD01A"), true, false},
      {"USPC3 under another field",
       Join({Row("USPC1", "315", "T", "SD01A"),
             {{"USPC3", "TRETSPEF", "SPC3", "T", "SD02A", "", "T", ""}}}),
       true, false},
      {"approach and site lists not prepared", PalliativeMaps(), false, false},
  };
  PalliativeFixture earlier(PalliativeMaps());
  ASSERT_TRUE(earlier.prepared);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PalliativeFixture fixture(c.triggers, c.prepare_lists);
    EXPECT_EQ(fixture.prepared, c.expected);
    PalliativeCareStep step;
    // After this the step holds working tables, so a failed second Prepare must clear them for
    // prepared() and Run to return false.
    ASSERT_TRUE(step.Prepare(earlier.database, earlier.rules, earlier.lists));
    EXPECT_EQ(step.Prepare(fixture.database, fixture.rules, fixture.lists),
              c.expected);
    EXPECT_EQ(step.prepared(), c.expected);
    if (!c.expected) {
      EpisodeRecord record;
      record.SetItem(items::kTretSpef, "315");
      EXPECT_FALSE(step.Run(record));
      EXPECT_EQ(record.FindList(items::kUnbundledHrg), nullptr);
    }
  }
}

}  // namespace
}  // namespace casemix
