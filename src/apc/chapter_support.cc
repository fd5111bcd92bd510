#include "apc/chapter_support.h"

namespace casemix {

std::optional<DominantCode> FindDominantCode(
    const std::vector<std::string>& codes, const ReferenceList& hierarchy) {
  // The code is copied once, when the winner is known.
  size_t best = codes.size();
  int32_t best_value = -1;
  for (size_t i = 0; i < codes.size(); ++i) {
    const int32_t* value = hierarchy.Find(codes[i]);
    if (value == nullptr || *value <= best_value) continue;
    best_value = *value;
    best = i;
  }
  if (best == codes.size()) return std::nullopt;
  return DominantCode{codes[best], static_cast<int32_t>(best)};
}

}  // namespace casemix
