// What a run says of itself and of the tables it used: the manifest that
// "casemix group" writes beside its outputs, "casemix verify" on outputs as
// written and as edited, the leftovers of a killed run removed by the next,
// and a reference folder refused when its tables are not those its
// fingerprint.json names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "plugin/json.h"
#include "refdata/reference_database.h"
#include "refdata/sha256.h"
#include "support/table_writer.h"
#include "support/tool_process.h"

namespace casemix::batch {
namespace {

namespace fs = std::filesystem;
using casemix::test::RunTool;
using casemix::test::TableFolder;
using casemix::test::ToolRun;
using test::ReadFile;
using test::ScratchFolder;

const std::string kProgram = CASEMIX_TOOL_PROGRAM;
// Shared by the tests here and read in place. A test that needs a changed table works on a copy,
// or the tests after it would see the change.
const std::string kReference = CASEMIX_SAMPLE_REFERENCE_DIR;
const std::string kSamples = std::string(CASEMIX_SOURCE_DIR) + "/data/samples";

// The tests start the built program as a process of its own, so what they check is what a user
// sees: the exit code, standard output and standard error.
ToolRun Casemix(const std::vector<std::string>& arguments) { return RunTool(kProgram, arguments); }

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A text that does not parse leaves the new document null. Reading a member of it would then stop
// the test program, which is why the first test asserts an object before it looks inside.
rapidjson::Document Parsed(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  return document;
}

// Writes a value without blanks, members in their stored order. Two subtrees can then be compared
// as strings, and a different member order counts as a difference.
std::string Text(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// Follows one run from its command line to its manifest. Expected values come from the files
// themselves where possible (sizes, digests, the set's fingerprint, the summary), so changed
// sample data needs few edits here.
TEST(ManifestTest, ACsvRunNamesWhatProducedItsOutputsAndWhatTheyHold) {
  ScratchFolder folder;
  const std::string input = kSamples + "/apc.csv";
  const std::string out = folder.File("out");
  const ToolRun run = Casemix({"group", "-q", "--reference", kReference, "--mode", "APC", "--threads",
                               "3", input, "-o", out, "--summary", folder.File("summary.json")});
  // The rest of the test reads files this run wrote, so a failed run has to stop here and show its
  // error text.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const rapidjson::Document manifest = Parsed(ReadFile(out + "/manifest.json"));
  ASSERT_TRUE(manifest.IsObject());

  std::vector<std::string> members;
  // The names are collected in document order, so the comparison below fixes the order of the
  // members as well as their presence. A new member in the manifest must be added to the list.
  for (const auto& member : manifest.GetObject()) members.emplace_back(member.name.GetString());
  EXPECT_EQ(members, (std::vector<std::string>{"Run", "Program", "Plugin", "Started", "Ended", "Input",
                                               "Format", "Mode", "Options", "Threads", "Reference",
                                               "Summary", "Outputs"}));
  // The run id has 16 characters, the same length as the id in the names of the leftover files
  // further down.
  EXPECT_EQ(std::string(manifest["Run"].GetString()).size(), 16u);
  EXPECT_STREQ(manifest["Program"]["Name"].GetString(), "casemix");
  EXPECT_STREQ(manifest["Plugin"]["Name"].GetString(), "R_3604");
  EXPECT_STREQ(manifest["Plugin"]["Version"].GetString(), "1.0");
  EXPECT_EQ(manifest["Plugin"]["Interface"].GetInt(), 11);
  // Both times are compared as text, which agrees with time order only while they share one
  // fixed-width format. Equal is allowed, as a short run can start and end on the same tick.
  EXPECT_LE(std::string(manifest["Started"].GetString()), std::string(manifest["Ended"].GetString()));
  EXPECT_EQ(std::string(manifest["Ended"].GetString()).back(), 'Z');

  // The size and digest are worked out again here from the input's bytes, not taken from anything
  // the tool printed.
  const std::string bytes = ReadFile(input);
  EXPECT_STREQ(manifest["Input"]["Name"].GetString(), input.c_str());
  EXPECT_EQ(manifest["Input"]["Size"].GetUint64(), bytes.size());
  EXPECT_EQ(manifest["Input"]["SHA256"].GetString(), Sha256Hex(bytes));
  EXPECT_STREQ(manifest["Format"].GetString(), "csv");
  EXPECT_STREQ(manifest["Mode"].GetString(), "APC");
  // The thread count given on the command line appears twice: as one of the options here and as
  // the manifest's own Threads member below.
  EXPECT_EQ(Text(manifest["Options"]), R"({"SpellColumn":"SpellId","Threads":3,"TableKey":"built-in"})");
  EXPECT_EQ(manifest["Threads"].GetInt(), 3);

  // The reference set: its fingerprint, as fingerprint.json names it.
  const rapidjson::Document fingerprint = Parsed(ReadFile(kReference + "/fingerprint.json"));
  EXPECT_STREQ(manifest["Reference"]["Folder"].GetString(), kReference.c_str());
  // The set id and the whole table list are compared as text, so the manifest has to carry them
  // exactly as fingerprint.json does, order included.
  EXPECT_EQ(Text(manifest["Reference"]["SetId"]), Text(fingerprint["SetId"]));
  EXPECT_EQ(Text(manifest["Reference"]["Tables"]), Text(fingerprint["Tables"]));

  // The counts of the summary, and the outputs with their digests.
  const rapidjson::Document summary = Parsed(ReadFile(folder.File("summary.json")));
  // The loop takes its names from the manifest, and the number under each name has to be the same
  // in the summary file of this run.
  for (const auto& count : manifest["Summary"].GetObject()) {
    SCOPED_TRACE(count.name.GetString());
    EXPECT_EQ(count.value.GetUint64(), summary[count.name.GetString()].GetUint64());
  }
  // Two files that agree could still both be wrong, so one count is pinned to a number known from
  // the sample.
  EXPECT_EQ(manifest["Summary"]["RecordsRead"].GetUint64(), 7u);
  const rapidjson::Value& outputs = manifest["Outputs"];
  ASSERT_EQ(outputs.Size(), 3u);
  // File names in the manifest are relative to the output folder, so they are joined to it before
  // the file is read.
  for (const auto& entry : outputs.GetArray()) {
    const std::string written = ReadFile(out + "/" + entry["File"].GetString());
    EXPECT_EQ(entry["Size"].GetUint64(), written.size());
    EXPECT_EQ(entry["SHA256"].GetString(), Sha256Hex(written));
  }
  // An output folder nobody has touched must pass the tool's own check too, not just the digests
  // computed above.
  EXPECT_EQ(Casemix({"verify", out}).exit_code, 0);
}

// With a single output file there is no folder to hold the manifest, so it takes the output's name
// with ".manifest.json" added. Output to standard output has no such place and leaves no manifest.
TEST(ManifestTest, AJsonLinesFileGetsOneBesideItAndStandardOutputNone) {
  ScratchFolder folder;
  std::string request = ReadFile(kSamples + "/em-chest-pain.json");
  // In JSON Lines a line break ends a request, so those inside the sample are taken out and one is
  // added at the end. Otherwise the tool would read several broken requests.
  request.erase(std::remove(request.begin(), request.end(), '\n'), request.end());
  const std::string input = folder.Write("in.jsonl", request + "\n");
  ASSERT_EQ(Casemix({"group", "-q", "--reference", kReference, input, "-o", folder.File("out.jsonl")}).exit_code, 0);
  // The full listing also shows that no ".partial" file stays behind after a run that succeeds.
  EXPECT_EQ(folder.List(), (std::vector<std::string>{"in.jsonl", "out.jsonl", "out.jsonl.manifest.json"}));
  const rapidjson::Document manifest = Parsed(ReadFile(folder.File("out.jsonl.manifest.json")));
  EXPECT_STREQ(manifest["Format"].GetString(), "jsonl");
  // No --mode was given to this run, and the manifest leaves the member out instead of writing it
  // empty.
  EXPECT_FALSE(manifest.HasMember("Mode"));
  EXPECT_STREQ(manifest["Outputs"][0]["File"].GetString(), "out.jsonl");
  // "verify" accepts either name of the pair, the output or its manifest, and finds the other one
  // from it.
  for (const std::string& target : {folder.File("out.jsonl"), folder.File("out.jsonl.manifest.json")}) {
    EXPECT_EQ(Casemix({"verify", target}).exit_code, 0) << target;
  }

  const ToolRun standard = Casemix({"group", "-q", "--reference", kReference, input});
  EXPECT_EQ(standard.exit_code, 0);
  // The same listing as before: the run to standard output added nothing beside its input.
  EXPECT_EQ(folder.List(), (std::vector<std::string>{"in.jsonl", "out.jsonl", "out.jsonl.manifest.json"}));
}

TEST(VerifyTest, NamesEachOutputChangedOrMissingAndFails) {
  ScratchFolder folder;
  const std::string out = folder.File("out");
  ASSERT_EQ(Casemix({"group", "-q", "--reference", kReference, "--mode", "APC", kSamples + "/apc.csv",
                     "-o", out}).exit_code, 0);
  // The untouched folder is verified first, so that the failure further down can only come from
  // the two changes made in between.
  const ToolRun whole = Casemix({"verify", out});
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_TRUE(Contains(whole.out, "  episodes.csv: as the run wrote it\n")) << whole.out;

  // One cell edited, as a spreadsheet would; one file removed.
  std::string errors = ReadFile(out + "/errors.csv");
  // UZ03 is as long as UZ02, so the text keeps its length and the digest has to show the change.
  // If the sample had no UZ02, find would give npos and replace would throw.
  errors.replace(errors.find("UZ02"), 4, "UZ03");
  ScratchFolder::WriteTo(out + "/errors.csv", errors);
  fs::remove(out + "/spells.csv");
  const ToolRun edited = Casemix({"verify", out});
  EXPECT_EQ(edited.exit_code, 1);
  EXPECT_TRUE(Contains(edited.out, "  errors.csv: CHANGED (")) << edited.out;
  EXPECT_TRUE(Contains(edited.out, "  spells.csv: MISSING\n")) << edited.out;
  // Standard output has a line for each file, while standard error sums up the failure in one
  // message with the changed and missing names.
  EXPECT_TRUE(Contains(edited.err, "casemix verify: the output folder \"" + out + "\" does not hold run ")) << edited.err;
  EXPECT_TRUE(Contains(edited.err, "(changed: errors.csv, missing: spells.csv)\n")) << edited.err;

  // This is the parent folder: it contains "out" but no manifest of its own, and "verify" does not
  // go looking in subfolders.
  const ToolRun none = Casemix({"verify", folder.path()});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_TRUE(Contains(none.err, "casemix verify: no manifest")) << none.err;
}

// Leftovers are recognised by their names, with a run id before ".partial" or without one. What
// they hold does not matter, and the manifest here is cut off in the middle of its JSON.
TEST(ManifestTest, TheNextRunRemovesWhatAKilledRunLeft) {
  ScratchFolder folder;
  const std::string out = folder.File("out");
  fs::create_directories(out);
  folder.Write("out/episodes.csv.partial", "from a run before run ids");
  folder.Write("out/errors.csv.0123456789abcdef.partial", "from a killed run");
  folder.Write("out/manifest.json.0123456789abcdef.partial", "{\"Run\": \"0123");
  // A file that matches neither pattern must survive, so the clean-up may not simply empty the
  // folder.
  folder.Write("out/notes.txt", "the user's own");
  const ToolRun run = Casemix({"group", "--reference", kReference, "--mode", "EM", kSamples + "/em.csv", "-o", out});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "casemix group: warning: removed the unfinished file \"episodes.csv.partial\""))
      << run.err;
  // The two leftovers with an id share the same one, so the warning names the run and not the
  // single files.
  EXPECT_TRUE(Contains(run.err, "casemix group: warning: removed the unfinished files of an interrupted run "
                                "(0123456789abcdef)"))
      << run.err;
  // EM writes no spells.csv, so what remains is two outputs, the manifest and the user's own file.
  EXPECT_EQ(folder.List("out"),
            (std::vector<std::string>{"episodes.csv", "errors.csv", "manifest.json", "notes.txt"}));
}

// A copy of the sample set with its fingerprint.json, then changed.
struct MismatchCase {
  const char* name;
  // Runs on a copy that has already passed "tables check".
  std::function<void(const TableFolder&)> change;
  // Parts of the error text, all of which must appear, for both commands.
  std::vector<std::string> messages;
};

TEST(FingerprintCheckTest, AFolderThatIsNotTheSetItsFingerprintNamesIsRefused) {
  const MismatchCase cases[] = {
      {"one table of another set (a copy caught half way)",
       [](const TableFolder& folder) {
         // The row is added to the deciphered text, not to the stored bytes, so the refusal
         // expected is the comparison with fingerprint.json and not a failure to read the table.
         folder.WriteText(TableId::kCode, casemix::test::DecipherText(ReadFile(folder.FilePath(TableId::kCode))) +
                                              "HRG6,,UZ99Z,Another set\n");
       },
       {"Code.csv.enc is not the table fingerprint.json names (",
        "the folder holds a table of another set than its fingerprint.json (set ",
        "refused rather than grouped as a mix"}},
      {"a table cut short (written half way)",
       [](const TableFolder& folder) {
         const std::string bytes = ReadFile(folder.FilePath(TableId::kValidationLists));
         // Here the stored bytes are cut as they are, 8 short of the end, and the same message is
         // expected as for a table with other contents.
         folder.WriteBytes(TableFileName(TableId::kValidationLists), bytes.substr(0, bytes.size() - 8));
       },
       {"ValidationLists.csv.enc is not the table fingerprint.json names"}},
      {"a damaged fingerprint.json",
       [](const TableFolder& folder) { folder.WriteBytes("fingerprint.json", "{\"SetId\": "); },
       {"fingerprint.json is damaged: not JSON"}},
  };
  for (const MismatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh copy, so that one case's damage does not reach the next.
    TableFolder reference;
    for (const auto& entry : fs::directory_iterator(kReference)) {
      // The name is appended without a separator, so path() has to end in one.
      fs::copy_file(entry.path(), reference.path() + entry.path().filename().string());
    }
    // Shows that the copy is whole before it is changed; without this, a bad copy would make the
    // refusals below pass for the wrong reason.
    ASSERT_EQ(Casemix({"tables", "check", reference.path()}).exit_code, 0);
    c.change(reference);
    ScratchFolder folder;
    // Both commands load the reference folder, so both must refuse it. "schema" needs no more than
    // the folder, while "group" also gets an input and an output.
    for (const char* command : {"group", "schema"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> arguments = {command, "--reference", reference.path()};
      if (std::string(command) == "group") {
        arguments.insert(arguments.end(), {"--mode", "EM", kSamples + "/em.csv", "-o", folder.File("out")});
      }
      const ToolRun run = Casemix(arguments);
      EXPECT_EQ(run.exit_code, 1);
      // One line saying why, then the detail.
      const std::string prefix = std::string("casemix ") + command + ": the reference folder \"";
      // Compared from the first character, so nothing may be printed to standard error ahead of
      // this message.
      EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
      for (const std::string& message : c.messages) {
        EXPECT_TRUE(Contains(run.err, message)) << run.err;
      }
      // The refusal has to come before the output folder is created, so a refused run leaves
      // nothing that looks like a result.
      EXPECT_FALSE(fs::exists(folder.File("out")));
    }
    // The check that passed before the change must now fail as well, in agreement with the
    // commands that load the set.
    EXPECT_EQ(Casemix({"tables", "check", reference.path()}).exit_code, 1);
  }
}

}  // namespace
}  // namespace casemix::batch
