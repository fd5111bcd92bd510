// The comparison of two reference sets over an extract, driven with fake
// modes: a "revised" set moves every Age that is a multiple of 7 to another
// HRG. What it finds must be what two runs of the batch grouper, one per
// set, differ in, in input order, whatever the threads; damaged rows are
// counted once.
#include "batch/batch_comparer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_grouper.h"
#include "support/scratch_folder.h"
#include "batch/byte_input.h"
#include "batch/csv_row_reader.h"
#include "support/fake_worker_modes.h"

namespace casemix::batch {
namespace {

using test::FakeModes;
using test::ReadFile;
using test::ScratchFolder;

// Names the argument in FakeModes(kRevised); FakeModes() without it stands for the old set.
constexpr bool kRevised = true;

// Reads with the batch's own CSV reader, so quoted cells come back unquoted. The header is row 0,
// which is why the callers start their loops at 1 and expect a size of 1 from a file without
// changes.
std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
  ByteInput input;
  std::string error;
  EXPECT_TRUE(input.Open(path, error)) << error;
  CsvRowReader reader(input);
  std::vector<std::vector<std::string>> rows;
  // One row object serves every call of Next, so its cells are copied into the result.
  CsvRow row;
  while (reader.Next(row)) rows.push_back(row.cells);
  return rows;
}

// The old side is the plain fake set in every test; a caller chooses only the new one. The two
// reference names are mere labels here, as the modes come from the factories.
ComparisonResult Compare(const BatchOptions& run, const WorkerModesFactory& new_modes) {
  ComparisonOptions options;
  options.run = run;
  options.old_reference = "old";
  options.new_reference = "new";
  return RunComparison(options, FakeModes(), new_modes);
}

// An extract of spells of one to three rows, with ages that move and ages
// that do not, blank ages (failing alike in both sets) and a damaged row
// now and then.
std::string GeneratedCsv(int spells) {
  std::string text = "SpellId,Id,Age,Diagnosis_1,Site\n";
  for (int s = 0; s < spells; ++s) {
    // Spell 7 has 1 + 7 % 3 = 2 rows with ages 35 and 36, so its first row moves in the revised
    // set and its second does not.
    const int rows = 1 + s % 3;
    for (int r = 0; r < rows; ++r) {
      const std::string age = s % 11 == 0 ? "" : std::to_string((s * 5 + r) % 90);
      // The site is the same on all rows of a spell and follows from its number, which lets
      // ChangedFromTwoRuns rebuild it from the spell id alone.
      text += "S" + std::to_string(s) + ",e" + std::to_string(r) + "," + age + ",A1,site " +
              std::to_string(s);
      // A sixth cell under a header of five damages the row. Spell 5 has three rows and so keeps
      // two sound ones beside the damaged one, while spell 102 has a single row and is damaged
      // whole.
      if (s % 97 == 5 && r == 0) text += ",extra";
      text += "\n";
    }
  }
  return text;
}

// changed.csv as two runs of the grouper give it: the rows of spells.csv
// and episodes.csv that differ in "Success" or the HRG (the fake modes'
// errors never differ between the sets), with the line each row began on.
std::string ChangedFromTwoRuns(const std::string& old_folder, const std::string& new_folder) {
  // Both runs read the same input, so row s or row "episode" of one file is set against the same
  // row of the other; the loops rely on equal row counts and order.
  const auto old_spells = CsvRows(old_folder + "/spells.csv");
  const auto new_spells = CsvRows(new_folder + "/spells.csv");
  const auto old_episodes = CsvRows(old_folder + "/episodes.csv");
  const auto new_episodes = CsvRows(new_folder + "/episodes.csv");
  std::string text =
      "SpellId,Id,Level,Mode,OldHRG,NewHRG,OldSuccess,NewSuccess,ErrorsAppeared,"
      "ErrorsDisappeared,Line,Site\n";
  // Runs on through episodes.csv across all spells, as the rows of a spell stand together and in
  // the order of spells.csv.
  size_t episode = 1;
  for (size_t s = 1; s < old_spells.size(); ++s) {
    const std::string& spell = old_spells[s][0];
    const size_t first = episode;
    if (old_spells[s] != new_spells[s]) {
      text += spell + ",,spell,FAKE," + old_spells[s][2] + "," + new_spells[s][2] + "," +
              old_spells[s][1] + "," + new_spells[s][1] + ",,," + std::to_string(first + 1) + "," +
              "site " + spell.substr(1) + "\n";
    }
    for (; episode < old_episodes.size() && old_episodes[episode][0] == spell; ++episode) {
      const auto& before = old_episodes[episode];
      const auto& after = new_episodes[episode];
      if (before == after) continue;
      // The line is taken from the row's index, which holds only while episodes.csv has one row
      // per input row, damaged ones included, and no cell spans two lines.
      text += spell + "," + before[1] + ",episode,FAKE," + before[3] + "," + after[3] + "," +
              before[2] + "," + after[2] + ",,," + std::to_string(episode + 1) + "," + before[5] +
              "\n";
    }
  }
  return text;
}

TEST(BatchComparerTest, CsvChangesAreWhatTwoGroupingRunsDifferInWhateverTheThreads) {
  ScratchFolder folder;
  const std::string input = folder.Write("in.csv", GeneratedCsv(1200));
  BatchOptions group;
  group.format = InputFormat::kCsv;
  group.input = input;
  group.mode = "FAKE";
  group.output = folder.File("old");
  // The grouper's two runs are the oracle: the expected text is made from their files alone, with
  // nothing taken from the comparer.
  const BatchResult old_run = RunBatch(group, FakeModes());
  group.output = folder.File("new");
  const BatchResult new_run = RunBatch(group, FakeModes(kRevised));
  ASSERT_TRUE(old_run.completed && new_run.completed);
  const std::string expected = ChangedFromTwoRuns(folder.File("old"), folder.File("new"));
  // The header alone is far shorter, so this keeps the test from passing on an input where hardly
  // anything moved.
  ASSERT_GT(expected.size(), 2000u);

  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    BatchOptions run = group;
    run.output = folder.File("compared");
    run.threads = threads;
    const ComparisonResult result = Compare(run, FakeModes(kRevised));
    ASSERT_TRUE(result.completed) << result.error;
    // The same bytes are expected for 1, 2 and 8 threads, so this also pins the order of the rows.
    EXPECT_EQ(ReadFile(folder.File("compared/changed.csv")), expected);
    // Each set is counted exactly as the grouper counts it.
    EXPECT_EQ(BatchSummary(SummaryOptions(), result.summary.old_tally(), 0).Counts(),
              old_run.summary.Counts());
    EXPECT_EQ(BatchSummary(SummaryOptions(), result.summary.new_tally(), 0).Counts(),
              new_run.summary.Counts());
    const ComparisonTally& comparison = result.summary.comparison();
    EXPECT_EQ(comparison.records, old_run.summary.tally().records_read);
    // In CSV each row read counts as one episode, damaged rows too.
    EXPECT_EQ(comparison.episodes, comparison.records);
    EXPECT_EQ(comparison.spells, old_run.summary.tally().spells);
    uint64_t episodes = 0;
    uint64_t spells = 0;
    // The migrations hold unchanged pairs as well as moved ones, so their counts must add up to
    // the totals.
    for (const auto& [key, count] : comparison.migrations) {
      episodes += count.episodes;
      spells += count.spells;
    }
    EXPECT_EQ(episodes, comparison.episodes);
    EXPECT_EQ(spells, comparison.spells);
    EXPECT_EQ(folder.List("compared"),
              (std::vector<std::string>{"changed.csv", "manifest.json", "migration.csv"}));
  }
}

constexpr char kCsv[] =
    "SpellId,Id,Age,Note\n"
    "1,a,40,first\n"
    "1,b,42,\"x, y\"\n"
    "2,c,,blank age\n"
    "3,d,14,extra,cell\n"  // damaged: spell 3 is not grouped
    "3,e,21,sound row of a damaged spell\n"
    "4,f,49,last\n";

TEST(BatchComparerTest, CsvChangedRowsMatrixAndDamageCountedOnce) {
  ScratchFolder folder;
  BatchOptions run;
  run.format = InputFormat::kCsv;
  run.input = folder.Write("in.csv", kCsv);
  run.output = folder.File("out");
  run.mode = "FAKE";
  const ComparisonResult result = Compare(run, FakeModes(kRevised));
  ASSERT_TRUE(result.completed) << result.error;
  // Row 1,a has age 40 and does not move, yet its line and note stand for the spell, being its
  // first row. Ages 14 and 21 are multiples of 7, but spell 3 is not grouped in either set, so
  // nothing of it appears.
  EXPECT_EQ(ReadFile(folder.File("out/changed.csv")),
            "SpellId,Id,Level,Mode,OldHRG,NewHRG,OldSuccess,NewSuccess,ErrorsAppeared,"
            "ErrorsDisappeared,Line,Note\n"
            "1,,spell,FAKE,S2,R2,true,true,,,2,first\n"
            "1,b,episode,FAKE,H42,R42,true,true,,,3,\"x, y\"\n"
            "4,,spell,FAKE,S1,R1,true,true,,,7,last\n"
            "4,f,episode,FAKE,H49,R49,true,true,,,7,last\n");
  // The first row, without HRGs, is the damaged spell: 2 of 6 episodes and 1 of 4 spells. UZ01Z is
  // the blank age, which fails alike in both sets. Shares are taken over all episodes and all
  // spells, ungrouped ones included.
  EXPECT_EQ(ReadFile(folder.File("out/migration.csv")),
            "Mode,OldHRG,NewHRG,Episodes,EpisodeShare,Spells,SpellShare\n"
            "FAKE,,,2,0.333333,1,0.250000\n"
            "FAKE,H40,H40,1,0.166667,0,0.000000\n"
            "FAKE,H42,R42,1,0.166667,0,0.000000\n"
            "FAKE,H49,R49,1,0.166667,0,0.000000\n"
            "FAKE,S1,R1,0,0.000000,1,0.250000\n"
            "FAKE,S1,S1,0,0.000000,1,0.250000\n"
            "FAKE,S2,R2,0,0.000000,1,0.250000\n"
            "FAKE,UZ01Z,UZ01Z,1,0.166667,0,0.000000\n");
  const ComparisonSummary& summary = result.summary;
  EXPECT_EQ(summary.old_tally().damaged_rows, 1u);
  EXPECT_EQ(summary.new_tally().damaged_rows, 1u);
  const std::string text = summary.Text();
  EXPECT_NE(text.find("Records read: 6, compared: 6\n"), std::string::npos) << text;
  // Percentages in the text are cut, not rounded: 4 of 6 gives 66.66, whereas the shares in
  // migration.csv round 1/6 up to 0.166667.
  EXPECT_NE(text.find("Unchanged: 4 of 6 records (66.66%); changed: 2\n"), std::string::npos);
  EXPECT_NE(text.find("Spells: 4 (2 unchanged, 50.00%; 2 changed)\n"), std::string::npos);
  // Both tallies count the damaged row, but the text must give it once: the second search starts
  // just past the first hit and has to fail.
  const size_t damaged = text.find("Damaged rows: 1\n");
  ASSERT_NE(damaged, std::string::npos);
  EXPECT_EQ(text.find("Damaged rows", damaged + 1), std::string::npos);
  EXPECT_NE(text.find("  1 spell  FAKE  S1 -> R1\n  1 spell  FAKE  S2 -> R2\n"), std::string::npos);
  EXPECT_NE(summary.Json().find("\"DamagedRows\": 1,"), std::string::npos);
  EXPECT_TRUE(result.untrusted.empty());
}

TEST(BatchComparerTest, JsonLinesChangesAreTheLinesWhoseAnswersDiffer) {
  ScratchFolder folder;
  std::string text;
  std::vector<uint64_t> moving;
  for (int i = 0; i < 900; ++i) {
    // Of every six lines one is broken, one asks for an unknown mode and four can be grouped: 150,
    // 150 and 600 of the 900.
    switch (i % 6) {
      case 4:
        text += "{\"Group\":\n";
        break;  // unusable: answered "{}" by both
      case 5:
        // These lines end in CR LF, the others in LF alone, so the input mixes both endings.
        text += "{\"Group\":\"NONE\",\"Spell\":{\"Episodes\":[{}]}}\r\n";
        break;
      default: {
        const int age = i % 50;
        text += "{\"Group\":\"NOSPELL\",\"Spell\":{\"Id\":\"" + std::to_string(i) +
                "\",\"Episodes\":[{\"Id\":\"e\",\"Age\":\"" + std::to_string(age) + "\"}]}}\n";
        if (age % 7 == 0) moving.push_back(static_cast<uint64_t>(i) + 1);
      }
    }
  }
  BatchOptions run;
  run.input = folder.Write("in.jsonl", text);
  run.output = folder.File("out");
  for (int threads : {1, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    run.threads = threads;
    const ComparisonResult result = Compare(run, FakeModes(kRevised));
    ASSERT_TRUE(result.completed) << result.error;
    const auto rows = CsvRows(folder.File("out/changed.csv"));
    // Each moving request holds one episode and yields no spell row, so there is one row per
    // request after the header. It must hold before the loop, which indexes "moving" by row.
    ASSERT_EQ(rows.size(), moving.size() + 1);
    EXPECT_EQ(rows[0][0], "SpellId");
    for (size_t r = 1; r < rows.size(); ++r) {
      const std::vector<std::string>& row = rows[r];
      // Cell 10 is the line. The spell's id was written as i, one less than the line.
      EXPECT_EQ(row[10], std::to_string(moving[r - 1]));
      EXPECT_EQ(row[0], std::to_string(moving[r - 1] - 1));
      EXPECT_EQ(row[2], "episode");
      EXPECT_EQ(row[3], "NOSPELL");
      // The revised HRG differs only in its first letter, as in H7 and R7.
      EXPECT_EQ(row[5], "R" + row[4].substr(1));
    }
    const ComparisonTally& comparison = result.summary.comparison();
    EXPECT_EQ(comparison.records, 900u);
    EXPECT_EQ(comparison.records_changed, moving.size());
    EXPECT_EQ(result.summary.old_tally().unusable_requests, 150u);
    // Each set is counted exactly as the grouper counts its responses.
    BatchOptions group = run;
    // For JSON Lines the grouper writes a single file of responses, where the comparison writes a
    // folder.
    group.output = folder.File("responses.jsonl");
    for (const bool revised : {false, true}) {
      const BatchResult grouped = RunBatch(group, FakeModes(revised));
      ASSERT_TRUE(grouped.completed) << grouped.error;
      const BatchTally& tally =
          revised ? result.summary.new_tally() : result.summary.old_tally();
      EXPECT_EQ(BatchSummary(SummaryOptions(), tally, 0).Counts(), grouped.summary.Counts());
      EXPECT_EQ(tally.hrgs, grouped.summary.tally().hrgs);
      EXPECT_EQ(tally.errors, grouped.summary.tally().errors);
    }
    // Requests for no known mode count under the empty mode.
    EXPECT_EQ(comparison.modes.at("").episodes, 150u);
    // With the 150 above this makes 750 episodes, so the 150 unusable lines add none to either
    // mode.
    EXPECT_EQ(comparison.modes.at("NOSPELL").episodes, 600u);
  }
}

TEST(BatchComparerTest, IdenticalSetsChangeNothing) {
  ScratchFolder folder;
  for (const bool csv : {true, false}) {
    SCOPED_TRACE(csv ? "csv" : "jsonl");
    BatchOptions run;
    run.output = folder.File(csv ? "csv" : "jsonl");
    if (csv) {
      run.format = InputFormat::kCsv;
      run.mode = "FAKE";
      run.input = folder.Write("in.csv", GeneratedCsv(300));
    } else {
      // Age 14 would move under the revised set, so an unchanged result shows that the new side
      // really used the factory it was given. The second request is an empty object.
      run.input = folder.Write(
          "in.jsonl", "{\"Group\":\"FAKE\",\"Spell\":{\"Episodes\":[{\"Age\":\"14\"}]}}\n{}\n");
    }
    const ComparisonResult result = Compare(run, FakeModes());
    ASSERT_TRUE(result.completed) << result.error;
    EXPECT_EQ(CsvRows(run.output + "/changed.csv").size(), 1u);
    const auto matrix = CsvRows(run.output + "/migration.csv");
    // Without a data row the loop below would check nothing.
    ASSERT_GT(matrix.size(), 1u);
    for (size_t r = 1; r < matrix.size(); ++r) EXPECT_EQ(matrix[r][1], matrix[r][2]);
    EXPECT_EQ(result.summary.comparison().records_changed, 0u);
    EXPECT_NE(result.summary.Text().find("records (100%); changed: 0\n"), std::string::npos);
    EXPECT_NE(result.summary.Text().find("No record moved to another HRG\n"), std::string::npos);
  }
}

TEST(BatchComparerTest, WhatStopsARunOrMakesItUntrusted) {
  ScratchFolder folder;
  BatchOptions run;
  run.format = InputFormat::kCsv;
  run.mode = "FAKE";
  run.input = folder.Write("in.csv", "SpellId,Age\n1,40\n");

  // The input is sound here, so only the output path, which names an existing file, can stop the
  // run.
  run.output = folder.Write("a-file", "");
  ComparisonResult result = Compare(run, FakeModes(kRevised));
  EXPECT_FALSE(result.completed);
  EXPECT_EQ(result.error, "\"" + run.output + "\" is not a folder");

  run.output = folder.File("out");
  run.input = folder.File("missing.csv");
  result = Compare(run, FakeModes(kRevised));
  EXPECT_FALSE(result.completed);
  EXPECT_NE(result.error.find("missing.csv"), std::string::npos);
  // An input that cannot be opened leaves no output files behind, not even empty ones.
  EXPECT_EQ(folder.List("out"), std::vector<std::string>{});

  // Every row damaged: the outputs are written, and the run says it cannot
  // stand behind them, as the grouper does.
  run.input = folder.Write("bad.csv", "SpellId,Age\n1,40,x\n2\n");
  // One row has a cell too many and the other one too few. Such a run still completes, so a caller
  // has to look at "untrusted" as well as "completed".
  result = Compare(run, FakeModes(kRevised));
  ASSERT_TRUE(result.completed) << result.error;
  EXPECT_NE(result.untrusted.find("none of the 2 records read could be used"), std::string::npos);
  EXPECT_EQ(result.summary.old_tally().damaged_rows, 2u);
  EXPECT_EQ(folder.List("out"),
            (std::vector<std::string>{"changed.csv", "manifest.json", "migration.csv"}));
}

}  // namespace
}  // namespace casemix::batch
