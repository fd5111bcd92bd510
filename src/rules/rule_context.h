// Rule evaluation and trigger selection.
//
// A RuleContext holds the "Approach" and "Site" lists of the reference
// database (the supplementary codes that follow a procedure) and evaluates
// rules against a record. Each mode processor owns one; it points into the
// database it was prepared with and must be prepared again after a reload.
// Evaluation writes only the record it is given (the creating reads of
// "GateTriggerField", "GateTriggerPos" and "DGVP"), so one context may serve
// one request at a time.
//
// SelectTrigger with a TriggerSource and EvaluateCombination trace what they
// try into the thread's active trace sink (trace/trace.h), when there is one:
// the lookup, each gate group and row with the conditions that decided it,
// and the row chosen. Traced or not, they evaluate exactly alike.
#ifndef CASEMIX_RULES_RULE_CONTEXT_H_
#define CASEMIX_RULES_RULE_CONTEXT_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "records/episode_record.h"
#include "records/item_names.h"
#include "records/item_slot.h"
#include "refdata/reference_database.h"
#include "refdata/reference_types.h"
#include "rules/rule_error.h"
#include "trace/trace.h"

namespace casemix {

// The gate group and row that SelectTrigger chose; pointers into the
// reference database.
struct TriggerSelection {
  const GateGroup* group = nullptr;
  const TriggerRow* row = nullptr;
};

// Where a trigger value is looked up, as the trace names it: the chapter, the
// trigger field and the value. Views the caller's texts for the call.
struct TriggerSource {
  std::string_view chapter;
  std::string_view field;
  std::string_view value;
  // A value without rows is traced at the level "all" only: for the chapters
  // a step tries one after the other for every code, where a miss decides
  // nothing.
  bool quiet_when_absent = false;
};

// What one condition read while it was evaluated, for the trace; filled by
// the evaluation itself, so it says what decided.
struct ConditionFacts {
  bool found = true;           // the tested item was present
  std::string item;            // the item read, when not the condition's own
  bool has_read = false;       // `read` holds the value compared
  std::string read;            // a single item's text, or the element that decided
  int64_t position = -1;       // that element's position, counting from 0
  const ListEntry* entry = nullptr;  // the entry of the condition's list it matched
  std::string entry_code;      // the code of that entry
  std::vector<int64_t> positions;    // the elements of a nest, or the sum's elements
  std::string note;            // what else decided: a sum, the gate position
};

class RuleContext {
 public:
  // Fetches "Approach" and then "Site"; false as soon as either is missing
  // (the context then holds neither).
  bool Prepare(const ReferenceDatabase& database);
  // For tests and tools that build lists by hand.
  void SetLists(const ReferenceList* approach, const ReferenceList* site);

  // Empty, or a code of "Approach" or "Site".
  bool IsSupplementary(std::string_view code) const;

  // False for a null rule; otherwise the AND of the conditions in order,
  // stopping at the first false. Throws RuleError (see rule_error.h).
  bool EvaluateRule(EpisodeRecord& record, const Rule* rule, bool dgvp) const;
  // One condition. The item is read from the map its `item_type` names (the
  // loader sets it; a hand-built condition must too). A kind that consults a
  // list but has none does not hold and reads nothing. Otherwise may create
  // "GateTriggerField", "GateTriggerPos" (RelDataItemInList,
  // NextDataItemInList) and "DGVP" (DGVP flag) with the empty text. Throws
  // RuleError for DGVPInList and NestedDGVPInList, which cannot be evaluated,
  // for a kind outside the table, and for a "GateTriggerPos" without digits or
  // beyond 32 bits.
  bool EvaluateCondition(EpisodeRecord& record, const RuleCondition& condition,
                         bool dgvp) const;

  // The same, noting what the condition read into `facts`.
  bool EvaluateCondition(EpisodeRecord& record, const RuleCondition& condition, bool dgvp,
                         ConditionFacts& facts) const;

  // The first group whose gate holds and which has a row whose trigger rule
  // holds, with that row; nullopt when none (or `groups` is null). Traces
  // nothing.
  std::optional<TriggerSelection> SelectTrigger(EpisodeRecord& record,
                                                const GateGroups* groups,
                                                bool dgvp) const;
  // The same for the groups `source` names (null when the value has none),
  // traced into the active sink.
  std::optional<TriggerSelection> SelectTrigger(EpisodeRecord& record,
                                                const GateGroups* groups, bool dgvp,
                                                const TriggerSource& source) const {
    if (__builtin_expect(ActiveTrace() != nullptr, 0)) {
      return SelectTriggerTraced(record, groups, dgvp, source, *ActiveTrace());
    }
    // Most values have no rows: no call for them.
    if (groups == nullptr) return std::nullopt;
    return SelectTrigger(record, groups, dgvp);
  }

  // Whether the rule of a combination row of `procedure` holds (DGVP off),
  // the row traced into the active sink with the conditions that decided it.
  bool EvaluateCombination(EpisodeRecord& record, std::string_view procedure,
                           const CombinationRow& row) const {
    if (__builtin_expect(ActiveTrace() != nullptr, 0)) {
      return EvaluateCombinationTraced(record, procedure, row, *ActiveTrace());
    }
    return EvaluateRule(record, row.rule, false);
  }

 private:
  std::optional<TriggerSelection> SelectTriggerTraced(EpisodeRecord& record,
                                                      const GateGroups* groups, bool dgvp,
                                                      const TriggerSource& source,
                                                      TraceSink& sink) const;
  bool EvaluateCombinationTraced(EpisodeRecord& record, std::string_view procedure,
                                 const CombinationRow& row, TraceSink& sink) const;

  const ReferenceList* approach_ = nullptr;
  const ReferenceList* site_ = nullptr;
};

// Writes "GateTriggerField" := `list_name` and "GateTriggerPos" := `position`
// (counting from 0, decimal) before rules are evaluated for one element of a
// list item.
void SetGateItems(EpisodeRecord& record, std::string_view list_name,
                  int32_t position);

// The slots of "GateTriggerField" and "GateTriggerPos", which rules read and
// write for every element they walk.
inline constexpr ItemSlot kGateTriggerFieldSlot = KnownItemSlot(items::kGateTriggerField);
inline constexpr ItemSlot kGateTriggerPosSlot = KnownItemSlot(items::kGateTriggerPos);
static_assert(IsKnownSlot(kGateTriggerFieldSlot) && IsKnownSlot(kGateTriggerPosSlot));

}  // namespace casemix

#endif  // CASEMIX_RULES_RULE_CONTEXT_H_
