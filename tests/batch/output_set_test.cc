// The outputs of a batch run: one output file (its temporary name, its
// buffer, its digest), and a run's set of outputs (the lock on their place,
// the commit, the recovery of what an interrupted run left).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "batch/batch_grouper.h"
#include "support/scratch_folder.h"
#include "batch/output_file.h"
#include "batch/output_set.h"
#include "batch/run_manifest.h"
#include "refdata/sha256.h"

namespace casemix::batch {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchFolder;

// Write calls this process has made (/proc/self/io), or -1 where the
// system does not say.
long WriteCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  // The file holds pairs such as "syscw: 57", and reading by words leaves the colon on the key. If
  // the file cannot be opened the first read fails and the loop is skipped, which gives the -1.
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

TEST(OutputFileTest, ATemporaryFileUntilHandedOverAndDevicesInPlace) {
  ScratchFolder folder;
  const std::string path = folder.File("result.csv");
  const std::string temporary = folder.File("result.csv.0123456789abcdef.partial");
  {
    // The inner block ends the life of the file without Finish or Release, so its destructor has
    // to remove the temporary file. While it is open only the temporary name exists, not
    // result.csv.
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, temporary, error)) << error;
    EXPECT_TRUE(file.Write("abc"));
    EXPECT_EQ(folder.List(), std::vector<std::string>{"result.csv.0123456789abcdef.partial"});
  }
  EXPECT_EQ(folder.List(), std::vector<std::string>{});  // dropped unfinished

  {
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, temporary, error)) << error;
    EXPECT_TRUE(file.Write("abc"));
    // With the three bytes before it this is more than one buffer and less than two: one part goes
    // out while writing, and the rest is left for Finish.
    EXPECT_TRUE(file.Write(std::string(3 * OutputFile::kBufferBytes / 2, 'x')));
    ASSERT_TRUE(file.Finish(error)) << error;
    // Release gives up the ownership of the temporary file, so the end of the block leaves it in
    // place, unlike the block above.
    file.Release();
    EXPECT_EQ(file.size(), 3 + 3 * OutputFile::kBufferBytes / 2);
    // The digest kept by the object is compared with one computed from the bytes on disk, so a
    // piece lost or hashed twice at the edge of the buffer would show.
    EXPECT_EQ(file.sha256(), Sha256Hex(ReadFile(temporary)));
  }
  // Handed over, the file stays for its owner to rename.
  EXPECT_EQ(folder.List(), std::vector<std::string>{"result.csv.0123456789abcdef.partial"});

  // An existing temporary name is never taken over.
  OutputFile taken;
  std::string error;
  // The temporary file handed over above is still there, so Open has to fail instead of emptying a
  // file that may belong to another run.
  EXPECT_FALSE(taken.Open(path, temporary, error));
  EXPECT_NE(error.find("File exists"), std::string::npos) << error;

  // A device is written in place: nothing is created beside it, and it is
  // not replaced by a file.
  OutputFile device;
  ASSERT_TRUE(device.Open("/dev/null", "/dev/null.x.partial", error)) << error;
  EXPECT_TRUE(device.in_place());
  EXPECT_TRUE(device.Write("abc"));
  ASSERT_TRUE(device.Finish(error)) << error;
  // Were the device treated like a plain output, a rename would put a regular file in its place.
  EXPECT_FALSE(fs::is_regular_file("/dev/null"));
  EXPECT_FALSE(fs::exists("/dev/null.x.partial"));

  OutputFile nowhere;
  EXPECT_FALSE(nowhere.Open(folder.File("no/such/folder.csv"), folder.File("no/such/x.partial"), error));
  // The message must hold both what was tried and the reason the system gave for it.
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// Rows come in small pieces; the system sees them a buffer at a time.
TEST(OutputFileTest, WritesReachTheSystemAMebibyteAtATime) {
  if (WriteCalls() < 0) GTEST_SKIP() << "/proc/self/io is not readable here";
  ScratchFolder folder;
  const std::string path = folder.File("out.csv");
  OutputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, path + ".partial", error)) << error;
  const std::string row(100, 'r');
  // The division rounds down: 83886 rows of 100 bytes are 8388600 bytes, 8 short of eight full
  // buffers.
  const size_t rows = 8 * OutputFile::kBufferBytes / row.size();  // 8 MiB
  // Taken after Open, so that only the calls made by Write and Finish are counted.
  const long before = WriteCalls();
  for (size_t i = 0; i < rows; ++i) ASSERT_TRUE(file.Write(row));
  ASSERT_TRUE(file.Finish(error)) << error;
  const long calls = WriteCalls() - before;
  // Eight buffers need about eight calls, and the limit leaves a little room because the count is
  // for the whole process. One call for each row would make 83886.
  EXPECT_LE(calls, 10) << "8 MiB in " << calls << " write calls";
  // The size is read under the temporary name: the file is finished but neither renamed nor
  // released, and `file` is still in scope.
  EXPECT_EQ(fs::file_size(path + ".partial"), rows * row.size());
}

// Keyed by file name, so two folders compare equal whatever order they are listed in, and a file
// too many or too few makes them differ.
std::map<std::string, std::string> Contents(const ScratchFolder& folder, const std::string& name) {
  std::map<std::string, std::string> files;
  for (const std::string& file : folder.List(name)) files[file] = ReadFile(folder.File(name + "/" + file));
  return files;
}

// Writes one run of `outputs` (name -> text) into `place`.
std::string CommitRun(const OutputPlace& place, const std::map<std::string, std::string>& outputs) {
  // The order matters: Open takes the lock on the place, Add and Write fill the files, Finish
  // completes them, and Commit puts them in place with the manifest. The lock ends with `set` on
  // return, so a test can call this twice for one place.
  OutputSet set;
  std::string error;
  EXPECT_TRUE(set.Open(place, "a test run", error)) << error;
  RunFacts facts;
  facts.run = set.run();
  for (const auto& [name, text] : outputs) {
    OutputFile* file = set.Add(name, error);
    EXPECT_NE(file, nullptr) << error;
    // EXPECT_NE only records the failure and goes on, and ASSERT_NE cannot be used in a function
    // that returns a value, so the null pointer is caught here.
    if (file == nullptr) return std::string();
    file->Write(text);
  }
  EXPECT_TRUE(set.Finish(error)) << error;
  for (const auto& file : set.files()) {
    // The manifest names files relative to the folder: its length and one more for the slash are
    // cut off, which leaves "episodes.csv". Size and digest are read after Finish, when the files
    // are complete.
    facts.outputs.push_back({file->path().substr(place.folder.size() + 1), file->size(), file->sha256()});
  }
  EXPECT_TRUE(set.Commit(ManifestJson(facts), error)) << error;
  return set.run();
}

TEST(OutputSetTest, ACommitReplacesTheOutputsAndRemovesThoseOfAnotherMode) {
  ScratchFolder folder;
  fs::create_directories(folder.File("out"));
  const OutputPlace place = CsvOutputPlace(folder.File("out"));
  CommitRun(place, {{"episodes.csv", "e1\n"}, {"spells.csv", "s1\n"}, {"errors.csv", "r1\n"}});
  // The second run writes no spells.csv. Were the first run's left behind, the folder would mix
  // the results of two runs.
  const std::string second = CommitRun(place, {{"episodes.csv", "e2\n"}, {"errors.csv", "r2\n"}});
  auto files = Contents(folder, "out");
  EXPECT_EQ(ManifestRun(place), second);
  // The manifest holds the id of its run, which differs each time, so it is checked by ManifestRun
  // above and left out of the comparison.
  files.erase("manifest.json");
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"episodes.csv", "e2\n"}, {"errors.csv", "r2\n"}}));
  EXPECT_TRUE(CheckPlace(place).whole());
}

TEST(OutputSetTest, ASecondSetOnAPlaceInUseIsRefusedWithTheFirstsDescription) {
  ScratchFolder folder;
  const OutputPlace place = OutputPlace::File(folder.File("responses.jsonl"));
  OutputSet first;
  std::string error;
  // `first` stays alive to the end of the test and holds the lock all that time. The lock must
  // also work between two sets in one process, not just between processes.
  ASSERT_TRUE(first.Open(place, "the first run, pid 1", error)) << error;
  OutputSet second;
  EXPECT_FALSE(second.Open(place, "the second run", error));
  EXPECT_EQ(error, "the output \"" + folder.File("responses.jsonl") +
                       "\" is in use by another run (the first run, pid 1): wait for it to end, or "
                       "write somewhere else");
}

// States an interrupted run may leave, put right by RecoverPlace: the files
// before, the files after (manifest.json named by its "Run").
struct RecoveryCase {
  const char* name;
  std::map<std::string, std::string> before;
  // The folder must match this exactly, so a temporary or kept file left behind fails the case.
  std::map<std::string, std::string> after;
};

std::string Manifest(const std::string& run, const std::vector<std::string>& outputs) {
  std::string text = "{\"Run\": \"" + run + "\", \"Outputs\": [";
  for (size_t i = 0; i < outputs.size(); ++i) {
    // The literal is made a std::string because the conditional yields a plain character pointer,
    // and two of those cannot be added. The size of 0 does not fit the contents in the cases,
    // which still expect the files to stay: recovery goes by names and run ids.
    text += (i > 0 ? ", " : "") + std::string("{\"File\": \"") + outputs[i] + "\", \"Size\": 0, \"SHA256\": \"\"}";
  }
  return text + "]}";
}

TEST(OutputSetTest, RecoveryLeavesTheRunTheManifestNames) {
  const std::string old_run = "1111111111111111";
  const std::string new_run = "2222222222222222";
  const std::string old_manifest = Manifest(old_run, {"episodes.csv", "spells.csv"});
  // The new run lists episodes.csv only, so spells.csv is an output of the earlier run that the
  // new one removes.
  const std::string new_manifest = Manifest(new_run, {"episodes.csv"});
  const std::string part = "." + new_run + ".partial";
  const std::string kept = "." + new_run + ".previous";
  // The run named in manifest.json decides. While it is the old run, new files go and the
  // ".previous" copies come back: episodes.csv "new" with a kept "old" ends as "old". Once it is
  // the new run, its files stay and the kept copies are deleted. A file that belongs to neither,
  // such as notes.txt, is left alone.
  const RecoveryCase cases[] = {
      {"stale temporary files of a killed run, and of the form before run ids",
       {{"manifest.json", old_manifest}, {"episodes.csv", "old"}, {"spells.csv", "old"},
        {"episodes.csv" + part, "new"}, {"errors.csv.partial", "new"}},
       {{"manifest.json", old_manifest}, {"episodes.csv", "old"}, {"spells.csv", "old"}}},
      {"killed while its manifest was written",
       {{"manifest.json", old_manifest}, {"episodes.csv", "old"}, {"spells.csv", "old"},
        {"episodes.csv" + part, "new"}, {"manifest.json" + part, "{\"Run\": \"22"}},
       {{"manifest.json", old_manifest}, {"episodes.csv", "old"}, {"spells.csv", "old"}}},
      {"killed while it kept the earlier outputs",
       {{"manifest.json", old_manifest}, {"episodes.csv", "old"}, {"spells.csv", "old"},
        {"episodes.csv" + kept, "old"}, {"episodes.csv" + part, "new"}, {"manifest.json" + part, new_manifest}},
       {{"manifest.json", old_manifest}, {"episodes.csv", "old"}, {"spells.csv", "old"}}},
      {"killed after renaming an output and removing spells.csv",
       {{"manifest.json", old_manifest}, {"episodes.csv", "new"}, {"episodes.csv" + kept, "old"},
        {"spells.csv" + kept, "old"}, {"manifest.json" + part, new_manifest}},
       {{"manifest.json", old_manifest}, {"episodes.csv", "old"}, {"spells.csv", "old"}}},
      {"killed after renaming an output the earlier run did not write",
       {{"manifest.json", Manifest(old_run, {"spells.csv"})}, {"spells.csv", "old"},
        {"spells.csv" + kept, "old"}, {"episodes.csv", "new"}, {"manifest.json" + part, new_manifest}},
       {{"manifest.json", Manifest(old_run, {"spells.csv"})}, {"spells.csv", "old"}}},
      {"killed after its manifest came into place",
       {{"manifest.json", new_manifest}, {"episodes.csv", "new"}, {"episodes.csv" + kept, "old"},
        {"spells.csv" + kept, "old"}},
       {{"manifest.json", new_manifest}, {"episodes.csv", "new"}}},
      {"nothing to do", {{"manifest.json", new_manifest}, {"episodes.csv", "new"}, {"notes.txt", "mine"}},
       {{"manifest.json", new_manifest}, {"episodes.csv", "new"}, {"notes.txt", "mine"}}},
  };
  for (const RecoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    fs::create_directories(folder.File("out"));
    for (const auto& [name, text] : c.before) folder.Write("out/" + name, text);
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(RecoverPlace(CsvOutputPlace(folder.File("out")), notes, error)) << error;
    EXPECT_EQ(Contents(folder, "out"), c.after);
    // A note is due exactly when recovery changed something, so a clean folder must give none.
    EXPECT_EQ(notes.empty(), c.before == c.after);
  }
}

TEST(OutputSetTest, CheckPlaceNamesWhatChangedIsMissingOrIsNotOfTheRun) {
  ScratchFolder folder;
  fs::create_directories(folder.File("out"));
  const OutputPlace place = CsvOutputPlace(folder.File("out"));
  CommitRun(place, {{"episodes.csv", "e\n"}, {"errors.csv", "r\n"}});
  EXPECT_TRUE(CheckPlace(place).whole());
  // The new text is as long as the old one, two bytes, so the size alone would not give the change
  // away; the digest must.
  folder.Write("out/episodes.csv", "E\n");
  folder.Write("out/spells.csv", "s\n");
  fs::remove(folder.File("out/errors.csv"));
  const PlaceCheck check = CheckPlace(place);
  EXPECT_FALSE(check.whole());
  // The check has one entry for each output in the manifest, in its order. CommitRun adds them
  // sorted by name, so episodes.csv comes before errors.csv. The unlisted spells.csv gets no entry
  // here but is told apart as a stranger.
  ASSERT_EQ(check.outputs.size(), 2u);
  EXPECT_EQ(check.outputs[0].file, "episodes.csv");
  EXPECT_EQ(check.outputs[0].state, PlaceCheck::State::kChanged);
  EXPECT_EQ(check.outputs[1].file, "errors.csv");
  EXPECT_EQ(check.outputs[1].state, PlaceCheck::State::kMissing);
  EXPECT_EQ(check.strangers, std::vector<std::string>{"spells.csv"});

  // A manifest may only name files beside it.
  folder.Write("out/manifest.json", Manifest("1111111111111111", {"../elsewhere.csv"}));
  // The path leads out of the folder. It is reported as a problem of the manifest itself, not as
  // an output that is missing.
  EXPECT_NE(CheckPlace(place).manifest_problem.find("not a file beside it"), std::string::npos);
}

}  // namespace
}  // namespace casemix::batch
