/*
 * Turns a matched rule into a set of list positions and then empties the codes there. Mark walks
 * the rule's conditions and lets one helper per condition kind add bits to a shared mask;
 * ConsumeTrigger runs it for the gate rule and the row's rule, adds the trigger's own run of codes
 * and blanks everything in one go. Marking and blanking are separate steps, because the helpers
 * decide by the code texts and would misjudge a list that was already partly emptied. Masks only
 * gain bits here, so several conditions may mark the same position.
 */
#include "apc/code_delete_logic.h"

#include <algorithm>
#include <cstddef>

#include "records/item_names.h"
#include "rules/trace_rows.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {

namespace {

// The positions both the codes and the mask have.
size_t MarkableCount(const std::vector<std::string>& codes,
                     const DeletionMask& mask) {
  return std::min(codes.size(), mask.size());
}

// The 0-based half-open range [first, end) of the 1-based inclusive range
// StartPos..EndPos, clipped to the `count` existing positions.
struct PositionRange {
  size_t first;
  size_t end;
};

// With 5 positions, StartPos 2 and EndPos 4 give [1, 4), that is positions 1, 2 and 3; StartPos 0
// and EndPos 99 give [0, 5). Raising the start to at least 1 keeps start - 1 from going negative
// before the cast to size_t. An empty list or a reversed range gives [0, 0), so the callers' loops
// do not run.
PositionRange ClipRange(const RuleCondition& condition, size_t count) {
  const int64_t start = std::max<int64_t>(condition.start_pos, 1);
  const int64_t last = std::min<int64_t>(condition.end_pos,
                                         static_cast<int64_t>(count));
  if (last < start) return {0, 0};
  return {static_cast<size_t>(start - 1), static_cast<size_t>(last)};
}

// The position right after the trigger, or `count` when there is none.
size_t AfterTrigger(int32_t trigger_position, size_t count) {
  // Widened before adding 1, so the largest int32_t does not overflow. A trigger position of -1
  // gives 0, which makes the scan start at the first code.
  const int64_t next = static_cast<int64_t>(trigger_position) + 1;
  if (next < 0) return 0;
  return std::min(static_cast<size_t>(next), count);
}

bool HasValue(const ReferenceList& list, const std::string& code,
              int32_t wanted) {
  const int32_t* value = list.Find(code);
  return value != nullptr && *value == wanted;
}

}  // namespace

void TraceMarked(TraceSink& sink, const DeletionMask& before, const DeletionMask& after,
                 const std::vector<std::string>& codes, std::string_view because,
                 const TableRow* row) {
  std::vector<std::string> positions;
  std::string marked;
  const size_t count = std::min(codes.size(), after.size());
  for (size_t pos = after.find_first(); pos < count; pos = after.find_next(pos)) {
    // Bits that were set before belong to an earlier event. The size check lets `before` be
    // shorter than `after`; positions it lacks count as newly marked.
    if (pos < before.size() && before.test(pos)) continue;
    positions.push_back(std::to_string(pos));
    if (!marked.empty()) marked += ", ";
    marked += codes[pos].empty() ? std::string("(deleted)") : codes[pos];
  }
  if (positions.empty()) return;
  TraceEvent event = DecisionEvent(trace_decisions::kDeleted, marked, because);
  event.List(trace_fields::kPositions, std::move(positions));
  if (row != nullptr) event.Row(*row);
  sink.Add(std::move(event));
}

void CodeDeleteLogic::Mark(int32_t trigger_position, const Rule* rule,
                           const std::vector<std::string>& codes,
                           DeletionMask& mask, FollowOn follow_on) const {
  if (rule == nullptr || !lists_->prepared()) return;
  TraceSink* const trace = ActiveTrace();
  for (const RuleCondition& condition : rule->conditions) {
    if (condition.item != items::kProcedure) continue;
    // The helpers dereference condition.list without checking it, so this test has to stay ahead
    // of them.
    if (condition.list == nullptr) continue;
    if (__builtin_expect(trace != nullptr, 0)) {
      // The mask accumulates over all conditions, so a copy per condition is needed to trace only
      // what this one added. It is made only while tracing.
      const DeletionMask before = mask;
      MarkCondition(trigger_position, condition, codes, mask, follow_on);
      const TableRow row = ConditionTableRow(*rule, condition);
      TraceMarked(*trace, before, mask, codes, "referred to by a condition of " + rule->name,
                  &row);
    } else {
      MarkCondition(trigger_position, condition, codes, mask, follow_on);
    }
  }
}

void CodeDeleteLogic::MarkCondition(int32_t trigger_position,
                                    const RuleCondition& condition,
                                    const std::vector<std::string>& codes,
                                    DeletionMask& mask,
                                    FollowOn follow_on) const {
  switch (condition.kind) {
    case RuleKind::kDataItemInList:
      MarkInList(condition, codes, mask, follow_on);
      return;
    case RuleKind::kNestedDataItemInList:
      MarkNested(condition, codes, mask, follow_on);
      return;
    case RuleKind::kRelDataItemInList:
      MarkRelative(trigger_position, condition, codes, mask, follow_on);
      return;
    case RuleKind::kNextDataItemInList:
      MarkNext(trigger_position, condition, codes, mask, follow_on);
      return;
    case RuleKind::kAllDataItemInList:
      // The codes it finds may sit in the "Old" copy, which nothing deletes.
      return;
    case RuleKind::kDgvpInList:
    case RuleKind::kNestedDgvpInList:
    case RuleKind::kTrue:
    case RuleKind::kSumListValues:
    case RuleKind::kSumDistinctValues:
      // No deletion meaning. The shipped tables hold none of these on
      // "Procedure" in deletion rules; marking nothing keeps a table that
      // does from failing the request or deleting codes by guesswork.
      return;
  }
}

// With kOff each listed code in the range is marked. With kOn the first listed code that is not
// itself an approach or site code ends the scan, together with the run behind it: for a main code,
// an approach, a site and another main code, a range of 1..1 that matches the first marks
// positions 0, 1 and 2. A listed approach or site code is marked alone and the scan goes on.
void CodeDeleteLogic::MarkInList(const RuleCondition& condition,
                                 const std::vector<std::string>& codes,
                                 DeletionMask& mask, FollowOn follow_on) const {
  const size_t count = MarkableCount(codes, mask);
  const PositionRange range = ClipRange(condition, count);
  for (size_t pos = range.first; pos < range.end; ++pos) {
    if (!condition.list->Contains(codes[pos])) continue;
    mask.set(pos);
    if (follow_on == FollowOn::kOn && !lists_->IsApproachOrSite(codes[pos])) {
      // The matched code takes its approach and site codes with it, even
      // past EndPos; whatever ends that run ends the condition.
      for (size_t next = pos + 1;
           next < count && lists_->IsApproachOrSite(codes[next]); ++next) {
        mask.set(next);
      }
      return;
    }
  }
}

// Level 1 looks for an opening code, one with list value 1; level 2 means a nest is open and takes
// the approach and site codes that follow. Under kOff those need list value 2 to be marked, but
// one without it does not close the nest. With threshold 1 the scan stops at the first opener and
// marks just that; with 2 or more it runs to the end of the range.
void CodeDeleteLogic::MarkNested(const RuleCondition& condition,
                                 const std::vector<std::string>& codes,
                                 DeletionMask& mask, FollowOn follow_on) const {
  const size_t count = MarkableCount(codes, mask);
  const PositionRange range = ClipRange(condition, count);
  // Only the nest still open when the scan stops is deleted, so marks go to
  // a mask of their own that a broken nest can drop.
  DeletionMask nest(mask.size());
  int level = 1;
  for (size_t pos = range.first; pos < range.end; ++pos) {
    const std::string& code = codes[pos];
    if (level == 2 && lists_->IsApproachOrSite(code)) {
      if (follow_on == FollowOn::kOn || HasValue(*condition.list, code, 2)) {
        nest.set(pos);
      }
    } else {
      // A code that is neither approach nor site closes the nest, and the same code is then tested
      // as a new opener. With threshold 2 and the values 1, 2 (site), 1, 2 (site), the third code
      // drops positions 0 and 1, and positions 2 and 3 remain.
      if (level == 2) {
        nest.reset();
        level = 1;
      }
      if (HasValue(*condition.list, code, 1)) {
        nest.set(pos);
        level = 2;
      }
    }
    if (level > condition.threshold) break;
  }
  // The |= operator needs both bitsets to have the same size, which is why the nest was sized from
  // the mask and not from the clipped count.
  mask |= nest;
}

// Marks at most one position: the first code in the unbroken run of approach and site codes after
// the trigger that qualifies. Under kOn that is the first code of the run; under kOff unlisted
// ones are skipped until the run ends. StartPos and EndPos play no part.
void CodeDeleteLogic::MarkRelative(int32_t trigger_position,
                                   const RuleCondition& condition,
                                   const std::vector<std::string>& codes,
                                   DeletionMask& mask,
                                   FollowOn follow_on) const {
  const size_t count = MarkableCount(codes, mask);
  for (size_t pos = AfterTrigger(trigger_position, count); pos < count; ++pos) {
    const std::string& code = codes[pos];
    if (!lists_->IsApproachOrSite(code)) return;
    if (follow_on == FollowOn::kOn || condition.list->Contains(code)) {
      mask.set(pos);
      return;
    }
  }
}

// Looks at the single position after the trigger, whether or not it holds an approach or site
// code. Unlike in MarkRelative, a negative trigger position marks nothing instead of starting at
// position 0.
void CodeDeleteLogic::MarkNext(int32_t trigger_position,
                               const RuleCondition& condition,
                               const std::vector<std::string>& codes,
                               DeletionMask& mask, FollowOn follow_on) const {
  const size_t count = MarkableCount(codes, mask);
  if (trigger_position < 0) return;
  const size_t pos = static_cast<size_t>(trigger_position) + 1;
  if (pos >= count) return;
  if (follow_on == FollowOn::kOn || condition.list->Contains(codes[pos])) {
    mask.set(pos);
  }
}

void CodeDeleteLogic::ConsumeTrigger(int32_t trigger_position,
                                     const GateGroup& group,
                                     const TriggerRow& row,
                                     std::vector<std::string>& codes) const {
  if (!lists_->prepared()) return;
  const size_t count = codes.size();
  DeletionMask mask(count);
  // Both rules are marked against the untouched texts, so a code that the gate rule uses up can
  // still be found by the row's rule.
  Mark(trigger_position, group.gate_rule, codes, mask, FollowOn::kOn);
  Mark(trigger_position, row.trigger_rule, codes, mask, FollowOn::kOn);
  TraceSink* const trace = ActiveTrace();
  DeletionMask by_rules;
  // Snapshot of what the rules marked, so that the second trace event lists only the positions
  // added by the trigger's own run.
  if (__builtin_expect(trace != nullptr, 0)) by_rules = mask;
  if (trigger_position >= 0 && static_cast<size_t>(trigger_position) < count) {
    const size_t trigger = static_cast<size_t>(trigger_position);
    mask.set(trigger);
    // Codes deleted earlier do not cut the trigger off from its approach and
    // site codes.
    for (size_t pos = trigger + 1; pos < count; ++pos) {
      // For a trigger at 0 followed by an empty code, a site code, a main code and another site
      // code, positions 0 and 2 are set; the main code ends the run, so the last site code stays.
      if (lists_->IsApproachOrSite(codes[pos])) {
        mask.set(pos);
      } else if (!codes[pos].empty()) {
        break;
      }
    }
  }
  if (__builtin_expect(trace != nullptr, 0)) {
    TraceMarked(*trace, by_rules, mask, codes,
                "the trigger code and the approach and site codes after it", nullptr);
  }
  BlankMarkedCodes(mask, codes);
}

void BlankMarkedCodes(const DeletionMask& mask,
                      std::vector<std::string>& codes) {
  const size_t count = std::min(codes.size(), mask.size());
  // When no set bit is left, find_first and find_next return npos, the largest size_t, so the
  // comparison with count also ends the loop.
  for (size_t pos = mask.find_first(); pos < count; pos = mask.find_next(pos)) {
    codes[pos].clear();
  }
}

}  // namespace casemix
