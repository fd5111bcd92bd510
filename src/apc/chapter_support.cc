/*
 * Picks the code that ranks highest in a hierarchy list and, separately, explains that pick to a
 * trace sink.
 */
#include "apc/chapter_support.h"

#include "rules/trace_rows.h"
#include "trace/trace_step.h"

namespace casemix {

std::optional<DominantCode> FindDominantCode(
    const std::vector<std::string>& codes, const ReferenceList& hierarchy) {
  // The code is copied once, when the winner is known.
  size_t best = codes.size();
  int32_t best_value = -1;
  for (size_t i = 0; i < codes.size(); ++i) {
    const int32_t* value = hierarchy.Find(codes[i]);
    // The comparison keeps the earlier of equal values: for values 3, 7, 7 the result is position
    // 1, because the second 7 does not exceed best_value.
    if (value == nullptr || *value <= best_value) continue;
    best_value = *value;
    best = i;
  }
  // An untouched index means that no code beat the starting -1, which also covers an empty code
  // list.
  if (best == codes.size()) return std::nullopt;
  return DominantCode{codes[best], static_cast<int32_t>(best)};
}

void TraceDominantCode(TraceSink& sink, std::string_view decision,
                       const std::optional<DominantCode>& dominant, const ReferenceList& hierarchy) {
  if (!dominant) {
    sink.Add(DecisionEvent(decision, "", "no code has a value in " + hierarchy.name()));
    return;
  }
  // Looked up again because DominantCode carries the code and its position but not the value.
  const ListEntry* entry = hierarchy.FindEntry(dominant->code);
  const std::string value = entry != nullptr ? std::to_string(entry->value) : std::string();
  TraceEvent event = DecisionEvent(decision, dominant->code,
                                   "the highest value in " + hierarchy.name() + ", " + value +
                                       " (the earlier of equal values)");
  event.Number(trace_fields::kPosition, dominant->position);
  event.Entry(ListEntryRow(hierarchy, dominant->code));
  sink.Add(std::move(event));
}

}  // namespace casemix
