/*
 * Checks how spell outcomes are added up and how the totals are reported. Outcomes built in memory
 * go into a BatchTally through Add, and a second tally is folded in through Merge. A BatchSummary
 * then takes options, a tally and a number of seconds, and gives them out as a top list, JSON and
 * text. The reporting tests set the tally's fields directly, so they do not depend on Add.
 */
#include "batch/batch_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "plugin/json.h"

namespace casemix::batch {
namespace {

SpellOutcome Spell(bool success, std::optional<std::string> spell_hrg,
                   std::vector<std::pair<bool, std::string>> episodes,
                   std::vector<ShownError> errors = {}) {
  SpellOutcome outcome;
  outcome.answered = true;
  outcome.success = success;
  outcome.hrg = std::move(spell_hrg);
  outcome.errors = std::move(errors);
  for (auto& [episode_success, hrg] : episodes) {
    EpisodeOutcome& episode = outcome.episodes.emplace_back();
    episode.success = episode_success;
    episode.hrg = hrg;
  }
  return outcome;
}

TEST(BatchTallyTest, CountsSpellsEpisodesHrgsAndErrors) {
  BatchTally tally;
  tally.Add(Spell(true, std::nullopt, {{true, "VB07Z"}}));
  tally.Add(Spell(false, std::nullopt, {{false, "UZ01Z"}},
                  {{"episode", "PLUGIN", "Internal grouping processor error", "", ""}}));
  // A spell-level HRG is counted instead of its episodes'.
  tally.Add(Spell(true, std::string("FF21A"), {{true, "AA01A"}, {true, "AA02A"}}));
  // A default outcome raises only unusable_requests: the spell count stays at the three answered
  // ones here plus the merged one.
  tally.Add(SpellOutcome());  // "{}"

  BatchTally more;
  more.Add(Spell(true, std::nullopt, {{true, "VB07Z"}}));
  tally.Merge(more);

  // Episodes are 1 + 1 + 2 from the first tally and 1 merged, 5 in all; the one in the failed
  // spell is not grouped, which leaves 4.
  EXPECT_EQ(tally.spells, 4u);
  EXPECT_EQ(tally.spells_grouped, 3u);
  EXPECT_EQ(tally.episodes, 5u);
  EXPECT_EQ(tally.episodes_grouped, 4u);
  EXPECT_EQ(tally.unusable_requests, 1u);
  // VB07Z has one count from each tally. UZ01Z shows that a failed episode's HRG is counted too.
  EXPECT_EQ(tally.hrgs, (std::unordered_map<std::string, uint64_t>{
                            {"VB07Z", 2}, {"UZ01Z", 1}, {"FF21A", 1}}));
  // The key joins the second and third fields of the error with a colon; the level "episode" is
  // not part of it.
  EXPECT_EQ(tally.errors, (std::unordered_map<std::string, uint64_t>{
                              {"PLUGIN: Internal grouping processor error", 1}}));
}

TEST(BatchSummaryTest, ListsTheMostFrequentFirstAndTiesInByteOrder) {
  BatchTally tally;
  tally.hrgs = {{"B", 2}, {"A", 2}, {"C", 5}, {"D", 1}};
  SummaryOptions options;
  // Four HRGs compete for three places, so D with its single count falls out, and the tie at 2
  // puts A before B.
  options.top = 3;
  const BatchSummary summary(options, tally, 1.0);
  EXPECT_EQ(summary.TopHrgs(), (std::vector<std::pair<std::string, uint64_t>>{
                                   {"C", 5}, {"A", 2}, {"B", 2}}));
}

TEST(BatchSummaryTest, WritesEveryCountAsJson) {
  BatchTally tally;
  tally.records_read = 7;
  tally.records_written = 7;
  tally.spells = 5;
  tally.spells_grouped = 4;
  tally.episodes = 6;
  tally.episodes_grouped = 4;
  tally.unusable_requests = 2;
  tally.damaged_rows = 1;
  tally.hrgs = {{"VB07Z", 3}};
  tally.errors = {{"Age: is blank", 2}};
  SummaryOptions options;
  options.input = "in.csv";
  options.format = "csv";
  options.mode = "EM";
  options.threads = 3;
  const BatchSummary summary(options, tally, 0.5);

  rapidjson::Document document;
  const std::string json = summary.Json();
  ASSERT_FALSE(document.Parse(json.c_str()).HasParseError()) << json;
  // The failed counts are never set in the tally: they come from 5 - 4 spells and 6 - 4 episodes.
  const std::pair<const char*, uint64_t> counts[] = {
      {"RecordsRead", 7}, {"RecordsWritten", 7}, {"Spells", 5},      {"SpellsGrouped", 4},
      {"SpellsFailed", 1}, {"Episodes", 6},      {"EpisodesGrouped", 4}, {"EpisodesFailed", 2},
      {"UnusableRequests", 2}, {"DamagedRows", 1},
  };
  for (const auto& [key, value] : counts) {
    SCOPED_TRACE(key);
    // RapidJSON's operator[] asserts on a missing member, so its presence is checked first.
    ASSERT_TRUE(document.HasMember(key));
    EXPECT_EQ(document[key].GetUint64(), value);
  }
  EXPECT_STREQ(document["Input"].GetString(), "in.csv");
  EXPECT_STREQ(document["Format"].GetString(), "csv");
  EXPECT_STREQ(document["Mode"].GetString(), "EM");
  EXPECT_EQ(document["Threads"].GetInt(), 3);
  EXPECT_TRUE(document["Seconds"].IsNumber());
  EXPECT_STREQ(document["TopHRGs"][0]["HRG"].GetString(), "VB07Z");
  EXPECT_EQ(document["TopHRGs"][0]["Count"].GetUint64(), 3u);
  EXPECT_STREQ(document["TopErrors"][0]["Error"].GetString(), "Age: is blank");

  const std::string text = summary.Text();
  for (const char* line : {"Records read: 7, written: 7\n", "Spells: 5 (4 grouped, 1 failed)\n",
                           "Episodes: 6 (4 grouped, 2 failed)\n", "Damaged rows: 1\n",
                           "  3  VB07Z\n", "  2  Age: is blank\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
}

}  // namespace
}  // namespace casemix::batch
