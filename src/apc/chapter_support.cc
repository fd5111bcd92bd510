#include "apc/chapter_support.h"

namespace casemix {

std::optional<DominantCode> FindDominantCode(
    const std::vector<std::string>& codes, const ReferenceList& hierarchy) {
  std::optional<DominantCode> best;
  int32_t best_value = -1;
  for (size_t i = 0; i < codes.size(); ++i) {
    const int32_t* value = hierarchy.Find(codes[i]);
    if (value == nullptr || *value <= best_value) continue;
    best_value = *value;
    best = DominantCode{codes[i], static_cast<int32_t>(i)};
  }
  return best;
}

}  // namespace casemix
