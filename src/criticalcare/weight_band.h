// The weight band of a neonatal critical care day, derived from the weight
// text "PerWt" for the validator and the day rules.
//
// Pure functions; safe from any thread.
#ifndef CASEMIX_CRITICALCARE_WEIGHT_BAND_H_
#define CASEMIX_CRITICALCARE_WEIGHT_BAND_H_

#include <optional>
#include <string>
#include <string_view>

namespace casemix {

inline constexpr std::string_view kLowWeightBand = "0001_2000";
inline constexpr std::string_view kHighWeightBand = "2001_9999";

// Only digits and at most one point, with at most three digits before and
// three after it. The empty text is well formed.
bool IsWellFormedWeight(std::string_view text);

// A well-formed text read as a decimal number and narrowed to single
// precision; nullopt when the text is not well formed or holds no number
// (the empty text, a point alone). Independent of the process locale.
std::optional<float> ReadWeight(std::string_view text);

// "0001_2000" for 0 < w <= 2, "2001_9999" for 2 < w < 10, otherwise the
// text itself (the validator then judges it against the band list).
std::string WeightBand(std::string_view per_wt);

}  // namespace casemix

#endif  // CASEMIX_CRITICALCARE_WEIGHT_BAND_H_
