// "casemix group" and "casemix schema" run as a user runs them, on the
// sample reference set, the sample requests and extracts, and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/scratch_folder.h"
#include "batch/csv_row_reader.h"
#include "plugin/json.h"
#include "plugin/mode_set.h"
#include "plugin/schema_writer.h"
#include "refdata/reference_database.h"
#include "refdata/table_key.h"
#include "schema_command.h"
#include "support/table_writer.h"
#include "support/tool_process.h"

namespace casemix::batch {
namespace {

namespace fs = std::filesystem;
using casemix::test::RunTool;
using casemix::test::TableFolder;
using casemix::test::ToolOptions;
using casemix::test::ToolRun;
using test::ReadFile;
using test::ScratchFolder;

// All three paths are fixed when the tests are built. None ends in a slash as used here, so each
// use that names something inside a folder adds its own.
const std::string kProgram = CASEMIX_TOOL_PROGRAM;
const std::string kReference = CASEMIX_SAMPLE_REFERENCE_DIR;
const std::string kSamples = std::string(CASEMIX_SOURCE_DIR) + "/data/samples";

// Every test below starts the program through this helper and judges it from outside, by its exit
// code, standard output, standard error and the files it leaves. With no options given, the
// defaults of ToolOptions hold.
ToolRun Casemix(const std::vector<std::string>& arguments, ToolOptions options = {}) {
  return RunTool(kProgram, arguments, std::move(options));
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Parses the JSON and writes it again without the whitespace between tokens; members keep their
// order. A request file spread over several lines thus becomes the single line that JSON Lines
// needs, and indented output can be compared with unindented text.
std::string Compact(const std::string& json) {
  rapidjson::Document document;
  document.Parse(json.c_str());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The sample requests (file names sorted) and their expected answers.
std::vector<std::pair<std::string, std::string>> SampleRequests() {
  std::vector<std::string> names;
  // The iterator does not go into subfolders, so the answers under expected/ are not taken for
  // requests.
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order; sorting makes the joined input the same on each run.
  std::sort(names.begin(), names.end());
  std::vector<std::pair<std::string, std::string>> requests;
  for (const std::string& name : names) {
    // A request and its answer share a file name. One final newline is dropped here because the
    // test adds its own after each answer; keeping it would leave blank lines in the expected
    // text.
    std::string answer = ReadFile(kSamples + "/expected/" + name);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    requests.emplace_back(Compact(ReadFile(kSamples + "/" + name)), answer);
  }
  return requests;
}

// Reads a whole CSV file into rows of cells. The header is row 0, so callers start at row 1 for
// data, and a file of n records gives n + 1 rows.
std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
  ByteInput input;
  std::string error;
  EXPECT_TRUE(input.Open(path, error)) << error;
  CsvRowReader reader(input);
  std::vector<std::vector<std::string>> rows;
  CsvRow row;
  while (reader.Next(row)) rows.push_back(row.cells);
  return rows;
}

// All requests go in as one input and the whole output is compared as one string. The answers must
// therefore match byte for byte and come in the order of the requests, also when four threads
// share the work.
TEST(GroupCommandTest, SampleRequestsAsJsonLinesGetTheirExpectedAnswers) {
  const auto requests = SampleRequests();
  // Guards against a samples folder that is empty or mostly missing, where comparing the little
  // that was found would prove next to nothing.
  ASSERT_GT(requests.size(), 10u);
  std::string input;
  std::string expected;
  for (const auto& [request, answer] : requests) {
    input += request + "\n";
    expected += answer + "\n";
  }
  ScratchFolder folder;
  const std::string in = folder.Write("requests.jsonl", input);
  const std::string out = folder.File("responses.jsonl");
  const std::string count = std::to_string(requests.size());

  // One way to call the program on the same records. The first names an input file and an output
  // file; the second names neither, so the requests go in by standard input and the answers are
  // taken from standard output.
  struct Way {
    const char* name;
    std::vector<std::string> arguments;
    std::string standard_input;
    bool to_file;
  } ways[] = {
      {"files, four threads", {"group", "--reference", kReference, "--threads", "4", in, "-o", out}, "", true},
      {"standard input and output, one thread", {"group", "--reference", kReference, "--threads", "1"}, input, false},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ToolOptions options;
    options.input = way.standard_input;
    const ToolRun run = Casemix(way.arguments, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(way.to_file ? ReadFile(out) : run.out, expected);
    // Neither way passes -q, so the counts are reported. They are looked for on standard error,
    // since in the second way standard output must hold the answers and nothing else.
    EXPECT_TRUE(Contains(run.err, "Records read: " + count + ", written: " + count + "\n")) << run.err;
  }
}

// Each extract against the answers to the same records as requests: every
// episode's outcome and HRG, and every error of a spell or an episode.
// Episodes are known by (spell, episode) Ids: admitted care numbers the
// episodes of each spell from 1, so episode Ids alone repeat.
TEST(GroupCommandTest, SampleExtractsAsCsvMatchTheExpectedAnswers) {
  const char* modes[] = {"ACC", "APC", "EM", "NAC", "NCC", "NRD", "PCC"};
  ScratchFolder folder;
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    std::string lower(mode);
    // The lower-case mode names both the extract and the answers: APC reads apc.csv and is checked
    // against the files in expected/ that start with "apc-".
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    const std::string extract = kSamples + "/" + lower + ".csv";
    ASSERT_TRUE(fs::exists(extract)) << extract;
    const std::string out = folder.File(lower);
    // For CSV input, -o names a folder, in which episodes.csv and errors.csv are read further
    // down. The summary is a separate file beside it.
    const ToolRun run = Casemix({"group", "-q", "--reference", kReference, "--mode", mode, extract,
                                 "-o", out, "--summary", folder.File(lower + ".json")});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    // (SpellId, Id) -> (Success, HRG), and the set of (SpellId, Id, Field,
    // Message, Value, Index), Id empty for the spell's own errors.
    using EpisodeKey = std::pair<std::string, std::string>;
    // Both sides are gathered in ordered containers, so neither the order of the answer files nor
    // that of the CSV rows matters. The set merges equal errors on both sides; repeated episodes
    // are caught separately when the rows are read.
    std::map<EpisodeKey, std::pair<std::string, std::string>> expected_episodes;
    std::set<std::vector<std::string>> expected_errors;
    const auto add_errors = [&expected_errors](const rapidjson::Value& owner,
                                               const std::string& spell, const std::string& id) {
      // An owner without errors may lack the member altogether, and RapidJSON does not allow
      // reading a member that is not there.
      if (!owner.HasMember("Errors")) return;
      for (const auto& error : owner["Errors"].GetArray()) {
        expected_errors.insert({spell, id, error["Field"].GetString(), error["Message"].GetString(),
                                error["Value"].GetString(), error["Index"].GetString()});
      }
    };
    size_t answers = 0;
    for (const auto& entry : fs::directory_iterator(kSamples + "/expected")) {
      // Searching backwards from position 0 can match only at the start, so this is a test for the
      // prefix: "em-chest-pain.json" counts for EM and for no other mode.
      if (entry.path().filename().string().rfind(lower + "-", 0) != 0) continue;
      rapidjson::Document answer;
      // Parse copies the strings it keeps, so the document stays valid after the temporary text is
      // gone.
      answer.Parse(ReadFile(entry.path().string()).c_str());
      ASSERT_TRUE(answer.IsObject() && answer.HasMember("Id")) << entry.path();
      ++answers;
      const std::string spell = answer["Id"].GetString();
      add_errors(answer, spell, "");
      for (const auto& episode : answer["Episodes"].GetArray()) {
        const std::string id = episode["Id"].GetString();
        // The values are put in the form the CSV cells have: the Boolean as the word true or
        // false, and a missing HRG as an empty cell.
        expected_episodes[{spell, id}] = {episode["Success"].GetBool() ? "true" : "false",
                                          episode.HasMember("HRG") ? episode["HRG"].GetString() : ""};
        add_errors(episode, spell, id);
      }
    }
    ASSERT_GT(answers, 0u);
    const auto episodes = CsvRows(out + "/episodes.csv");
    // Stops the test here if there are no rows, because the header is read next and size() - 1
    // below would wrap round to a huge number.
    ASSERT_FALSE(episodes.empty());
    EXPECT_EQ(episodes[0][0], "SpellId");
    EXPECT_EQ(episodes[0][3], "HRG");
    std::map<EpisodeKey, std::pair<std::string, std::string>> episodes_found;
    for (size_t i = 1; i < episodes.size(); ++i) {
      // insert leaves an existing entry alone and returns false for a key seen before. Without
      // this check an episode written twice would vanish in the map and the comparison could still
      // pass.
      const bool fresh =
          episodes_found.insert({{episodes[i][0], episodes[i][1]}, {episodes[i][2], episodes[i][3]}})
              .second;
      EXPECT_TRUE(fresh) << "episode " << episodes[i][0] << "/" << episodes[i][1] << " twice";
    }
    EXPECT_EQ(episodes_found, expected_episodes);
    std::set<std::vector<std::string>> errors_found;
    const auto errors = CsvRows(out + "/errors.csv");
    for (size_t i = 1; i < errors.size(); ++i) {
      // Column 2 has no counterpart in the expected tuples and is passed over; the others are put
      // in the same order as add_errors uses: spell, episode, field, message, value, index.
      errors_found.insert(
          {errors[i][0], errors[i][1], errors[i][3], errors[i][4], errors[i][5], errors[i][6]});
    }
    EXPECT_EQ(errors_found, expected_errors);

    rapidjson::Document summary;
    summary.Parse(ReadFile(folder.File(lower + ".json")).c_str());
    ASSERT_TRUE(summary.IsObject());
    // In these extracts one row is one record and gives one episode, so all three counts must
    // agree. The 1 taken off is the header row.
    EXPECT_EQ(summary["RecordsRead"].GetUint64(), episodes.size() - 1);
    EXPECT_EQ(summary["RecordsWritten"].GetUint64(), episodes.size() - 1);
    EXPECT_EQ(summary["Episodes"].GetUint64(), expected_episodes.size());
  }
}

// The records count is expected both as read and as written, so damage must not lose a row; the
// damaged rows are included in it. The arguments must not be empty, since the first one tells CSV
// cases from JSON Lines cases.
struct DamagedCase {
  const char* name;
  std::vector<std::string> arguments;  // before the input file
  std::string input;
  uint64_t records;
  uint64_t damaged;
};

TEST(GroupCommandTest, DamagedAndEmptyInputsKeepEveryRecord) {
  const std::string em_header = "SpellId,Id,Age,AEPatGroup,Invest_1,Treat_1\n";
  // The header has six columns. Of the five CSV rows the first fits, the second has three cells,
  // the third seven, the fourth has text after a closing quote and the fifth never closes its
  // quote: 5 records, 4 damaged. The JSON Lines input has one request, then text, a blank line, an
  // array and an object cut off without a final newline: 5 records, and 0 damaged because the
  // count is of rows.
  const DamagedCase cases[] = {
      {"CSV rows of the wrong width and with broken quoting",
       {"--mode", "EM"},
       em_header + "1,1,45,10,01,02\n2,2,45\n3,3,45,10,01,02,extra\n4,4,\"4\"5,10,01,02\n"
                   "5,5,45,10,\"01\n",
       5, 4},
      {"an empty CSV file", {"--mode", "EM"}, "", 0, 0},
      {"a CSV header only", {"--mode", "EM"}, em_header, 0, 0},
      {"JSON lines that are no requests",
       {"--format", "jsonl"},
       "{\"Group\":\"EM\",\"Spell\":{\"Episodes\":[{}]}}\nnot json\n\n[1,2]\n{\"Group\":\"EM\"",
       5, 0},
      {"an empty JSON Lines file", {"--format", "jsonl"}, "", 0, 0},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    std::vector<std::string> arguments = {"group", "-q", "--reference", kReference};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const bool csv = c.arguments[0] == "--mode";
    arguments.push_back(folder.Write(csv ? "in.csv" : "in.jsonl", c.input));
    arguments.insert(arguments.end(), {"-o", folder.File("out"), "--summary", folder.File("s.json")});
    const ToolRun run = Casemix(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // With -q even damaged input leaves standard error empty and the exit code 0; the summary is
    // where the damage is counted.
    EXPECT_EQ(run.err, "");
    rapidjson::Document summary;
    summary.Parse(ReadFile(folder.File("s.json")).c_str());
    ASSERT_TRUE(summary.IsObject());
    EXPECT_EQ(summary["RecordsRead"].GetUint64(), c.records);
    EXPECT_EQ(summary["RecordsWritten"].GetUint64(), c.records);
    EXPECT_EQ(summary["DamagedRows"].GetUint64(), c.damaged);
    if (csv) {
      const auto episodes = CsvRows(folder.File("out/episodes.csv"));
      // The header is written even for an input with no bytes at all, so 0 records still give 1
      // row.
      EXPECT_EQ(episodes.size(), c.records + 1);
      EXPECT_EQ(folder.List("out"), (std::vector<std::string>{"episodes.csv", "errors.csv", "manifest.json"}));
    } else {
      const std::string out = ReadFile(folder.File("out"));
      // Each record gets exactly one output line, including the blank one and the last one that
      // had no newline, so answers can be matched to requests by line number.
      EXPECT_EQ(static_cast<uint64_t>(std::count(out.begin(), out.end(), '\n')), c.records);
    }
  }
}

// A copy of the sample set's six tables (its fingerprint.json left out, so
// that a damaged table shows as the damage it is), to replace or leave out
// one of.
void CopySampleSet(const TableFolder& folder) {
  for (size_t i = 0; i < kTableCount; ++i) {
    const std::string name(TableFileName(static_cast<TableId>(i)));
    // The file name is appended directly, so the folder's path must end in a slash. Without
    // overwrite_existing, copy_file would throw if the table were already there.
    fs::copy_file(kReference + "/" + name, folder.path() + name,
                  fs::copy_options::overwrite_existing);
  }
}

// The first message must stand on the first line of standard error; the others may come anywhere
// in it. The damage is done to a fresh copy of the sample set, so cases do not affect each other.
struct ReferenceCase {
  const char* name;
  std::function<void(const TableFolder&)> damage;
  std::vector<std::string> messages;
};

// The first line of standard error.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(GroupCommandTest, ReferenceFolderProblemsStopTheRunWithAClearMessage) {
  const ReferenceCase cases[] = {
      {"a table missing",
       [](const TableFolder& folder) { fs::remove(folder.FilePath(TableId::kLists)); },
       {"cannot be prepared: Lists.csv.enc: file not opened",
        "(no mode is prepared unless all six tables load)"}},
      {"no trigger rows: the modes cannot prepare",
       [](const TableFolder& folder) { folder.Write(TableId::kTriggerAndRulesToHrg, {}); },
       {"cannot be prepared: TriggerAndRulesToHrg.csv.enc: no rows: the table is empty",
        "APC: missing trigger map", "EM: missing trigger map"}},
      {"a rule naming a missing list",
       [](const TableFolder& folder) {
         // The table keeps a single rule, which names a list that is not in the intact Lists
         // table. The expected message gives the row, the rule and the list.
         folder.Write(TableId::kRuleDefs, {{"R", "DataItemInList", "Age", "", "", "", "NoSuchList"}});
       },
       {"cannot be prepared: RuleDefs.csv.enc: InputRules - Rule list missing from list database "
        "(row 1: rule \"R\" names list \"NoSuchList\", which is not in Lists)"}},
  };
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TableFolder reference;
    CopySampleSet(reference);
    c.damage(reference);
    ScratchFolder folder;
    const std::string input = folder.Write("in.jsonl", "{}\n");
    for (const char* command : {"group", "schema"}) {
      SCOPED_TRACE(command);
      // The check below compares this prefix plus 22 characters, the length of the words that
      // follow it up to and including the opening quote. The folder's path comes next and differs
      // on each run.
      const std::string prefix = std::string("casemix ") + command + ": ";
      std::vector<std::string> arguments = {command, "--reference", reference.path()};
      if (std::string(command) == "group") {
        // The option is passed on purpose: these faults keep the modes from being prepared, and
        // accepting damaged tables does not get past that. The schema command is run without it.
        arguments.insert(arguments.end(), {input, "-o", folder.File("out"),
                                           "--accept-damaged-tables"});
      }
      const ToolRun run = Casemix(arguments);
      EXPECT_EQ(run.exit_code, 1);
      // One line saying why, then the detail.
      EXPECT_EQ(FirstLine(run.err).substr(0, prefix.size() + 22),
                prefix + "the reference folder \"")
          << run.err;
      EXPECT_TRUE(Contains(FirstLine(run.err), c.messages.front())) << run.err;
      for (const std::string& message : c.messages) {
        EXPECT_TRUE(Contains(run.err, message)) << run.err;
      }
      // A refused run must leave nothing that could pass for a result, neither text on standard
      // output nor an output file.
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(fs::exists(folder.File("out")));
    }
  }
}

// A copy of the sample set's ValidationLists, cut short in the middle of a
// row, as a file copied or written only in part ends.
std::string CutShortValidationLists() {
  const std::string text =
      casemix::test::DecipherText(ReadFile(kReference + "/ValidationLists.csv.enc"));
  size_t cut = text.size() / 2;
  // Goes from the middle back to the end of the row before, then keeps that newline and two
  // characters of the next row. With the newline at 100 the cut is 103, so the text ends with
  // characters 101 and 102.
  cut = text.rfind('\n', cut) + 3;
  return text.substr(0, cut);
}

// Unlike the faults in ReferenceCase, these leave the modes able to prepare, so the same folder
// can be refused at first and then grouped with once accepted.
struct DamageCase {
  const char* name;
  std::function<void(const TableFolder&)> damage;
  std::string first_problem;  // what the first line of the refusal names
};

TEST(GroupCommandTest, RefusesADamagedReferenceFolderUnlessAcceptedAndThenSaysSo) {
  const DamageCase cases[] = {
      {"ValidationLists cut short",
       [](const TableFolder& folder) {
         folder.WriteText(TableId::kValidationLists, CutShortValidationLists());
       },
       "fails its checks: ValidationLists.csv.enc: stopped at row "},
      {"ValidationLists empty",
       [](const TableFolder& folder) { folder.Write(TableId::kValidationLists, {}); },
       "fails its checks: ValidationLists.csv.enc: no rows: the table is empty"},
      {"Combination empty",
       [](const TableFolder& folder) { folder.Write(TableId::kCombination, {}); },
       "fails its checks: Combination.csv.enc: no rows: the table is empty"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TableFolder reference;
    CopySampleSet(reference);
    c.damage(reference);
    ScratchFolder folder;
    std::string request = ReadFile(kSamples + "/em-chest-pain.json");
    // JSON strings cannot hold a raw newline, so the ones removed here stand between tokens and
    // the request keeps its meaning on one line.
    request.erase(std::remove(request.begin(), request.end(), '\n'), request.end());
    const std::string input = folder.Write("in.jsonl", request + "\n");

    const ToolRun refused = Casemix(
        {"group", "--reference", reference.path(), input, "-o", folder.File("out.jsonl")});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(Contains(FirstLine(refused.err), c.first_problem)) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "--accept-damaged-tables groups with it anyway"))
        << refused.err;
    // This must be checked before the accepted run, which writes to the same path.
    EXPECT_FALSE(fs::exists(folder.File("out.jsonl")));

    // The accepted run succeeds but must tell of the damage in three places: a warning, the line
    // on the reference tables, and the summary file, which still says so when the messages are
    // gone.
    const ToolRun accepted =
        Casemix({"group", "--reference", reference.path(), input, "-o", folder.File("out.jsonl"),
                 "--accept-damaged-tables", "--summary", folder.File("summary.json")});
    EXPECT_EQ(accepted.exit_code, 0) << accepted.err;
    EXPECT_TRUE(Contains(accepted.err, "casemix group: warning: the reference folder is damaged"))
        << accepted.err;
    EXPECT_TRUE(Contains(accepted.err, "Reference tables: DAMAGED, grouped with anyway"))
        << accepted.err;
    const std::string summary = ReadFile(folder.File("summary.json"));
    EXPECT_TRUE(Contains(summary, "\"DamagedReferenceAccepted\": [")) << summary;
  }
}

TEST(GroupCommandTest, SaysFirstThatTheKeyIsProbablyWrong) {
  ScratchFolder folder;
  std::string request = ReadFile(kSamples + "/em-chest-pain.json");
  request.erase(std::remove(request.begin(), request.end(), '\n'), request.end());
  const std::string input = folder.Write("in.jsonl", request + "\n");
  // The tables are intact and only the key is wrong. Accepting damaged tables must not help, so
  // both runs expect the same failure.
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    std::vector<std::string> arguments = {"group", "--reference", kReference, input,
                                          "-o", folder.File("out.jsonl")};
    if (accept) arguments.push_back("--accept-damaged-tables");
    const ToolRun run = Casemix(arguments, {{{"CASEMIX_TABLE_KEY", "not the key"}}, ""});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(Contains(FirstLine(run.err), "no table deciphers to readable rows: the key is "
                                             "probably wrong"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, ": missing ")) << run.err;
    // The key is a secret even when it is wrong, so its text must not be repeated in the messages.
    EXPECT_FALSE(Contains(run.err, "not the key"));
  }
  // The intact set with its own key groups without a word about the tables.
  const ToolRun sound = Casemix({"group", "--reference", kReference, input, "-o",
                                 folder.File("out.jsonl")});
  EXPECT_EQ(sound.exit_code, 0) << sound.err;
  EXPECT_FALSE(Contains(sound.err, "reference folder")) << sound.err;
}

// The message is compared with the start of standard error. One that ends in a newline fixes the
// whole first line; the one for a file that cannot be opened stops at the quote, because the path
// after it varies.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;
};

// The extra items take one argument per occurrence, split at commas, so the
// input file after them is never taken for an item name.
TEST(GroupCommandTest, ExtraItemsTakeOneArgumentEach) {
  const std::vector<std::vector<std::string>> forms = {
      {"--extra-episode-items", "Age,SEX"},
      {"--extra-episode-items=Age,SEX"},
      {"--extra-episode-items", "Age", "--extra-episode-items", "SEX"},
  };
  ScratchFolder folder;
  int index = 0;
  for (const auto& form : forms) {
    SCOPED_TRACE(form[0] + (form.size() > 1 ? " " + form[1] : std::string()));
    // Each form gets its own output folder, so no form can pass on files left by the one before.
    const std::string out = folder.File("out" + std::to_string(index++));
    std::vector<std::string> arguments = {"group", "-q", "--reference", kReference, "--mode", "APC"};
    arguments.insert(arguments.end(), form.begin(), form.end());
    arguments.insert(arguments.end(), {kSamples + "/apc.csv", "-o", out});
    const ToolRun run = Casemix(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto episodes = CsvRows(out + "/episodes.csv");
    // At least one row besides the header shows that the extract was read as input and not
    // swallowed as another item name.
    ASSERT_GT(episodes.size(), 1u);
    ASSERT_GE(episodes[0].size(), 2u);
    // The extra items are the last columns, in the order they were given, whether in one argument
    // or two.
    EXPECT_EQ(episodes[0][episodes[0].size() - 2], "Age");
    EXPECT_EQ(episodes[0].back(), "SEX");
  }
}

TEST(GroupCommandTest, SaysWhatAnIncompleteCommandLacks) {
  ScratchFolder folder;
  const std::string csv = folder.Write("in.csv", "SpellId\n1\n");
  const std::string jsonl = folder.Write("in.jsonl", "{}\n");
  const UsageCase cases[] = {
      {"CSV without a mode", {csv, "-o", folder.File("out")},
       "casemix group: CSV input needs the mode of its records (--mode APC, ACC, ...)\n"},
      {"CSV without an output folder", {"--mode", "EM", csv},
       "casemix group: CSV input needs an output folder (--output FOLDER)\n"},
      {"a mode for JSON Lines", {"--format", "jsonl", "--mode", "EM", jsonl},
       "casemix group: --mode is for CSV input; a JSON request names its own mode in \"Group\"\n"},
      {"an unknown mode", {"--mode", "XX", csv, "-o", folder.File("out")},
       "casemix group: no mode \"XX\" (the modes are ACC, APC, EM, NAC, NCC, NRD, PCC)\n"},
      {"an input that does not exist", {folder.File("missing.jsonl")},
       "casemix group: cannot open \""},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"group", "--reference", kReference};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = Casemix(arguments);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.substr(0, std::string(c.message).size()), c.message) << run.err;
  }
}

// Builds the schema in this process from the same reference folder and compares it with what the
// program prints.
TEST(SchemaCommandTest, PrintsThePreparedSchemaIndented) {
  ReferenceDatabase database;
  ASSERT_TRUE(database.Load(kReference + "/", DefaultTableKey()));
  ModeSet modes;
  ASSERT_TRUE(modes.Prepare(database));
  std::vector<char> buffer(1 << 20);
  const int32_t count = WriteSchema(modes.registry(), buffer.data(), buffer.size());
  // The buffer starts as zeros, so a count below its size leaves a zero after the text. That is
  // what lets buffer.data() be read as a C string below.
  ASSERT_GT(count, 0);
  ASSERT_LT(static_cast<size_t>(count), buffer.size());

  const ToolRun run = Casemix({"schema", "--reference", kReference});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, tool::IndentJson(buffer.data()));
  // The comparison above takes its layout from IndentJson itself; these first 40 characters fix it
  // independently, at two spaces for each level.
  EXPECT_EQ(run.out.substr(0, 40), "{\n  \"SchemaHeader\": {\n    \"Format\": \"Spe");
  // Taking the whitespace out again must give back the exact schema text, so indenting changed
  // nothing else.
  EXPECT_EQ(Compact(run.out), std::string(buffer.data()));
}

}  // namespace
}  // namespace casemix::batch
