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

// Decimal text of `value`, without leading zeros.
std::string DecimalText(int64_t value);

// ASCII upper-casing in place; other bytes are left alone.
void UpperCaseAscii(std::string& text);

}  // namespace casemix

#endif  // CASEMIX_RECORDS_TEXT_NUMBER_H_
