// The table reader and loaders on plain rows that the harness enciphers.
// The input holds up to six table texts in load order, separated by the line
// "#@#"; a missing part leaves that table's file out. The reader must give
// exactly the rows the dialect defines, the load must end in a result or a
// ReferenceDataError with one of its messages, and the modes prepared on
// whatever loaded must answer the probe requests well-formed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "plugin/mode_set.h"
#include "plugin/request_handler.h"
#include "refdata/reference_database.h"
#include "refdata/table_key.h"

namespace {

using casemix::ReferenceDatabase;
using casemix::TableId;

constexpr std::string_view kPartSeparator = "\n#@#\n";

std::vector<std::string_view> SplitParts(std::string_view input) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < casemix::kTableCount) {
    const size_t at = input.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(input);
  return parts;
}

bool IsLoaderMessage(std::string_view message) {
  return message == "InputRules - Rule list missing from list database" ||
         message == "ImportTriggers  - Rule missing from table" ||
         message == "ImportCombination - Rule missing from table";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const casemix::fuzz::ScratchFolder folder;
  const std::string_view key = casemix::DefaultTableKey();
  const std::vector<std::string_view> parts =
      SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));

  for (size_t i = 0; i < casemix::kTableCount; ++i) {
    const auto table = static_cast<TableId>(i);
    const std::string_view file_name = casemix::TableFileName(table);
    if (i >= parts.size()) {
      folder.Remove(file_name);
      continue;
    }
    const std::string plain = casemix::fuzz::PadWithQuotes(parts[i]);
    folder.Write(file_name, casemix::fuzz::Encipher(plain, key));
    const casemix::TableDialect dialect =
        casemix::TableSkipsHeader(table) ? casemix::kHeaderDialect : casemix::kDefaultDialect;
    casemix::fuzz::CheckReaderMatchesModel(folder.path() + std::string(file_name), key, dialect,
                                           plain);
  }

  ReferenceDatabase database;
  bool all_opened = false;
  try {
    all_opened = database.Load(folder.path(), key);
  } catch (const casemix::ReferenceDataError& error) {
    CASEMIX_FUZZ_CHECK(IsLoaderMessage(error.what()), error.what());
    // The processor never prepares modes on a broken load.
    return 0;
  }
  CASEMIX_FUZZ_CHECK(all_opened == (parts.size() == casemix::kTableCount),
                     "Load's result does not match the files present");

  casemix::ModeSet modes;
  modes.Prepare(database);
  for (const std::string& request : casemix::fuzz::ProbeRequests()) {
    casemix::fuzz::CheckedAnswer(
        [&](const char* text, char* output, uint64_t capacity) {
          return casemix::HandleRequest(modes.registry(), text, output, capacity);
        },
        request.c_str());
  }
  return 0;
}
