/*
 * Gathers test rows per table and replays them to the database's own loader through an in-memory
 * row source. The public adders all funnel into Add, which fills the slot of rows_ picked by the
 * TableId value; BuildInto later walks those slots in index order. Building changes nothing in the
 * builder, so it can be repeated.
 */
#include "support/reference_builder.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace casemix::test {
namespace {

// Indexed by TableId value, so the order here must follow that enum.
constexpr std::array<size_t, kTableCount> kWidths = {2, 3, 7, 8, 3, 4};

// Rows held in memory, handed out one at a time as the table reader would,
// each on the line it would stand on in the table's text (the first row on
// `first_line`, after the header line where the table has one).
class MemoryRowSource : public RowSource {
 public:
  MemoryRowSource(const TableRows& rows, uint32_t first_line)
      : rows_(rows), first_line_(first_line) {}

  int32_t NextRow() override {
    // Add leaves no row without cells, so a count of 0 can only mean the end.
    if (next_ >= rows_.size()) {
      fields_.clear();
      return 0;
    }
    const std::vector<std::string>& row = rows_[next_++];
    // The fields are views into the builder's strings, so the rows must outlive the source and
    // stay unchanged while it is read.
    fields_.assign(row.begin(), row.end());
    return static_cast<int32_t>(fields_.size());
  }

  const std::vector<std::string_view>& Fields() const override { return fields_; }
  // next_ is already past the current row, hence the - 1: with first_line_ 2, the first row read
  // gives 2 + 1 - 1 = 2.
  uint32_t Line() const override { return first_line_ + static_cast<uint32_t>(next_) - 1; }

 private:
  const TableRows& rows_;
  uint32_t first_line_;
  size_t next_ = 0;
  std::vector<std::string_view> fields_;
};

}  // namespace

ReferenceBuilder& ReferenceBuilder::Add(TableId table, const TableRows& rows) {
  const size_t width = kWidths[static_cast<size_t>(table)];
  TableRows& target = rows_[static_cast<size_t>(table)];
  // Taken by value, since the copy is padded and then moved into the table.
  for (std::vector<std::string> row : rows) {
    if (row.size() < width) row.resize(width);
    target.push_back(std::move(row));
  }
  return *this;
}

ReferenceBuilder& ReferenceBuilder::ValidationLists(const TableRows& rows) {
  return Add(TableId::kValidationLists, rows);
}
ReferenceBuilder& ReferenceBuilder::Lists(const TableRows& rows) {
  return Add(TableId::kLists, rows);
}
ReferenceBuilder& ReferenceBuilder::Rules(const TableRows& rows) {
  return Add(TableId::kRuleDefs, rows);
}
ReferenceBuilder& ReferenceBuilder::Triggers(const TableRows& rows) {
  return Add(TableId::kTriggerAndRulesToHrg, rows);
}
ReferenceBuilder& ReferenceBuilder::Combinations(const TableRows& rows) {
  return Add(TableId::kCombination, rows);
}
ReferenceBuilder& ReferenceBuilder::Codes(const TableRows& rows) {
  return Add(TableId::kCode, rows);
}

void ReferenceBuilder::BuildInto(ReferenceDatabase& database) const {
  for (size_t i = 0; i < kTableCount; ++i) {
    const auto table = static_cast<TableId>(i);
    MemoryRowSource source(rows_[i], TableSkipsHeader(table) ? 2 : 1);
    database.LoadTable(table, source);
  }
}

ReferenceDatabase ReferenceBuilder::Build() const {
  ReferenceDatabase database;
  BuildInto(database);
  return database;
}

}  // namespace casemix::test
