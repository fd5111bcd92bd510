// "casemix compare" run as a user runs it, on the sample reference set and
// its revision made by the build (data/revision.txt: the trigger row of the
// combined procedure H221+H222 groups to FF21C instead of FF21A, the
// investigation code 05 is removed from its validation list, and the rule
// TwoOrgans needs three organs instead of two).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "batch/csv_row_reader.h"
#include "plugin/json.h"
#include "refdata/reference_database.h"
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

// Each test builds an argument list, runs the tool through Casemix() and then judges three things:
// the exit status, the text printed, and the files left in a scratch folder. Expected rows are
// written out in full where the two sets differ, while other tests compare one run with another,
// such as a comparison with and without --explain, or "compare" with "group". SampleRequestLines()
// and Sample() supply the same sample records as JSON Lines and as CSV, and CsvCells() and Json()
// read the outputs back. The expected values depend on the sample files and on both reference
// sets, so a change to any of these data means updating the strings here.
const std::string kProgram = CASEMIX_TOOL_PROGRAM;
const std::string kReference = CASEMIX_SAMPLE_REFERENCE_DIR;
const std::string kRevised = CASEMIX_REVISED_REFERENCE_DIR;
const std::string kSamples = std::string(CASEMIX_SOURCE_DIR) + "/data/samples";

// Options come by value, so a test that needs none leaves them out, and those given are moved on
// to RunTool. A nonzero exit status is returned in the ToolRun, not treated as a failure here;
// each test decides which status it expects.
ToolRun Casemix(const std::vector<std::string>& arguments, ToolOptions options = {}) {
  return RunTool(kProgram, arguments, std::move(options));
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". The tests use it where a message must appear exactly once, which Contains()
// cannot tell.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Modes are upper case on the command line but the sample files are named in lower case, so "EM"
// becomes kSamples + "/em.csv". On a file system that respects case the file would not be found
// without the conversion.
std::string Sample(const std::string& mode) {
  std::string lower = mode;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  return kSamples + "/" + lower + ".csv";
}

// The sample requests as JSON Lines, in file-name order.
std::string SampleRequestLines() {
  // A directory iterator gives its entries in no set order. Sorting the names fixes which line
  // each request lands on, and the JSON Lines expectations below hold such line numbers (1, 8, 12
  // and 19).
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().string());
  }
  std::sort(names.begin(), names.end());
  std::string lines;
  for (const std::string& name : names) {
    // Parsing and writing again puts each request on one line however the sample file is laid out:
    // Writer adds no line breaks between members and escapes those inside strings. Copying the
    // file's text as it stands would split an indented request over several lines.
    rapidjson::Document document;
    document.Parse(ReadFile(name).c_str());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    lines += std::string(buffer.GetString(), buffer.GetSize()) + "\n";
  }
  return lines;
}

// The check is EXPECT and not ASSERT because ASSERT needs a function that returns void. A file
// that does not hold a JSON object is therefore reported with its path, but the document is still
// returned to the caller.
rapidjson::Document Json(const std::string& path) {
  rapidjson::Document document;
  document.Parse(ReadFile(path).c_str());
  EXPECT_TRUE(document.IsObject()) << path;
  return document;
}

// The columns of changed.csv without --explain. As a character array it can be joined with + only
// to a std::string, which is why RevisionCase keeps its rows as std::string and why a literal
// needs the explicit std::string(kChangedHeader).
constexpr char kChangedHeader[] =
    "SpellId,Id,Level,Mode,OldHRG,NewHRG,OldSuccess,NewSuccess,ErrorsAppeared,ErrorsDisappeared,"
    "Line\n";
// The four numeric columns are counts and shares of a mode's total. The spell pair stays empty for
// modes without a spell HRG, which is different from a count of 0.
constexpr char kMigrationHeader[] = "Mode,OldHRG,NewHRG,Episodes,EpisodeShare,Spells,SpellShare\n";

// What one mode's sample file must give when the revised set replaces the reference.
struct RevisionCase {
  const char* mode;
  std::string changed;    // after the header
  std::string migration;  // after the header
  const char* largest;    // the summary's first migration
};

TEST(CompareCommandTest, TheRevisedSampleSetChangesExactlyTheRecordsItsEditsReach) {
  const RevisionCase cases[] = {
      {"APC",
       "APC01,,spell,APC,FF21A,FF21C,true,true,,,2\n"
       "APC01,1,episode,APC,FF21A,FF21C,true,true,,,2\n",
       "APC,DZ20A,DZ20A,1,0.142857,0,0.000000\n"
       "APC,EB10B,EB10B,1,0.142857,0,0.000000\n"
       "APC,ED20A,ED20A,1,0.142857,1,0.200000\n"
       "APC,FF21A,FF21C,1,0.142857,1,0.200000\n"
       "APC,LA08Z,LA08Z,1,0.142857,1,0.200000\n"
       "APC,SD01Z,SD01Z,1,0.142857,1,0.200000\n"
       "APC,UZ01Z,UZ01Z,1,0.142857,1,0.200000\n",
       "  1 spell  APC  FF21A -> FF21C\n"},
      {"EM",
       "EM01,,spell,EM,,,true,false,,,2\n"
       "EM01,EM01-1,episode,EM,VB03Z,UZ01Z,true,false,Invest[1]: is invalid (05),,2\n",
       "EM,UZ01Z,UZ01Z,1,0.166667,,\n"
       "EM,VB02Z,VB02Z,1,0.166667,,\n"
       "EM,VB03Z,UZ01Z,1,0.166667,,\n"
       "EM,VB07Z,VB07Z,1,0.166667,,\n"
       "EM,VB09Z,VB09Z,1,0.166667,,\n"
       "EM,VB11Z,VB11Z,1,0.166667,,\n",
       "  1 episode  EM  VB03Z -> UZ01Z\n"},
      {"ACC", "ACC03,ACC03-1,episode,ACC,XC03Z,XC07Z,true,true,,,4\n",
       "ACC,UZ01Z,UZ01Z,2,0.333333,,\n"
       "ACC,XC01Z,XC01Z,1,0.166667,,\n"
       "ACC,XC03Z,XC07Z,1,0.166667,,\n"
       "ACC,XC06Z,XC06Z,2,0.333333,,\n",
       "  1 episode  ACC  XC03Z -> XC07Z\n"},
      {"NAC", "NAC04,NAC04-1,episode,NAC,FF21A,FF21C,true,true,,,5\n",
       "NAC,FF21A,FF21C,1,0.200000,,\n"
       "NAC,UZ01Z,UZ01Z,1,0.200000,,\n"
       "NAC,WF02D,WF02D,1,0.200000,,\n"
       "NAC,WF03Z,WF03Z,1,0.200000,,\n"
       "NAC,WF11Z,WF11Z,1,0.200000,,\n",
       "  1 episode  NAC  FF21A -> FF21C\n"},
  };
  ScratchFolder folder;
  for (const RevisionCase& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string out = folder.File(c.mode);
    const ToolRun run = Casemix({"compare", "--old", kReference, "--new", kRevised, "--mode",
                                 c.mode, Sample(c.mode), "-o", out});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(ReadFile(out + "/changed.csv"), kChangedHeader + c.changed);
    EXPECT_EQ(ReadFile(out + "/migration.csv"), kMigrationHeader + c.migration);
    // The total counts records, not rows of changed.csv: APC01 fills a spell row and an episode
    // row and is still one change.
    EXPECT_TRUE(Contains(run.err, "; changed: 1\n")) << run.err;
    // The heading and the expected line are searched for as one string, so the migration must come
    // directly after the heading, as the first one listed.
    EXPECT_TRUE(Contains(run.err, "(spells where the mode has a spell HRG, otherwise episodes):\n" +
                                      std::string(c.largest)))
        << run.err;
  }

  // The sample requests as JSON Lines give the same records, line by line.
  const std::string input = folder.Write("samples.jsonl", SampleRequestLines());
  // No --mode is given, since each JSON request names its own. With -q a successful run must print
  // nothing to standard error, so the counts are read from the --summary file.
  const ToolRun run = Casemix({"compare", "--old", kReference, "--new", kRevised, input, "-o",
                               folder.File("jsonl"), "--summary", folder.File("jsonl.json"), "-q"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(folder.File("jsonl/changed.csv")),
            std::string(kChangedHeader) +
                "ACC03,ACC03-1,episode,ACC,XC03Z,XC07Z,true,true,,,1\n"
                "APC01,,spell,APC,FF21A,FF21C,true,true,,,8\n"
                "APC01,1,episode,APC,FF21A,FF21C,true,true,,,8\n"
                "EM01,,spell,EM,,,true,false,,,12\n"
                "EM01,EM01-1,episode,EM,VB03Z,UZ01Z,true,false,Invest[1]: is invalid (05),,12\n"
                "NAC04,NAC04-1,episode,NAC,FF21A,FF21C,true,true,,,19\n");
  // Six rows but four records: APC01 and EM01 each have a spell row beside their episode row. The
  // four migrations are counted per mode, as FF21A to FF21C occurs under both APC and NAC and
  // would otherwise leave only three.
  const rapidjson::Document summary = Json(folder.File("jsonl.json"));
  EXPECT_EQ(summary["RecordsRead"].GetUint64(), summary["RecordsCompared"].GetUint64());
  EXPECT_EQ(summary["RecordsChanged"].GetUint64(), 4u);
  EXPECT_EQ(summary["EpisodesChanged"].GetUint64(), 4u);
  EXPECT_EQ(summary["TopMigrations"].GetArray().Size(), 4u);
  EXPECT_STREQ(summary["New"]["Reference"].GetString(), kRevised.c_str());
}

// The cells of a CSV text's rows, the header first.
std::vector<std::vector<std::string>> CsvCells(const std::string& text) {
  CsvLineParser parser;
  std::vector<CsvRow> rows;
  size_t count = 0;
  uint64_t line = 1;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    parser.Feed(text.substr(start, end - start), line++, false, rows, count);
    start = end + 1;
  }
  std::vector<std::vector<std::string>> cells;
  for (size_t r = 0; r < count; ++r) cells.push_back(rows[r].cells);
  return cells;
}

// With --explain each changed record names where its spell's traces with
// the two sets part: the step, and the row of each side that the revision's
// edit touched. The other columns, and the other outputs, are those of a
// comparison without it.
TEST(CompareCommandTest, ExplainNamesWhereTheTwoSetsDecisionsPart) {
  // The text of the trigger row up to its HRG; trigger_end is what follows it. The full row is
  // trigger + "FF21A" + trigger_end for the old set and the same with "FF21C" for the new one.
  const std::string trigger =
      "TriggerAndRulesToHrg.csv.enc:45 Chapter=Core1; Field=OPCS; Value=H221+H222; "
      "TriggerRule=Always; HRG=";
  const std::string trigger_end = "; GateRule=Always; ErrorCode=";
  const std::string rule =
      "RuleDefs.csv.enc:1 Rule=TwoOrgans; Kind=SumListValues; Item=ACCDays; List=ACC_ORGAN_DAYS";
  // Where the traces of one spell must part. The rows are compared whole, the events only by a
  // piece that tells the two sides apart or names the row used.
  struct Part {
    const char* spell;
    const char* step;
    std::string old_row;
    std::string new_row;
    const char* old_event;  // a part of each side's event text
    const char* new_event;
  };
  const Part apc = {"APC01", "ProcedureChapter", trigger + "FF21A" + trigger_end,
                    trigger + "FF21C" + trigger_end, "[TriggerAndRulesToHrg.csv.enc:45]",
                    "[TriggerAndRulesToHrg.csv.enc:45]"};
  // The revision removes code 05 from the list, so the new side has no row to name and its cell
  // must be empty, while the old side names the row that accepted the code.
  const Part em = {"EM01", "InputChecks", "ValidationLists.csv.enc:356 List=Invest; Code=05", "",
                   "is in the validation list Invest", "is not in the validation list Invest"};
  // Both sides name the same row with the same text, because the row as shown does not include the
  // threshold. The difference is in the events: a sum of 2 reaches the threshold 2 but not 3.
  const Part acc = {"ACC03", "UnitFunction", rule, rule, "(threshold 2): sum 2 — holds",
                    "(threshold 3): sum 2 — does not hold"};
  // The NAC spell is decided by the same trigger row as the APC one, so its expectations are taken
  // from apc.
  const Part nac = {"NAC04", "ProcedureChapter", apc.old_row, apc.new_row, apc.old_event,
                    apc.new_event};

  ScratchFolder folder;
  const std::string jsonl = folder.Write("samples.jsonl", SampleRequestLines());
  // One input and the spells it changes. The parts must be in the order of the rows in
  // changed.csv, because the check below walks through them forwards only.
  struct Run {
    const char* name;
    std::vector<std::string> input;  // the arguments naming the input
    std::vector<Part> parts;         // of the changed spells, in order
  };
  // The JSON Lines run covers all four modes at once, with its parts in file-name order: ACC, APC,
  // EM, NAC.
  const Run runs[] = {
      {"APC", {"--mode", "APC", Sample("APC")}, {apc}},
      {"EM", {"--mode", "EM", Sample("EM")}, {em}},
      {"ACC", {"--mode", "ACC", Sample("ACC")}, {acc}},
      {"NAC", {"--mode", "NAC", Sample("NAC")}, {nac}},
      {"JSON Lines", {jsonl}, {acc, apc, em, nac}},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    const std::string plain = folder.File(std::string(r.name) + "-plain");
    const std::string explained = folder.File(std::string(r.name) + "-explained");
    std::vector<std::string> arguments = {"compare", "-q", "--old", kReference, "--new", kRevised};
    arguments.insert(arguments.end(), r.input.begin(), r.input.end());
    // The copy is taken before the output folder is added, so the two runs differ in nothing but
    // --explain and where they write.
    std::vector<std::string> with_explain = arguments;
    arguments.insert(arguments.end(), {"-o", plain});
    with_explain.insert(with_explain.end(), {"--explain", "-o", explained});
    ASSERT_EQ(Casemix(arguments).exit_code, 0);
    const ToolRun run = Casemix(with_explain);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(explained + "/migration.csv"), ReadFile(plain + "/migration.csv"));

    const auto without = CsvCells(ReadFile(plain + "/changed.csv"));
    const auto with = CsvCells(ReadFile(explained + "/changed.csv"));
    // This has to stop the test when it fails, since the loop below uses the same row index in
    // both tables.
    ASSERT_EQ(with.size(), without.size());
    std::vector<std::string> header = without[0];
    for (const char* name :
         {"PartRecord", "PartStep", "OldEvent", "NewEvent", "OldRow", "NewRow"}) {
      header.push_back(name);
    }
    EXPECT_EQ(with[0], header);
    // Stays where it is between rows, so the spell row and the episode row of APC01 are checked
    // against the same part. In the JSON Lines run it goes 0 for ACC03, 1 for both APC01 rows,
    // then 2 and 3. A spell that is not expected drives it to the end of the parts, and the
    // ASSERT_LT below then fails with the spell's id.
    size_t next = 0;  // the part of the spell of the row
    for (size_t row = 1; row < with.size(); ++row) {
      SCOPED_TRACE(row);
      const std::vector<std::string>& cells = with[row];
      ASSERT_EQ(cells.size(), header.size());
      // The leading cells must equal the whole row of the plain run: --explain may only add
      // columns at the end.
      EXPECT_EQ(std::vector<std::string>(cells.begin(), cells.begin() + without[row].size()),
                without[row]);
      while (next < r.parts.size() && cells[0] != r.parts[next].spell) ++next;
      ASSERT_LT(next, r.parts.size()) << cells[0];
      const Part& part = r.parts[next];
      // The first added column. A plain row has 11 cells, so the six added ones are at 11 to 16,
      // in the order of the header names pushed above.
      const size_t at = without[row].size();
      // The spell row names an episode too: the traces part within episode 1, whichever level the
      // row reports.
      EXPECT_EQ(cells[at], "episode 1");
      EXPECT_EQ(cells[at + 1], part.step);
      EXPECT_TRUE(Contains(cells[at + 2], part.old_event)) << cells[at + 2];
      EXPECT_TRUE(Contains(cells[at + 3], part.new_event)) << cells[at + 3];
      EXPECT_EQ(cells[at + 4], part.old_row);
      EXPECT_EQ(cells[at + 5], part.new_row);
    }
  }

  // Identical sets: no record changes, so none is traced, and the header
  // alone has the columns.
  const std::string out = folder.File("same");
  const ToolRun same = Casemix({"compare", "-q", "--old", kReference, "--new", kReference,
                                "--explain", "--mode", "EM", Sample("EM"), "-o", out});
  ASSERT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(ReadFile(out + "/changed.csv"),
            "SpellId,Id,Level,Mode,OldHRG,NewHRG,OldSuccess,NewSuccess,ErrorsAppeared,"
            "ErrorsDisappeared,Line,PartRecord,PartStep,OldEvent,NewEvent,OldRow,NewRow\n");
}

TEST(CompareCommandTest, IdenticalSetsChangeNothing) {
  ScratchFolder folder;
  // The new set is a file-by-file copy in another folder, fingerprint.json included if the
  // reference has one. The result of no changes thus cannot come from both options naming the same
  // path.
  TableFolder copy;
  for (const auto& entry : fs::directory_iterator(kReference)) {
    fs::copy_file(entry.path(), copy.path() + entry.path().filename().string());
  }
  for (const char* mode : {"ACC", "APC", "EM", "NAC", "NCC", "NRD", "PCC"}) {
    SCOPED_TRACE(mode);
    const std::string out = folder.File(mode);
    const ToolRun run = Casemix({"compare", "--old", kReference, "--new", copy.path(), "--mode",
                                 mode, Sample(mode), "-o", out, "--threads", "3"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(ReadFile(out + "/changed.csv"), kChangedHeader);
    const std::string matrix = ReadFile(out + "/migration.csv");
    CsvLineParser parser;
    std::vector<CsvRow> rows;
    size_t count = 0;
    uint64_t line = 1;
    size_t start = 0;
    for (size_t end = matrix.find('\n'); end != std::string::npos; end = matrix.find('\n', start)) {
      parser.Feed(matrix.substr(start, end - start), line++, false, rows, count);
      start = end + 1;
    }
    // Without at least one row after the header the loop below would check nothing and pass.
    ASSERT_GT(count, 1u);
    // Cells 1 and 2 are OldHRG and NewHRG. Equal in every row means that all records lie on the
    // matrix's diagonal.
    for (size_t r = 1; r < count; ++r) EXPECT_EQ(rows[r].cells[1], rows[r].cells[2]);
    EXPECT_TRUE(Contains(run.err, "records (100%); changed: 0\n")) << run.err;
    EXPECT_TRUE(Contains(run.err, "No record moved to another HRG\n")) << run.err;
  }
}

// The manifest names both sets by their fingerprints, and verify tells the
// outputs as written from an edited one.
TEST(CompareCommandTest, TheManifestNamesBothSetsAndVerifyChecksTheOutputs) {
  // The steps share one output folder and depend on their order: compare writes it, verify accepts
  // it, an edit makes verify fail, and a grouping then replaces the contents.
  ScratchFolder folder;
  const std::string out = folder.File("out");
  const ToolRun run = Casemix({"compare", "--old", kReference, "--new", kRevised, "--mode", "EM",
                               Sample("EM"), "-o", out, "-q"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(folder.List("out"),
            (std::vector<std::string>{"changed.csv", "manifest.json", "migration.csv"}));
  const rapidjson::Document manifest = Json(out + "/manifest.json");
  // A comparison has two sets, so the manifest names them under OldReference and NewReference and
  // must not have a single Reference member as well.
  EXPECT_FALSE(manifest.HasMember("Reference"));
  for (const auto& [key, set] : {std::pair<const char*, std::string>{"OldReference", kReference},
                                 std::pair<const char*, std::string>{"NewReference", kRevised}}) {
    SCOPED_TRACE(key);
    const rapidjson::Document fingerprint = Json(set + "/fingerprint.json");
    // Both sides are C strings here, so STREQ is needed to compare the text; EXPECT_EQ would
    // compare the pointers. The Folder check below can use EXPECT_EQ because one of its sides is a
    // std::string.
    EXPECT_STREQ(manifest[key]["SetId"].GetString(), fingerprint["SetId"].GetString());
    EXPECT_EQ(manifest[key]["Folder"].GetString(), set);
  }
  // Guards the checks above: if both sets had the same id, exchanged entries would go unnoticed.
  EXPECT_STRNE(manifest["OldReference"]["SetId"].GetString(),
               manifest["NewReference"]["SetId"].GetString());
  EXPECT_EQ(manifest["Summary"]["RecordsChanged"].GetUint64(), 1u);
  // The one extra failure is episode EM01-1, whose investigation code 05 is valid in the old set
  // only.
  EXPECT_EQ(manifest["Summary"]["NewEpisodesFailed"].GetUint64(),
            manifest["Summary"]["OldEpisodesFailed"].GetUint64() + 1);
  // The manifest lists the two result files but not itself.
  std::vector<std::string> outputs;
  for (const auto& output : manifest["Outputs"].GetArray())
    outputs.push_back(output["File"].GetString());
  EXPECT_EQ(outputs, (std::vector<std::string>{"changed.csv", "migration.csv"}));

  const ToolRun whole = Casemix({"verify", out});
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_TRUE(Contains(whole.out, "(old) and ")) << whole.out;
  // The added row is well formed and the rest of the file is unchanged, so verify has to notice a
  // difference in content, not a broken file. It must blame changed.csv alone and still report
  // migration.csv as written.
  folder.Write("out/changed.csv", ReadFile(out + "/changed.csv") + "EM09,,spell,EM,,,,,,,9\n");
  const ToolRun edited = Casemix({"verify", out});
  EXPECT_EQ(edited.exit_code, 1);
  EXPECT_TRUE(Contains(edited.out, "changed.csv: CHANGED")) << edited.out;
  EXPECT_TRUE(Contains(edited.out, "migration.csv: as the run wrote it")) << edited.out;

  // A grouping into the same folder replaces the comparison whole.
  const ToolRun group =
      Casemix({"group", "-q", "--reference", kReference, "--mode", "EM", Sample("EM"), "-o", out});
  // The file list shows that the comparison's two files, the edited one among them, are gone. That
  // verify succeeds again shows that the manifest now describes the grouping.
  ASSERT_EQ(group.exit_code, 0) << group.err;
  EXPECT_EQ(folder.List("out"),
            (std::vector<std::string>{"episodes.csv", "errors.csv", "manifest.json"}));
  EXPECT_EQ(Casemix({"verify", out}).exit_code, 0);
}

// A damaged row is counted once, as "casemix group" counts it, and each
// set's counts are those "casemix group" gives with it.
TEST(CompareCommandTest, ADamagedRowIsCountedOnceAndReportedAsByGroup) {
  ScratchFolder folder;
  // EM07 stops after three cells and is the damaged row; EM08 is complete and carries the code 05.
  // With the sample's six records this makes 8, and the damaged row counts both as read and as
  // compared.
  const std::string input = folder.Write(
      "em.csv", ReadFile(Sample("EM")) + "EM07,EM07-1,40\nEM08,EM08-1,40,10,05,,05,\n");
  const ToolRun compare =
      Casemix({"compare", "--old", kReference, "--new", kRevised, "--mode", "EM", input, "-o",
               folder.File("compared"), "--summary", folder.File("compare.json")});
  ASSERT_EQ(compare.exit_code, 0) << compare.err;
  // Both sets see the same input, so a count kept per set would give 2 or print the line twice.
  EXPECT_EQ(Occurrences(compare.err, "Damaged rows: 1\n"), 1u) << compare.err;
  const rapidjson::Document summary = Json(folder.File("compare.json"));
  EXPECT_EQ(summary["DamagedRows"].GetUint64(), 1u);
  EXPECT_EQ(summary["RecordsRead"].GetUint64(), 8u);
  EXPECT_EQ(summary["RecordsCompared"].GetUint64(), 8u);
  // The damaged row is no change; EM01 and the new EM08 are.
  EXPECT_EQ(summary["RecordsChanged"].GetUint64(), 2u);

  // Groups the same input with each set on its own. Its top-level counts must equal those under
  // "Old" or "New" in the comparison's summary, so name serves as the output folder, the summary
  // file's name and the key.
  for (const auto& [set, name] : {std::pair<std::string, const char*>{kReference, "Old"},
                                  std::pair<std::string, const char*>{kRevised, "New"}}) {
    SCOPED_TRACE(name);
    const std::string json = folder.File(std::string(name) + ".json");
    const ToolRun group = Casemix({"group", "--reference", set, "--mode", "EM", input, "-o",
                                   folder.File(name), "--summary", json});
    ASSERT_EQ(group.exit_code, 0) << group.err;
    EXPECT_EQ(Occurrences(group.err, "Damaged rows: 1\n"), 1u);
    const rapidjson::Document grouped = Json(json);
    EXPECT_EQ(grouped["DamagedRows"].GetUint64(), summary["DamagedRows"].GetUint64());
    for (const char* key :
         {"Spells", "SpellsGrouped", "SpellsWithoutHRG", "SpellsFailed", "Episodes",
          "EpisodesGrouped", "EpisodesWithoutHRG", "EpisodesFailed"}) {
      EXPECT_EQ(grouped[key].GetUint64(), summary[name][key].GetUint64()) << key;
    }
  }

  // Nothing usable: written, and exit status 2 with the reason first, as
  // "casemix group" does.
  const std::string bad = folder.Write("bad.csv", "SpellId,Id,Age\n1,1,40,x\n2\n");
  const ToolRun untrusted = Casemix({"compare", "--old", kReference, "--new", kRevised, "--mode",
                                     "EM", bad, "-o", folder.File("bad")});
  EXPECT_EQ(untrusted.exit_code, 2);
  // rfind with position 0 can match only at the start of the text, so the reason must be the very
  // first thing printed.
  EXPECT_EQ(untrusted.err.rfind("casemix compare: none of the 2 records read could be used", 0), 0u)
      << untrusted.err;
  EXPECT_TRUE(fs::exists(folder.File("bad/changed.csv")));
}

// The six tables of the sample set (no fingerprint.json, so that a table
// damaged on purpose is the only fault).
void CopySampleTables(const TableFolder& folder) {
  // Takes the file names from the table ids, so only the tables themselves are copied. With
  // overwrite_existing a table already in the folder is replaced; without it copy_file would
  // report an error.
  for (size_t i = 0; i < kTableCount; ++i) {
    const std::string name(TableFileName(static_cast<TableId>(i)));
    fs::copy_file(kReference + "/" + name, folder.path() + name,
                  fs::copy_options::overwrite_existing);
  }
}

// "casemix group"'s standard error, as "casemix compare" says the same.
std::string AsCompareSays(std::string text) {
  for (size_t at = text.find("casemix group: "); at != std::string::npos;
       at = text.find("casemix group: ", at)) {
    text.replace(at, 15, "casemix compare: ");
  }
  const std::string groups = "groups with it anyway";
  const size_t at = text.find(groups);
  if (at != std::string::npos) text.replace(at, groups.size(), "compares with it anyway");
  return text;
}

// Either set is refused exactly as "casemix group" refuses it: one that
// cannot be prepared, and one that prepares but fails its checks (unless
// damaged tables are accepted, which the summary then says of that set).
TEST(CompareCommandTest, ADamagedSetIsRefusedAsGroupRefusesIt) {
  // A way to damage a good copy of the tables. can_be_accepted tells whether
  // --accept-damaged-tables gets past it: an empty table does, a missing file does not.
  struct Case {
    const char* name;
    std::function<void(const TableFolder&)> damage;
    bool can_be_accepted;
  };
  const Case cases[] = {
      {"a table missing",
       [](const TableFolder& folder) { fs::remove(folder.FilePath(TableId::kLists)); }, false},
      {"an empty table",
       [](const TableFolder& folder) { folder.Write(TableId::kCombination, {}); }, true},
  };
  ScratchFolder folder;
  // One empty request is enough: the refusal comes from the tables, and when they are accepted the
  // request itself is what cannot be used.
  const std::string input = folder.Write("in.jsonl", "{}\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableFolder damaged;
    CopySampleTables(damaged);
    c.damage(damaged);
    // Run once per kind of damage. Its standard error is the model for both positions of the
    // damaged set, so a refusal must read the same whether the old or the new set is at fault.
    const ToolRun group =
        Casemix({"group", "--reference", damaged.path(), input, "-o", folder.File("g")});
    ASSERT_EQ(group.exit_code, 1);
    for (const bool damaged_is_new : {true, false}) {
      SCOPED_TRACE(damaged_is_new ? "the new set" : "the old set");
      const std::string old_set = damaged_is_new ? kReference : damaged.path();
      const std::string new_set = damaged_is_new ? damaged.path() : kReference;
      const ToolRun run =
          Casemix({"compare", "--old", old_set, "--new", new_set, input, "-o", folder.File("out")});
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, AsCompareSays(group.err));
      // A refused comparison must not even create its output folder. This can be checked on the
      // second pass only because the end of the loop removes the folder an accepted run wrote.
      EXPECT_FALSE(fs::exists(folder.File("out")));

      const ToolRun accepted =
          Casemix({"compare", "--old", old_set, "--new", new_set, input, "-o", folder.File("out"),
                   "--accept-damaged-tables", "--summary", folder.File("summary.json")});
      // Accepting damage does not help when the tables cannot be prepared at all: the exit status
      // stays 1, and there is no summary to look at.
      if (!c.can_be_accepted) {
        EXPECT_EQ(accepted.exit_code, 1);
        continue;
      }
      ASSERT_EQ(accepted.exit_code, 2) << accepted.err;  // the one request is unusable
      const std::string which = damaged_is_new ? "new" : "old";
      EXPECT_TRUE(Contains(accepted.err, "casemix compare: warning: the " + which +
                                             " reference folder is damaged"))
          << accepted.err;
      EXPECT_TRUE(Contains(accepted.err, std::string(damaged_is_new ? "New" : "Old") +
                                             " reference tables: DAMAGED, compared with anyway"))
          << accepted.err;
      const rapidjson::Document summary = Json(folder.File("summary.json"));
      // The mark belongs to the damaged side only; the intact set must not carry it.
      EXPECT_TRUE(summary[damaged_is_new ? "New" : "Old"].HasMember("DamagedReferenceAccepted"));
      EXPECT_FALSE(summary[damaged_is_new ? "Old" : "New"].HasMember("DamagedReferenceAccepted"));
      // Clears the way for the next pass, which expects the refused run to leave no such folder.
      fs::remove_all(folder.File("out"));
    }
  }
}

// The arguments leave out the leading "compare", which the test adds. The message is a piece of
// standard error, not necessarily the whole of it.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;
};

TEST(CompareCommandTest, SaysWhatAnIncompleteCommandLacks) {
  ScratchFolder folder;
  const std::string csv = folder.Write("in.csv", "SpellId\n1\n");
  const std::string jsonl = folder.Write("in.jsonl", "{}\n");
  // Each case breaks one requirement and keeps the others, so the message can only come from that
  // one. The last case names an existing file as the output folder; its expected text stops at the
  // opening quote, where the message goes on with details that are not checked.
  const UsageCase cases[] = {
      {"no new set", {"--old", kReference, jsonl, "-o", folder.File("out")}, "--new is required"},
      {"no output folder", {"--old", kReference, "--new", kRevised, jsonl}, "--output is required"},
      {"CSV without a mode",
       {"--old", kReference, "--new", kRevised, csv, "-o", folder.File("out")},
       "casemix compare: CSV input needs the mode of its records (--mode APC, ACC, ...)\n"},
      {"a mode for JSON Lines",
       {"--old", kReference, "--new", kRevised, "--format", "jsonl", "--mode", "EM", jsonl, "-o",
        folder.File("out")},
       "casemix compare: --mode is for CSV input; a JSON request names its own mode in "
       "\"Group\"\n"},
      {"standard output", {"--old", kReference, "--new", kRevised, jsonl, "-o", "-"},
       "casemix compare: the comparison writes two files: it needs an output folder (--output "
       "FOLDER)\n"},
      {"an output that is a file",
       {"--old", kReference, "--new", kRevised, jsonl, "-o", jsonl},
       "casemix compare: \""},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"compare"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = Casemix(arguments);
    // Any failing status will do here; the message is what tells the cases apart.
    EXPECT_NE(run.exit_code, 0);
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
  }
}

}  // namespace
}  // namespace casemix::batch
