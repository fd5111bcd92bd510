/*
 * Picks from a list of codes the one ranked highest by a reference list, and can explain that
 * choice in the trace. The search and the trace are separate calls, so the trace must be given the
 * same hierarchy and lowest value as the search for its text to be true.
 */
#include "criticalcare/dominant_code.h"

#include "rules/trace_rows.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {

std::optional<DominantCode> FindDominantCode(
    const std::vector<std::string>& codes, const ReferenceList& hierarchy,
    int32_t lowest_value) {
  std::optional<DominantCode> chosen;
  int32_t chosen_value = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    const int32_t* value = hierarchy.Find(codes[i]);
    if (value == nullptr || *value < lowest_value) continue;
    // Equal values keep the earlier code: values 5, 9, 9 choose position 1, counted from 0.
    // Testing `chosen` first lets a first value of 0 or less be accepted when the lowest value
    // allows it.
    if (chosen && *value <= chosen_value) continue;
    chosen = DominantCode{codes[i], static_cast<int32_t>(i)};
    chosen_value = *value;
  }
  return chosen;
}

void TraceDominantActivityCode(TraceSink& sink, const std::optional<DominantCode>& dominant,
                               const ReferenceList& hierarchy, int32_t lowest_value) {
  if (!dominant) {
    sink.Add(DecisionEvent(trace_decisions::kDominantCode, "",
                           "no code has a value of at least " + std::to_string(lowest_value) +
                               " in " + hierarchy.name()));
    return;
  }
  // Looked up again because the result carries only the code and its position, not its value.
  const ListEntry* entry = hierarchy.FindEntry(dominant->code);
  TraceEvent event = DecisionEvent(
      trace_decisions::kDominantCode, dominant->code,
      "the highest value in " + hierarchy.name() + ", " +
          (entry != nullptr ? std::to_string(entry->value) : std::string()) +
          " (the first of equal values)");
  event.Number(trace_fields::kPosition, dominant->position);
  event.Entry(ListEntryRow(hierarchy, dominant->code));
  sink.Add(std::move(event));
}

}  // namespace casemix
