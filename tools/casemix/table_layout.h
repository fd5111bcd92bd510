// The shape of each reference table as the tools see it: the folder its
// sources live in, its dialect, its row width and the header line that the
// two header-skipping tables carry.
//
// Constant data with static lifetime; safe to read from any thread.
#ifndef CASEMIX_TOOLS_CASEMIX_TABLE_LAYOUT_H_
#define CASEMIX_TOOLS_CASEMIX_TABLE_LAYOUT_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_database.h"

namespace casemix::tool {

struct TableLayout {
  TableId table;
  // "ValidationLists": the source folder, and the file name without
  // ".csv.enc".
  std::string_view name;
  TableDialect dialect;
  // The field count the loader accepts; with `at_least` more fields are
  // accepted too (the loader ignores them).
  int32_t width;
  bool at_least;
  // The line written before the rows when the dialect skips one; the loader
  // never reads it, so its text is ours.
  std::string_view header;

  bool AcceptsWidth(int32_t fields) const {
    return at_least ? fields >= width : fields == width;
  }
};

// The six tables in load order.
const std::array<TableLayout, kTableCount>& TableLayouts();

const TableLayout& LayoutOf(TableId table);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_TABLE_LAYOUT_H_
