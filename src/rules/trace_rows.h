// The rows of the reference tables as a trace names them: the table's file,
// the line the row begins on and the key fields that identify it, exactly as
// the deciphered table writes them.
//
// Stateless functions of rows the caller holds; the results own their texts.
#ifndef CASEMIX_RULES_TRACE_ROWS_H_
#define CASEMIX_RULES_TRACE_ROWS_H_

#include <string_view>

#include "refdata/reference_types.h"
#include "rules/rule_context.h"
#include "trace/trace.h"

namespace casemix {

// A TriggerAndRulesToHrg row: "Chapter", "Field" (as the table writes it),
// "Value", "TriggerRule", "HRG", "GateRule", "ErrorCode".
TableRow TriggerTableRow(const TriggerRow& row, const GateGroup& group,
                         const TriggerSource& source);

// A RuleDefs row: "Rule", "Kind", "Item" (before the loader's renames),
// "List" (only when the row names one).
TableRow ConditionTableRow(const Rule& rule, const RuleCondition& condition);

// A Lists row: "List", "Code", "Value" (only when the row gives one).
TableRow ListEntryRow(const ReferenceList& list, std::string_view code, const ListEntry& entry);
// The same found by its code; empty when the list lacks it.
TableRow ListEntryRow(const ReferenceList& list, std::string_view code);

// A Combination row: "Procedure", "Rule", "Replacement".
TableRow CombinationTableRow(std::string_view procedure, const CombinationRow& row);

// Adds condition events for `evaluated`, the conditions of `rule` in the
// order they were evaluated (the last one decided a rule that did not hold):
// all of them at the level "all"; otherwise those of a rule that held but
// the ones of kind True, which decide nothing, and the last of a rule that
// did not hold.
struct EvaluatedCondition {
  const RuleCondition* condition = nullptr;
  bool held = false;
  ConditionFacts facts;
};
void AddConditionEvents(TraceSink& sink, const Rule& rule,
                        const std::vector<EvaluatedCondition>& evaluated, bool held);

}  // namespace casemix

#endif  // CASEMIX_RULES_TRACE_ROWS_H_
