// Test helpers that write reference tables from rows given in code.
//
// TableFolder owns a fresh temporary folder and removes it, with everything
// in it, when destroyed. VectorRowSource owns the rows it serves. Neither is
// thread-safe; each belongs to one test.
//
// The table dialect has no escape: a cell is written as it stands, so a cell
// holding a comma, a quote or a line feed changes the row (that is how such
// rows are built on purpose). Enciphered files are padded to whole 8-byte
// blocks with quote bytes, which the reader drops, so padding never shows up
// as a row.
#ifndef CASEMIX_TESTS_SUPPORT_TABLE_WRITER_H_
#define CASEMIX_TESTS_SUPPORT_TABLE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refdata/reference_database.h"
#include "refdata/table_key.h"

namespace casemix::test {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// The header line written before the rows of the tables that skip one.
inline constexpr std::string_view kTestHeaderLine = "column1,column2,column3\n";

// Cells joined by ',' and rows ended by '\n', cells as they stand.
std::string JoinRows(const Rows& rows);

// `text` padded with '"' to a multiple of 8 bytes and enciphered with `key`.
std::string EncipherText(std::string_view text,
                         std::string_view key = DefaultTableKey());

// The inverse, for checks: deciphers whole blocks (a short tail is ignored).
std::string DecipherText(std::string_view bytes,
                         std::string_view key = DefaultTableKey());

class TableFolder {
 public:
  TableFolder();
  ~TableFolder();
  TableFolder(const TableFolder&) = delete;
  TableFolder& operator=(const TableFolder&) = delete;

  // The folder, ending in '/', ready to be passed to Load or CS_Prepare.
  const std::string& path() const { return path_; }
  // The full name of `table`'s file in the folder.
  std::string FilePath(TableId table) const;
  std::string FilePath(std::string_view file_name) const;

  // Writes `rows` as `table`, enciphered with `key`; the tables that skip a
  // header line get kTestHeaderLine first.
  void Write(TableId table, const Rows& rows,
             std::string_view key = DefaultTableKey()) const;
  // Writes `text` enciphered as `table`, exactly (no header is added).
  void WriteText(TableId table, std::string_view text,
                 std::string_view key = DefaultTableKey()) const;
  // Writes `bytes` unchanged to `file_name` in the folder.
  void WriteBytes(std::string_view file_name, std::string_view bytes) const;
  // Writes every table with no rows (headers only where they belong).
  void WriteEmptyTables(std::string_view key = DefaultTableKey()) const;

 private:
  std::string path_;
};

// Rows from memory, for LoadTable. NextRow returns each row's size in turn
// (so an empty row reads as the end of the data), then 0 forever; the rows
// stand on consecutive lines from `first_line`.
class VectorRowSource : public RowSource {
 public:
  explicit VectorRowSource(Rows rows, uint32_t first_line = 1)
      : rows_(std::move(rows)), first_line_(first_line) {}

  int32_t NextRow() override;
  const std::vector<std::string_view>& Fields() const override { return current_; }
  uint32_t Line() const override { return first_line_ + static_cast<uint32_t>(next_) - 1; }

 private:
  Rows rows_;
  uint32_t first_line_;
  size_t next_ = 0;
  std::vector<std::string_view> current_;  // views into rows_
};

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_TABLE_WRITER_H_
