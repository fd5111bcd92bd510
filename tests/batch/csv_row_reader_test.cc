/*
 * Checks how the bytes of a CSV file become rows, and how the input beneath them opens files,
 * splits lines and counts bytes. The tests that read write a scratch file, open it with ByteInput
 * and pull from it through CsvRowReader or NextLine until the call returns false. Damage is
 * reported in the row concerned and does not end the reading.
 */
#include "batch/csv_row_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace casemix::batch {
namespace {

using test::ScratchFolder;

// The line is where the row starts, counted from 1. An empty damage means a whole row; a damaged
// one keeps just the cells finished before the damage, so a,b"c,d leaves only "a".
struct ExpectedRow {
  std::vector<std::string> cells;
  uint64_t line;
  std::string damage;
};

struct ReaderCase {
  const char* name;
  std::string text;
  std::vector<ExpectedRow> rows;
};

std::vector<CsvRow> ReadAll(const std::string& path) {
  ByteInput input;
  std::string error;
  EXPECT_TRUE(input.Open(path, error)) << error;
  CsvRowReader reader(input);
  std::vector<CsvRow> rows;
  CsvRow row;
  while (reader.Next(row)) rows.push_back(row);
  // Checked after the loop so that a read error is not taken for the end of the file.
  EXPECT_FALSE(input.failed()) << input.error();
  return rows;
}

TEST(CsvRowReaderTest, ReadsRfc4180Rows) {
  const ReaderCase cases[] = {
      {"plain rows", "a,b\n1,2\n", {{{"a", "b"}, 1, ""}, {{"1", "2"}, 2, ""}}},
      {"no line feed after the last row", "a,b\n1,2", {{{"a", "b"}, 1, ""}, {{"1", "2"}, 2, ""}}},
      {"quoted commas and doubled quotation marks",
       "\"x,y\",\"say \"\"hi\"\"\"\n",
       {{{"x,y", "say \"hi\""}, 1, ""}}},
      {"a quoted line break, and the next row's line",
       "\"one\ntwo\",b\nc,d\n",
       {{{"one\ntwo", "b"}, 1, ""}, {{"c", "d"}, 3, ""}}},
      {"carriage return line feed endings", "a,b\r\n1,2\r\n", {{{"a", "b"}, 1, ""}, {{"1", "2"}, 2, ""}}},
      {"blanks are part of the cell", " a , b\n", {{{" a ", " b"}, 1, ""}}},
      {"blank lines are no rows", "a\n\n\r\nb\n", {{{"a"}, 1, ""}, {{"b"}, 4, ""}}},
      {"empty cells", ",,\n", {{{"", "", ""}, 1, ""}}},
      {"a quotation mark inside an unquoted cell: the row is damaged, the next one read",
       "a,b\"c,d\ne,f\n",
       {{{"a"}, 1, kStrayQuoteDamage}, {{"e", "f"}, 2, ""}}},
      {"text after a closing quotation mark",
       "\"a\"b,c\nd\n",
       {{{}, 1, kStrayQuoteDamage}, {{"d"}, 2, ""}}},
      {"a quoted cell never closed: the lines after its row's first are read again",
       "a,b\nc,\"open\nmore\n",
       {{{"a", "b"}, 1, ""}, {{"c"}, 2, kOpenQuoteDamage}, {{"more"}, 3, ""}}},
      {"an empty file", "", {}},
      {"a byte order mark before the first cell", "\xEF\xBB\xBFSpellId,b\n", {{{"SpellId", "b"}, 1, ""}}},
      {"a byte order mark only", "\xEF\xBB\xBF", {}},
      {"two bytes only", "ab", {{{"ab"}, 1, ""}}},
  };
  ScratchFolder folder;
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CsvRow> rows = ReadAll(folder.Write("in.csv", c.text));
    // Fatal, because the loop below indexes both vectors by the same position.
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      EXPECT_EQ(rows[i].cells, c.rows[i].cells);
      EXPECT_EQ(rows[i].line, c.rows[i].line);
      EXPECT_EQ(rows[i].damage, c.rows[i].damage);
    }
  }
}

TEST(CsvRowReaderTest, CountsTheBytesOfTheRowsHandedOut) {
  ScratchFolder folder;
  ByteInput input;
  std::string error;
  ASSERT_TRUE(input.Open(folder.Write("in.csv", "a,b\n\"c\nd\",e\n"), error));
  CsvRowReader reader(input);
  CsvRow row;
  ASSERT_TRUE(reader.Next(row));
  // The first row is 4 bytes with its line feed. The second adds 8, counting its quotation marks,
  // the line break inside them and its end, which makes 12.
  EXPECT_EQ(reader.consumed(), 4u);
  ASSERT_TRUE(reader.Next(row));
  EXPECT_EQ(reader.consumed(), 12u);
  EXPECT_FALSE(reader.Next(row));
  ASSERT_TRUE(input.total_size().has_value());
  EXPECT_EQ(*input.total_size(), 12u);
}

TEST(ByteInputTest, ReportsWhatCannotBeRead) {
  ScratchFolder folder;
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  } cases[] = {
      {"a missing file", folder.File("missing.csv"),
       "cannot open \"" + folder.File("missing.csv") + "\": No such file or directory"},
      {"a folder", folder.path(), "cannot read \"" + folder.path() + "\": it is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteInput input;
    std::string error;
    EXPECT_FALSE(input.Open(c.path, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ByteInputTest, SplitsLinesOfAnyLength) {
  ScratchFolder folder;
  const std::string long_line(3 << 20, 'x');  // longer than one read block
  ByteInput input;
  std::string error;
  ASSERT_TRUE(input.Open(folder.Write("in.jsonl", "a\r\n\n" + long_line + "\nlast"), error));
  std::vector<std::string> lines;
  std::string line;
  while (input.NextLine(line)) lines.push_back(line);
  // Only the line feed is taken off: the carriage return stays, an empty line is handed out, and
  // the last line needs no line feed.
  EXPECT_EQ(lines, (std::vector<std::string>{"a\r", "", long_line, "last"}));
  // The first 4 bytes are "a\r\n" and the empty line's feed, the 1 is the long line's feed, and
  // the last 4 are "last".
  EXPECT_EQ(input.consumed(), 4 + long_line.size() + 1 + 4);
}

}  // namespace
}  // namespace casemix::batch
