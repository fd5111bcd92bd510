// Inputs that used to be read wrongly without a word: line ends, split
// spells, records answered without an HRG, runaway quotes, long lines, zero
// bytes, blank lines, the wrong format, headers that do not fit the mode,
// values of the wrong JSON type. Each must be read as meant or reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/batch_grouper.h"
#include "batch/byte_input.h"
#include "batch/csv_row_reader.h"
#include "batch/spell_rows.h"
#include "batch/request_check.h"
#include "plugin/json.h"
#include "support/fake_worker_modes.h"
#include "support/scratch_folder.h"
#include "support/tool_process.h"

namespace casemix::batch {
namespace {

using test::FakeModes;
using test::ReadFile;
using test::ScratchFolder;

// Runs one CSV text through the whole batch in the fake mode, with a real input file and a real
// output folder, so a test can check both the returned result and the files under "out". The input
// name and output folder are fixed: a second call with the same ScratchFolder replaces the input
// and runs over the outputs of the first.
BatchResult RunCsv(const ScratchFolder& folder, const std::string& text, int threads = 2) {
  BatchOptions options;
  options.format = InputFormat::kCsv;
  options.input = folder.Write("in.csv", text);
  options.output = folder.File("out");
  options.mode = "FAKE";
  options.threads = threads;
  return RunBatch(options, FakeModes());
}

// Counts newline characters, so a last line without one would not be counted. A table of n rows
// under a header gives n + 1.
size_t Lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(InputHonestyTest, CarriageReturnLineEndsAreLineEnds) {
  ScratchFolder folder;
  // The text holds no newline at all, so two records can come out only if a lone carriage return
  // ends a line. Otherwise the whole text would be one header row.
  const BatchResult result = RunCsv(folder, "SpellId,Id,Age\r1,a,40\r2,b,41\r");
  ASSERT_TRUE(result.completed) << result.error;
  EXPECT_EQ(result.summary.tally().records_read, 2u);
  // The outputs end their lines with a newline whatever the input used. The fake mode's HRG is "H"
  // and the Age, which shows that each row kept its own cells.
  EXPECT_EQ(ReadFile(folder.File("out/episodes.csv")),
            "SpellId,Id,Success,HRG,Diagnosis\n1,a,true,H40,\n2,b,true,H41,\n");
  // Reading such a file succeeds but is not silent: exactly one note is left, for the file and not
  // one for each line.
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_NE(result.notes[0].find("carriage return alone"), std::string::npos);
}

TEST(InputHonestyTest, RowsOfASpellApartFailAndTheRunIsNotTrusted) {
  ScratchFolder folder;
  std::string text = "SpellId,Id,Age\nS1,a,40\nS2,b,41\nS1,c,42\n";
  // Far apart too: across blocks of the pipeline.
  for (int i = 0; i < 500; ++i) text += "T" + std::to_string(i) + ",x,7\n";
  text += "S2,d,43\n";
  const BatchResult result = RunCsv(folder, text);
  ASSERT_TRUE(result.completed) << result.error;
  // What is counted is each later run of rows that repeats a spell value: one for S1 and one for
  // S2. The run still completes, and the doubt is told through the untrusted text, not through an
  // error.
  EXPECT_EQ(result.summary.tally().split_spells, 2u);
  EXPECT_NE(result.untrusted.find("2 runs of rows repeat the spell value"), std::string::npos)
      << result.untrusted;
  const std::string errors = ReadFile(folder.File("out/errors.csv"));
  // The last cell is the input line where the spell value comes back (4), not the line where the
  // spell first stood (2).
  EXPECT_NE(errors.find(std::string("S1,,spell,CSV,\"") + kSpellSplitMessage + "\",,,4\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find(std::string("S2,,spell,CSV,\"") + kSpellSplitMessage + "\",,,505\n"),
            std::string::npos)
      << errors;
  // Spells cut at the row limit are no split spells.
  std::string long_spell = "SpellId,Age\n";
  // Five rows more than a spell may hold, so the spell is cut and the same value goes on directly
  // after the cut. That must not look like a spell value coming back after other spells.
  for (size_t i = 0; i < kMaxSpellRows + 5; ++i) long_spell += "L,1\n";
  ScratchFolder other;
  const BatchResult cut = RunCsv(other, long_spell);
  EXPECT_EQ(cut.summary.tally().split_spells, 0u);
  EXPECT_EQ(cut.untrusted, "");
}

TEST(InputHonestyTest, SuccessWithoutAnHrgIsNotGrouped) {
  ScratchFolder folder;
  // The fake mode answers an Age of "none" with success but no HRG, and a blank Age with a
  // failure. So 40 and 41 are grouped, "none" is without an HRG and the blank of spell 3 fails: 2
  // + 1 + 1 make the 4 episodes.
  const BatchResult result = RunCsv(folder, "SpellId,Age\n1,40\n2,none\n2,41\n3,\n");
  ASSERT_TRUE(result.completed) << result.error;
  const BatchTally& tally = result.summary.tally();
  EXPECT_EQ(tally.episodes, 4u);
  EXPECT_EQ(tally.episodes_grouped, 2u);
  EXPECT_EQ(tally.episodes_without_hrg, 1u);
  // Spell 2 has its spell-level HRG ("S2"), so it is grouped; the mode
  // without spell outputs judges by the episodes.
  EXPECT_EQ(tally.spells_grouped, 2u);
  EXPECT_NE(result.summary.Text().find("Episodes: 4 (2 grouped, 1 answered without an HRG, 1 failed)"),
            std::string::npos)
      << result.summary.Text();
  rapidjson::Document json;
  json.Parse(result.summary.Json().c_str());
  // The two kinds are kept apart in the JSON summary as well: the episode without an HRG is not
  // added to the failed ones.
  EXPECT_EQ(json["EpisodesWithoutHRG"].GetUint64(), 1u);
  EXPECT_EQ(json["EpisodesFailed"].GetUint64(), 1u);

  BatchOptions options;
  options.format = InputFormat::kCsv;
  // The same spells 1 and 2 as above, in the mode without spell outputs. Spell 2 has one episode
  // with an HRG (41) and one without ("none"), and the one without is enough to count the whole
  // spell as without an HRG.
  options.input = folder.Write("n.csv", "SpellId,Age\n1,40\n2,none\n2,41\n");
  options.output = folder.File("n");
  options.mode = "NOSPELL";
  const BatchResult no_spell = RunBatch(options, FakeModes());
  EXPECT_EQ(no_spell.summary.tally().spells_grouped, 1u);
  EXPECT_EQ(no_spell.summary.tally().spells_without_hrg, 1u);

  // JSON Lines count alike.
  options.format = InputFormat::kJsonLines;
  options.input = folder.Write(
      "in.jsonl",
      "{\"Group\":\"NOSPELL\",\"Spell\":{\"Episodes\":[{\"Age\":\"none\"},{\"Age\":\"4\"}]}}\n");
  options.output = folder.File("out.jsonl");
  // Each JSON request names its mode in "Group", so the mode left over from the CSV run is cleared
  // before the options are used again.
  options.mode.clear();
  const BatchResult lines = RunBatch(options, FakeModes());
  EXPECT_EQ(lines.summary.tally().episodes_without_hrg, 1u);
  EXPECT_EQ(lines.summary.tally().spells_without_hrg, 1u);
  EXPECT_EQ(lines.summary.tally().spells_grouped, 0u);
}

TEST(InputHonestyTest, AnUnclosedQuoteLosesOneRowOnly) {
  struct Case {
    const char* name;
    // Counted from 0, as the loop below numbers the rows. In the first case row 1190 of 1200
    // leaves 9 rows after it, so the input ends while the quote is open; in the second, row 5 of
    // 3000 leaves 2994.
    int open_at;  // the row whose cell opens a quote
    int rows;
  } cases[] = {{"near the end of the input", 1190, 1200},
               {"with far more rows after it than a row may span", 5, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    std::string text = "SpellId,Id,Age,Note\n";
    // Every row is a spell of its own, so a damaged row can spoil no other spell and the grouped
    // spells must be exactly the rows less one.
    for (int i = 0; i < c.rows; ++i) {
      text += std::to_string(i) + ",e,7," + (i == c.open_at ? "\"opened" : "n") + "\n";
    }
    // The counts must not depend on the number of threads. Both runs use the same folder, so the
    // second also writes over the outputs of the first.
    for (int threads : {1, 4}) {
      const BatchResult result = RunCsv(folder, text, threads);
      ASSERT_TRUE(result.completed) << result.error;
      EXPECT_EQ(result.summary.tally().records_read, static_cast<uint64_t>(c.rows));
      EXPECT_EQ(result.summary.tally().damaged_rows, 1u);
      EXPECT_EQ(result.summary.tally().spells_grouped, static_cast<uint64_t>(c.rows - 1));
      // The damaged row keeps its place in the output: 1200 rows give 1201 lines with the header,
      // not 1200.
      EXPECT_EQ(Lines(ReadFile(folder.File("out/episodes.csv"))), static_cast<size_t>(c.rows) + 1);
    }
  }
}

TEST(InputHonestyTest, LinesBeyondTheLimitAreDamagedRowsNotHeld) {
  ScratchFolder folder;
  // This cell alone is longer than a line may be, so the line is over the limit whatever stands
  // around it.
  const std::string huge(kMaxLineBytes + 10, 'x');
  const BatchResult csv = RunCsv(folder, "SpellId,Age,Note\n1,40,a\n2,41," + huge + "\n3,42,c\n");
  ASSERT_TRUE(csv.completed) << csv.error;
  EXPECT_EQ(csv.summary.tally().records_read, 3u);
  EXPECT_EQ(csv.summary.tally().damaged_rows, 1u);
  EXPECT_EQ(csv.summary.tally().long_lines, 1u);
  EXPECT_NE(ReadFile(folder.File("out/errors.csv"))
                .find(std::string("2,,episode,CSV,") + kLongLineDamage + ",,,3\n"),
            std::string::npos);

  BatchOptions options;
  // The "{}" after the long request shows that reading picks up again at the next line: it gets an
  // answer of its own in second place, so answers still match requests line by line.
  options.input = folder.Write("in.jsonl", "{\"Group\":\"FAKE\",\"Spell\":{\"Id\":\"" + huge +
                                               "\",\"Episodes\":[{}]}}\n{}\n");
  options.output = folder.File("out.jsonl");
  const BatchResult lines = RunBatch(options, FakeModes());
  ASSERT_TRUE(lines.completed) << lines.error;
  EXPECT_EQ(lines.summary.tally().long_lines, 1u);
  // The limit is written out in this expected answer, while the CSV check above takes its text
  // from kLongLineDamage. If the limit in the message changes, this string has to be changed by
  // hand.
  EXPECT_EQ(ReadFile(options.output),
            "{\"Success\":false,\"Errors\":[{\"Field\":\"PLUGIN\",\"Message\":\"Request too long: "
            "more than 16777216 characters\",\"Value\":\"\",\"Index\":\"\",\"Section\":\"episode\"}],"
            "\"Episodes\":[]}\n{}\n");
}

TEST(InputHonestyTest, ZeroBytesInItemCellsAndBlankLinesAreReported) {
  ScratchFolder folder;
  // The zero bytes are added as single characters because a plain literal would end at the first
  // one when made into a string, and "\0" followed by the digit 0 would be read as one octal
  // escape. The lines are: header, spell 1, blank, spell 2, a lone carriage return that also
  // counts as blank, and spell 3.
  const std::string text = std::string("SpellId,Age,Note\n1,4") + '\0' + "0,a\n\n2,41,b" + '\0' +
                           "c\n\r\n3,42,c\n";
  const BatchResult result = RunCsv(folder, text);
  ASSERT_TRUE(result.completed) << result.error;
  // Age is an item the mode reads, so a zero byte there damages row 1. Note is merely carried
  // through, so row 2 with a zero byte in it is grouped along with row 3.
  EXPECT_EQ(result.summary.tally().damaged_rows, 1u);
  EXPECT_EQ(result.summary.tally().blank_lines, 2u);
  EXPECT_EQ(result.summary.tally().spells_grouped, 2u);  // a zero byte carried is no harm
  // The column name is in doubled quotes because the message is itself a quoted CSV cell.
  EXPECT_NE(ReadFile(folder.File("out/errors.csv"))
                .find("1,,episode,CSV,\"has a zero byte in its cell of \"\"Age\"\"\",,,2\n"),
            std::string::npos)
      << ReadFile(folder.File("out/errors.csv"));
}

TEST(InputHonestyTest, TheFormatFollowsTheContentAndBinaryIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    std::string mode;
    bool completed;
    InputFormat format;
    // Part of the expected error text. It is empty for the runs that complete, and an empty string
    // is found in any text, so the check on the error tells something for the refused inputs
    // alone.
    std::string error;
  } cases[] = {
      {"JSON", "  {\"Group\":\"FAKE\"}\n", "", true, InputFormat::kJsonLines, ""},
      {"CSV with a mode", "SpellId,Age\n1,2\n", "FAKE", true, InputFormat::kCsv, ""},
      {"CSV without a mode", "SpellId,Age\n1,2\n", "", false, InputFormat::kCsv,
       "is not JSON Lines"},
      {"zero bytes", std::string(100, '\0'), "", false, InputFormat::kJsonLines, "is not text"},
      {"UTF-16", "\xFF\xFE{\0\"\0", "", false, InputFormat::kJsonLines, "is text in UTF-16"},
  };
  // The two CSV cases have the same text and differ in the mode alone: with a mode the content is
  // taken as CSV, without one it is refused as not being JSON Lines. The JSON case starts with
  // spaces, which must not hide the brace.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    BatchOptions options;
    options.format = InputFormat::kDecideByContent;
    options.input = folder.Write("input", c.text);
    options.output = folder.File("out");
    options.mode = c.mode;
    const BatchResult result = RunBatch(options, FakeModes());
    EXPECT_EQ(result.completed, c.completed) << result.error;
    // A refused run is not asked for its format, so the value given in those cases is just a
    // filler.
    if (c.completed) {
      EXPECT_EQ(result.format, c.format);
    }
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}

TEST(InputHonestyTest, ARunOfUnusableRecordsIsNotTrusted) {
  ScratchFolder folder;
  BatchOptions options;
  // One line that is not JSON and one that is valid JSON but not an object: neither is a usable
  // request. The run completes all the same, and the untrusted text carries the verdict.
  options.input = folder.Write("in.jsonl", "not json\n[]\n");
  options.output = folder.File("out.jsonl");
  const BatchResult result = RunBatch(options, FakeModes());
  ASSERT_TRUE(result.completed) << result.error;
  EXPECT_NE(result.untrusted.find("none of the 2 records"), std::string::npos);
  // With no records at all, "none of the records" must not be said. An empty input gives a note
  // and leaves the untrusted text empty.
  options.input = folder.Write("empty.jsonl", "");
  const BatchResult empty = RunBatch(options, FakeModes());
  EXPECT_EQ(empty.untrusted, "");
  ASSERT_EQ(empty.notes.size(), 1u);
  EXPECT_NE(empty.notes[0].find("is empty"), std::string::npos);
}

TEST(InputHonestyTest, ValuesOfTheWrongJsonTypeAreCounted) {
  test::FakeWorkerModes modes;
  BatchTally tally;
  RequestChecker checker;
  // Called directly, without a batch run, to fix the meaning of each count. Age is a number in the
  // spell (1) and in the first episode (45), which makes 2. The list of Treat has one member that
  // is not text. Note is a number too but appears in no count, as the mode does not read it.
  checker.Check(
      "{\"Group\":\"NOSPELL\",\"Spell\":{\"Age\":1,\"Episodes\":[{\"Age\":45,\"Invest\":\"01\","
      "\"Treat\":[\"1\",2],\"Diagnosis\":{},\"Note\":3},{}]}}",
      modes.registry(), tally);
  EXPECT_EQ(tally.wrong_types,
            (std::unordered_map<std::string, uint64_t>{
                {std::string("Age: ") + kNumberForText, 2},
                {std::string("Invest: ") + kTextForList, 1},
                {std::string("Treat: ") + kNonTextInList, 1},
                {std::string("Diagnosis: ") + kOtherForList, 1}}));
  // Two episodes in a mode of one: counted too.
  EXPECT_EQ(tally.spells_over_mode_limit, 1u);
}

// The batch run counts wrong types from what the request path tells while it
// reads a request, and reads a request again only where the request path did
// not read it to its end. Either way the counts are those of reading the
// request on its own, for every shape of request.
TEST(InputHonestyTest, WrongTypesToldWhileReadingCountAsReadingAgain) {
  std::string many_episodes = "{\"Group\":\"NOSPELL\",\"Spell\":{\"Episodes\":[";
  // The <= makes one episode more than the maximum. Every thousandth episode, the first included,
  // holds two values of the wrong type, so the counts are not zero and are spread over the list
  // while the text stays small.
  for (size_t i = 0; i <= kMaximumEpisodes; ++i) {
    many_episodes += i == 0 ? "" : ",";
    many_episodes += i % 1000 == 0 ? "{\"Age\":1,\"Invest\":\"01\"}" : "{}";
  }
  many_episodes += "]}}";
  // Each entry becomes one line of the batch input, so none may hold a newline. The zero
  // characters are written as JSON escapes, not as real zero bytes, so c_str() below still gives
  // the whole request.
  const std::vector<std::string> requests = {
      // Every kind of wrong type, in the spell and in episodes.
      "{\"Group\":\"FAKE\",\"Spell\":{\"Age\":1,\"Invest\":2,\"Treat\":{\"a\":[1]},"
      "\"Diagnosis\":\"X\",\"Id\":[\"a\"],\"Note\":{},\"Other\":[1,{}],\"Episodes\":[{\"Age\":null,"
      "\"Invest\":[\"1\",2,true,null,{},[\"x\"]],\"Treat\":\"01\",\"Id\":{\"x\":1},\"Age\":[{},[]]}]}}",
      // Members named up to their first zero character; a group with one.
      "{\"Group\":\"NOSPELL\\u0000x\",\"Spell\":{\"Age\\u0000z\":3,\"Episodes\":[{},{}]}}",
      // Two episodes in a mode of one; two episode lists; nested episode names.
      "{\"Group\":\"NOSPELL\",\"Spell\":{\"Episodes\":[{\"Age\":5}],\"EpisodesB\":[{\"Age\":true,"
      "\"EpisodesC\":[1,{}]}]}}",
      // Only the first "Group" and "Spell" count; root lists are passed over.
      "{\"ExtraSpellItems\":[1,{}],\"Group\":\"FAKE\",\"Spell\":{\"Age\":7,\"Episodes\":[]},"
      "\"Spell\":{\"Age\":8},\"Group\":\"NOSPELL\",\"Other\":{\"Age\":9}}",
      // An unknown mode still counts its wrong types.
      "{\"Group\":\"NONE\",\"Spell\":{\"Age\":1,\"Episodes\":[{\"Age\":2},{\"Age\":3}]}}",
      // Unusable requests count nothing, whatever they held before the fault.
      "{\"Group\":\"FAKE\",\"Spell\":{\"Age\":1,\"Episodes\":[{\"Age\":2}]}} x",
      "{\"Group\":\"FAKE\",\"Spell\":{\"Age\":1,\"Episodes\":{\"Age\":2}}}",
      "{\"Group\":\"FAKE\",\"Spell\":{\"Age\":1,\"Episodes\":[{\"Age\":2}]",
      "{\"Spell\":{\"Age\":1}}",
      // Beyond the episode limit: answered with the limit's error and read
      // again for the counts.
      many_episodes,
  };
  ScratchFolder folder;
  std::string input;
  BatchTally expected;
  test::FakeWorkerModes modes;
  RequestChecker checker;
  std::vector<char> buffer;
  for (const std::string& request : requests) {
    input += request + "\n";
    const std::string response(AnswerRequest(modes.registry(), request.c_str(), buffer));
    // The answer "{}" marks a request that could not be used. Such a request is left out of the
    // expected counts, though the checker is never asked about it, because the batch must count
    // nothing for it either.
    if (response != "{}") checker.Check(request, modes.registry(), expected);
  }
  // Two empty tallies would also be equal, so these checks make sure that the comparison below has
  // something to compare. A request added to the list may change the 2.
  ASSERT_GT(expected.wrong_types.size(), 5u);
  ASSERT_EQ(expected.spells_over_mode_limit, 2u);

  BatchOptions options;
  options.input = folder.Write("in.jsonl", input);
  options.output = folder.File("out.jsonl");
  // With two threads the counts may be gathered by more than one worker, and their sum must still
  // equal that of the single checker above.
  options.threads = 2;
  const BatchResult result = RunBatch(options, FakeModes());
  ASSERT_TRUE(result.completed) << result.error;
  EXPECT_EQ(result.summary.tally().wrong_types, expected.wrong_types);
  EXPECT_EQ(result.summary.tally().spells_over_mode_limit, expected.spells_over_mode_limit);
}

TEST(InputHonestyTest, RowsFailingForAMissingColumnAreWarnedOf) {
  ScratchFolder folder;
  // Age is missing from the header, not just from the cells, so every row fails with the same
  // error. The two failures are joined into one warning that names the cause.
  const BatchResult result = RunCsv(folder, "SpellId,Note\n1,a\n2,b\n");
  ASSERT_TRUE(result.completed) << result.error;
  ASSERT_FALSE(result.warnings.empty());
  EXPECT_EQ(result.warnings[0], "2 errors \"Age: is blank\": the header has no column for \"Age\"");
}

TEST(InputHonestyTest, ExtraItemsAreWrittenAfterTheModesOutputs) {
  ScratchFolder folder;
  BatchOptions options;
  options.format = InputFormat::kCsv;
  options.input = folder.Write("in.csv", "SpellId,Age,Note\n1,40,a\n2,,b\n");
  options.output = folder.File("out");
  options.mode = "FAKE";
  // "Nothing" is an item that has no value here: its column is still written, with blank cells, so
  // the header keeps what was asked for in the order asked.
  options.extra_episode_items = {"Age", "Nothing"};
  options.extra_spell_items = {"Id"};
  const BatchResult result = RunBatch(options, FakeModes());
  ASSERT_TRUE(result.completed) << result.error;
  // The order is the mode's own outputs, then the extra items, then the input columns carried
  // through (Note). Row 2 with its blank Age still has an HRG, UZ01Z, beside a Success of false,
  // so an HRG in the cell does not by itself mean that the episode was grouped.
  EXPECT_EQ(ReadFile(folder.File("out/episodes.csv")),
            "SpellId,Id,Success,HRG,Diagnosis,Age,Nothing,Note\n"
            "1,,true,H40,,40,,a\n"
            "2,,false,UZ01Z,,,,b\n");
  // The spell's Id is its SpellId value (1 and 2), although the input has no Id column and the Id
  // cells of the episodes are blank.
  EXPECT_EQ(ReadFile(folder.File("out/spells.csv")),
            "SpellId,Success,HRG,Id\n1,true,S1,1\n2,false,S1,2\n");
}

// "casemix group" itself on the sample reference set.
casemix::test::ToolRun Group(const std::vector<std::string>& arguments) {
  // The built program is run as a process of its own, so the exit code and the standard error are
  // those a user gets. The command and the reference set come first, and the test's arguments
  // follow.
  std::vector<std::string> all = {"group", "--reference", CASEMIX_SAMPLE_REFERENCE_DIR};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return casemix::test::RunTool(CASEMIX_TOOL_PROGRAM, all, {});
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(GroupCommandInputTest, FormatsHeadersAndExitStatus) {
  // Ends with a newline because one case below appends a second row for spell 1 to it.
  const std::string em = "SpellId,Id,Age,AEPatGroup,Invest_1,Treat_1\n1,1,45,10,01,02\n";
  struct Case {
    const char* name;
    std::string file;
    std::string text;
    std::vector<std::string> arguments;
    // 0 is a run that completed, with or without warnings; 1 is an input that was refused; 2 is a
    // run that completed but none of whose records could be used.
    int exit_code;
    // Every part must appear, in any order and among other text. The near misses show why warnings
    // are needed: "age " is not taken for Age, so the required item is missing and yet the run
    // exits with 0.
    std::vector<std::string> said;  // on standard error
  } cases[] = {
      {"an upper-case extension is CSV", "EM.CSV", em, {"--mode", "EM"}, 0, {"Records read: 1"}},
      {"no extension, CSV content, no mode", "extract", em, {}, 1,
       {"casemix group: \"", "is not JSON Lines"}},
      {"near misses and a missing required item warned at the start", "em.csv",
       "SpellId,Id,age ,AEPatGrp,Invest_1,Treat_1\n1,1,45,10,01,02\n", {"--mode", "EM"}, 0,
       {"the column \"age \" is carried through, not grouped: did you mean \"Age\"?",
        "the column \"AEPatGrp\" is carried through, not grouped: did you mean \"AEPatGroup\"?",
        "the header has no column for \"Age\", which mode EM requires"}},
      {"a header of no item is refused", "em.csv", "SpellId,Site\n1,x\n", {"--mode", "EM"}, 1,
       {"casemix group: the header row (line 1): the header names no item that mode EM reads"}},
      {"semicolons", "em.csv", "SpellId;Id;Age\n1;1;45\n", {"--mode", "EM", "--spell-column", "SpellId;Id;Age"}, 1,
       {"the extract looks separated by semicolons"}},
      {"every record unusable", "x.jsonl", "not json\n", {}, 2,
       {"casemix group: none of the 1 records read could be used"}},
      {"dates in another format", "pcc.csv",
       "SpellId,Id,CCDate,DISDATE,DISMETH,PCC_CCUF,CCAC_1\n1,1,2021-05-03,20210505,4,04,01\n",
       {"--mode", "PCC"}, 0, {"CCDate is a date, written as eight digits: year, month, day"}},
      {"a spell of two rows in a mode of one", "em.csv", em + "1,2,45,10,01,02\n", {"--mode", "EM"},
       0, {"1 spells hold more than one episode in a mode that takes one per spell"}},
      {"all cores", "em.csv", em, {"--mode", "EM", "--threads", "0"}, 0, {"Records read: 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(folder.Write(c.file, c.text));
    arguments.insert(arguments.end(), {"-o", folder.File("out"), "--summary", folder.File("s.json")});
    const casemix::test::ToolRun run = Group(arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    for (const std::string& part : c.said) EXPECT_TRUE(Has(run.err, part)) << run.err;
    // The summary is looked at after exit codes 0 and 2, so a run whose records were all unusable
    // must write one too.
    if (c.exit_code != 1) {
      rapidjson::Document summary;
      summary.Parse(ReadFile(folder.File("s.json")).c_str());
      // Stops the test before the lookup below, which needs an object: an absent or broken summary
      // would not parse into one.
      ASSERT_TRUE(summary.IsObject());
      EXPECT_EQ(std::string(summary["Input"].GetString()), folder.File(c.file));
    }
  }
}

TEST(GroupCommandInputTest, VersionNamesProgramPluginAndProtocol) {
  // Calls the tool directly, since Group() would put the group command and a reference set before
  // the option.
  const casemix::test::ToolRun run = casemix::test::RunTool(CASEMIX_TOOL_PROGRAM, {"--version"}, {});
  EXPECT_EQ(run.exit_code, 0);
  // The match ends before the closing bracket, so what follows the plug-in's version is not fixed
  // here. A change of either version has to be made in this text as well.
  EXPECT_TRUE(Has(run.out, "casemix 1.0.0 (plug-in R_3604 1.0")) << run.out;
  EXPECT_TRUE(Has(run.out, "interface 11; protocol JSON")) << run.out;
}

}  // namespace
}  // namespace casemix::batch
