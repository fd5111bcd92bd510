// The shape of each reference table: its name (which is also the folder its
// plain sources live in), its file name, its dialect, the row width the
// loader accepts and the header line that the two header-skipping tables
// carry. The loader, the reference check and the table tools all read it.
//
// Constant data with static lifetime; safe to read from any thread.
#ifndef CASEMIX_REFDATA_TABLE_LAYOUT_H_
#define CASEMIX_REFDATA_TABLE_LAYOUT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "refdata/encrypted_table_reader.h"

namespace casemix {

enum class TableId : int {
  kValidationLists = 0,
  kLists = 1,
  kRuleDefs = 2,
  kTriggerAndRulesToHrg = 3,
  kCombination = 4,
  kCode = 5,
};
constexpr size_t kTableCount = 6;

struct TableLayout {
  TableId table;
  // "ValidationLists": the folder of its sources, and the file name without
  // ".csv.enc".
  std::string_view name;
  // "ValidationLists.csv.enc", in the folder given to a preparation.
  std::string_view file_name;
  TableDialect dialect;
  // The field count the loader accepts; with `at_least` more fields are
  // accepted too (the loader ignores them).
  int32_t width;
  bool at_least;
  // The line the table tools write before the rows when the dialect skips
  // one; the loader never reads it, so its text is ours.
  std::string_view header;

  bool AcceptsWidth(int32_t fields) const {
    return at_least ? fields >= width : fields == width;
  }
};

// The six tables in load order.
const std::array<TableLayout, kTableCount>& TableLayouts();

const TableLayout& LayoutOf(TableId table);

// "ValidationLists.csv.enc", ... in load order.
inline std::string_view TableFileName(TableId table) { return LayoutOf(table).file_name; }

// True for the tables whose first line is a header ("TriggerAndRulesToHrg"
// and "Combination").
inline bool TableSkipsHeader(TableId table) { return LayoutOf(table).dialect.skip_header; }

// True when a row of `fields` fields is one the loader of `table` reads
// (TriggerAndRulesToHrg: at least 8; the others exactly their width). A row
// of any other width, the end of the data (0) included, ends the table.
inline bool TableAcceptsWidth(TableId table, int32_t fields) {
  return LayoutOf(table).AcceptsWidth(fields);
}

}  // namespace casemix

#endif  // CASEMIX_REFDATA_TABLE_LAYOUT_H_
