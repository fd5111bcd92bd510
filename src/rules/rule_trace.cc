// The traced forms of trigger selection and combination rows: the same
// walk as the untraced ones, evaluating every condition through the form
// that notes what it read, and the events that say so.
#include <string>
#include <utility>
#include <vector>

#include "refdata/table_layout.h"
#include "rules/rule_context.h"
#include "rules/trace_rows.h"

namespace casemix {
namespace {

namespace f = trace_fields;

constexpr std::string_view kCombinationField = "Combination";

// True when start_pos and end_pos matter to the condition. For the two plain list kinds that
// depends on the item type: only a kStringArray item has positions, so the same kind on a scalar
// item gets no From and To in its event.
bool UsesPositions(const RuleCondition& condition) {
  switch (condition.kind) {
    case RuleKind::kDataItemInList:
    case RuleKind::kAllDataItemInList:
      return condition.item_type == FieldType::kStringArray;
    case RuleKind::kNestedDataItemInList:
    case RuleKind::kSumListValues:
    case RuleKind::kSumDistinctValues:
      return true;
    default:
      return false;
  }
}

bool UsesThreshold(const RuleCondition& condition) {
  return condition.kind == RuleKind::kNestedDataItemInList ||
         condition.kind == RuleKind::kSumListValues ||
         condition.kind == RuleKind::kSumDistinctValues;
}

// Builds the event for one evaluated condition from three sources: the rule's definition, the
// verdict, and the facts noted during evaluation. Fields that don't apply are left out rather than
// written empty, so a reader has to treat a missing field as normal.
TraceEvent ConditionEvent(const Rule& rule, const EvaluatedCondition& evaluated) {
  const RuleCondition& condition = *evaluated.condition;
  const ConditionFacts& facts = evaluated.facts;
  TraceEvent event(TraceKind::kCondition);
  event.Text(f::kRule, rule.name);
  event.Text(f::kCondition, RuleKindName(condition.kind));
  if (condition.kind != RuleKind::kTrue) event.Text(f::kItem, condition.item);
  if (UsesPositions(condition)) {
    event.Number(f::kFrom, condition.start_pos);
    event.Number(f::kTo, condition.end_pos);
  }
  if (UsesThreshold(condition)) event.Number(f::kThreshold, condition.threshold);
  if (condition.list != nullptr) event.Text(f::kList, condition.list->name());
  event.Flag(f::kHeld, evaluated.held);
  // A kTrue condition names no item in its event, so an unset found says nothing about the record
  // and must not be shown as an absent item.
  if (condition.kind != RuleKind::kTrue && !facts.found) event.Flag("Absent", true);
  if (!facts.item.empty()) event.Text("ReadFrom", facts.item);
  if (facts.has_read) event.Text(f::kRead, facts.read);
  // A negative position means none was noted; 0 is a real position and is written.
  if (facts.position >= 0) event.Number(f::kPosition, facts.position);
  // List fields hold texts, so the positions are turned into decimal strings first: 0 and 3 become
  // "0" and "3".
  if (!facts.positions.empty()) {
    std::vector<std::string> positions;
    positions.reserve(facts.positions.size());
    for (int64_t position : facts.positions) positions.push_back(std::to_string(position));
    event.List(f::kPositions, std::move(positions));
  }
  if (!facts.note.empty()) event.Text(f::kNote, facts.note);
  event.Row(ConditionTableRow(rule, condition));
  // The matched entry can be named only together with its list, as ListEntryRow takes the "List"
  // key from there.
  if (facts.entry != nullptr && condition.list != nullptr) {
    event.Entry(ListEntryRow(*condition.list, facts.entry_code, *facts.entry));
  }
  return event;
}

// Evaluates `rule` as EvaluateRule does, noting each condition evaluated.
bool EvaluateNoting(const RuleContext& context, EpisodeRecord& record, const Rule* rule,
                    bool dgvp, std::vector<EvaluatedCondition>& evaluated) {
  // Callers reuse one vector for several rules, so what the previous rule left is dropped before
  // anything else. A null rule therefore returns false with an empty vector, while a rule without
  // conditions returns true with an empty vector.
  evaluated.clear();
  if (rule == nullptr) return false;
  for (const RuleCondition& condition : rule->conditions) {
    EvaluatedCondition& noted = evaluated.emplace_back();
    // Only the address is kept, so the rule must outlive the vector's contents.
    noted.condition = &condition;
    noted.held = context.EvaluateCondition(record, condition, dgvp, noted.facts);
    // Stops at the first failure, which makes the last element the deciding one.
    // AddConditionEvents relies on this when it takes evaluated.back().
    if (!noted.held) return false;
  }
  return true;
}

}  // namespace

TableRow TriggerTableRow(const TriggerRow& row, const GateGroup& group,
                         const TriggerSource& source) {
  TableRow table_row;
  table_row.table = TableFileName(TableId::kTriggerAndRulesToHrg);
  table_row.line = row.line;
  table_row.Key("Chapter", source.chapter);
  // A row flagged combination_field is named under "Combination", whatever field the lookup was
  // made for.
  table_row.Key("Field", row.combination_field ? kCombinationField : source.field);
  table_row.Key("Value", source.value);
  // A null rule gives the key an empty text instead of dropping it, so trigger rows carry the same
  // keys in the same order and stay comparable with ==.
  table_row.Key("TriggerRule", row.trigger_rule != nullptr ? row.trigger_rule->name : "");
  table_row.Key("HRG", row.hrg);
  table_row.Key("GateRule", group.gate_rule != nullptr ? group.gate_rule->name : "");
  table_row.Key("ErrorCode", row.error_code);
  return table_row;
}

TableRow ConditionTableRow(const Rule& rule, const RuleCondition& condition) {
  TableRow table_row;
  table_row.table = TableFileName(TableId::kRuleDefs);
  table_row.line = condition.line;
  table_row.Key("Rule", rule.name);
  table_row.Key("Kind", RuleKindName(condition.kind));
  table_row.Key("Item", condition.TableItem());
  // A row that names no list (an empty cell or "Default") has no "List".
  if (condition.list != nullptr) table_row.Key("List", condition.list->name());
  return table_row;
}

TableRow ListEntryRow(const ReferenceList& list, std::string_view code, const ListEntry& entry) {
  TableRow table_row;
  table_row.table = TableFileName(TableId::kLists);
  table_row.line = entry.line;
  table_row.Key("List", list.name());
  table_row.Key("Code", code);
  // A row whose value cell is empty (held as -1) has no "Value".
  if (entry.value != -1) table_row.Key("Value", std::to_string(entry.value));
  return table_row;
}

// A code the list lacks gives a default TableRow, whose empty table name makes empty() true.
TableRow ListEntryRow(const ReferenceList& list, std::string_view code) {
  const ListEntry* entry = list.FindEntry(code);
  return entry != nullptr ? ListEntryRow(list, code, *entry) : TableRow();
}

TableRow CombinationTableRow(std::string_view procedure, const CombinationRow& row) {
  TableRow table_row;
  table_row.table = TableFileName(TableId::kCombination);
  table_row.line = row.line;
  table_row.Key("Procedure", procedure);
  table_row.Key("Rule", row.rule != nullptr ? row.rule->name : "");
  table_row.Key("Replacement", row.replacement_code);
  return table_row;
}

// For conditions True, A and B where B fails, the level "all" adds three events and the other
// level adds B alone. If all three hold, the other level adds A and B.
void AddConditionEvents(TraceSink& sink, const Rule& rule,
                        const std::vector<EvaluatedCondition>& evaluated, bool held) {
  // Covers a rule with no conditions, and keeps back() below from being called on an empty vector.
  if (evaluated.empty()) return;
  if (sink.all()) {
    for (const EvaluatedCondition& condition : evaluated) {
      sink.Add(ConditionEvent(rule, condition));
    }
  } else if (held) {
    // A condition of kind True decides nothing: it holds for every record.
    for (const EvaluatedCondition& condition : evaluated) {
      if (condition.condition->kind == RuleKind::kTrue) continue;
      sink.Add(ConditionEvent(rule, condition));
    }
  } else {
    sink.Add(ConditionEvent(rule, evaluated.back()));
  }
}

// Tries the groups in order, and within a group whose gate held its rows in order; the first row
// that holds wins. With the lookup event at depth d, gates, the selection and the unmatched event
// sit at d + 1, a gate's conditions and its rows at d + 2, and a row's conditions at d + 3. The
// result points into `groups`, which must outlive it.
std::optional<TriggerSelection> RuleContext::SelectTriggerTraced(
    EpisodeRecord& record, const GateGroups* groups, bool dgvp, const TriggerSource& source,
    TraceSink& sink) const {
  const bool absent = groups == nullptr || groups->empty();
  // Leaves before any event is added, so a quiet source without rows adds nothing to the trace at
  // the lower level.
  if (absent && source.quiet_when_absent && !sink.all()) return std::nullopt;

  TraceEvent lookup(TraceKind::kLookup);
  lookup.Text(f::kChapter, source.chapter);
  lookup.Text(f::kField, source.field);
  lookup.Text(f::kValue, source.value);
  lookup.Number(f::kGroups, groups == nullptr ? 0 : static_cast<int64_t>(groups->size()));
  if (dgvp) lookup.Flag(f::kDgvp, true);
  sink.Add(std::move(lookup));
  // Must come after the lookup is added, since entering makes later events children of the last
  // one. The guard also restores the depth on every return.
  const TraceChildren children(&sink);
  if (absent) {
    sink.Add(TraceEvent(TraceKind::kUnmatched).Text(f::kNote, "no rows for the value"));
    return std::nullopt;
  }

  std::vector<EvaluatedCondition> evaluated;
  std::optional<TriggerSelection> found;
  for (const GateGroup& group : *groups) {
    // The rule is evaluated before its event is built, because the event states the verdict, yet
    // the conditions must follow as its children. The vector holds them in between.
    const bool gate_held = EvaluateNoting(*this, record, group.gate_rule, dgvp, evaluated);
    TraceEvent gate(TraceKind::kGate);
    gate.Text(f::kRule, group.gate_rule != nullptr ? group.gate_rule->name : "");
    gate.Flag(f::kHeld, gate_held);
    // A group has no table line of its own, so its first row stands for it.
    if (!group.rows.empty()) gate.Row(TriggerTableRow(group.rows.front(), group, source));
    sink.Add(std::move(gate));
    const TraceChildren gate_children(&sink);
    if (group.gate_rule != nullptr) {
      AddConditionEvents(sink, *group.gate_rule, evaluated, gate_held);
    }
    // Comes after the gate's conditions are added, so a failed gate still shows why it failed. A
    // group with a null gate rule also ends here, as EvaluateNoting returns false for it.
    if (!gate_held) continue;
    for (const TriggerRow& row : group.rows) {
      const bool row_held = EvaluateNoting(*this, record, row.trigger_rule, dgvp, evaluated);
      TraceEvent row_event(TraceKind::kRow);
      row_event.Text(f::kHrg, row.hrg);
      row_event.Text(f::kRule, row.trigger_rule != nullptr ? row.trigger_rule->name : "");
      row_event.Flag(f::kHeld, row_held);
      row_event.Row(TriggerTableRow(row, group, source));
      sink.Add(std::move(row_event));
      const TraceChildren row_children(&sink);
      if (row.trigger_rule != nullptr) {
        AddConditionEvents(sink, *row.trigger_rule, evaluated, row_held);
      }
      if (row_held) {
        // Both pointers refer to elements of `groups`, not to copies, so they stay valid after the
        // loops end.
        found = TriggerSelection{&group, &row};
        break;
      }
    }
    if (found) break;
    // A passing gate without a passing row does not end the search.
  }
  if (!found) {
    sink.Add(TraceEvent(TraceKind::kUnmatched).Text(f::kNote, "no row held"));
    return std::nullopt;
  }
  // The per-gate and per-row guards have ended by now, so the selection is added as a child of the
  // lookup, beside the gates.
  const TriggerRow& row = *found->row;
  TraceEvent selected(TraceKind::kSelected);
  selected.Text(f::kHrg, row.hrg);
  if (!row.error_code.empty()) selected.Text(f::kErrorCode, row.error_code);
  selected.Row(TriggerTableRow(row, *found->group, source));
  sink.Add(std::move(selected));
  return found;
}

// Evaluates one combination row and returns whether its rule held; applying the replacement is not
// done here. A null rule does not hold, and its event has an empty rule text and no children.
bool RuleContext::EvaluateCombinationTraced(EpisodeRecord& record, std::string_view procedure,
                                            const CombinationRow& row, TraceSink& sink) const {
  std::vector<EvaluatedCondition> evaluated;
  // Combination rules are evaluated with dgvp false.
  const bool held = EvaluateNoting(*this, record, row.rule, false, evaluated);
  TraceEvent event(TraceKind::kRow);
  event.Text(f::kRule, row.rule != nullptr ? row.rule->name : "");
  event.Text(f::kReplacement, row.replacement_code);
  event.Flag(f::kHeld, held);
  event.Row(CombinationTableRow(procedure, row));
  sink.Add(std::move(event));
  const TraceChildren children(&sink);
  if (row.rule != nullptr) AddConditionEvents(sink, *row.rule, evaluated, held);
  return held;
}

}  // namespace casemix
