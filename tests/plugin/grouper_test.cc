// Grouper handles: answers equal to the processor's, the safe swap of a
// reload (a refused set leaves the set in place answering whole), and many
// threads grouping while the handle reloads. The thread test is the one the
// ThreadSanitizer build of the hardening script runs.
#include "plugin/grouper.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/folder_fingerprint.h"
#include "plugin/mode_set.h"
#include "plugin/request_handler.h"
#include "plugin/schema_writer.h"
#include "plugin/set_acceptance.h"
#include "refdata/table_key.h"
#include "support/table_writer.h"

namespace casemix {
namespace {

namespace fs = std::filesystem;

const std::string kSampleFolder = std::string(CASEMIX_BINARY_DIR) + "/data/reference/";

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The sample requests of every mode, by file name.
std::map<std::string, std::string> SampleRequests() {
  std::map<std::string, std::string> requests;
  for (const auto& entry : fs::directory_iterator(std::string(CASEMIX_SOURCE_DIR) + "/data/samples")) {
    if (entry.path().extension() == ".json") {
      requests[entry.path().filename().string()] = ReadFile(entry.path());
    }
  }
  return requests;
}

std::string Answer(const Grouper& grouper, const std::string& request) {
  std::vector<char> buffer;
  return std::string(grouper.Process(request.c_str(), buffer));
}

// What CS_Process answers: the request path over one mode set prepared on
// `folder`, as the plug-in's processor prepares it (or unprepared, for an
// empty folder).
class PluginModes {
 public:
  explicit PluginModes(const std::string& folder = "") {
    if (!folder.empty()) {
      EXPECT_TRUE(database_.Load(folder, DefaultTableKey()));
      EXPECT_TRUE(modes_.Prepare(database_));
    }
  }
  std::string Answer(const std::string& request) const {
    std::vector<char> buffer(1 << 20);
    const int32_t count = HandleRequest(modes_.registry(), request.c_str(), buffer.data(), buffer.size());
    return std::string(buffer.data(), static_cast<size_t>(count) - 1);
  }
  std::string Schema() const {
    std::vector<char> buffer(1 << 20);
    WriteSchema(modes_.registry(), buffer.data(), buffer.size());
    return buffer.data();
  }

 private:
  ReferenceDatabase database_;
  ModeSet modes_;
};

std::string Schema(const Grouper& grouper) {
  std::vector<char> buffer(1 << 20);
  grouper.GetSchema(buffer.data(), buffer.size());
  return buffer.data();
}

// A copy of the sample set in a temporary folder, with one table's plain
// text changed by `edit`.
class EditedSampleFolder {
 public:
  EditedSampleFolder(TableId table, const std::function<std::string(std::string)>& edit) {
    for (size_t i = 0; i < kTableCount; ++i) {
      const auto id = static_cast<TableId>(i);
      const std::string name(TableFileName(id));
      std::string bytes = ReadFile(kSampleFolder + name);
      if (id == table) bytes = test::EncipherText(edit(test::DecipherText(bytes)));
      folder_.WriteBytes(name, bytes);
    }
  }
  const std::string& path() const { return folder_.path(); }
  void Remove(TableId table) const { fs::remove(folder_.FilePath(table)); }

 private:
  test::TableFolder folder_;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The set of the sample folder with the chest-pain HRG renamed, so a
// reload shows in the answers.
std::unique_ptr<EditedSampleFolder> RenamedHrgFolder() {
  return std::make_unique<EditedSampleFolder>(
      TableId::kTriggerAndRulesToHrg, [](std::string text) { return Replaced(text, "VB03Z", "VB97Z"); });
}

// A Lists table cut short by a row of two fields in its middle.
std::string CutInTheMiddle(std::string text) {
  const size_t middle = text.find('\n', text.size() / 2);
  return text.insert(middle + 1, "cut,here\n");
}

TEST(GrouperTest, AnswersEveryModeAsTheProcessorDoes) {
  const PluginModes plugin(kSampleFolder);
  const Grouper grouper(kSampleFolder, std::string(DefaultTableKey()));
  ASSERT_TRUE(grouper.ready());
  EXPECT_EQ(grouper.current()->generation, 1u);
  const auto requests = SampleRequests();
  std::set<std::string> modes;
  for (const auto& [name, request] : requests) {
    SCOPED_TRACE(name);
    modes.insert(name.substr(0, name.find('-')));
    EXPECT_EQ(Answer(grouper, request), plugin.Answer(request));
  }
  EXPECT_EQ(modes.size(), 7u);

  EXPECT_EQ(Schema(grouper), plugin.Schema());
  // The buffer rules are the request path's own.
  std::vector<char> mine(1024);
  EXPECT_EQ(grouper.Process("{}", mine.data(), 255), 0);
  EXPECT_EQ(grouper.Process("not json", mine.data(), 256), 3);
}

TEST(GrouperTest, RefusedSetsLeaveTheSetInPlaceAnsweringWhole) {
  const std::string request = SampleRequests().at("em-chest-pain.json");
  Grouper grouper(kSampleFolder, std::string(DefaultTableKey()));
  const std::string before = Answer(grouper, request);
  ASSERT_NE(before.find("VB03Z"), std::string::npos);

  EditedSampleFolder missing(TableId::kLists, [](std::string text) { return text; });
  missing.Remove(TableId::kLists);
  EditedSampleFolder cut(TableId::kLists, CutInTheMiddle);
  EditedSampleFolder broken(TableId::kRuleDefs, [](std::string text) {
    return "R1,True,Age,1,1,0,NoSuchList\n" + text;
  });
  EditedSampleFolder wrong_key(TableId::kCode, [](std::string text) { return text; });
  for (size_t i = 0; i < kTableCount; ++i) {
    const std::string name(TableFileName(static_cast<TableId>(i)));
    const std::string plain = test::DecipherText(ReadFile(kSampleFolder + name));
    test::TableFolder scratch;
    scratch.WriteBytes(name, test::EncipherText(plain, "another key"));
    fs::copy_file(scratch.path() + name, wrong_key.path() + name, fs::copy_options::overwrite_existing);
  }
  const struct {
    const char* name;
    std::string folder;
    const char* reason;
  } cases[] = {
      {"a table missing", missing.path(), "Lists.csv.enc: file not opened"},
      {"a row of the wrong width", cut.path(), "Lists.csv.enc: stopped at row"},
      {"a broken reference", broken.path(), "RuleDefs.csv.enc: InputRules - Rule list missing"},
      {"the wrong key", wrong_key.path(), "ValidationLists.csv.enc"},
      {"no such folder", "/nonexistent/folder", "is not a folder"},
  };
  uint64_t refused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(grouper.Reload(c.folder));
    ++refused;
    EXPECT_EQ(grouper.refused_preparations(), refused);
    const PreparationOutcome outcome = grouper.last_outcome();
    EXPECT_FALSE(outcome.accepted);
    EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
    EXPECT_EQ(grouper.current()->generation, 1u);
    EXPECT_EQ(grouper.current()->folder, kSampleFolder);
    EXPECT_EQ(Answer(grouper, request), before);
  }
  // A refused folder never becomes the handle's folder: a plain reload
  // prepares the sample set again.
  EXPECT_TRUE(grouper.Reload());
  EXPECT_EQ(grouper.current()->generation, 2u);
  EXPECT_EQ(grouper.last_outcome().reason, "");

  // A mix of two sets: one table of another set beside the sample set's
  // fingerprint.json.
  const auto renamed = RenamedHrgFolder();
  fs::copy_file(kSampleFolder + kFingerprintFile, renamed->path() + kFingerprintFile);
  EXPECT_FALSE(grouper.Reload(renamed->path()));
  EXPECT_NE(grouper.last_outcome().reason.find("TriggerAndRulesToHrg.csv.enc is not the table"),
            std::string::npos)
      << grouper.last_outcome().reason;
  EXPECT_EQ(Answer(grouper, request), before);
  fs::remove(renamed->path() + kFingerprintFile);
  EXPECT_TRUE(grouper.Reload(renamed->path()));
  EXPECT_NE(Answer(grouper, request), before);
  EXPECT_EQ(Answer(grouper, request), PluginModes(renamed->path()).Answer(request));
  EXPECT_EQ(grouper.current()->folder, renamed->path());
  EXPECT_EQ(grouper.current()->fingerprint.set_id.size(), 64u);
  EXPECT_TRUE(grouper.current()->fingerprint.complete());
}

TEST(GrouperTest, AHandleWithoutASetAnswersAsAnUnpreparedProcessor) {
  const PluginModes unprepared;
  Grouper grouper("/nonexistent/folder", std::string(DefaultTableKey()));
  EXPECT_FALSE(grouper.ready());
  EXPECT_EQ(grouper.current(), nullptr);
  EXPECT_NE(grouper.last_outcome().reason, "");
  for (const auto& [name, request] : SampleRequests()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Answer(grouper, request), unprepared.Answer(request));
  }
  EXPECT_EQ(Schema(grouper), unprepared.Schema());
  EXPECT_TRUE(grouper.Reload(kSampleFolder));
  EXPECT_TRUE(grouper.ready());
}

// The check behind "a table file changed while the folder was read".
TEST(GrouperTest, TableFilesStateSeesAFileWrittenOrReplaced) {
  EditedSampleFolder folder(TableId::kCode, [](std::string text) { return text; });
  const std::string before = TableFilesState(folder.path());
  EXPECT_EQ(TableFilesState(folder.path()), before);
  const std::string code = folder.path() + std::string(TableFileName(TableId::kCode));
  const std::string bytes = ReadFile(code);
  const std::string replacement = code + ".new";
  std::ofstream(replacement, std::ios::binary) << bytes;
  fs::rename(replacement, code);  // the same bytes, another file
  EXPECT_NE(TableFilesState(folder.path()), before);
  folder.Remove(TableId::kCode);
  EXPECT_NE(TableFilesState(folder.path()).find("-;"), std::string::npos);
}

// Sixteen threads group every sample request in turn while a seventeenth
// reloads: the sample set, a broken folder, the set with a renamed HRG, a
// broken folder again, and so on. Every answer is the whole answer of one of
// the two good sets, and a refused reload never changes which: the
// generation a call sees before and after it brackets the set it used.
TEST(GrouperTest, SixteenThreadsGroupWhileTheHandleReloads) {
  const auto renamed = RenamedHrgFolder();
  EditedSampleFolder cut(TableId::kLists, CutInTheMiddle);
  std::vector<std::string> requests;
  for (const auto& [name, request] : SampleRequests()) requests.push_back(request);

  Grouper grouper(kSampleFolder, std::string(DefaultTableKey()));
  std::vector<std::string> sample_answers, renamed_answers;
  {
    const Grouper other(renamed->path(), std::string(DefaultTableKey()));
    for (const std::string& request : requests) {
      sample_answers.push_back(Answer(grouper, request));
      renamed_answers.push_back(Answer(other, request));
    }
  }
  ASSERT_NE(sample_answers, renamed_answers);

  constexpr int kThreads = 16;
  constexpr int kReloads = 24;
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<uint64_t> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<char> buffer;
      size_t i = static_cast<size_t>(t);
      while (!done.load()) {
        i = (i + 1) % requests.size();
        const std::string answer(grouper.Process(requests[i].c_str(), buffer));
        if (answer != sample_answers[i] && answer != renamed_answers[i]) ++wrong;
        ++calls;
      }
    });
  }
  uint64_t accepted = 1;
  for (int r = 0; r < kReloads; ++r) {
    const bool good = r % 2 == 1;
    const std::string folder = !good ? cut.path() : (r % 4 == 1 ? renamed->path() : kSampleFolder);
    EXPECT_EQ(grouper.Reload(folder), good);
    if (good) ++accepted;
    EXPECT_EQ(grouper.current()->generation, accepted);
    // Answers follow the set in place as soon as the reload returns.
    std::vector<char> buffer;
    const auto& expected = grouper.current()->folder == kSampleFolder ? sample_answers : renamed_answers;
    for (size_t i = 0; i < requests.size(); ++i) {
      if (std::string(grouper.Process(requests[i].c_str(), buffer)) != expected[i]) ++wrong;
    }
  }
  done = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(calls.load(), 0u);
  EXPECT_EQ(grouper.accepted_preparations(), accepted);
  EXPECT_EQ(grouper.refused_preparations(), static_cast<uint64_t>(kReloads / 2));
  EXPECT_LE(grouper.mode_sets(), static_cast<size_t>(kThreads + 1));
}

}  // namespace
}  // namespace casemix
