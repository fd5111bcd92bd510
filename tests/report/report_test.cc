// The HTML reports: the page is one self-contained file that loads nothing,
// texts from users' inputs cannot break out of its data block, and the data
// of a grouping run's report is the run's own (its summary, its manifest,
// every HRG and error it counted), as are those of a comparison's; "casemix
// group --report" and "casemix compare --report" refuse places that would
// destroy the input or an output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/json.h"
#include "report/group_report.h"
#include "report/html_report.h"
#include "report/web_assets.h"
#include "support/scratch_folder.h"
#include "support/tool_process.h"

namespace casemix::report {
namespace {

namespace fs = std::filesystem;
using casemix::test::ScratchFolder;
using casemix::test::ReadWholeFile;
using casemix::test::RunTool;
using casemix::test::ToolRun;

// The tests run the real program against real tables, so these paths must exist when the tests
// run. kReference is the set for group runs and the old side of comparisons; kRevised serves as
// the new side.
const std::string kProgram = CASEMIX_TOOL_PROGRAM;
const std::string kReference = CASEMIX_SAMPLE_REFERENCE_DIR;
const std::string kRevised = CASEMIX_REVISED_REFERENCE_DIR;
const std::string kSamples = std::string(CASEMIX_SOURCE_DIR) + "/data/samples";

// DataBlock searches for this tag byte for byte, so a change of the template's attributes, their
// order or their spacing must be repeated here. Otherwise the block comes back empty and the tests
// that parse it fail.
constexpr char kDataStart[] = "<script type=\"application/json\" id=\"report-data\">";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A text without a line end comes back whole, because find then gives npos and substr takes
// everything up to the end.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The data block of a report page, up to the first "</script" after its
// start: exactly what a browser takes as the block.
std::string DataBlock(const std::string& page) {
  // A page without the tag gives an empty text. Parsing that leaves a null document, so the
  // callers' IsObject checks report it before a member is read.
  const size_t start = page.find(kDataStart);
  if (start == std::string::npos) return std::string();
  // sizeof counts the literal's closing zero, hence the minus one; without it the first character
  // of the data would be lost.
  const size_t from = start + sizeof kDataStart - 1;
  // If no closing tag follows, npos minus from is still a huge count, and substr cuts it to the
  // rest of the page.
  return page.substr(from, page.find("</script", from) - from);
}

// Parse errors are not reported here: a failed parse leaves the document null. Callers that may
// meet bad text check IsObject first, since looking up a member of a null value is an assertion
// failure in RapidJSON.
rapidjson::Document Parsed(const std::string& json) {
  rapidjson::Document document;
  document.Parse(json.data(), json.size());
  return document;
}

// Writes a value without whitespace, so that JSON laid out differently in two files compares equal
// as text. Members keep their order, so two objects with the same members in another order still
// differ.
std::string Compact(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

TEST(HtmlReportTest, IsOneFileThatLoadsNothing) {
  const std::string page = HtmlReport("title", R"({"Kind":"group"})");
  // rfind with position 0 can match at the very start alone, so this tests a prefix without
  // scanning the page.
  EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
  EXPECT_FALSE(Contains(page, "<!--casemix:")) << "a part of the template was left unfilled";
  // Nothing outside the file: no addresses, no linked styles or scripts.
  for (const char* part : {"http://", "https://", "//cdn", "<link", " src=", "@import", "url("}) {
    // The search covers the embedded scripts and styles too, so even an address in a comment of
    // one of them fails the test.
    EXPECT_FALSE(Contains(page, part)) << part;
  }
  // And the page's policy forbids fetching anything should a part slip in.
  EXPECT_TRUE(Contains(page, "Content-Security-Policy\" content=\"default-src 'none';"));
  // Every embedded script and style made it in whole.
  for (const char* asset : {"shared/charts.js", "report/report.js", "shared/base.css"}) {
    const auto bytes = FindWebAsset(asset);
    ASSERT_TRUE(bytes) << asset;
    // The asset must appear in the page unaltered: if the page builder were to minify or escape
    // it, this search would no longer find it.
    EXPECT_TRUE(Contains(page, std::string(*bytes))) << asset;
    // A script holding "</script" would end its own block early.
    EXPECT_FALSE(Contains(std::string(*bytes), "</script")) << asset;
  }
  EXPECT_FALSE(FindWebAsset("report/missing.js"));
}

TEST(HtmlReportTest, HostileTextsStayTextAndRoundTrip) {
  // One text with the ways out of a script block and of HTML text: a closing tag, a comment
  // opener, an ampersand, both quotes and an element with an event handler.
  const std::string hostile = "</script><script>alert(1)</script><!-- & \"' <img src=x onerror=1>";
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("Kind");
  writer.String("group");
  writer.Key("Text");
  writer.String(hostile.c_str());
  writer.EndObject();
  const std::string data(buffer.GetString(), buffer.GetSize());

  // The same text goes in as title and as data, because the two places need different escaping:
  // entities in the title, JSON escapes in the data block.
  const std::string page = HtmlReport(hostile, data);
  const std::string block = DataBlock(page);
  // The block ends where the data ends, and holds no markup at all.
  EXPECT_EQ(block.find('<'), std::string::npos);
  // DataBlock stops at the first closing tag, as a browser would. Had the text's own tag stayed
  // raw, the block would end inside the string and this parse would fail.
  const rapidjson::Document parsed = Parsed(block);
  ASSERT_TRUE(parsed.IsObject());
  EXPECT_EQ(std::string(parsed["Text"].GetString()), hostile);
  // The escapes in the block are undone by JSON parsing itself, so writing the parsed value again
  // gives the data that went in.
  EXPECT_EQ(Compact(parsed), data);
  // The title is escaped wherever it stands.
  EXPECT_FALSE(Contains(page, "<img src=x"));
  EXPECT_TRUE(Contains(page, "<title>&lt;/script&gt;&lt;script&gt;alert(1)"));
  // Each special character is replaced once: the ampersands that the new entities bring in are not
  // escaped a second time.
  EXPECT_EQ(EscapeHtml("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&#39;");
}

TEST(HtmlReportTest, WriteFailsWithTheReasonAndLeavesNothing) {
  ScratchFolder folder;
  std::string error;
  // The folder "missing" is never created, so opening the file must fail; the writer is expected
  // to report that and not to make the folder.
  EXPECT_FALSE(WriteHtmlReport(folder.File("missing/report.html"), "t", "{}", error));
  EXPECT_TRUE(Contains(error, "No such file or directory")) << error;
  EXPECT_TRUE(folder.List().empty());
  ASSERT_TRUE(WriteHtmlReport(folder.File("report.html"), "t", R"({"Kind":"group"})", error));
  // The whole listing is compared, so a temporary file left beside the finished report would fail
  // here as well.
  EXPECT_EQ(folder.List(), std::vector<std::string>{"report.html"});
}

// A run's report, written by the program beside its summary and manifest.
struct ReportedRun {
  ToolRun run;
  std::string page;
  rapidjson::Document data;
};

// Runs "casemix group" with the summary and report at fixed names in the folder, then reads the
// page back. Use a folder for one run, or the next run's files replace these.
ReportedRun Report(const ScratchFolder& folder, std::vector<std::string> arguments) {
  ReportedRun reported;
  // The shared arguments go in front because the subcommand has to come first; the caller's own
  // options and input follow them.
  arguments.insert(arguments.begin(), {"group", "--reference", kReference, "-q", "--summary",
                                       folder.File("summary.json"), "--report",
                                       folder.File("report.html")});
  reported.run = RunTool(kProgram, arguments);
  reported.page = ReadWholeFile(folder.File("report.html"));
  // This parse copies strings into the document, so the temporary text from DataBlock may vanish
  // afterwards.
  reported.data.Parse(DataBlock(reported.page).c_str());
  return reported;
}

uint64_t SumOf(const rapidjson::Value& entries) {
  uint64_t sum = 0;
  for (const auto& entry : entries.GetArray()) sum += entry["Count"].GetUint64();
  return sum;
}

TEST(GroupReportTest, HoldsTheRunsSummaryManifestAndEveryCount) {
  ScratchFolder folder;
  // The APC sample with a damaged row, a blank line and a spell split by
  // another: every kind of count the report must carry honestly.
  std::string extract = ReadWholeFile(kSamples + "/apc.csv");
  // The first added row stops after three fields and counts as damaged. The second brings back
  // spell APC01 after rows of other spells, which splits it. The leading line end gives the blank
  // line when the sample already ends in one.
  extract += "\nAPC99,1,RX1\nAPC01,2,RX1,52,2,2,19,11,19,1,0,100,8,100,,,,A010,,H221,H222\n";
  const std::string input = folder.Write("extract.csv", extract);
  const ReportedRun reported = Report(folder, {"--mode", "APC", input, "-o", folder.File("out")});
  // Exit code 2 still comes with all outputs written, which is why the summary, manifest and
  // report can be read below.
  ASSERT_EQ(reported.run.exit_code, 2) << reported.run.err;  // the split spell
  ASSERT_TRUE(reported.data.IsObject()) << reported.page.substr(0, 200);
  const rapidjson::Value& data = reported.data;
  EXPECT_EQ(std::string(data["Kind"].GetString()), "group");

  const rapidjson::Document summary = Parsed(ReadWholeFile(folder.File("summary.json")));
  EXPECT_EQ(Compact(data["Summary"]), Compact(summary));
  EXPECT_GT(summary["DamagedRows"].GetUint64(), 0u);
  EXPECT_GT(summary["SplitSpells"].GetUint64(), 0u);
  EXPECT_GT(summary["BlankLines"].GetUint64(), 0u);

  const rapidjson::Document manifest = Parsed(ReadWholeFile(folder.File("out/manifest.json")));
  EXPECT_EQ(Compact(data["Manifest"]), Compact(manifest));
  EXPECT_EQ(std::string(data["ManifestFile"].GetString()), folder.File("out/manifest.json"));
  // The report repeats the program's first message without its leading 15 characters. A shorter
  // line makes substr throw, which also fails the test.
  EXPECT_EQ(std::string(data["Untrusted"].GetString()), FirstLine(reported.run.err).substr(15));

  // Every HRG and error the run counted, the summary's most frequent among
  // them with the same counts.
  std::map<std::string, uint64_t> hrgs;
  for (const auto& entry : data["HRGs"].GetArray()) hrgs[entry["HRG"].GetString()] = entry["Count"].GetUint64();
  for (const auto& top : summary["TopHRGs"].GetArray()) {
    // Looking up an HRG that the report lacks gives 0, so a missing entry shows up as a wrong
    // count.
    EXPECT_EQ(hrgs[top["HRG"].GetString()], top["Count"].GetUint64()) << top["HRG"].GetString();
  }
  std::map<std::string, uint64_t> errors;
  for (const auto& entry : data["Errors"].GetArray()) {
    // The report keeps field and message apart while the summary joins them, so the key is built
    // in the summary's form, such as "Invest[1]: is invalid (05)".
    errors[std::string(entry["Field"].GetString()) + ": " + entry["Message"].GetString()] =
        entry["Count"].GetUint64();
  }
  // The summary lists a limited number of errors. With fewer than ten, none was cut off, and so
  // the sizes and sums below may be compared exactly.
  ASSERT_LT(summary["TopErrors"].Size(), 10u) << "the summary lists them all";
  EXPECT_EQ(errors.size(), summary["TopErrors"].Size());
  for (const auto& top : summary["TopErrors"].GetArray()) {
    EXPECT_EQ(errors[top["Error"].GetString()], top["Count"].GetUint64()) << top["Error"].GetString();
  }
  // The map would merge two report entries with the same field and message, hiding one of them;
  // the sum over the raw arrays brings such a duplicate to light.
  EXPECT_EQ(SumOf(data["Errors"]), SumOf(summary["TopErrors"]));
  EXPECT_TRUE(Contains(reported.page, "<title>casemix group: " + input + "</title>"));
}

TEST(GroupReportTest, StandardOutputHasNoManifestAndUnusableRequestsAreCounted) {
  ScratchFolder folder;
  const std::string requests = ReadWholeFile(kSamples + "/em-chest-pain.json");
  std::string lines;
  // The input needs one request per line, so line ends become blanks. Valid JSON has no raw line
  // end inside a string, so this changes whitespace between tokens and no value.
  for (const char c : requests) lines += c == '\n' ? ' ' : c;
  const std::string input = folder.Write("requests.jsonl", lines + "\nnot a request\n");
  const ReportedRun reported = Report(folder, {input});
  // A line that is not a request is counted but does not fail the run, unlike the split spell
  // above, which gives exit code 2.
  ASSERT_EQ(reported.run.exit_code, 0) << reported.run.err;
  ASSERT_TRUE(reported.data.IsObject());
  // The member is present and null, not absent, and NoManifest stands beside it.
  EXPECT_TRUE(reported.data["Manifest"].IsNull());
  EXPECT_TRUE(reported.data.HasMember("NoManifest"));
  EXPECT_EQ(std::string(reported.data["Output"].GetString()), "standard output");
  EXPECT_EQ(reported.data["Summary"]["UnusableRequests"].GetUint64(), 1u);
  EXPECT_EQ(reported.data["Summary"]["SpellsGrouped"].GetUint64(), 1u);
  EXPECT_EQ(std::string(reported.data["HRGs"][0]["HRG"].GetString()), "VB03Z");
}

TEST(GroupReportTest, ManifestOfAnotherRunIsRefused) {
  ScratchFolder folder;
  batch::BatchTally tally;
  // Three records in this run's summary against four in the manifest on disk: the mismatch stands
  // for a folder that another run has since written to.
  tally.records_read = 3;
  batch::BatchResult result;
  result.completed = true;
  result.summary = batch::BatchSummary(batch::SummaryOptions(), tally, 0.1);
  result.manifest = folder.Write("manifest.json", R"({"Run":"x","Summary":{"RecordsRead":4}})");
  std::string data;
  std::string error;
  EXPECT_FALSE(GroupReportData(result, {"now", "out"}, data, error));
  EXPECT_TRUE(Contains(error, "is no longer this run's")) << error;
  // The same path now holds text that is no JSON, and further down no file at all, so each way the
  // manifest can fail meets its own message.
  folder.Write("manifest.json", "{not json");
  EXPECT_FALSE(GroupReportData(result, {"now", "out"}, data, error));
  EXPECT_TRUE(Contains(error, "cannot be read as JSON")) << error;
  fs::remove(folder.File("manifest.json"));
  EXPECT_FALSE(GroupReportData(result, {"now", "out"}, data, error));
  EXPECT_TRUE(Contains(error, "cannot be read")) << error;
}

TEST(GroupReportTest, PlacesThatWouldDestroyAFileAreRefusedBeforeTheRun) {
  ScratchFolder folder;
  const std::string extract = ReadWholeFile(kSamples + "/em.csv");
  const std::string csv = folder.Write("em.csv", extract);
  const std::string jsonl = folder.Write("requests.jsonl", "{}\n");
  // Made empty beforehand, so that finding it still empty after each case proves the refusal came
  // before any output.
  fs::create_directory(folder.File("out"));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  // The second case spells the input's path with "/./", so comparing the two paths as plain text
  // would miss that they are one file.
  const std::vector<Case> cases = {
      {"the input", {"--mode", "EM", csv, "-o", folder.File("out"), "--report", csv}, "names the input"},
      {"the input by another name",
       {"--mode", "EM", csv, "-o", folder.File("out"), "--report", folder.path() + "/./em.csv"},
       "names the input"},
      {"an output of the folder",
       {"--mode", "EM", csv, "-o", folder.File("out"), "--report", folder.File("out/errors.csv")},
       "names errors.csv, which the run writes"},
      {"the manifest",
       {"--mode", "EM", csv, "-o", folder.File("out"), "--report", folder.File("out/manifest.json")},
       "names manifest.json"},
      {"the output folder", {"--mode", "EM", csv, "-o", folder.File("out"), "--report", folder.File("out")},
       "names the output folder"},
      {"the response file", {jsonl, "-o", folder.File("r.jsonl"), "--report", folder.File("r.jsonl")},
       "names r.jsonl"},
      {"standard output", {jsonl, "--report", "-"}, "cannot go to standard output"},
      {"the summary",
       {jsonl, "--summary", folder.File("s.json"), "--report", folder.File("s.json")}, "names "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"group", "--reference", kReference, "-q"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = RunTool(kProgram, arguments);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(Contains(FirstLine(run.err), c.message)) << run.err;
    // The first two cases aim the report at this very file, so its bytes are compared, not just
    // its existence.
    EXPECT_EQ(ReadWholeFile(csv), extract);
    EXPECT_TRUE(fs::is_empty(folder.File("out")));
  }
}

TEST(GroupReportTest, AReportThatCannotBeWrittenFailsTheCommandAfterTheOutputs) {
  ScratchFolder folder;
  // Unlike the places refused above, a missing folder does not stop the run at the start: grouping
  // completes, and the failure comes when the report is written.
  const ToolRun run = RunTool(kProgram, {"group", "--reference", kReference, "-q", "--mode", "EM",
                                         kSamples + "/em.csv", "-o", folder.File("out"), "--report",
                                         folder.File("missing/report.html")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Contains(FirstLine(run.err), "report.html")) << run.err;
  EXPECT_TRUE(Contains(FirstLine(run.err), "No such file or directory")) << run.err;
  // The outputs are committed all the same: the report is made of them.
  EXPECT_TRUE(fs::exists(folder.File("out/manifest.json")));
}

// A comparison's report, written by "casemix compare --report" over the
// sample set and its revision: its data are the run's own summary, manifest,
// matrix and changed records.
TEST(ComparisonReportTest, HoldsTheRunsSummaryManifestMatrixAndChangedRecords) {
  ScratchFolder folder;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().string());
  }
  // A directory is listed in no fixed order. Sorting fixes which request stands on which line, and
  // the index and line number checked at the end depend on that.
  std::sort(names.begin(), names.end());
  std::string lines;
  for (const std::string& name : names) {
    for (const char c : ReadWholeFile(name)) lines += c == '\n' ? ' ' : c;
    lines += "\n";
  }
  // The unusable line goes last so that the requests keep their line numbers.
  const std::string input = folder.Write("requests.jsonl", lines + "not a request\n");
  const std::string out = folder.File("out");
  const ToolRun run = RunTool(kProgram, {"compare", "--old", kReference, "--new", kRevised, input,
                                         "-o", out, "-q", "--summary", folder.File("summary.json"),
                                         "--report", folder.File("report.html")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string page = ReadWholeFile(folder.File("report.html"));
  const rapidjson::Document data = Parsed(DataBlock(page));
  ASSERT_TRUE(data.IsObject()) << page.substr(0, 200);
  EXPECT_EQ(std::string(data["Kind"].GetString()), "comparison");
  EXPECT_TRUE(Contains(page, "<title>casemix compare: " + input + "</title>"));
  EXPECT_EQ(Compact(data["Summary"]), Compact(Parsed(ReadWholeFile(folder.File("summary.json")))));
  EXPECT_EQ(Compact(data["Manifest"]), Compact(Parsed(ReadWholeFile(out + "/manifest.json"))));
  EXPECT_EQ(data["Summary"]["UnusableRequests"].GetUint64(), 1u);

  // The matrix, row for row as migration.csv holds it (spells only for the
  // mode with a spell HRG).
  std::vector<std::string> matrix;
  for (const auto& entry : data["Migrations"].GetArray()) {
    // Builds the row as "mode,old,new,episodes", with ",spells" added when the entry has that
    // member. The rows of the file are brought to the same form below.
    std::string row = std::string(entry["Mode"].GetString()) + "," + entry["OldHRG"].GetString() +
                      "," + entry["NewHRG"].GetString() + "," +
                      std::to_string(entry["Episodes"].GetUint64());
    if (entry.HasMember("Spells")) row += "," + std::to_string(entry["Spells"].GetUint64());
    matrix.push_back(row);
  }
  std::vector<std::string> expected;
  std::istringstream csv(ReadWholeFile(out + "/migration.csv"));
  std::string line;
  // The first line holds the column names and is dropped.
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    std::vector<std::string> cells;
    std::istringstream cells_of(line);
    // getline yields no cell after a final comma: "APC,A,B,3,," splits into five cells, not six.
    // The resize below fills the row up with empty cells, so cells[5] can be read. The plain split
    // relies on no cell holding a quoted comma.
    for (std::string cell; std::getline(cells_of, cell, ',');) cells.push_back(cell);
    cells.resize(7);
    expected.push_back(cells[0] + "," + cells[1] + "," + cells[2] + "," + cells[3] +
                       (cells[5].empty() ? "" : "," + cells[5]));
  }
  // Vectors are compared, so the order of the rows has to agree too, not just their contents.
  EXPECT_EQ(matrix, expected);
  uint64_t apc_spells = 0;
  for (const auto& mode : data["Modes"].GetArray()) {
    if (std::string(mode["Mode"].GetString()) == "APC") {
      EXPECT_TRUE(mode["SpellHRG"].GetBool());
      apc_spells = mode["Spells"].GetUint64();
    } else {
      EXPECT_FALSE(mode["SpellHRG"].GetBool()) << mode["Mode"].GetString();
    }
  }
  // The count starts at 0, so this also fails when no APC mode is listed.
  EXPECT_EQ(apc_spells, 5u);

  // The changed records of changed.csv, all of them here.
  EXPECT_EQ(data["ChangedTotal"].GetUint64(), 6u);
  // This has to be an ASSERT: the index 4 below would be out of range in a shorter array.
  ASSERT_EQ(data["Changed"].Size(), 6u);
  const rapidjson::Value& em = data["Changed"][4];
  EXPECT_EQ(std::string(em["Spell"].GetString()), "EM01");
  EXPECT_EQ(std::string(em["Level"].GetString()), "episode");
  // EM01 grouped under the old set and fails under the revised one, so it counts as changed, and
  // the error that is new is given with it.
  EXPECT_TRUE(em["OldSuccess"].GetBool());
  EXPECT_FALSE(em["NewSuccess"].GetBool());
  EXPECT_EQ(std::string(em["ErrorsAppeared"].GetString()), "Invest[1]: is invalid (05)");
  EXPECT_EQ(em["Line"].GetUint64(), 12u);
}

TEST(ComparisonReportTest, ARunsOutputsAreRefusedAsTheReportsPlace) {
  ScratchFolder folder;
  const std::string input = folder.Write("em.csv", ReadWholeFile(kSamples + "/em.csv"));
  for (const char* name : {"changed.csv", "migration.csv", "manifest.json"}) {
    SCOPED_TRACE(name);
    // The output folder does not exist yet here, unlike in the group test, so its absence
    // afterwards shows that the refusal came before the program created anything.
    const ToolRun run =
        RunTool(kProgram, {"compare", "--old", kReference, "--new", kRevised, "--mode", "EM", input,
                           "-o", folder.File("out"), "--report", folder.File("out/") + name});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(Contains(FirstLine(run.err), std::string("names ") + name)) << run.err;
    EXPECT_FALSE(fs::exists(folder.File("out")));
  }
}

}  // namespace
}  // namespace casemix::report
