/*
 * Runs enciphered table files through the reader and checks the rows that come out, first for text
 * in many shapes, then for missing, cut, damaged and foreign files. The cases put a file into a
 * test folder, open it with a key and a dialect, and call NextRow until it returns 0. Open reports
 * whether the file can be read, not whether its key or content is right. The end of the data is a
 * lasting state, so the tests call NextRow again after it. Limits on the bytes and fields of a row
 * bound what a damaged file can produce.
 */
#include "refdata/encrypted_table_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "refdata/table_key.h"
#include "support/table_writer.h"

namespace casemix {
namespace {

using test::Row;
using test::Rows;
using test::TableFolder;

// Cases built with Line() use the reader's own chunk size, so they keep hitting the edge if it
// changes. Line(kChunk - 3) fills bytes 0 to kChunk - 4, "ab" takes the next two, and its line
// feed falls on byte kChunk - 1, the last of the chunk.
constexpr size_t kChunk = EncryptedTableReader::kChunkSize;

// Reads every row; stops after `max_rows` so a reader that never ends
// fails the test instead of hanging it.
Rows ReadAll(EncryptedTableReader& reader, size_t max_rows = 100000) {
  Rows rows;
  while (rows.size() < max_rows) {
    // A count of 0 means the end of the data, not an empty row: an empty line is a row of one
    // empty field and counts 1.
    const int32_t count = reader.NextRow();
    if (count == 0) break;
    EXPECT_EQ(static_cast<size_t>(count), reader.Fields().size());
    // Copied out before the next call, because Fields() shows the row of the latest NextRow.
    rows.emplace_back(reader.Fields().begin(), reader.Fields().end());
  }
  return rows;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// A row of one field, `bytes` long with its line feed.
std::string Line(size_t bytes) { return Repeat('f', bytes - 1) + "\n"; }

struct ReadCase {
  std::string name;
  std::string text;  // the deciphered file content
  TableDialect dialect;
  Rows expected;
  ReaderLimits limits;
};

// Quotes switch the special meaning of separators and line feeds off and on and are themselves
// dropped, even in the middle of a field. A doubled quote is thus no escape: "p""q" gives pq.
// Nothing is trimmed, so a carriage return before the line feed stays in the last field.
std::vector<ReadCase> ReadCases() {
  const ReaderLimits defaults;
  // Allows 100 bytes and 10 fields a row. A row of exactly 100 bytes before its line feed is
  // accepted; with 101 the reader ends the data, so the short row after it is not returned either.
  // The field limit works in the same way.
  const ReaderLimits small{100, 10};
  // A line of 4090 bytes puts the next row across the first chunk boundary.
  const std::string filler = Repeat('f', 4089) + "\n";
  // A last line without a line feed counts as a row unless its last field is empty: "c,d" is
  // returned, while "c," is dropped whole, c included. A header is skipped as raw text up to the
  // first line feed, so a lone quote in it does not swallow the rows below.
  std::vector<ReadCase> cases = {
      {"empty file", "", kDefaultDialect, {}, defaults},
      {"last line with line feed", "a,b\nc,d\n", kDefaultDialect, {{"a", "b"}, {"c", "d"}}, defaults},
      {"last line without line feed", "a,b\nc,d", kDefaultDialect, {{"a", "b"}, {"c", "d"}}, defaults},
      {"last line with empty last field is dropped", "a,b\nc,", kDefaultDialect, {{"a", "b"}}, defaults},
      {"single empty-field tail is dropped", "a\n\"\"", kDefaultDialect, {{"a"}}, defaults},
      {"quoted separator", "a,\"x,y\",b\n", kDefaultDialect, {{"a", "x,y", "b"}}, defaults},
      {"adjacent quoted parts join", "\"p\"\"q\"\n", kDefaultDialect, {{"pq"}}, defaults},
      {"quotes mid-field are dropped", "ab\"c\"d,e\n", kDefaultDialect, {{"abcd", "e"}}, defaults},
      {"quoted line feed continues the row", "\"a\nb\",c\nd\n", kDefaultDialect,
       {{"a\nb", "c"}, {"d"}}, defaults},
      {"carriage return stays", "a,b\r\nc\r\n", kDefaultDialect, {{"a", "b\r"}, {"c\r"}}, defaults},
      {"empty lines are rows of one empty field", "\n\na\n", kDefaultDialect,
       {{""}, {""}, {"a"}}, defaults},
      {"empty fields kept, never trimmed", ",\n x , y \n", kDefaultDialect,
       {{"", ""}, {" x ", " y "}}, defaults},
      {"unclosed quote runs to the end", "a,\"b,c\nd", kDefaultDialect, {{"a", "b,c\nd"}}, defaults},
      {"unclosed quote with nothing after it", "a,\"", kDefaultDialect, {}, defaults},
      {"other separator", "a;b,c\n", TableDialect{false, ';', '"'}, {{"a", "b,c"}}, defaults},
      {"header skipped", "h1,h2\nA,B\n", kHeaderDialect, {{"A", "B"}}, defaults},
      {"header quotes are not interpreted", "h\"1\nA\n", kHeaderDialect, {{"A"}}, defaults},
      {"header only", "h1,h2\n", kHeaderDialect, {}, defaults},
      {"header without line feed", "h1,h2", kHeaderDialect, {}, defaults},
      {"header longer than a chunk", Repeat('h', 5000) + "\nA,B\n", kHeaderDialect,
       {{"A", "B"}}, defaults},
      {"header longer than two chunks", Repeat('h', 2 * kChunk + 7) + "\nA\n", kHeaderDialect,
       {{"A"}}, defaults},
      {"header ending exactly at a chunk end", Repeat('h', kChunk - 1) + "\nA\n", kHeaderDialect,
       {{"A"}}, defaults},
      {"row across a chunk boundary", filler + "abcdefghij,klmnop\nz\n", kDefaultDialect,
       {{Repeat('f', 4089)}, {"abcdefghij", "klmnop"}, {"z"}}, defaults},
      {"quoted field across a chunk boundary", filler + "\"abc,de\nfghij\",k\n", kDefaultDialect,
       {{Repeat('f', 4089)}, {"abc,de\nfghij", "k"}}, defaults},
      {"line feed as the last byte of a chunk", Line(kChunk - 3) + "ab\ncd\n", kDefaultDialect,
       {{Repeat('f', kChunk - 4)}, {"ab"}, {"cd"}}, defaults},
      {"line feed as the first byte of a chunk", Line(kChunk - 2) + "ab\ncd\n", kDefaultDialect,
       {{Repeat('f', kChunk - 3)}, {"ab"}, {"cd"}}, defaults},
      {"separator as the last byte of a chunk", Line(kChunk - 2) + "a,b\nc\n", kDefaultDialect,
       {{Repeat('f', kChunk - 3)}, {"a", "b"}, {"c"}}, defaults},
      {"quoted line feed as the first byte of a chunk", Line(kChunk - 2) + "\"a\nb\",c\nd\n",
       kDefaultDialect, {{Repeat('f', kChunk - 3)}, {"a\nb", "c"}, {"d"}}, defaults},
      {"opening quote as the last byte of a chunk", Line(kChunk - 1) + "\"\nb\",c\nd\n",
       kDefaultDialect, {{Repeat('f', kChunk - 2)}, {"\nb", "c"}, {"d"}}, defaults},
      {"rows after a row of long fields over several chunks",
       Repeat('u', 3000) + "," + Repeat('v', 3000) + "," + Repeat('w', 3000) +
           "\np,q\n\"x,y\",z\nlast\n",
       kDefaultDialect,
       {{Repeat('u', 3000), Repeat('v', 3000), Repeat('w', 3000)}, {"p", "q"}, {"x,y", "z"},
        {"last"}},
       defaults},
      {"plain rows between quoted ones", "\"a\",b\nc,d\n\"\"\ne\n", kDefaultDialect,
       {{"a", "b"}, {"c", "d"}, {""}, {"e"}}, defaults},
      {"file of exactly one chunk ending in a line feed", Repeat('x', kChunk - 1) + "\n",
       kDefaultDialect, {{Repeat('x', kChunk - 1)}}, defaults},
      {"file of exactly one chunk without a line feed", Repeat('x', kChunk), kDefaultDialect,
       {{Repeat('x', kChunk)}}, defaults},
      {"row of many chunks", Repeat('y', 3 * kChunk + 5) + "\n", kDefaultDialect,
       {{Repeat('y', 3 * kChunk + 5)}}, defaults},
      {"row at the byte limit", Repeat('r', 100) + "\nb\n", kDefaultDialect,
       {{Repeat('r', 100)}, {"b"}}, small},
      {"row past the byte limit ends the data", "a\n" + Repeat('r', 101) + "\nb\n",
       kDefaultDialect, {{"a"}}, small},
      {"row without line feed past the byte limit across chunks", "a\n" + Repeat('r', 3 * kChunk),
       kDefaultDialect, {{"a"}}, small},
      {"row at the field limit", "a,b,c,d,e,f,g,h,i,j\nk\n", kDefaultDialect,
       {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, {"k"}}, small},
      {"row past the field limit ends the data", "a\n,,,,,,,,,,\nk\n", kDefaultDialect,
       {{"a"}}, small},
  };
  return cases;
}

TEST(EncryptedTableReader, ReadsRowsOfTheDialect) {
  TableFolder folder;
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    folder.WriteText(TableId::kCode, c.text);
    EncryptedTableReader reader(c.limits);
    ASSERT_TRUE(reader.Open(folder.FilePath(TableId::kCode), DefaultTableKey(), c.dialect));
    EXPECT_EQ(ReadAll(reader), c.expected);
    // Once the data has ended, it stays ended.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(reader.NextRow(), 0);
      EXPECT_TRUE(reader.Fields().empty());
    }
  }
}

TEST(EncryptedTableReader, OpenFailsWithoutAReadableFile) {
  TableFolder folder;
  // On Linux a directory can be opened for reading and fails only at the first read, so it is a
  // case of its own beside the missing file.
  std::filesystem::create_directory(folder.FilePath("a-directory"));
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"missing file", folder.FilePath("missing.csv.enc")},
      {"missing folder", folder.path() + "no/such/file"},
      {"directory", folder.FilePath("a-directory")},
      {"empty path", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncryptedTableReader reader;
    EXPECT_FALSE(reader.Open(c.path, DefaultTableKey(), kDefaultDialect));
    EXPECT_EQ(reader.NextRow(), 0);
    EXPECT_EQ(reader.NextRow(), 0);
  }
}

TEST(EncryptedTableReader, UsesTheGivenKey) {
  TableFolder folder;
  folder.WriteText(TableId::kLists, "L,A,1\n", "another key");
  const std::string path = folder.FilePath(TableId::kLists);

  EncryptedTableReader right;
  ASSERT_TRUE(right.Open(path, "another key", kDefaultDialect));
  EXPECT_EQ(ReadAll(right), (Rows{{"L", "A", "1"}}));

  EncryptedTableReader wrong;
  // Open must succeed with the wrong key too: a mismatch is not reported and shows only in rows
  // that differ.
  ASSERT_TRUE(wrong.Open(path, DefaultTableKey(), kDefaultDialect));
  const Rows rows = ReadAll(wrong);
  EXPECT_NE(rows, (Rows{{"L", "A", "1"}}));
}

// A file cut inside a block: the whole blocks decipher as written, the tail
// is noise, and no byte beyond the file's length is scanned.
TEST(EncryptedTableReader, ReadsAFileCutInsideABlock) {
  struct Case {
    const char* name;
    std::string text;
    size_t cut;           // the file keeps this many enciphered bytes
    std::string prefix;   // the scan must begin with these bytes
  };
  const std::string long_text = Repeat('q', kChunk) + "abcdefghij";
  const Case cases[] = {
      {"three bytes of the second block", "abcdefghij\n", 11, "abcdefgh"},
      {"one byte", "abcdefgh", 1, ""},
      {"four bytes into the second chunk", long_text, kChunk + 4, Repeat('q', kChunk)},
  };
  TableFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole text is enciphered first and then cut. Keeping 11 bytes leaves one full block,
    // which gives back "abcdefgh", and three bytes of the second, which cannot be deciphered
    // properly without the rest.
    folder.WriteBytes("cut.csv.enc", test::EncipherText(c.text).substr(0, c.cut));
    EncryptedTableReader reader;
    ASSERT_TRUE(reader.Open(folder.FilePath("cut.csv.enc"), DefaultTableKey(), kDefaultDialect));
    const Rows rows = ReadAll(reader);
    std::string scanned;  // the fields with their separators, quotes aside
    for (const Row& row : rows) {
      for (size_t i = 0; i < row.size(); ++i) scanned += (i ? "," : "") + row[i];
      scanned += "\n";
    }
    // Each scanned byte adds at most one character here, as separators and line feeds are put back
    // and quotes are not. The extra one allows for the line feed added after a last row that had
    // none in the file.
    EXPECT_LE(scanned.size(), c.cut + 1);
    EXPECT_EQ(scanned.substr(0, c.prefix.size()), c.prefix);
    EXPECT_EQ(reader.NextRow(), 0);
  }
}

// Damaged and foreign files: never a crash, never an endless row, only
// rows or the end of the data.
TEST(EncryptedTableReader, SurvivesDamagedFiles) {
  TableFolder folder;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string good = test::EncipherText("A,B,C\n\"q,r\",s,t\n" + Repeat('z', 9000) + ",1,2\n");

  std::vector<std::pair<std::string, std::string>> files;
  for (size_t size : {size_t{1}, size_t{7}, size_t{8}, size_t{4095}, size_t{4096}, size_t{20001}}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(random));
    files.emplace_back("random " + std::to_string(size), bytes);
  }
  for (size_t cut : {size_t{3}, size_t{8}, size_t{13}, size_t{4096}, size_t{4100}, good.size() - 1}) {
    files.emplace_back("truncated at " + std::to_string(cut), good.substr(0, cut));
  }
  files.emplace_back("plain text", "A,B,C\n");

  for (const auto& [name, bytes] : files) {
    for (const TableDialect& dialect : {kDefaultDialect, kHeaderDialect}) {
      // The empty key is included since Open has to take it as well. With 13 files, two dialects
      // and three keys the loops make 78 runs.
      for (const std::string& key : {std::string(DefaultTableKey()), std::string("wrong"), std::string()}) {
        SCOPED_TRACE(name + " / key '" + key + "' / header " + std::to_string(dialect.skip_header));
        folder.WriteBytes("damaged.csv.enc", bytes);
        EncryptedTableReader reader(ReaderLimits{1000, 50});
        ASSERT_TRUE(reader.Open(folder.FilePath("damaged.csv.enc"), key, dialect));
        size_t total = 0;
        // Each row but the last uses up at least its line feed, so a file of n bytes holds at most
        // n + 1 rows. The cap of n + 2 is out of reach for a reader that moves forward; one that
        // keeps returning rows stops there and fails the NextRow check below.
        for (const Row& row : ReadAll(reader, bytes.size() + 2)) {
          EXPECT_LE(row.size(), 50u);
          for (const std::string& field : row) total += field.size();
        }
        EXPECT_LE(total, bytes.size());
        EXPECT_EQ(reader.NextRow(), 0);
      }
    }
  }
}

}  // namespace
}  // namespace casemix
