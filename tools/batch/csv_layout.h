// How the columns of a CSV extract map onto a spell's episodes, decided once
// from the header row.
//
// - The spell column (default "SpellId") identifies the spell; consecutive
//   rows with the same value in it form one spell, whose "Id" item is that
//   value.
// - A column named like a single item of the field type table ("Age",
//   "ADMIMETH", "Id", ...) is that item of the row's episode.
// - Numbered columns NAME_1, NAME_2, ... (any width of number: NAME_01 is
//   element 1) of a list item NAME ("Diagnosis", "Procedure", ...) form that
//   list in number order; trailing empty cells are dropped, inner empty cells
//   kept as empty elements.
// - An empty cell, or a list whose cells are all empty, stands for an item
//   the request leaves out: the episode does not get it. (A CSV cannot tell
//   an absent value from an empty one; the validators treat them alike.)
// - Every other column is carried through to the outputs unchanged; a column
//   named exactly like a list item is one of them, and a note says so.
//
// Immutable once built; safe to share between threads.
#ifndef CASEMIX_TOOLS_BATCH_CSV_LAYOUT_H_
#define CASEMIX_TOOLS_BATCH_CSV_LAYOUT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/episode_record.h"

namespace casemix::batch {

inline constexpr char kDefaultSpellColumn[] = "SpellId";

class CsvLayout {
 public:
  // Reads `header`. False with a message in `error` when the spell column
  // is missing or appears twice, when two columns name the same single item,
  // or when two columns give the same element of one list ("Diagnosis_1"
  // and "Diagnosis_01").
  static bool FromHeader(const std::vector<std::string>& header, std::string_view spell_column,
                         CsvLayout& layout, std::string& error);

  // The number of cells every row must have.
  size_t width() const { return width_; }
  size_t spell_index() const { return spell_index_; }
  const std::string& spell_column() const { return spell_column_; }
  // The column of the episode's "Id" item, if there is one.
  std::optional<size_t> id_index() const { return id_index_; }

  // The carried columns' names and positions, in header order.
  const std::vector<std::string>& carried_names() const { return carried_names_; }
  const std::vector<size_t>& carried_indexes() const { return carried_indexes_; }

  // Remarks on the header worth showing to the user (columns that look like
  // items but are carried through).
  const std::vector<std::string>& notes() const { return notes_; }

  // Fills `episode` from a row of width() cells: its single and list items.
  void FillEpisode(const std::vector<std::string>& cells, EpisodeRecord& episode) const;

  // The first column of the spell or of an item whose cell in `cells` (a
  // row of width() cells) holds a zero byte, which would end its value
  // early; nullopt when none does.
  std::optional<size_t> ZeroByteColumn(const std::vector<std::string>& cells) const;

  // The header's names, and whether the layout reads any item the mode
  // groups by (other than "Id").
  const std::string& column(size_t index) const { return columns_[index]; }
  const std::vector<std::string>& columns() const { return columns_; }
  // The names of the single items and of the lists read, in header order.
  std::vector<std::string> ItemNames() const;

 private:
  struct SingleColumn {
    std::string name;
    size_t index;
  };
  struct ListColumns {
    std::string name;
    std::vector<size_t> indexes;  // in element order
  };

  size_t width_ = 0;
  std::vector<std::string> columns_;
  std::vector<size_t> item_indexes_;  // every column read, the spell's first
  size_t spell_index_ = 0;
  std::string spell_column_;
  std::optional<size_t> id_index_;
  std::vector<SingleColumn> singles_;
  std::vector<ListColumns> lists_;
  std::vector<std::string> carried_names_;
  std::vector<size_t> carried_indexes_;
  std::vector<std::string> notes_;
};

// A cell as an item value: text up to its first zero byte, as the request
// path takes JSON strings.
std::string_view ItemText(const std::string& cell);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_CSV_LAYOUT_H_
