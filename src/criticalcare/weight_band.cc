/*
 * Turns a weight text into its band in three stages: a character check, a locale-independent
 * parse, then a range test on the single-precision value. Text that falls out at any stage comes
 * back unchanged.
 */
#include "criticalcare/weight_band.h"

#include <charconv>
#include <system_error>

namespace casemix {

bool IsWellFormedWeight(std::string_view text) {
  bool seen_point = false;
  int digits_before = 0;
  int digits_after = 0;
  for (char c : text) {
    if (c == '.') {
      if (seen_point) return false;
      seen_point = true;
    } else if (c >= '0' && c <= '9') {
      int& digits = seen_point ? digits_after : digits_before;
      // Counted before the test, so a fourth digit on either side is refused: "999.999" passes,
      // "1234" and "0.1234" do not.
      if (++digits > 3) return false;
    } else {
      return false;
    }
  }
  return true;
}

std::optional<float> ReadWeight(std::string_view text) {
  if (!IsWellFormedWeight(text)) return std::nullopt;
  // from_chars rather than strtod: a host running under a locale whose
  // decimal separator is a comma must still read "1.25" as 1.25.
  double value = 0.0;
  const char* end = text.data() + text.size();
  const std::from_chars_result result =
      std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return static_cast<float>(value);
}

std::string WeightBand(std::string_view per_wt) {
  const std::optional<float> weight = ReadWeight(per_wt);
  if (weight) {
    // Narrowing does not blur the edge: 2.0 is exact in a float and "2.001" stays above it, in the
    // high band.
    if (*weight > 0.0f && *weight <= 2.0f) return std::string(kLowWeightBand);
    if (*weight > 2.0f && *weight < 10.0f) return std::string(kHighWeightBand);
  }
  return std::string(per_wt);
}

}  // namespace casemix
