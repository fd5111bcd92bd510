// Findings of the batch input fuzz target, kept as regression cases.
//
// A carriage return alone in the middle of a line used to end a row there
// (libcsv takes it for a record end), so one line of an extract became two
// rows, both reporting that line, and one spell was grouped as two.
//
// A quoted cell left open, whose later lines are read again as rows, used to
// leave the damaged row holding the cells it had taken from those lines, so
// their text came out twice.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/byte_input.h"
#include "batch/csv_row_reader.h"
#include "support/table_writer.h"

namespace casemix {
namespace {

TEST(BatchFindings, CarriageReturnInsideALineKeepsOneRowPerLine) {
  struct Case {
    const char* name;
    std::string extract;
  };
  const Case cases[] = {
      {"bare carriage return in a cell", "a,b\nx,1\ry,2\nz,3\n"},
      {"carriage return before a stray quote", "a,b\nx,1C\rP\",01\nz,3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TableFolder folder;
    folder.WriteBytes("extract.csv", c.extract);
    batch::ByteInput input;
    std::string error;
    ASSERT_TRUE(input.Open(folder.FilePath("extract.csv"), error)) << error;
    batch::CsvRowReader reader(input);
    batch::CsvRow row;
    std::vector<uint64_t> lines;
    while (reader.Next(row)) lines.push_back(row.line);
    EXPECT_EQ(lines, (std::vector<uint64_t>{1, 2, 3}));
  }
}

TEST(BatchFindings, ARowWithAnOpenQuoteKeepsOnlyItsFirstLine) {
  // Line 2 opens a quote; line 3 closes it, completes a cell and opens
  // another that never closes. Lines 3 and 4 are read again as rows, so the
  // damaged row of line 2 keeps the cells of its first line alone.
  const std::string extract = "a,b,c\nx,\"q\n1\",2,\"r\n3,4,5\n";
  test::TableFolder folder;
  folder.WriteBytes("extract.csv", extract);
  batch::ByteInput input;
  std::string error;
  ASSERT_TRUE(input.Open(folder.FilePath("extract.csv"), error)) << error;
  batch::CsvRowReader reader(input);
  batch::CsvRow row;
  std::vector<uint64_t> lines;
  size_t cell_bytes = 0;
  while (reader.Next(row)) {
    lines.push_back(row.line);
    for (const std::string& cell : row.cells) cell_bytes += cell.size();
    if (row.line == 2) {
      EXPECT_EQ(row.damage, batch::kOpenQuoteDamage);
      EXPECT_EQ(row.cells, (std::vector<std::string>{"x"}));
    }
  }
  EXPECT_EQ(lines, (std::vector<uint64_t>{1, 2, 3, 4}));
  EXPECT_LE(cell_bytes, extract.size());
}

}  // namespace
}  // namespace casemix
