// Small helpers shared by the chapter steps: the chapter-U test on HRG texts
// and the choice of a dominant code by a hierarchy list.
//
// Stateless functions; safe from any thread.
#ifndef CASEMIX_APC_CHAPTER_SUPPORT_H_
#define CASEMIX_APC_CHAPTER_SUPPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "refdata/reference_types.h"
#include "trace/trace.h"

namespace casemix {

// True when `hrg` lies in chapter U (first character "U"), the reference
// data's way of marking a coding error. The empty text is in no chapter.
inline bool InChapterU(std::string_view hrg) {
  return !hrg.empty() && hrg.front() == 'U';
}

// A code chosen from a list item, with its position counting from 0.
struct DominantCode {
  std::string code;
  int32_t position = 0;
};

// The code whose `hierarchy` value is strictly the highest, ties keeping the
// earlier code. Codes absent from `hierarchy`, or valued -1 or less (blanked
// codes among them), are never chosen; nullopt when no code qualifies.
std::optional<DominantCode> FindDominantCode(
    const std::vector<std::string>& codes, const ReferenceList& hierarchy);

// Traces the choice of `dominant` by `hierarchy` as the decision `decision`:
// the code, its position and the hierarchy entry that made it dominant, or
// that no code had a value.
void TraceDominantCode(TraceSink& sink, std::string_view decision,
                       const std::optional<DominantCode>& dominant, const ReferenceList& hierarchy);

}  // namespace casemix

#endif  // CASEMIX_APC_CHAPTER_SUPPORT_H_
