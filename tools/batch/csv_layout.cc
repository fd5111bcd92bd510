/*
 * Works out from a CSV header what each column is for, then uses that to turn rows into episode
 * records. FromHeader sorts the columns into the spell column, single items, numbered list
 * elements and columns merely carried through, and has to succeed before the other methods are of
 * use. The column positions it stores index straight into the cells of a row, so FillEpisode needs
 * rows at least as wide as the header.
 */
#include "batch/csv_layout.h"

#include <algorithm>
#include <map>

#include "records/field_type_table.h"
#include "records/item_names.h"

namespace casemix::batch {
namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// For "NAME_123" with NAME a list item: NAME and the number without leading
// zeros ("0" for all zeros), so numbers of any width compare by value.
bool SplitListColumn(std::string_view column, std::string& list, std::string& number) {
  // The last underscore is the split point, so a list name may itself contain underscores.
  const size_t underscore = column.rfind('_');
  if (underscore == std::string_view::npos || underscore == 0 ||
      underscore + 1 == column.size()) {
    return false;
  }
  const std::string_view digits = column.substr(underscore + 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::string_view name = column.substr(0, underscore);
  if (LookupFieldType(name) != FieldType::kStringArray) return false;
  list = std::string(name);
  const size_t first = digits.find_first_not_of('0');
  // "007" becomes "7" and "000" becomes "0", so X_7 and X_007 name the same element and FromHeader
  // can reject the pair.
  number = first == std::string_view::npos ? "0" : std::string(digits.substr(first));
  return true;
}

struct ByValue {
  // Without leading zeros a shorter number is the smaller one, so "9" sorts before "10", which
  // plain text order would reverse. Comparing text also avoids overflow on very long numbers.
  bool operator()(const std::string& a, const std::string& b) const {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }
};

}  // namespace

// Going through c_str ends the text at the first zero byte; ZeroByteColumn finds the cells this
// would shorten. The view points into the cell and must not outlive it.
std::string_view ItemText(const std::string& cell) { return std::string_view(cell.c_str()); }

bool CsvLayout::FromHeader(const std::vector<std::string>& header, std::string_view spell_column,
                           CsvLayout& layout, std::string& error) {
  // Built on the side and moved out at the end, so a rejected header leaves the caller's layout
  // untouched.
  CsvLayout built;
  built.width_ = header.size();
  built.columns_ = header;
  built.spell_column_ = std::string(spell_column);
  std::optional<size_t> spell_index;
  std::map<std::string, size_t, std::less<>> single_at;
  // list name -> element number -> column
  std::map<std::string, std::map<std::string, size_t, ByValue>, std::less<>> list_at;
  std::vector<std::string> list_order;

  for (size_t i = 0; i < header.size(); ++i) {
    const std::string& column = header[i];
    // Tested before the item lookup, so a spell column that bears an item's name is not also
    // filled in as that item.
    if (column == spell_column) {
      if (spell_index) {
        error = "the spell column " + Quoted(column) + " appears twice in the header";
        return false;
      }
      spell_index = i;
      continue;
    }
    const FieldType type = LookupFieldType(column);
    if (type == FieldType::kString) {
      auto [it, added] = single_at.emplace(column, i);
      if (!added) {
        error = "the item " + Quoted(column) + " has two columns in the header";
        return false;
      }
      built.singles_.push_back({column, i});
      if (column == items::kId) built.id_index_ = i;
      continue;
    }
    std::string list;
    std::string number;
    if (SplitListColumn(column, list, number)) {
      auto& elements = list_at[list];
      // Remembers a list at its first column, so lists keep the order of the header while the map
      // sorts by name.
      if (elements.empty()) list_order.push_back(list);
      auto [it, added] = elements.emplace(number, i);
      if (!added) {
        error = "the columns " + Quoted(header[it->second]) + " and " + Quoted(column) +
                " both give element " + number + " of the list " + Quoted(list);
        return false;
      }
      continue;
    }
    // Only a note is added; the column then joins the carried ones below.
    if (type == FieldType::kStringArray) {
      built.notes_.push_back("the column " + Quoted(column) + " names a list item; it is carried " +
                             "through, not grouped (number its columns: " + column + "_1, " +
                             column + "_2, ...)");
    }
    built.carried_names_.push_back(column);
    built.carried_indexes_.push_back(i);
  }
  if (!spell_index) {
    error = "the header has no spell column " + Quoted(spell_column) +
            " (name another one with --spell-column)";
    return false;
  }
  built.spell_index_ = *spell_index;
  // Collects the columns whose text is used, for ZeroByteColumn; carried columns stay out.
  built.item_indexes_.push_back(*spell_index);
  for (const SingleColumn& single : built.singles_) built.item_indexes_.push_back(single.index);
  for (const std::string& list : list_order) {
    ListColumns columns{list, {}};
    // The map yields elements by number, whatever their order in the header. The numbers serve for
    // ordering alone: X_3 and X_1 without X_2 give two adjacent positions, X_1 first.
    for (const auto& [number, index] : list_at[list]) {
      columns.indexes.push_back(index);
      built.item_indexes_.push_back(index);
    }
    built.lists_.push_back(std::move(columns));
  }
  layout = std::move(built);
  return true;
}

void CsvLayout::FillEpisode(const std::vector<std::string>& cells, EpisodeRecord& episode) const {
  for (const SingleColumn& column : singles_) {
    const std::string_view text = ItemText(cells[column.index]);
    if (!text.empty()) episode.SetItem(column.name, text);
  }
  for (const ListColumns& list : lists_) {
    // Trailing empty cells are dropped but inner ones kept, so later elements hold their
    // positions: "A", "", "B", "" gives the three elements "A", "", "B".
    size_t length = list.indexes.size();
    while (length > 0 && ItemText(cells[list.indexes[length - 1]]).empty()) --length;
    // A list with no text is left untouched, without a call to GetList.
    if (length == 0) continue;
    std::vector<std::string>& elements = episode.GetList(list.name);
    for (size_t i = 0; i < length; ++i) elements.emplace_back(ItemText(cells[list.indexes[i]]));
  }
}

std::optional<size_t> CsvLayout::ZeroByteColumn(const std::vector<std::string>& cells) const {
  // Searches in the stored order, spell column first, so the result need not be the leftmost such
  // column. The width check allows rows shorter than the header.
  for (size_t index : item_indexes_) {
    if (index < cells.size() && cells[index].find('\0') != std::string::npos) return index;
  }
  return std::nullopt;
}

// Single items come first, then each list once under its bare name; the spell column and carried
// columns are not included.
std::vector<std::string> CsvLayout::ItemNames() const {
  std::vector<std::string> names;
  for (const SingleColumn& single : singles_) names.push_back(single.name);
  for (const ListColumns& list : lists_) names.push_back(list.name);
  return names;
}

}  // namespace casemix::batch
