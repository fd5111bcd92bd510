// The Processor keeps what its last preparation found, so that a failed
// preparation's reason reaches the host (CS_GetPreparationReport) instead of
// being lost at the boundary.
#include "plugin/processor.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/json.h"
#include "plugin/reference_check.h"
#include "refdata/table_key.h"
#include "support/complete_tables.h"

namespace casemix {
namespace {

using test::Rows;
using test::TableFolder;

// Reads the report in two calls. The first, with no buffer, gives the length of the text without
// its closing zero; the second fills the buffer and counts the zero too, so a text of 10
// characters answers 10 and then 11.
std::string ReportText(const Processor& processor) {
  const int32_t length = processor.GetPreparationReport(nullptr, 0);
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  EXPECT_EQ(processor.GetPreparationReport(buffer.data(), buffer.size()), length + 1);
  return std::string(buffer.data());
}

// The parse is checked with EXPECT because gtest's fatal ASSERT macros cannot be used in a
// function that returns a value.
rapidjson::Document Report(const Processor& processor) {
  rapidjson::Document document;
  document.Parse(ReportText(processor).c_str());
  EXPECT_FALSE(document.HasParseError());
  return document;
}

// Copies the texts into strings of their own, so the result stays valid when the document passed
// in is a temporary, as in the later tests.
std::vector<std::string> Problems(const rapidjson::Document& report) {
  std::vector<std::string> problems;
  for (const auto& problem : report["Problems"].GetArray()) problems.emplace_back(problem.GetString());
  return problems;
}

// The pointer leads into the report and is valid as long as that document lives. A name that is
// not listed gives null.
const rapidjson::Value* ModeEntry(const rapidjson::Document& report, const std::string& name) {
  for (const auto& mode : report["Modes"].GetArray()) {
    if (name == mode["Name"].GetString()) return &mode;
  }
  return nullptr;
}

// A refused call still replaces the report: after the null folder the reason changes from "not
// prepared yet" to "no folder given". In both states the report holds just these two members.
TEST(PreparationReport, BeforeAnyPreparation) {
  Processor processor;
  EXPECT_EQ(ReportText(processor), R"({"Prepared":false,"Problems":["not prepared yet"]})");
  EXPECT_FALSE(processor.Prepare(nullptr));
  EXPECT_EQ(ReportText(processor), R"({"Prepared":false,"Problems":["no folder given"]})");
}

struct Case {
  const char* name;
  // Edits the rows in memory before they are written. A missing file cannot be expressed this way,
  // which is why there is a second hook for the folder on disk.
  std::function<void(std::array<Rows, kTableCount>&)> damage;
  std::function<void(const TableFolder&)> after;  // run on the written folder, or empty
  std::string key;
  bool prepared;
  std::string first_problem;  // empty: no problem at all
};

TEST(PreparationReport, SaysWhatEachPreparationFound) {
  const auto none = [](std::array<Rows, kTableCount>&) {};
  // The return type is spelled out because a deduced one would be a copy, and rows added or erased
  // through it would never reach the tables.
  auto rows = [](std::array<Rows, kTableCount>& tables, TableId table) -> Rows& {
    return tables[static_cast<size_t>(table)];
  };
  const std::string key(DefaultTableKey());
  const Case cases[] = {
      {"sound", none, {}, key, true, ""},
      {"a rule naming a missing list",
       [&](auto& t) {
         rows(t, TableId::kRuleDefs).push_back({"R2", "DataItemInList", "Age", "1", "1", "", "NoList"});
       },
       {}, key, false,
       "RuleDefs.csv.enc: InputRules - Rule list missing from list database (row 2: rule \"R2\" "
       "names list \"NoList\", which is not in Lists)"},
      {"a table missing", none,
       [](const TableFolder& folder) { std::remove(folder.FilePath(TableId::kCode).c_str()); }, key,
       false, "Code.csv.enc: file not opened"},
      {"the wrong key", none, {}, "not the key", false, std::string(kWrongKeyProblem)},
      {"a mode without its trigger map",
       [&](auto& t) {
         // Erases the rows whose first column is "Renal", so the whole chapter goes and the
         // problem names the chapter rather than a field within it.
         Rows& triggers = rows(t, TableId::kTriggerAndRulesToHrg);
         triggers.erase(std::remove_if(triggers.begin(), triggers.end(),
                                       [](const auto& row) { return row[0] == "Renal"; }),
                        triggers.end());
       },
       {}, key, false, "NRD: missing trigger map Renal / \"RenalMod\": no chapter \"Renal\""},
      {"a validation list missing, which still prepares",
       [&](auto& t) {
         Rows& lists = rows(t, TableId::kValidationLists);
         lists.erase(std::remove_if(lists.begin(), lists.end(),
                                    [](const auto& row) { return row[0] == "RenalSite"; }),
                     lists.end());
       },
       {}, key, true,
       "NRD: missing validation list \"RenalSite\": no validation list \"RenalSite\" (the item goes "
       "unvalidated)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh complete set, so the damage done by one case cannot reach the
    // next.
    std::array<Rows, kTableCount> tables = test::RowsMeetingEveryNeed();
    c.damage(tables);
    TableFolder folder;
    test::WriteTables(folder, tables);
    // Calling an empty std::function throws, hence the test before the call.
    if (c.after) c.after(folder);

    Processor processor;
    EXPECT_EQ(processor.PrepareWithKey(folder.path(), c.key), c.prepared);
    const rapidjson::Document report = Report(processor);
    EXPECT_EQ(report["Prepared"].GetBool(), c.prepared);
    EXPECT_EQ(std::string(report["Folder"].GetString()), folder.path());
    const std::vector<std::string> problems = Problems(report);
    if (c.first_problem.empty()) {
      // The streamed message is evaluated when the check fails, so front() is not reached on an
      // empty list.
      EXPECT_TRUE(problems.empty()) << problems.front();
    } else {
      ASSERT_FALSE(problems.empty());
      EXPECT_EQ(problems.front(), c.first_problem);
    }
    // Just the case with the key "not the key" expects the flag. Damaged or missing tables under
    // the right key must not be blamed on the key.
    EXPECT_EQ(report["KeyProbablyWrong"].GetBool(), c.key != key);
    EXPECT_EQ(report["Tables"].GetArray().Size(), kTableCount);
    const rapidjson::Value* renal = ModeEntry(report, "NRD");
    ASSERT_NE(renal, nullptr);
    // The NRD entry follows the outcome of the whole preparation: it is unprepared even when the
    // fault is a missing Code table, and prepared when its validation list alone is missing.
    EXPECT_EQ((*renal)["Prepared"].GetBool(), c.prepared);
  }
}

TEST(PreparationReport, NamesAFolderTextWithoutItsSeparator) {
  TableFolder folder;
  test::WriteTables(folder, test::RowsMeetingEveryNeed());
  std::string without = folder.path();
  // The path from the test folder ends with its separator; dropping that last character gives the
  // text under test, while the tables on disk stay complete.
  without.pop_back();
  Processor processor;
  EXPECT_FALSE(processor.PrepareWithKey(without, DefaultTableKey()));
  const std::vector<std::string> problems = Problems(Report(processor));
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems.front(),
            "the folder text does not end with a separator; the table file names are appended to "
            "it as it stands");
}

TEST(PreparationReport, AFailedPreparationLeavesThePreviousTablesInUseAndSaysWhy) {
  TableFolder good;
  test::WriteTables(good, test::RowsMeetingEveryNeed());
  TableFolder broken;
  std::array<Rows, kTableCount> tables = test::RowsMeetingEveryNeed();
  // The added combination names a rule that the rules table does not hold, which is enough to fail
  // the preparation of an otherwise complete folder.
  tables[static_cast<size_t>(TableId::kCombination)].push_back({"K401", "NoRule", "K40A"});
  test::WriteTables(broken, tables);

  Processor processor;
  ASSERT_TRUE(processor.PrepareWithKey(good.path(), DefaultTableKey()));
  EXPECT_EQ(processor.registry().size(), 7u);
  EXPECT_FALSE(processor.PrepareWithKey(broken.path(), DefaultTableKey()));
  // The modes and the lists of the first folder must survive the second call. The report, however,
  // describes the failed attempt and not the tables in use.
  EXPECT_EQ(processor.registry().size(), 7u);
  EXPECT_NE(processor.database().FindList("Approach"), nullptr);
  const std::vector<std::string> problems = Problems(Report(processor));
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems.front(),
            "Combination.csv.enc: ImportCombination - Rule missing from table (row 2: rule "
            "\"NoRule\" is not in RuleDefs)");
}

}  // namespace
}  // namespace casemix
