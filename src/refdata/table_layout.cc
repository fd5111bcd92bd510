/*
 * Describes the reference tables in one constant array and finds a table's entry by its TableId.
 */
#include "refdata/table_layout.h"

namespace casemix {

const std::array<TableLayout, kTableCount>& TableLayouts() {
  // LayoutOf uses the enum value as the index, so the entries must stay in TableId order. Only
  // TriggerAndRulesToHrg sets `at_least`: it takes 8 fields or more, while Lists, for example,
  // takes exactly 3.
  static constexpr std::array<TableLayout, kTableCount> kLayouts = {{
      {TableId::kValidationLists, "ValidationLists", "ValidationLists.csv.enc", kDefaultDialect,
       2, false, ""},
      {TableId::kLists, "Lists", "Lists.csv.enc", kDefaultDialect, 3, false, ""},
      {TableId::kRuleDefs, "RuleDefs", "RuleDefs.csv.enc", kDefaultDialect, 7, false, ""},
      {TableId::kTriggerAndRulesToHrg, "TriggerAndRulesToHrg", "TriggerAndRulesToHrg.csv.enc",
       kHeaderDialect, 8, true,
       "Chapter,TriggerField,TriggerValue,TriggerRule,Hrg,Unused,GateRule,ErrorCode"},
      {TableId::kCombination, "Combination", "Combination.csv.enc", kHeaderDialect, 3, false,
       "ProcedureCode,Rule,ReplacementCode"},
      {TableId::kCode, "Code", "Code.csv.enc", kDefaultDialect, 4, false, ""},
  }};
  return kLayouts;
}

const TableLayout& LayoutOf(TableId table) { return TableLayouts()[static_cast<size_t>(table)]; }

}  // namespace casemix
