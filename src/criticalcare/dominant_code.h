// The dominant activity code of one critical care day: the code of the
// day's list that ranks highest in a hierarchy list of the reference data.
//
// Reads the codes and the hierarchy it is given and keeps nothing.
// Pure; safe from any thread.
#ifndef CASEMIX_CRITICALCARE_DOMINANT_CODE_H_
#define CASEMIX_CRITICALCARE_DOMINANT_CODE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "refdata/reference_types.h"
#include "trace/trace.h"

namespace casemix {

struct DominantCode {
  std::string code;
  int32_t position = 0;  // counting from 0 in the day's list
};

// The code with the highest hierarchy value of at least `lowest_value`; a
// later code replaces the choice only with a strictly higher value, so the
// first of equal values wins. Codes absent from the hierarchy never win.
// nullopt when no code qualifies.
std::optional<DominantCode> FindDominantCode(
    const std::vector<std::string>& codes, const ReferenceList& hierarchy,
    int32_t lowest_value);

// Traces the choice of the day's dominant code (or that none qualified), with
// the hierarchy entry that made it dominant.
void TraceDominantActivityCode(TraceSink& sink, const std::optional<DominantCode>& dominant,
                               const ReferenceList& hierarchy, int32_t lowest_value);

}  // namespace casemix

#endif  // CASEMIX_CRITICALCARE_DOMINANT_CODE_H_
