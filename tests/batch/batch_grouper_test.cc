/*
 * Runs whole batches with fake modes and compares the files written, byte for byte, with literal
 * text or with a result worked out serially. JSON lines are checked against the answers to the
 * same requests asked one at a time, and CSV files against a plain chain of reader, layout, spell
 * cutter and grouping. Several runs repeat one input with different thread counts, so that a
 * response out of order or a spell split at a block's edge shows up as a difference. A run's
 * outputs and tally are looked at only after it has reported completion; the last test covers runs
 * that must stop with a message and leave no output.
 */
#include "batch/batch_grouper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_folder.h"
#include "support/fake_worker_modes.h"
#include "batch/csv_row_reader.h"
#include "batch/csv_text.h"
#include "batch/output_file.h"
#include "batch/spell_rows.h"

namespace casemix::batch {
namespace {

using test::FakeModes;
using test::ReadFile;
using test::ScratchFolder;

// The age matters to the result: the fake mode answers an episode of age 40 with the HRG H40. Both
// numbers are written as JSON strings.
std::string EpisodeRequest(int spell, int age) {
  return "{\"Group\":\"FAKE\",\"Spell\":{\"Id\":\"" + std::to_string(spell) +
         "\",\"Episodes\":[{\"Id\":\"e\",\"Age\":\"" + std::to_string(age) + "\"}]}}";
}

// Lines of every kind: requests, malformed and empty lines, a request for
// no known mode, one whose mode throws.
std::vector<std::string> MixedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    // The remainders 0, 1 and 2 give good requests and 3 to 6 one special kind each, so
    // neighbouring lines take different paths and a swapped answer is likely to show.
    switch (i % 7) {
      case 3: lines.push_back("{\"Group\":"); break;
      case 4: lines.push_back(""); break;
      // The carriage return imitates a line ending of two characters; it must not become part of
      // the request.
      case 5: lines.push_back("{\"Group\":\"NONE\",\"Spell\":{\"Episodes\":[{}]}}\r"); break;
      case 6: lines.push_back("{\"Group\":\"FAKE\",\"Spell\":{\"Episodes\":[{\"Age\":\"throw\"}]}}"); break;
      default: lines.push_back(EpisodeRequest(i, i % 90));
    }
  }
  return lines;
}

// The last line gets a line feed as well. An empty string in `lines` becomes an empty line, which
// counts as a record.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// What the plug-in answers, line by line, on one thread.
std::string ExpectedResponses(const std::vector<std::string>& lines) {
  test::FakeWorkerModes modes;
  std::vector<char> buffer;
  std::string text;
  // Takes a copy of each line, because the carriage return is cut off in place.
  for (std::string line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The answer is copied into `text` before the next call gets the same buffer to write into.
    text += std::string(AnswerRequest(modes.registry(), line.c_str(), buffer)) + "\n";
  }
  return text;
}

// Threads may finish blocks in any order, yet line n of the output must answer line n of the
// input. Bad lines get a response too, which is why as many records are written as read.
TEST(BatchGrouperTest, JsonLinesAreAnsweredInInputOrderWhateverTheThreads) {
  ScratchFolder folder;
  const std::vector<std::string> lines = MixedLines(1500);
  const std::string input = folder.Write("in.jsonl", Joined(lines));
  const std::string expected = ExpectedResponses(lines);
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    BatchOptions options;
    options.input = input;
    // The three runs share one output name, so the later ones also show that an existing output is
    // replaced, not appended to.
    options.output = folder.File("out.jsonl");
    options.threads = threads;
    const BatchResult result = RunBatch(options, FakeModes());
    ASSERT_TRUE(result.completed) << result.error;
    EXPECT_EQ(ReadFile(options.output), expected);
    const BatchTally& tally = result.summary.tally();
    EXPECT_EQ(tally.records_read, 1500u);
    EXPECT_EQ(tally.records_written, 1500u);
    // 1500 is 214 rounds of seven and two more lines, so the remainders 3 and 4 occur 214 times
    // each and 428 lines are unusable.
    uint64_t unusable = 0;  // the malformed and the empty lines
    for (int i = 0; i < 1500; ++i) unusable += (i % 7 == 3 || i % 7 == 4) ? 1 : 0;
    EXPECT_EQ(tally.unusable_requests, unusable);
    // Requests for an unknown mode and those whose mode throws still count as spells; only
    // unusable lines do not. That leaves 1072 spells.
    EXPECT_EQ(tally.spells + tally.unusable_requests, 1500u);
    EXPECT_GE(result.summary.seconds(), 0);
    // The manifest stands beside the output, and no temporary file may remain after a completed
    // run.
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"in.jsonl", "out.jsonl", "out.jsonl.manifest.json"}));
  }
}

// An empty file has no lines, so it gives no response at all, whereas an empty line within a file
// is answered and counted as unusable.
TEST(BatchGrouperTest, JsonLinesOfAnEmptyInputGiveAnEmptyOutput) {
  ScratchFolder folder;
  BatchOptions options;
  options.input = folder.Write("in.jsonl", "");
  options.output = folder.File("out.jsonl");
  const BatchResult result = RunBatch(options, FakeModes());
  ASSERT_TRUE(result.completed) << result.error;
  EXPECT_EQ(ReadFile(options.output), "");
  EXPECT_EQ(result.summary.tally().records_read, 0u);
}

TEST(BatchGrouperTest, AResponseLargerThanTheBufferIsAnsweredWhole) {
  std::string request = "{\"Group\":\"FAKE\",\"Spell\":{\"Id\":\"1\",\"Episodes\":[";
  // The comma goes before every episode but the first, which keeps the request valid JSON.
  for (int i = 0; i < 2000; ++i) request += std::string(i ? "," : "") + "{\"Age\":\"7\"}";
  request += "]}}";
  test::FakeWorkerModes modes;
  // Far smaller than the response on purpose, so the first attempt cannot fit.
  std::vector<char> buffer(256);
  const std::string response(AnswerRequest(modes.registry(), request.c_str(), buffer));
  EXPECT_GT(response.size(), 16u * 1024);
  // The closing brackets show that the text was not cut off, and the search for a zero byte that
  // no unused part of the buffer came along with it.
  EXPECT_EQ(response.substr(response.size() - 3), "}]}");
  EXPECT_EQ(response.find('\0'), std::string::npos);
}

constexpr char kCsv[] =
    "SpellId,Id,Age,Diagnosis_1,Diagnosis_2,Note\n"
    "1,a,40,A1,,first\n"
    "1,b,41,,B2,\"x, y\"\n"
    "2,c,,A1,,blank age\n"
    "3,d,42\n"                     // too few cells: spell 3 is not grouped
    "3,e,43,A1,,sound row of a damaged spell\n"
    "4,f,44,\"A\"1,,z\n"           // broken quoting
    "5,g,45,A1,,last\n";

// One damaged row keeps its whole spell from being grouped, but every row read still gets a row in
// episodes.csv, so the output can be matched with the input.
TEST(BatchGrouperTest, CsvSpellsGroupedAndWrittenRowByRow) {
  ScratchFolder folder;
  BatchOptions options;
  options.format = InputFormat::kCsv;
  options.input = folder.Write("in.csv", kCsv);
  options.output = folder.File("out");
  options.mode = "FAKE";
  const BatchResult result = RunBatch(options, FakeModes());
  ASSERT_TRUE(result.completed) << result.error;
  // The two diagnosis columns become one cell joined by semicolons: an empty first one keeps its
  // place, as in ;B2, and an empty last one is dropped, as in A1. Note passes through, even for
  // 3,e, which is sound but not grouped. The damaged rows 3,d and 4,f keep only their ids.
  EXPECT_EQ(ReadFile(folder.File("out/episodes.csv")),
            "SpellId,Id,Success,HRG,Diagnosis,Note\n"
            "1,a,true,H40,A1,first\n"
            "1,b,true,H41,;B2,\"x, y\"\n"
            "2,c,false,UZ01Z,A1,blank age\n"
            "3,d,false,,,\n"
            "3,e,false,,,sound row of a damaged spell\n"
            "4,f,false,,,\n"
            "5,g,true,H45,A1,last\n");
  // The fake mode's spell HRG is S and the number of episodes, so spell 1 has S2. Spell 2 was
  // processed and failed, and so has an HRG; spells 3 and 4 never reached the mode and have none.
  EXPECT_EQ(ReadFile(folder.File("out/spells.csv")),
            "SpellId,Success,HRG\n"
            "1,true,S2\n"
            "2,false,S1\n"
            "3,false,\n"
            "4,false,\n"
            "5,true,S1\n");
  // For a damaged spell the row about the spell, with an empty Id, comes before the row about the
  // damaged line. The sound row 3,e has no error of its own.
  EXPECT_EQ(ReadFile(folder.File("out/errors.csv")),
            "SpellId,Id,Section,Field,Message,Value,Index,Line\n"
            "2,c,episode,Age,is blank,,,4\n"
            "3,,spell,CSV,not grouped: a row of the spell is damaged,,,5\n"
            "3,d,episode,CSV,has 3 cells; the header has 6,,,5\n"
            "4,,spell,CSV,not grouped: a row of the spell is damaged,,,7\n"
            "4,f,episode,CSV,has a quotation mark inside an unquoted cell or text after a closing "
            "quotation mark,,,7\n");
  const BatchTally& tally = result.summary.tally();
  EXPECT_EQ(tally.records_read, 7u);
  EXPECT_EQ(tally.records_written, 7u);
  EXPECT_EQ(tally.spells, 5u);
  // Spells 1 and 5 succeed, with two episodes and one, which makes the three grouped episodes
  // below. The totals of spells and episodes include the ungrouped ones.
  EXPECT_EQ(tally.spells_grouped, 2u);
  EXPECT_EQ(tally.episodes, 7u);
  EXPECT_EQ(tally.episodes_grouped, 3u);
  // Counts rows, not spells: 3,d and 4,f, but not 3,e.
  EXPECT_EQ(tally.damaged_rows, 2u);
  EXPECT_EQ(folder.List("out"), (std::vector<std::string>{"episodes.csv", "errors.csv", "manifest.json", "spells.csv"}));
}

TEST(BatchGrouperTest, CsvOfAModeWithoutSpellOutputsWritesNoSpellsFile) {
  ScratchFolder folder;
  // The output folder already exists and holds a spells.csv. The run has to accept the folder and
  // remove that file, or old spell results would stand beside new episodes.
  std::filesystem::create_directory(folder.File("out"));
  folder.Write("out/spells.csv", "from an earlier run\n");
  BatchOptions options;
  options.format = InputFormat::kCsv;
  options.input = folder.Write("in.csv", "SpellId,Age\n1,40\n");
  options.output = folder.File("out");
  options.mode = "NOSPELL";
  const BatchResult result = RunBatch(options, FakeModes());
  ASSERT_TRUE(result.completed) << result.error;
  // The input has no Id column, yet the output keeps one and leaves it empty, so the leading
  // columns do not depend on the input.
  EXPECT_EQ(ReadFile(folder.File("out/episodes.csv")), "SpellId,Id,Success,HRG,Diagnosis\n1,,true,H40,\n");
  EXPECT_EQ(folder.List("out"), (std::vector<std::string>{"episodes.csv", "errors.csv", "manifest.json"}));
}

// An empty file is not treated as one whose header lacks the spell column: it completes like a
// header without rows, and the output files hold just their header lines.
TEST(BatchGrouperTest, CsvOfAnEmptyFileOrAHeaderOnly) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"empty", ""}, {"header only", "SpellId,Age\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case, so the second case cannot pass on files that the first one wrote.
    ScratchFolder folder;
    BatchOptions options;
    options.format = InputFormat::kCsv;
    options.input = folder.Write("in.csv", c.text);
    options.output = folder.File("out");
    options.mode = "FAKE";
    const BatchResult result = RunBatch(options, FakeModes());
    ASSERT_TRUE(result.completed) << result.error;
    EXPECT_EQ(ReadFile(folder.File("out/episodes.csv")), "SpellId,Id,Success,HRG,Diagnosis\n");
    EXPECT_EQ(ReadFile(folder.File("out/spells.csv")), "SpellId,Success,HRG\n");
    EXPECT_EQ(ReadFile(folder.File("out/errors.csv")),
              "SpellId,Id,Section,Field,Message,Value,Index,Line\n");
    EXPECT_EQ(result.summary.tally().records_read, 0u);
  }
}

// Many spells of one to three rows, in blocks that the pipeline cuts
// wherever it likes: the outputs must not depend on the threads.
TEST(BatchGrouperTest, CsvOutputsDoNotDependOnTheThreads) {
  ScratchFolder folder;
  std::string text = "SpellId,Id,Age,Diagnosis_1\n";
  size_t rows = 0;
  for (int spell = 0; spell < 1200; ++spell) {
    // Spells have one, two or three rows in turn, 400 spells of each kind, which makes 2400 rows.
    for (int episode = 0; episode <= spell % 3; ++episode, ++rows) {
      // Every 11th spell has blank ages and so fails in the mode; every 97th has a cell too many
      // and is damaged. Both kinds add rows to errors.csv, whose order is compared too.
      text += std::to_string(spell) + "," + std::to_string(episode) + "," +
              (spell % 11 == 0 ? "" : std::to_string(spell % 80)) + ",D" +
              std::to_string(spell) + (spell % 97 == 0 ? ",extra" : "") + "\n";
    }
  }
  const std::string input = folder.Write("in.csv", text);
  std::string first_episodes;
  std::string first_errors;
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    BatchOptions options;
    options.format = InputFormat::kCsv;
    options.input = input;
    options.output = folder.File("out" + std::to_string(threads));
    options.mode = "FAKE";
    options.threads = threads;
    const BatchResult result = RunBatch(options, FakeModes());
    ASSERT_TRUE(result.completed) << result.error;
    EXPECT_EQ(result.summary.tally().records_read, rows);
    EXPECT_EQ(result.summary.tally().records_written, rows);
    EXPECT_EQ(result.summary.tally().spells, 1200u);
    const std::string episodes = ReadFile(options.output + "/episodes.csv");
    const std::string errors = ReadFile(options.output + "/errors.csv");
    // One line per row and one for the header. Counting line feeds works because no cell of this
    // input contains a line break.
    EXPECT_EQ(static_cast<size_t>(std::count(episodes.begin(), episodes.end(), '\n')), rows + 1);
    // The run on one thread comes first in the list and sets the reference for the others.
    if (threads == 1) {
      first_episodes = episodes;
      first_errors = errors;
    } else {
      EXPECT_EQ(episodes, first_episodes);
      EXPECT_EQ(errors, first_errors);
    }
  }
}

struct CsvOutputs {
  std::string episodes;
  std::string errors;
  // Data rows without the header; the batch must report the same number as read and as written.
  uint64_t rows = 0;
};

// The CSV outputs of `path` in mode FAKE made the plain way: every row read
// in turn by one reader, cut by one cutter and grouped spell by spell.
CsvOutputs SerialCsvOutputs(const std::string& path) {
  ByteInput input;
  std::string error;
  EXPECT_TRUE(input.Open(path, error)) << error;
  CsvRowReader reader(input);
  CsvRow header;
  EXPECT_TRUE(reader.Next(header));
  // Filled in two steps, the mode and then the layout, before the header functions and GroupSpells
  // read it.
  RowContext context;
  test::FakeWorkerModes modes;
  IModeProcessor* mode = modes.registry().Find("FAKE");
  SetRowMode(*mode, "FAKE", context);
  EXPECT_TRUE(CsvLayout::FromHeader(header.cells, kDefaultSpellColumn, context.layout, error))
      << error;
  std::vector<CsvRow> rows;
  // `row` is reused for the next read, so a copy goes into the vector.
  for (CsvRow row; reader.Next(row);) rows.push_back(row);
  SpellCutter cutter;
  std::vector<PendingSpell> spells;
  for (size_t r = 0; r < rows.size(); ++r) {
    const size_t spell_index = context.layout.spell_index();
    // A row too short to reach the spell column has no spell id. The cutter is told so with a null
    // pointer, not an empty string, which would be a real cell value.
    const std::string* cell = spell_index < rows[r].cells.size() ? &rows[r].cells[spell_index] : nullptr;
    // Fetched anew for each row, because emplace_back may move the spells and leave an older
    // pointer dangling.
    PendingSpell* open = spells.empty() ? nullptr : &spells.back();
    if (!cutter.Continues(open, cell)) open = &spells.emplace_back(cutter.Begin(r, cell));
    // Runs for the row that opens a spell as well as for those that continue it.
    ++open->rows;
    // One unsound row marks the whole spell, and later sound rows do not clear the mark.
    if (!IsSound(rows[r], context.layout)) open->damaged = true;
  }
  struct Sink : RowSink {
    std::string episodes = "";
    std::string errors = "";
    void EpisodeRow(const std::vector<std::string>& cells) override { AppendCsvRow(episodes, cells); }
    // Spell rows are dropped, since callers compare only episodes and errors.
    void SpellRow(const std::vector<std::string>&) override {}
    void ErrorRow(const std::vector<std::string>& cells) override { AppendCsvRow(errors, cells); }
  } sink;
  // The headers go in before GroupSpells adds its rows, to give the same text as the finished
  // files.
  AppendCsvRow(sink.episodes, EpisodesHeader(context));
  AppendCsvRow(sink.errors, ErrorsHeader(context));
  BatchTally tally;
  GroupSpells(rows, spells, mode, context, sink, tally);
  return {sink.episodes, sink.errors, rows.size()};
}

// Blocks of lines are parsed in parallel and joined in order: rows whose
// quoted cells run over line breaks, damaged rows and spells may all
// straddle a block's edge, wherever it falls.
TEST(BatchGrouperTest, CsvRowsAndSpellsAcrossTheEdgesOfBlocks) {
  struct EdgeCase {
    const char* name;
    std::string header;
    // Row i of the body; one row may take several lines.
    std::function<std::string(int)> row;
    int rows;
    std::string tail;  // after the last row
  };
  // The first two cases put trouble throughout the body and the other two at its ends. In the
  // third, a quotation mark opened in the last row takes in everything after it, so a parser that
  // starts at a later line would read cell text as rows.
  const EdgeCase cases[] = {
      {"quoted line breaks everywhere",
       "SpellId,Id,Age,Note\n",
       [](int i) {
         // A multiple of 5 gives a cell with three line breaks, so its row takes four lines; other
         // multiples of 3 give a row of two lines. For i = 15 the first choice applies.
         const std::string note = i % 5 == 0 ? "\"one\ntwo\n\nthree\"" : (i % 3 == 0 ? "\"a\nb\"" : "n");
         return std::to_string(i / 4) + "," + std::to_string(i) + "," + std::to_string(i % 50) + "," + note + "\n";
       },
       700, ""},
      {"long spells and damaged rows",
       "SpellId,Id,Age,Note\n",
       [](int i) {
         // Rows 0 to 299 are spell 0, and so on for five spells. Each contains a multiple of 131,
         // for instance 393 in spell 1, so all five are damaged, and the mark must reach rows that
         // were parsed in other blocks. The checks are tried in order, so row 0 gets the stray
         // mark.
         std::string row = std::to_string(i / 300) + "," + std::to_string(i) + ",7,";
         if (i % 131 == 0) return row + "b\"ad\n";            // a stray quotation mark
         if (i % 173 == 0) return row + "\"x\"y\n";          // text after a closing quote
         // Two cells under a header of four.
         if (i % 157 == 0) return std::to_string(i / 300) + ",short\n";
         // Two blank lines, one with a carriage return, come before a sound row. They shift the
         // line numbers that later errors report.
         if (i % 89 == 0) return std::string("\n\r\n") + row + "after blank lines\n";
         return row + "ok\n";
       },
       1500, ""},
      {"a quoted cell that never closes runs to the end",
       "SpellId,Id,Age,Note\n",
       [](int i) { return std::to_string(i / 2) + "," + std::to_string(i) + ",5,x\n"; },
       300, "9,z,5,\"open\n" + std::string(400, 'a') + "\nmore\n"},
      {"a carriage return inside the header line, and no line feed at the end",
       "SpellId,Id,Age,Note\r0,h,3,from the header line\n",
       [](int i) { return std::to_string(i / 3) + "," + std::to_string(i) + ",4,y\n"; },
       400, "last,l,4,no line feed"},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    std::string text = c.header;
    for (int i = 0; i < c.rows; ++i) text += c.row(i);
    text += c.tail;
    const std::string input = folder.Write("in.csv", text);
    // Worked out once per case, since the serial result has no thread count to depend on.
    const CsvOutputs expected = SerialCsvOutputs(input);
    // Guards the comparison itself: if the serial reader stopped early, both sides could agree on
    // next to nothing. The smallest body has 300 rows.
    ASSERT_GT(expected.rows, 290u);
    for (int threads : {1, 4}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      BatchOptions options;
      options.format = InputFormat::kCsv;
      options.input = input;
      options.output = folder.File("out" + std::to_string(threads));
      options.mode = "FAKE";
      options.threads = threads;
      const BatchResult result = RunBatch(options, FakeModes());
      ASSERT_TRUE(result.completed) << result.error;
      EXPECT_EQ(ReadFile(options.output + "/episodes.csv"), expected.episodes);
      EXPECT_EQ(ReadFile(options.output + "/errors.csv"), expected.errors);
      EXPECT_EQ(result.summary.tally().records_read, expected.rows);
      EXPECT_EQ(result.summary.tally().records_written, expected.rows);
    }
  }
}

TEST(BatchGrouperTest, CsvSpellLongerThanTheLimitFailsWhole) {
  ScratchFolder folder;
  std::string text = "SpellId,Age\n0,1\n";
  // One row more than a spell may have, with a short spell on either side to show that the
  // neighbours are still grouped.
  for (size_t i = 0; i < kMaxSpellRows + 1; ++i) text += "1,1\n";
  text += "2,1\n";
  BatchOptions options;
  options.format = InputFormat::kCsv;
  options.input = folder.Write("in.csv", text);
  options.output = folder.File("out");
  options.mode = "FAKE";
  options.threads = 2;
  const BatchResult result = RunBatch(options, FakeModes());
  ASSERT_TRUE(result.completed) << result.error;
  const BatchTally& tally = result.summary.tally();
  // One row of spell 0, kMaxSpellRows + 1 of spell 1 and one of spell 2. The rows of the failed
  // spell are read and written like the rest.
  EXPECT_EQ(tally.records_read, kMaxSpellRows + 3);
  EXPECT_EQ(tally.records_written, kMaxSpellRows + 3);
  EXPECT_EQ(tally.spells_grouped, 2u);  // spells 0 and 2
  EXPECT_EQ(tally.episodes_grouped, 2u);
  EXPECT_EQ(ReadFile(folder.File("out/errors.csv")),
            "SpellId,Id,Section,Field,Message,Value,Index,Line\n"
            "1,,spell,CSV,not grouped: the spell has more than 10000 rows,,,3\n"
            "1,,spell,CSV,not grouped: the spell has more than 10000 rows,,," +
                std::to_string(3 + kMaxSpellRows) + "\n");
}

struct FailureCase {
  const char* name;
  InputFormat format;
  std::string input;   // the input file's contents
  bool missing_input;  // no input file at all
  std::string mode;
  std::string spell_column;
  // Only the beginning of the message; whatever follows it is not compared.
  std::string error;
};

TEST(BatchGrouperTest, StopsWithAClearMessageWhenTheRunCannotBeMade) {
  const FailureCase cases[] = {
      {"an unknown mode", InputFormat::kCsv, "SpellId\n1\n", false, "XYZ", "SpellId",
       "no mode \"XYZ\" (the modes are FAKE, NOSPELL)"},
      {"no spell column", InputFormat::kCsv, "Id,Age\n1,2\n", false, "FAKE", "SpellId",
       "the header row (line 1): the header has no spell column \"SpellId\" (name another one "
       "with --spell-column)"},
      {"a damaged header", InputFormat::kCsv, "Spell\"Id\n1\n", false, "FAKE", "SpellId",
       "the header row (line 1) has a quotation mark inside an unquoted cell or text after a "
       "closing quotation mark"},
      {"a missing input", InputFormat::kJsonLines, "", true, "", "SpellId", "cannot open"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    BatchOptions options;
    options.format = c.format;
    // File gives a path without creating anything, while Write puts the contents there.
    options.input = c.missing_input ? folder.File("missing") : folder.Write("in", c.input);
    options.output = folder.File("out");
    options.mode = c.mode;
    options.spell_column = c.spell_column;
    const BatchResult result = RunBatch(options, FakeModes());
    EXPECT_FALSE(result.completed);
    // Compares a prefix as long as the expected text and prints the full message if it differs.
    EXPECT_EQ(result.error.substr(0, std::string(c.error).size()), c.error) << result.error;
    // Nothing that looks like an output is left behind.
    std::vector<std::string> left = folder.List();
    // The input is the test's own file, so it is taken out before looking for leftovers.
    left.erase(std::remove(left.begin(), left.end(), "in"), left.end());
    // A run may have created its output folder before it failed; that is accepted as long as the
    // folder is empty.
    if (std::filesystem::is_directory(folder.File("out"))) {
      EXPECT_EQ(folder.List("out"), std::vector<std::string>{});
    } else {
      EXPECT_EQ(left, std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace casemix::batch
