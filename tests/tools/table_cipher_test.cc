/*
 * Follows a table text through padding, enciphering and reading back. The text is closed with a
 * line feed and filled up to whole cipher blocks, enciphered into a file and read through
 * EncryptedTableReader, so padding is judged by the rows a loader gets. Deciphering in memory is
 * tested apart, with the right key, another key and broken sizes.
 */
#include "table_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refdata/encrypted_table_reader.h"
#include "refdata/table_key.h"
#include "support/table_writer.h"

namespace casemix::tool {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The closing line feed comes before the rounding up to 8 bytes: "abcdefgh" fills a block, but its
// line feed makes nine bytes, so the result has 16.
TEST(PadTableTextTest, ClosesTheLastRowAndPadsWithLineFeeds) {
  struct Case {
    const char* name;
    std::string text;
    std::string padded;
  };
  const Case cases[] = {
      {"empty stays empty", "", ""},
      {"one byte", "a", "a\n\n\n\n\n\n\n"},
      {"a whole block ending in a line feed", "abcdefg\n", "abcdefg\n"},
      {"a whole block without a line feed", "abcdefgh", "abcdefgh\n\n\n\n\n\n\n\n"},
      {"seven bytes get only the closing line feed", "abcdefg", "abcdefg\n"},
      {"ends with a line feed", "abc\n", "abc\n\n\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PadTableText(c.text), c.padded);
    EXPECT_EQ(PadTableText(c.text).size() % kCipherBlockSize, 0u);
  }
}

// The rows a loader sees: everything up to the first empty line or the end.
// Whatever follows an empty line must be empty lines too (the padding).
Rows LoaderRows(const std::string& path, std::string_view key, TableDialect dialect) {
  EncryptedTableReader reader;
  EXPECT_TRUE(reader.Open(path, key, dialect));
  Rows rows;
  int32_t count = reader.NextRow();
  for (; count != 0; count = reader.NextRow()) {
    // An empty line arrives as one empty field. The break leaves count at 1, so the next loop
    // checks this same row first.
    if (count == 1 && reader.Fields()[0].empty()) break;
    rows.emplace_back(reader.Fields().begin(), reader.Fields().end());
  }
  for (; count != 0; count = reader.NextRow()) {
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(reader.Fields()[0].empty()) << "a row after the padding: " << reader.Fields()[0];
  }
  return rows;
}

// "a,b\nc," has 6 bytes and gets two line feeds: the first closes the row with its empty last
// field, the second is an empty line that must not become a row.
TEST(EncipherTableTest, PaddingNeverChangesTheRowsRead) {
  struct Case {
    const char* name;
    std::string text;
    TableDialect dialect;
    Rows rows;
  };
  const Case cases[] = {
      {"rows closed by a line feed", "a,b\nc,d\n", kDefaultDialect, {{"a", "b"}, {"c", "d"}}},
      {"last row without a line feed", "a,b\nc,d", kDefaultDialect, {{"a", "b"}, {"c", "d"}}},
      {"last field empty without a line feed is kept", "a,b\nc,", kDefaultDialect,
       {{"a", "b"}, {"c", ""}}},
      {"header skipped", "h1,h2\nx,y\n", kHeaderDialect, {{"x", "y"}}},
      {"quoted comma", "a,\"b,c\"\n", kDefaultDialect, {{"a", "b,c"}}},
      {"exactly one block", "abc,ef\n", kDefaultDialect, {{"abc", "ef"}}},
      {"empty table", "", kDefaultDialect, {}},
  };
  casemix::test::TableFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.WriteBytes("t.csv.enc", EncipherTable(c.text, DefaultTableKey()));
    EXPECT_EQ(LoaderRows(folder.FilePath("t.csv.enc"), DefaultTableKey(), c.dialect), c.rows);
  }
}

TEST(DecipherTableTest, InvertsEncipheringAndRejectsPartialBlocks) {
  const std::string text = "Age,1\nAge,2";
  std::string bytes = EncipherTable(text, "some key");
  ASSERT_EQ(bytes.size() % kCipherBlockSize, 0u);
  EXPECT_NE(bytes.substr(0, text.size()), text);

  std::string with_other_key = bytes;
  // Another key still returns true, so the result cannot reveal a wrong key.
  ASSERT_TRUE(DecipherTable(with_other_key, "another key"));
  EXPECT_NE(with_other_key, PadTableText(text));

  ASSERT_TRUE(DecipherTable(bytes, "some key"));
  EXPECT_EQ(bytes, PadTableText(text));

  // A refused buffer must keep its bytes; the empty one below counts as whole blocks.
  for (size_t size : {size_t{1}, size_t{7}, size_t{9}, size_t{13}}) {
    SCOPED_TRACE(size);
    std::string partial(size, 'x');
    EXPECT_FALSE(DecipherTable(partial, "some key"));
    EXPECT_EQ(partial, std::string(size, 'x'));
  }
  std::string empty;
  EXPECT_TRUE(DecipherTable(empty, "some key"));
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace casemix::tool
