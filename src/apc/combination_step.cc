/*
 * Walks the procedure list once, front to back, and rewrites it in place. For each code the
 * combination rows are tried in table order; the first that holds has its companions marked and
 * blanked through CodeDeleteLogic, and its replacement is stored at the current position. Because
 * the list is edited during the walk, later rules are evaluated against the already changed codes.
 */
#include "apc/combination_step.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "apc/code_delete_logic.h"
#include "records/item_names.h"
#include "rules/trace_rows.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {

bool CombinationStep::Prepare(const ReferenceDatabase& database,
                              const RuleContext& rules,
                              const ApproachSiteLists& lists) {
  database_ = nullptr;
  rules_ = nullptr;
  lists_ = nullptr;
  if (database.FindList(ApproachSiteLists::kApproachListName) == nullptr ||
      database.FindList(ApproachSiteLists::kSiteListName) == nullptr ||
      !lists.prepared()) {
    return false;
  }
  rules_ = &rules;
  lists_ = &lists;
  // Set last, because prepared() tests this pointer alone; a failed call leaves all three null.
  database_ = &database;
  return true;
}

bool CombinationStep::Run(EpisodeRecord& record) const {
  if (!prepared()) return false;
  std::vector<std::string>& codes = record.GetList(items::kProcedure);
  record.SetItem(items::kGateTriggerField, items::kProcedure);
  const CodeDeleteLogic deleter(*lists_);
  // Replacements and deletions change the texts but never the length, so
  // later positions are met after earlier changes: a deleted companion is
  // an empty code, which has no combination rows.
  for (size_t pos = 0; pos < codes.size(); ++pos) {
    const CombinationRows* rows = database_->FindCombinations(codes[pos]);
    if (rows == nullptr || rows->empty()) continue;
    const auto position = static_cast<int32_t>(pos);
    SetGateItems(record, items::kProcedure, position);
    for (const CombinationRow& row : *rows) {
      if (!rules_->EvaluateCombination(record, codes[pos], row)) continue;
      TraceSink* const trace = ActiveTrace();
      std::string code;
      if (__builtin_expect(trace != nullptr, 0)) code = codes[pos];
      DeletionMask mask(codes.size());
      // Mark, blank, then store: a rule may also refer to the code at pos itself, and storing the
      // replacement first would let the blanking erase it. Positions before pos can be blanked
      // too, since list conditions use ranges of the whole list.
      deleter.Mark(position, row.rule, codes, mask, FollowOn::kOff);
      BlankMarkedCodes(mask, codes);
      codes[pos] = row.replacement_code;
      if (__builtin_expect(trace != nullptr, 0)) {
        TraceEvent event = DecisionEvent(trace_decisions::kCombined, row.replacement_code,
                                         code + " at " + std::to_string(pos) + " replaced");
        event.Number(trace_fields::kPosition, position);
        event.Row(CombinationTableRow(code, row));
        trace->Add(std::move(event));
      }
      // One row per position. The replacement is not looked up again, as the walk moves on to the
      // next position.
      break;
    }
  }
  return true;
}

}  // namespace casemix
