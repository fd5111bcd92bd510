// Reading numbers from texts, as every step that needs a number does.
#ifndef CASEMIX_RECORDS_TEXT_NUMBER_H_
#define CASEMIX_RECORDS_TEXT_NUMBER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace casemix {

// The leading integer value of a text: leading blanks are skipped, an
// optional sign and the decimal digits after it are read, reading stops at
// the first other character; a text without digits gives 0. Values beyond
// the 64-bit range saturate.
int64_t LeadingInteger(std::string_view text);

// As LeadingInteger, but nullopt when there are no digits or the value does
// not fit in 32 bits.
std::optional<int32_t> LeadingInt32(std::string_view text);

// Day counts read from texts may hold any 64-bit value, so sums and
// differences of them are worked out wide and then held at the ends of the
// 64-bit range instead of wrapping.
__extension__ using WideDays = __int128;
constexpr int64_t SaturatedDays(WideDays days) {
  constexpr WideDays kMax = INT64_MAX;
  constexpr WideDays kMin = INT64_MIN;
  return static_cast<int64_t>(days > kMax ? kMax : days < kMin ? kMin : days);
}
constexpr int64_t SaturatingAdd(int64_t a, int64_t b) {
  return SaturatedDays(static_cast<WideDays>(a) + b);
}

// Decimal text of `value`, without leading zeros.
std::string DecimalText(int64_t value);

// ASCII upper-casing in place; other bytes are left alone.
void UpperCaseAscii(std::string& text);

}  // namespace casemix

#endif  // CASEMIX_RECORDS_TEXT_NUMBER_H_
