/*
 * Parses leading integers through one shared 64-bit scan, ReadLeading, whose reports of missing
 * digits and overflow LeadingInteger ignores and LeadingInt32 turns into nullopt; also formats
 * integers and upper-cases ASCII.
 */
#include "records/text_number.h"

#include <limits>

namespace casemix {
namespace {

// Unlike std::isspace, this fixed list does not depend on the locale and accepts negative char
// values.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Reads blanks, sign and digits. Returns false when there are no digits.
// `overflow` is set when the magnitude leaves the 64-bit range.
bool ReadLeading(std::string_view text, int64_t& value, bool& overflow) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t first_digit = i;
  uint64_t magnitude = 0;
  overflow = false;
  // 2^63, the magnitude of the smallest int64_t and one more than the largest.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (!overflow) {
      magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
      if (magnitude > kLimit) overflow = true;
    }
  }
  // A sign alone, or one followed by a blank as in "- 5", ends here too.
  if (i == first_digit) {
    value = 0;
    return false;
  }
  // Exactly 2^63 fits only with a minus: "9223372036854775808" overflows, "-9223372036854775808"
  // does not.
  if (overflow || (!negative && magnitude == kLimit)) {
    overflow = true;
    value = negative ? std::numeric_limits<int64_t>::min()
                     : std::numeric_limits<int64_t>::max();
  } else if (negative) {
    // Negating 2^63 as int64_t would overflow, so the minimum is named directly.
    value = magnitude == kLimit ? std::numeric_limits<int64_t>::min()
                                : -static_cast<int64_t>(magnitude);
  } else {
    value = static_cast<int64_t>(magnitude);
  }
  return true;
}

}  // namespace

int64_t LeadingInteger(std::string_view text) {
  int64_t value = 0;
  bool overflow = false;
  ReadLeading(text, value, overflow);
  return value;
}

std::optional<int32_t> LeadingInt32(std::string_view text) {
  int64_t value = 0;
  bool overflow = false;
  // The range is tested before narrowing: "2147483648" gives nullopt, "-2147483648" passes.
  if (!ReadLeading(text, value, overflow) || overflow ||
      value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

std::string DecimalText(int64_t value) { return std::to_string(value); }

void UpperCaseAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

}  // namespace casemix
