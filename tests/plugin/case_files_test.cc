// Runs the whole-request cases of tests/cases/<mode>/*.json. Each file holds
// one JSON object (scripts/format-cases writes it in its layout):
//   "about":     one sentence on what the case shows;
//   "mode":      the mode to prepare ("APC", "EM", ...), a row of the table
//                of modes;
//   "reference": table name -> rows (arrays of cell texts, no header line),
//                for "ValidationLists", "Lists", "RuleDefs",
//                "TriggerAndRulesToHrg", "Combination", "Code";
//   "prepared":  optional, the expected result of the mode's preparation
//                (default true);
//   "request":   the request document;
//   "response":  the expected response document, compared byte for byte
//                with the compact response.
// A fresh instance of the mode is prepared on those tables alone and the
// request is sent through the request path.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/json.h"
#include "plugin/mode_table.h"
#include "plugin/request_handler.h"
#include "support/reference_builder.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;
using test::TableRows;

namespace fs = std::filesystem;

// A fresh processor of the mode named in the table of modes, or null.
std::unique_ptr<IModeProcessor> MakeMode(const std::string& name) {
  const ModeRow* row = FindModeRow(name);
  return row == nullptr ? nullptr : row->make(row->info);
}

std::string Compact(const rapidjson::Value& value) {
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> writer(text);
  value.Accept(writer);
  return text.GetString();
}

std::vector<fs::path> CaseFiles() {
  std::vector<fs::path> files;
  const fs::path root = fs::path(CASEMIX_SOURCE_DIR) / "tests" / "cases";
  if (!fs::is_directory(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TableRows RowsOf(const rapidjson::Value& reference, const char* table) {
  TableRows rows;
  if (!reference.IsObject() || !reference.HasMember(table)) return rows;
  const rapidjson::Value& list = reference[table];
  if (!list.IsArray()) throw std::runtime_error(std::string(table) + " is not an array of rows");
  for (const auto& row : list.GetArray()) {
    if (!row.IsArray()) throw std::runtime_error(std::string(table) + ": a row is not an array");
    std::vector<std::string>& cells = rows.emplace_back();
    for (const auto& cell : row.GetArray()) {
      if (!cell.IsString()) throw std::runtime_error(std::string(table) + ": a cell is not a string");
      cells.emplace_back(cell.GetString(), cell.GetStringLength());
    }
  }
  return rows;
}

class CaseFile : public ::testing::TestWithParam<fs::path> {};

TEST_P(CaseFile, AnswersAsExpected) {
  std::ifstream in(GetParam(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rapidjson::Document document;
  document.Parse(text.c_str());
  ASSERT_FALSE(document.HasParseError()) << "not JSON: " << rapidjson::GetParseError_En(document.GetParseError())
                                         << " at " << document.GetErrorOffset();
  ASSERT_TRUE(document.IsObject() && document.HasMember("about") && document["about"].IsString() &&
              document["about"].GetStringLength() > 0 && document.HasMember("mode") &&
              document["mode"].IsString() && document.HasMember("request") &&
              document.HasMember("response"))
      << "a case needs \"about\", \"mode\", \"request\" and \"response\"";
  SCOPED_TRACE(document["about"].GetString());

  std::unique_ptr<IModeProcessor> mode = MakeMode(document["mode"].GetString());
  ASSERT_TRUE(mode) << "unknown mode " << document["mode"].GetString();

  const rapidjson::Value empty(rapidjson::kObjectType);
  const rapidjson::Value& reference = document.HasMember("reference") ? document["reference"] : empty;
  ReferenceBuilder builder;
  builder.ValidationLists(RowsOf(reference, "ValidationLists"))
      .Lists(RowsOf(reference, "Lists"))
      .Rules(RowsOf(reference, "RuleDefs"))
      .Triggers(RowsOf(reference, "TriggerAndRulesToHrg"))
      .Combinations(RowsOf(reference, "Combination"))
      .Codes(RowsOf(reference, "Code"));
  const ReferenceDatabase database = builder.Build();

  const bool expect_prepared = !document.HasMember("prepared") || document["prepared"].IsTrue();
  EXPECT_EQ(mode->Prepare(database), expect_prepared);

  ModeRegistry registry;
  registry.Register(mode.get());
  const std::string request = Compact(document["request"]);
  std::vector<char> buffer(1 << 20);
  const int32_t count = HandleRequest(registry, request.c_str(), buffer.data(), buffer.size());
  ASSERT_GT(count, 0);
  EXPECT_EQ(std::string(buffer.data()), Compact(document["response"]));
}

std::string CaseName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.parent_path().filename().string() + "_" + info.param.stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseFile, ::testing::ValuesIn(CaseFiles()), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CaseFile);

}  // namespace
}  // namespace casemix
