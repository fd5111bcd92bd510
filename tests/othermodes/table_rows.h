// Reference tables written in code for the EM and NRD tests: rows exactly as
// the plain tables hold them (no header lines), loaded into a
// ReferenceDatabase through its row-source seam.
#ifndef CASEMIX_TESTS_OTHERMODES_TABLE_ROWS_H_
#define CASEMIX_TESTS_OTHERMODES_TABLE_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refdata/reference_database.h"

namespace casemix::othermodes_test {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

class VectorRows : public RowSource {
 public:
  explicit VectorRows(Rows rows) : rows_(std::move(rows)) {}

  int32_t NextRow() override {
    if (next_ >= rows_.size()) {
      current_.clear();
      return 0;
    }
    const Row& row = rows_[next_++];
    current_.assign(row.begin(), row.end());
    return static_cast<int32_t>(current_.size());
  }
  const std::vector<std::string_view>& Fields() const override { return current_; }

 private:
  Rows rows_;
  size_t next_ = 0;
  std::vector<std::string_view> current_;  // views into rows_
};

// The six tables of one test; an absent table loads empty.
struct Tables {
  Rows validation_lists;
  Rows lists;
  Rows rule_defs;
  Rows triggers;
  Rows combinations;
  Rows codes;
};

inline void LoadTables(ReferenceDatabase& database, const Tables& tables) {
  const std::pair<TableId, const Rows*> order[] = {
      {TableId::kValidationLists, &tables.validation_lists},
      {TableId::kLists, &tables.lists},
      {TableId::kRuleDefs, &tables.rule_defs},
      {TableId::kTriggerAndRulesToHrg, &tables.triggers},
      {TableId::kCombination, &tables.combinations},
      {TableId::kCode, &tables.codes},
  };
  for (const auto& [table, rows] : order) {
    VectorRows source(*rows);
    database.LoadTable(table, source);
  }
}

// A trigger row: chapter, trigger field, value, trigger rule, HRG, (unused),
// gate rule, error code.
inline Row Trigger(std::string chapter, std::string field, std::string value,
                   std::string trigger_rule, std::string hrg,
                   std::string gate_rule = "Always", std::string error_code = "") {
  return {std::move(chapter), std::move(field), std::move(value),
          std::move(trigger_rule), std::move(hrg), "", std::move(gate_rule),
          std::move(error_code)};
}

}  // namespace casemix::othermodes_test

#endif  // CASEMIX_TESTS_OTHERMODES_TABLE_ROWS_H_
