// Damaged reference folders through the plug-in as a host loads it: whatever
// is wrong with a folder, CS_Prepare answers, the process lives, requests are
// answered well-formed, and the next good CS_Prepare groups exactly as before.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/json.h"
#include "refdata/reference_database.h"
#include "support/table_writer.h"

namespace casemix {
namespace {

using PrepareFn = int32_t (*)(const char*);
using ProcessFn = int32_t (*)(int32_t, const char*, char*, uint64_t);

// Holds one loaded copy of the plug-in and the two exports these tests call. Prepare and Process
// call through the stored pointers without looking at them, so loaded() has to be true first; the
// fixture asserts it before anything else.
class Plugin {
 public:
  // RTLD_NOW resolves every symbol during the load, so a plug-in with an unresolved one fails here
  // and not in the middle of a request. RTLD_LOCAL keeps its symbols out of the lookup of other
  // libraries.
  Plugin() : handle_(dlopen(CASEMIX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ != nullptr) {
      prepare_ = reinterpret_cast<PrepareFn>(dlsym(handle_, "CS_Prepare"));
      process_ = reinterpret_cast<ProcessFn>(dlsym(handle_, "CS_Process"));
    }
  }
  ~Plugin() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // A failed dlopen also ends here: the lookups are skipped and both pointers keep their null
  // initialisers.
  bool loaded() const { return prepare_ != nullptr && process_ != nullptr; }

  int32_t Prepare(const std::string& folder) const { return prepare_(folder.c_str()); }

  // Gives the answer's text, or a marker such as "<count 0>" when the count is zero, negative or
  // reaches the buffer's size of 1048576. The marker is not JSON, so IsWellFormedAnswer turns it
  // down and the failure message shows the count.
  std::string Process(const std::string& request) const {
    std::vector<char> buffer(1 << 20);
    const int32_t count = process_(0, request.c_str(), buffer.data(), buffer.size());
    if (count <= 0 || static_cast<size_t>(count) >= buffer.size()) return "<count " + std::to_string(count) + ">";
    return std::string(buffer.data());
  }

 private:
  void* handle_;
  PrepareFn prepare_ = nullptr;
  ProcessFn process_ = nullptr;
};

// One request per mode, each grouped by the sample reference set.
const std::vector<std::string>& Requests() {
  // Built on the first call and kept. The order matters: answers are matched with the baseline by
  // their index in this list.
  static const std::vector<std::string> requests = {
      R"({"Group":"APC","Spell":{"Id":"1","Episodes":[{"Id":"1","Age":"45","SEX":"1","ADMIMETH":"11","ADMISORC":"19","CLASSPAT":"1","DISMETH":"1","EpiDur":"3","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["I219","K401"],"Procedure":["H221","H222"]}]},"ExtraEpisodeItems":["Procedure"]})",
      R"({"Group":"NAC","Spell":{"Id":"1","Episodes":[{"Id":"1","Age":"45","SEX":"2","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["J189"],"Procedure":["H221"]}]}})",
      R"({"Group":"EM","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","AEPatGroup":"10","Invest":["01"],"Treat":["02"]}]},"ExtraEpisodeItems":["Age"]})",
      R"({"Group":"ACC","Spell":{"Id":"1","Episodes":[{"Id":"2","ACC_CCUF":"01","BRSD":"2","ARSD":"3","CCL2D":"3","CCL3D":"2","CC_Start_Date":"20200228","CC_Discharge_Date":"20200303"}]},"ExtraEpisodeItems":["ACCDays"]})",
      R"({"Group":"PCC","Spell":{"Id":"1","Episodes":[{"Id":"d1","CCDate":"20210401","DISDATE":"20210402","DISMETH":"1","PCC_CCUF":"04","CCAC":["11","10"]}]}})",
      R"({"Group":"NCC","Spell":{"Id":"1","Episodes":[{"Id":"d1","CCDate":"20210401","DISDATE":"20210410","DISMETH":"1","NCC_CCUF":"01","Age_days":"10","GestLen":"33","PerWt":"1.25","CCAC":["03"]}]}})",
      R"({"Group":"NRD","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","RenalSite":"S1","RenalMod":"HD","RenalAccess":"A1","HBV":"pos","HCV":"neg"}]}})",
  };
  return requests;
}

std::vector<std::string> Answers(const Plugin& plugin) {
  std::vector<std::string> answers;
  for (const std::string& request : Requests()) answers.push_back(plugin.Process(request));
  return answers;
}

// Looks at the shape alone: an answer that reports an error passes too, as long as it parses to an
// object with both members.
bool IsWellFormedAnswer(const std::string& answer) {
  rapidjson::Document document;
  document.Parse(answer.c_str());
  return !document.HasParseError() && document.IsObject() && document.HasMember("Success") &&
         document.HasMember("Episodes");
}

std::string SamplePath(TableId table) {
  return std::string(CASEMIX_SAMPLE_REFERENCE_DIR) + "/" + std::string(TableFileName(table));
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadBytes(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    std::fclose(file);
  }
  return bytes;
}

// The sample reference set's plain text of `table`.
// The sample reference set's plain text of `table`, without the line feeds
// that pad it to whole blocks (they would read as blank lines, ending the
// table before anything appended).
std::string SampleText(TableId table) {
  // The padding can only be seen after deciphering, so this comes first. The loop leaves one line
  // feed in place: "a\n\n\n" becomes "a\n", and a row appended by a test starts on a line of its
  // own.
  std::string text = test::DecipherText(ReadBytes(SamplePath(table)));
  while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') {
    text.pop_back();
  }
  return text;
}

// A copy of the sample reference set, to damage.
void CopySample(const test::TableFolder& folder) {
  // The bytes are copied as they are, still enciphered, so the copy needs no key. The loop relies
  // on the table ids running from 0 to kTableCount - 1.
  for (size_t i = 0; i < kTableCount; ++i) {
    const auto table = static_cast<TableId>(i);
    folder.WriteBytes(TableFileName(table), ReadBytes(SamplePath(table)));
  }
}

// The fixed seed gives the same bytes on each run, so a failing case can be repeated. The
// distribution is over int because the standard does not allow it over char; each value from 0 to
// 255 is narrowed afterwards.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(byte(random));
  return bytes;
}

enum class After {
  kUnchanged,   // the failed preparation left the good tables in use
  kWellFormed,  // the damaged tables are in use; answers are only well-formed
};

// Gives each test its own plug-in, an undamaged folder and the answers made from it. Those answers
// are the baseline that later answers must equal byte for byte.
class DamagedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so null exports are not
    // called.
    ASSERT_TRUE(plugin_.loaded()) << dlerror();
    CopySample(good_);
    ASSERT_EQ(plugin_.Prepare(good_.path()), 1);
    good_answers_ = Answers(plugin_);
    // An answer made without tables can be well-formed too. Were such answers taken as the
    // baseline, comparing with them would prove nothing about the good tables, so the second
    // assertion rules them out.
    for (const std::string& answer : good_answers_) {
      ASSERT_TRUE(IsWellFormedAnswer(answer)) << answer;
      ASSERT_EQ(answer.find("has not been initalised"), std::string::npos) << answer;
    }
  }

  Plugin plugin_;
  test::TableFolder good_;
  std::vector<std::string> good_answers_;
};

TEST_F(DamagedFolderTest, PrepareAnswersAndTheNextGoodPrepareGroupsAsBefore) {
  using Damage = std::function<void(const test::TableFolder&)>;
  // One way to damage a fresh copy of the sample set, what CS_Prepare must return for it, and how
  // strictly the answers are then compared.
  struct Case {
    const char* name;
    Damage damage;
    int32_t prepared;
    After after;
  };
  const Case cases[] = {
      {"every table under another key",
       [](const test::TableFolder& f) {
         for (size_t i = 0; i < kTableCount; ++i) {
           const auto table = static_cast<TableId>(i);
           // The text stays intact and only the key changes, so nothing but the deciphering can
           // make this folder fail.
           f.WriteText(table, SampleText(table), "not the table key");
         }
       },
       0, After::kWellFormed},
      {"Lists cut to half, inside a cipher block",
       [](const test::TableFolder& f) {
         const std::string bytes = ReadBytes(SamplePath(TableId::kLists));
         // The extra 3 bytes keep the cut off a block boundary. With 8-byte blocks, a file of 80
         // bytes is cut at 43, which is five blocks and 3 bytes.
         f.WriteBytes(TableFileName(TableId::kLists), bytes.substr(0, bytes.size() / 2 + 3));
       },
       0, After::kUnchanged},
      {"RuleDefs cut to one block",
       [](const test::TableFolder& f) {
         f.WriteBytes(TableFileName(TableId::kRuleDefs), ReadBytes(SamplePath(TableId::kRuleDefs)).substr(0, 8));
       },
       0, After::kUnchanged},
      {"Lists replaced by random bytes",
       [](const test::TableFolder& f) {
         f.WriteBytes(TableFileName(TableId::kLists), RandomBytes(5000, 1));
       },
       0, After::kUnchanged},
      {"Code replaced by random bytes (no step reads it)",
       [](const test::TableFolder& f) {
         // The one damage here that must still prepare with 1, and the answers must not change
         // either.
         f.WriteBytes(TableFileName(TableId::kCode), RandomBytes(5000, 2));
       },
       1, After::kUnchanged},
      {"RuleDefs empty",
       [](const test::TableFolder& f) { f.WriteBytes(TableFileName(TableId::kRuleDefs), ""); },
       0, After::kUnchanged},
      {"every table empty",
       [](const test::TableFolder& f) {
         for (size_t i = 0; i < kTableCount; ++i) f.WriteBytes(TableFileName(static_cast<TableId>(i)), "");
       },
       0, After::kWellFormed},
      {"RuleDefs cut in the middle of a quoted field",
       [](const test::TableFolder& f) {
         const std::string text = SampleText(TableId::kRuleDefs);
         // Moves from the middle to the start of the next line, so the rows before the cut stay
         // whole and the appended row is the only broken one.
         const size_t middle = text.find('\n', text.size() / 2) + 1;
         f.WriteText(TableId::kRuleDefs, text.substr(0, middle) + "Cut,\"True,");
       },
       0, After::kUnchanged},
      {"Lists with a quoted field left open in the middle",
       [](const test::TableFolder& f) {
         const std::string text = SampleText(TableId::kLists);
         const size_t middle = text.find('\n', text.size() / 2) + 1;
         // Here whole rows follow the open quote, unlike the RuleDefs case above, where the text
         // ends inside it.
         f.WriteText(TableId::kLists, text.substr(0, middle) + "Open,\"A01,1\n" + text.substr(middle));
       },
       0, After::kUnchanged},
      {"a rule naming a missing list",
       [](const test::TableFolder& f) {
         f.WriteText(TableId::kRuleDefs,
                     "Broken,DataItemInList,Diagnosis,1,1,,NoSuchList\n" + SampleText(TableId::kRuleDefs));
       },
       0, After::kUnchanged},
      {"a trigger naming a missing rule",
       [](const test::TableFolder& f) {
         const std::string text = SampleText(TableId::kTriggerAndRulesToHrg);
         // The first line has to stay in front as the header; the bad trigger becomes the first
         // row after it.
         const size_t after_header = text.find('\n') + 1;
         f.WriteText(TableId::kTriggerAndRulesToHrg,
                     text.substr(0, after_header) + "Core,OPCS,A01,NoSuchRule,AA01A,,NoSuchRule,\n" +
                         text.substr(after_header));
       },
       0, After::kUnchanged},
      {"one table missing",
       [](const test::TableFolder& f) { std::remove(f.FilePath(TableId::kCombination).c_str()); },
       0, After::kUnchanged},
      {"a table that is a folder",
       [](const test::TableFolder& f) {
         const std::string path = f.FilePath(TableId::kCode);
         // The copied file must go first, since mkdir fails on a name that exists. Random bytes in
         // this same table are accepted, but a table that cannot be read as a file must fail the
         // preparation.
         std::remove(path.c_str());
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
       },
       0, After::kUnchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so damage does not add up from one case to the next.
    test::TableFolder damaged;
    CopySample(damaged);
    c.damage(damaged);
    EXPECT_EQ(plugin_.Prepare(damaged.path()), c.prepared);
    const std::vector<std::string> answers = Answers(plugin_);
    for (size_t i = 0; i < answers.size(); ++i) {
      SCOPED_TRACE(Requests()[i].substr(0, 20));
      EXPECT_TRUE(IsWellFormedAnswer(answers[i])) << answers[i];
      if (c.after == After::kUnchanged) {
        EXPECT_EQ(answers[i], good_answers_[i]);
      }
    }
    // Stops the whole test on failure, because the next case compares with the baseline and needs
    // the good tables in use again.
    ASSERT_EQ(plugin_.Prepare(good_.path()), 1);
    EXPECT_EQ(Answers(plugin_), good_answers_);
  }
}

// Good tables, then a folder with one table missing, then a folder with a
// broken rule, grouping in between: the good tables stay in use throughout.
TEST_F(DamagedFolderTest, FailedPreparationsKeepTheGoodTables) {
  test::TableFolder missing;
  CopySample(missing);
  std::remove(missing.FilePath(TableId::kTriggerAndRulesToHrg).c_str());
  test::TableFolder broken;
  CopySample(broken);
  broken.WriteText(TableId::kRuleDefs,
                   SampleText(TableId::kRuleDefs) + "Broken,DataItemInList,Diagnosis,1,1,,NoSuchList\n");

  // The missing-table folder comes twice, the second time after a different kind of failure. The
  // last two steps are an empty path and a folder that does not exist.
  const std::string steps[] = {missing.path(), broken.path(), missing.path(), "", "/no/such/folder/"};
  for (const std::string& folder : steps) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(plugin_.Prepare(folder), 0);
    EXPECT_EQ(Answers(plugin_), good_answers_);
  }
}

}  // namespace
}  // namespace casemix
