// Reference tables written in code for the EM and NRD tests: rows exactly as
// the plain tables hold them (no header lines), loaded into a
// ReferenceDatabase through its row-source seam.
#ifndef CASEMIX_TESTS_SUPPORT_TABLE_ROWS_H_
#define CASEMIX_TESTS_SUPPORT_TABLE_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refdata/reference_database.h"
#include "support/table_writer.h"

namespace casemix::test {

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
    VectorRowSource source(*rows);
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

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_TABLE_ROWS_H_
