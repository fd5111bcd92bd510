/*
 * Holds the six table layouts in one static array and looks one up by using its TableId as the
 * index.
 */
#include "table_layout.h"

namespace casemix::tool {

const std::array<TableLayout, kTableCount>& TableLayouts() {
  // Entries must stay in the order of the TableId values, since LayoutOf indexes by the enum and
  // does not compare the stored table.
  static const std::array<TableLayout, kTableCount> kLayouts = {{
      {TableId::kValidationLists, "ValidationLists", kDefaultDialect, 2, false, ""},
      {TableId::kLists, "Lists", kDefaultDialect, 3, false, ""},
      {TableId::kRuleDefs, "RuleDefs", kDefaultDialect, 7, false, ""},
      {TableId::kTriggerAndRulesToHrg, "TriggerAndRulesToHrg", kHeaderDialect, 8, true,
       "Chapter,TriggerField,TriggerValue,TriggerRule,Hrg,Unused,GateRule,ErrorCode"},
      {TableId::kCombination, "Combination", kHeaderDialect, 3, false,
       "ProcedureCode,Rule,ReplacementCode"},
      {TableId::kCode, "Code", kDefaultDialect, 4, false, ""},
  }};
  return kLayouts;
}

const TableLayout& LayoutOf(TableId table) {
  return TableLayouts()[static_cast<size_t>(table)];
}

}  // namespace casemix::tool
