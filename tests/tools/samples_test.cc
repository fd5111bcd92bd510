// The bundled sample requests (data/samples) against the built plug-in and
// the sample reference set: every request must still be answered exactly as
// its expected answer says, every mode must show grouping and an error, and
// the CSV extracts must hold the same records as the requests and the table
// of data/README.md the HRGs of the answers, so that the demonstration cannot
// drift away from the code or from itself.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "plugin/json.h"
#include "support/tool_process.h"

namespace casemix::tool {
namespace {

namespace fs = std::filesystem;
using casemix::test::ReadWholeFile;
using casemix::test::RunTool;
using casemix::test::ToolRun;

const fs::path kSamples = fs::path(CASEMIX_SOURCE_DIR) / "data" / "samples";
const fs::path kExpected = kSamples / "expected";

// The modes the samples demonstrate (all seven), with the file-name prefix of
// their requests and extract.
struct SampleMode {
  const char* group;
  const char* prefix;
};
constexpr SampleMode kModes[] = {
    {"EM", "em"},   {"NRD", "nrd"}, {"ACC", "acc"}, {"PCC", "pcc"},
    {"NCC", "ncc"}, {"APC", "apc"}, {"NAC", "nac"},
};

std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> SampleRequests() { return FilesIn(kSamples, ".json"); }

// The expected answer is kept as the compact response followed by one line
// feed, so that the file stays an ordinary text file.
std::string ExpectedAnswer(const fs::path& request) {
  std::string text = ReadWholeFile((kExpected / request.filename()).string());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The plug-in as a host sees it: loaded with dlopen, called by export name.
class HostedPlugin {
 public:
  HostedPlugin() : library_(dlopen(CASEMIX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL), Close) {
    if (!library_) return;
    prepare_ = reinterpret_cast<PrepareFn>(dlsym(library_.get(), "CS_Prepare"));
    process_ = reinterpret_cast<ProcessFn>(dlsym(library_.get(), "CS_Process"));
  }
  bool loaded() const { return library_ && prepare_ && process_; }

  bool Prepare(std::string folder) const {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return prepare_(folder.c_str()) == 1;
  }

  // The whole answer: a count at or above the capacity means it was cut,
  // and the count says how much room it needs.
  std::string Process(const std::string& request) const {
    std::vector<char> buffer(4096);
    for (;;) {
      const int32_t count = process_(0, request.c_str(), buffer.data(), buffer.size());
      if (count <= 0) return std::string();
      if (static_cast<size_t>(count) < buffer.size()) return std::string(buffer.data());
      buffer.resize(static_cast<size_t>(count) + 1);
    }
  }

 private:
  using PrepareFn = int32_t (*)(const char*);
  using ProcessFn = int32_t (*)(int32_t, const char*, char*, uint64_t);
  static void Close(void* library) { dlclose(library); }

  std::unique_ptr<void, void (*)(void*)> library_;
  PrepareFn prepare_ = nullptr;
  ProcessFn process_ = nullptr;
};

rapidjson::Document ParseFile(const fs::path& path) {
  rapidjson::Document document;
  document.Parse(ReadWholeFile(path.string()).c_str());
  return document;
}

std::string GroupOf(const rapidjson::Document& request) {
  if (!request.IsObject() || !request.HasMember("Group") || !request["Group"].IsString()) return "";
  return request["Group"].GetString();
}

TEST(SampleRequestsTest, EachIsAnsweredAsExpected) {
  const HostedPlugin plugin;
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  ASSERT_TRUE(plugin.Prepare(CASEMIX_SAMPLE_REFERENCE_DIR));
  const std::vector<fs::path> requests = SampleRequests();
  ASSERT_FALSE(requests.empty());
  for (const fs::path& request : requests) {
    SCOPED_TRACE(request.filename().string());
    EXPECT_EQ(plugin.Process(ReadWholeFile(request.string())), ExpectedAnswer(request));
  }
}

TEST(SampleRequestsTest, EachHasExactlyOneExpectedAnswerAndNoneIsLeftOver) {
  std::set<std::string> requests;
  for (const fs::path& request : SampleRequests()) requests.insert(request.filename().string());
  std::set<std::string> answers;
  for (const fs::path& answer : FilesIn(kExpected, ".json")) answers.insert(answer.filename().string());
  EXPECT_EQ(answers, requests);
}

// A request is one readable document of its mode: named after the mode,
// pretty-printed (never the compact form of an answer), with a spell "Id"
// and an "Id" for every episode.
TEST(SampleRequestsTest, EachIsAReadableRequestOfTheModeItIsNamedAfter) {
  for (const fs::path& path : SampleRequests()) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const rapidjson::Document request = ParseFile(path);
    ASSERT_FALSE(request.HasParseError());
    const std::string group = GroupOf(request);
    const auto mode = std::find_if(std::begin(kModes), std::end(kModes), [&](const SampleMode& m) {
      return group == m.group;
    });
    ASSERT_NE(mode, std::end(kModes)) << "Group \"" << group << "\"";
    EXPECT_EQ(name.rfind(std::string(mode->prefix) + "-", 0), 0u);
    EXPECT_NE(ReadWholeFile(path.string()).find("\n  \"Spell\""), std::string::npos);

    ASSERT_TRUE(request.HasMember("Spell") && request["Spell"].IsObject());
    const rapidjson::Value& spell = request["Spell"];
    EXPECT_TRUE(spell.HasMember("Id") && spell["Id"].IsString());
    ASSERT_TRUE(spell.HasMember("Episodes") && spell["Episodes"].IsArray());
    ASSERT_FALSE(spell["Episodes"].Empty());
    for (const rapidjson::Value& episode : spell["Episodes"].GetArray()) {
      ASSERT_TRUE(episode.IsObject());
      EXPECT_TRUE(episode.HasMember("Id") && episode["Id"].IsString());
    }
  }
}

// Each mode has a handful of requests, at least one grouped without any
// error and at least one that shows an error.
TEST(SampleRequestsTest, EveryModeShowsGroupingAndAnError) {
  for (const SampleMode& mode : kModes) {
    SCOPED_TRACE(mode.group);
    int requests = 0;
    int clean = 0;
    int with_errors = 0;
    for (const fs::path& path : SampleRequests()) {
      if (GroupOf(ParseFile(path)) != mode.group) continue;
      ++requests;
      const std::string answer = ExpectedAnswer(path);
      if (answer.find("\"Errors\"") != std::string::npos) {
        ++with_errors;
      } else if (answer.find("\"Success\":false") == std::string::npos) {
        ++clean;
      }
    }
    EXPECT_GE(requests, 3);
    EXPECT_LE(requests, 6);
    EXPECT_GE(clean, 2);
    EXPECT_GE(with_errors, 1);
  }
}

// One record as the batch grouper reads it: single items and list items by
// name. An empty text and an empty list count as absent, as they do for the
// modes' validators and steps for the items the samples send.
using ItemValue = std::variant<std::string, std::vector<std::string>>;
using Items = std::map<std::string, ItemValue>;
struct Spell {
  std::vector<Items> episodes;
  bool operator==(const Spell& other) const { return episodes == other.episodes; }
};
using Spells = std::map<std::string, Spell>;

std::string Describe(const Spells& spells) {
  std::ostringstream out;
  for (const auto& [id, spell] : spells) {
    out << id << ":\n";
    for (const Items& items : spell.episodes) {
      out << " ";
      for (const auto& [name, value] : items) {
        out << " " << name << "=";
        if (const auto* text = std::get_if<std::string>(&value)) {
          out << *text;
        } else {
          for (const std::string& element : std::get<std::vector<std::string>>(value)) {
            out << "[" << element << "]";
          }
        }
      }
      out << "\n";
    }
  }
  return out.str();
}

void Keep(Items& items, const std::string& name, ItemValue value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (text->empty()) return;
  } else if (std::get<std::vector<std::string>>(value).empty()) {
    return;
  }
  items[name] = std::move(value);
}

Spells SpellsOfRequests(const std::string& group) {
  Spells spells;
  for (const fs::path& path : SampleRequests()) {
    const rapidjson::Document request = ParseFile(path);
    if (GroupOf(request) != group) continue;
    const rapidjson::Value& spell = request["Spell"];
    Spell& record = spells[spell["Id"].GetString()];
    for (const rapidjson::Value& episode : spell["Episodes"].GetArray()) {
      Items items;
      for (const auto& member : episode.GetObject()) {
        const std::string name = member.name.GetString();
        if (member.value.IsString()) {
          Keep(items, name, std::string(member.value.GetString()));
        } else if (member.value.IsArray()) {
          std::vector<std::string> list;
          for (const rapidjson::Value& element : member.value.GetArray()) {
            if (element.IsString()) list.push_back(element.GetString());
          }
          Keep(items, name, std::move(list));
        }
      }
      record.episodes.push_back(std::move(items));
    }
  }
  return spells;
}

std::vector<std::string> SplitCells(const std::string& line) {
  std::vector<std::string> cells;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type comma = line.find(',', start);
    cells.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return cells;
    start = comma + 1;
  }
}

// "NAME_7" -> ("NAME", 7); a name without a numeric suffix gives 0.
std::pair<std::string, int> SplitColumn(const std::string& column) {
  const std::string::size_type underscore = column.rfind('_');
  if (underscore == std::string::npos || underscore + 1 == column.size()) return {column, 0};
  const std::string digits = column.substr(underscore + 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return {column, 0};
  return {column.substr(0, underscore), std::stoi(digits)};
}

// Reads an extract by the batch grouper's rules: a column per single item,
// NAME_1, NAME_2, ... for the list item NAME (trailing empty cells dropped),
// consecutive rows with one SpellId form one spell. The samples need no
// quoting, and the test insists on that so that splitting at commas is exact.
// Layout faults are reported as test failures naming the line.
Spells SpellsOfExtract(const fs::path& path) {
  Spells spells;
  const std::string text = ReadWholeFile(path.string());
  EXPECT_EQ(text.find('"'), std::string::npos) << "quoted cells";
  EXPECT_EQ(text.find('\r'), std::string::npos) << "carriage returns";
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line)) {
    ADD_FAILURE() << "no header row";
    return spells;
  }
  const std::vector<std::string> header = SplitCells(line);
  EXPECT_EQ(header.front(), "SpellId");

  // A list item's columns must be numbered 1, 2, ... in order.
  std::map<std::string, int> last_number;
  std::set<std::string> names;
  for (const std::string& column : header) {
    EXPECT_TRUE(names.insert(column).second) << "column " << column << " twice";
    const auto [name, number] = SplitColumn(column);
    if (number == 0) continue;
    EXPECT_EQ(number, last_number[name] + 1) << "column " << column;
    last_number[name] = number;
  }

  std::string previous_spell;
  std::set<std::string> finished_spells;
  int line_number = 1;
  while (std::getline(lines, line)) {
    ++line_number;
    const std::vector<std::string> cells = SplitCells(line);
    if (cells.size() != header.size()) {
      ADD_FAILURE() << "line " << line_number << " has " << cells.size() << " cells";
      continue;
    }
    const std::string& spell_id = cells.front();
    if (spell_id != previous_spell) {
      EXPECT_TRUE(finished_spells.insert(spell_id).second)
          << "line " << line_number << ": rows of spell " << spell_id << " are not consecutive";
      previous_spell = spell_id;
    }
    Items items;
    std::map<std::string, std::vector<std::string>> lists;
    for (size_t i = 1; i < header.size(); ++i) {
      const auto [name, number] = SplitColumn(header[i]);
      if (number == 0) {
        Keep(items, header[i], cells[i]);
      } else {
        lists[name].push_back(cells[i]);
      }
    }
    for (auto& [name, list] : lists) {
      while (!list.empty() && list.back().empty()) list.pop_back();
      Keep(items, name, std::move(list));
    }
    spells[spell_id].episodes.push_back(std::move(items));
  }
  return spells;
}

TEST(SampleExtractsTest, HoldTheSameRecordsAsTheRequests) {
  for (const SampleMode& mode : kModes) {
    SCOPED_TRACE(mode.group);
    const fs::path extract = kSamples / (std::string(mode.prefix) + ".csv");
    ASSERT_TRUE(fs::is_regular_file(extract)) << extract.filename();
    const Spells from_extract = SpellsOfExtract(extract);
    const Spells from_requests = SpellsOfRequests(mode.group);
    ASSERT_FALSE(from_requests.empty());
    EXPECT_TRUE(from_extract == from_requests) << "extract:\n"
                                               << Describe(from_extract) << "requests:\n"
                                               << Describe(from_requests);
  }
}

// The episodes' "HRG" members of an answer, in order.
std::vector<std::string> HrgsOfAnswer(const std::string& answer) {
  std::vector<std::string> hrgs;
  rapidjson::Document document;
  document.Parse(answer.c_str());
  if (!document.IsObject() || !document.HasMember("Episodes") || !document["Episodes"].IsArray()) {
    return hrgs;
  }
  for (const rapidjson::Value& episode : document["Episodes"].GetArray()) {
    if (episode.IsObject() && episode.HasMember("HRG") && episode["HRG"].IsString()) {
      hrgs.push_back(episode["HRG"].GetString());
    }
  }
  return hrgs;
}

// The last cell of a README table row: HRGs in backticks, each optionally
// followed by "× N" for N days in a row.
std::vector<std::string> HrgsOfReadmeCell(const std::string& cell) {
  std::vector<std::string> hrgs;
  std::string::size_type at = 0;
  while ((at = cell.find('`', at)) != std::string::npos) {
    const std::string::size_type end = cell.find('`', at + 1);
    if (end == std::string::npos) break;
    const std::string hrg = cell.substr(at + 1, end - at - 1);
    at = end + 1;
    int times = 1;
    const std::string kTimes = " \xC3\x97 ";  // " × "
    if (cell.compare(at, kTimes.size(), kTimes) == 0) {
      times = std::atoi(cell.c_str() + at + kTimes.size());
    }
    hrgs.insert(hrgs.end(), static_cast<size_t>(times), hrg);
  }
  return hrgs;
}

// The table of data/README.md names every sample once, with the HRGs its
// answer holds, day by day.
TEST(SampleReadmeTest, TableListsEverySampleWithTheHrgsOfItsAnswer) {
  std::istringstream readme(ReadWholeFile((kSamples.parent_path() / "README.md").string()));
  std::map<std::string, std::vector<std::string>> listed;
  std::string line;
  while (std::getline(readme, line)) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string::size_type name_end = line.find('`', 3);
    const std::string name = line.substr(3, name_end - 3);
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    const std::string::size_type last_cell = line.rfind('|', line.size() - 2);
    EXPECT_TRUE(listed.emplace(name, HrgsOfReadmeCell(line.substr(last_cell))).second)
        << name << " listed twice";
  }
  const std::vector<fs::path> requests = SampleRequests();
  EXPECT_EQ(listed.size(), requests.size());
  for (const fs::path& request : requests) {
    const std::string name = request.filename().string();
    SCOPED_TRACE(name);
    const auto entry = listed.find(name);
    ASSERT_NE(entry, listed.end()) << "not in the table";
    EXPECT_EQ(entry->second, HrgsOfAnswer(ExpectedAnswer(request)));
  }
}

// The command of the README: the demo host prints every expected answer.
TEST(SampleDemoTest, DemoCommandPrintsEveryExpectedAnswer) {
  std::vector<std::string> arguments = {"demo", "--plugin", CASEMIX_PLUGIN_PATH, "--reference",
                                        CASEMIX_SAMPLE_REFERENCE_DIR};
  const std::vector<fs::path> requests = SampleRequests();
  for (const fs::path& request : requests) arguments.push_back(request.string());
  const ToolRun run = RunTool(CASEMIX_TOOL_PROGRAM, arguments);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const fs::path& request : requests) {
    SCOPED_TRACE(request.filename().string());
    EXPECT_NE(run.out.find(request.string() + "\n  " + ExpectedAnswer(request) + "\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace casemix::tool
