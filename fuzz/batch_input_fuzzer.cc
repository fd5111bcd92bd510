// The batch grouper's readers on an extract's raw bytes: the lines of a JSON
// Lines extract and the rows of a CSV extract. Lines must rebuild the input
// exactly; CSV rows must come in line order, hold no more text than the
// input, and name only the kinds of damage of the reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/byte_input.h"
#include "batch/csv_row_reader.h"
#include "fuzz_support.h"

namespace {

// The lines the input holds by ByteInput's definition: a leading byte order
// mark skipped, split at line feeds, no empty last line after a final one.
std::vector<std::string> ModelLines(std::string_view input) {
  if (input.substr(0, 3) == "\xEF\xBB\xBF") input.remove_prefix(3);
  std::vector<std::string> lines;
  while (!input.empty()) {
    const size_t line_feed = input.find('\n');
    if (line_feed == std::string_view::npos) {
      lines.emplace_back(input);
      break;
    }
    lines.emplace_back(input.substr(0, line_feed));
    input.remove_prefix(line_feed + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const casemix::fuzz::ScratchFolder folder;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  folder.Write("extract", input);
  const std::string path = folder.path() + "extract";

  {
    casemix::batch::ByteInput lines_in;
    std::string error;
    CASEMIX_FUZZ_CHECK(lines_in.Open(path, error), error);
    std::vector<std::string> lines;
    std::string line;
    while (lines_in.NextLine(line)) lines.push_back(line);
    CASEMIX_FUZZ_CHECK(!lines_in.failed(), lines_in.error());
    CASEMIX_FUZZ_CHECK(lines == ModelLines(input), "lines do not rebuild the input");
    CASEMIX_FUZZ_CHECK(lines_in.consumed() <= size, "consumed more than the input");
  }

  casemix::batch::ByteInput csv_in;
  std::string error;
  CASEMIX_FUZZ_CHECK(csv_in.Open(path, error), error);
  casemix::batch::CsvRowReader reader(csv_in);
  casemix::batch::CsvRow row;
  uint64_t last_line = 0;
  size_t cell_bytes = 0;
  while (reader.Next(row)) {
    CASEMIX_FUZZ_CHECK(row.line > last_line, "row of line " + std::to_string(row.line) + " after line " +
                                                 std::to_string(last_line) + " (" + row.damage + ")");
    last_line = row.line;
    for (const std::string& cell : row.cells) cell_bytes += cell.size();
    CASEMIX_FUZZ_CHECK(cell_bytes <= size, "cells hold more text than the input");
    CASEMIX_FUZZ_CHECK(row.damage.empty() || row.damage == casemix::batch::kStrayQuoteDamage ||
                           row.damage == casemix::batch::kOpenQuoteDamage ||
                           row.damage == casemix::batch::kRunawayQuoteDamage ||
                           row.damage == casemix::batch::kLongLineDamage,
                       "unknown damage: " + row.damage);
  }
  CASEMIX_FUZZ_CHECK(!csv_in.failed(), csv_in.error());
  CASEMIX_FUZZ_CHECK(reader.consumed() <= size, "consumed more than the input");
  return 0;
}
