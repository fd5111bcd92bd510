/*
 * Scans a day's codes once in list order, keeping the best-ranked code so far and its index.
 */
#include "criticalcare/dominant_code.h"

namespace casemix {

std::optional<DominantCode> FindDominantCode(
    const std::vector<std::string>& codes, const ReferenceList& hierarchy,
    int32_t lowest_value) {
  std::optional<DominantCode> chosen;
  int32_t chosen_value = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    const int32_t* value = hierarchy.Find(codes[i]);
    if (value == nullptr || *value < lowest_value) continue;
    // With hierarchy values 5, 7, 7 the second code is kept, at position 1.
    if (chosen && *value <= chosen_value) continue;
    chosen = DominantCode{codes[i], static_cast<int32_t>(i)};
    chosen_value = *value;
  }
  return chosen;
}

}  // namespace casemix
