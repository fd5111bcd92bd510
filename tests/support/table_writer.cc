/*
 * Turns rows given in code into enciphered table files on disk, or serves them straight from
 * memory. Write builds the plain text, WriteText enciphers it and WriteBytes stores it, so a test
 * can enter at the stage it wants to distort: cells, plain text or raw bytes.
 */
#include "support/table_writer.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "refdata/blowfish.h"

namespace casemix::test {

std::string JoinRows(const Rows& rows) {
  std::string text;
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text.push_back(',');
      text.append(row[i]);
    }
    text.push_back('\n');
  }
  return text;
}

std::string EncipherText(std::string_view text, std::string_view key) {
  std::string bytes(text);
  // The outer % 8 turns a full block's 8 into 0: 13 bytes gain 3 quotes, 16 gain none.
  bytes.append((8 - bytes.size() % 8) % 8, '"');
  Blowfish(key).Encrypt(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

std::string DecipherText(std::string_view bytes, std::string_view key) {
  std::string text(bytes.substr(0, bytes.size() / 8 * 8));
  Blowfish(key).Decrypt(reinterpret_cast<uint8_t*>(text.data()), text.size());
  return text;
}

TableFolder::TableFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "casemix-tables-XXXXXX").string();
  // mkdtemp replaces the X's in place, so from here on pattern holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary table folder");
  }
  path_ = pattern + "/";
}

TableFolder::~TableFolder() {
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::string TableFolder::FilePath(TableId table) const {
  return FilePath(TableFileName(table));
}

std::string TableFolder::FilePath(std::string_view file_name) const {
  return path_ + std::string(file_name);
}

void TableFolder::Write(TableId table, const Rows& rows, std::string_view key) const {
  std::string text;
  if (TableSkipsHeader(table)) text.append(kTestHeaderLine);
  text.append(JoinRows(rows));
  WriteText(table, text, key);
}

void TableFolder::WriteText(TableId table, std::string_view text,
                            std::string_view key) const {
  WriteBytes(TableFileName(table), EncipherText(text, key));
}

void TableFolder::WriteBytes(std::string_view file_name, std::string_view bytes) const {
  std::ofstream out(FilePath(file_name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + FilePath(file_name));
}

void TableFolder::WriteEmptyTables(std::string_view key) const {
  // The cast relies on the TableId values running from 0 to kTableCount - 1.
  for (size_t i = 0; i < kTableCount; ++i) Write(static_cast<TableId>(i), {}, key);
}

int32_t VectorRowSource::NextRow() {
  if (next_ >= rows_.size()) {
    current_.clear();
    return 0;
  }
  const Row& row = rows_[next_++];
  // The views stay valid across calls because rows_ is not changed after construction. An empty
  // row returns 0 too, but next_ has already passed it, so a further call serves the row after it.
  current_.assign(row.begin(), row.end());
  return static_cast<int32_t>(current_.size());
}

}  // namespace casemix::test
