// Findings of the batch input fuzz target, kept as regression cases.
//
// A carriage return alone in the middle of a line used to end a row there
// (libcsv takes it for a record end), so one line of an extract became two
// rows, both reporting that line, and one spell was grouped as two.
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

}  // namespace
}  // namespace casemix
