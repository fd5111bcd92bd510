/*
 * Reads eight-character dates, checks them against the calendar and counts the days between two of
 * them. ReadDateParts only splits and converts, so "20230230" passes it and fails in
 * IsCalendarDate. JulianDayNumber checks nothing itself, so DayDifference takes both texts through
 * both steps before calling it.
 */
#include "criticalcare/critical_care_dates.h"

#include "records/text_number.h"

namespace casemix {

namespace {

// The value of `count` decimal digits from `text`; false when one is not a digit.
bool AllDigits(const char* text, int count, int32_t& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::optional<CalendarDate> ReadDateParts(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  // Nearly every date is eight digits, whose parts read as their own values
  // by the leading-integer rule as well; anything else takes that rule.
  CalendarDate digits;
  if (AllDigits(text.data(), 4, digits.year) && AllDigits(text.data() + 4, 2, digits.month) &&
      AllDigits(text.data() + 6, 2, digits.day)) {
    return digits;
  }
  // A text such as "2024 3 1" arrives here: its blanks stop the digit path, while the
  // leading-integer rule reads month 3 and day 1.
  const std::optional<int32_t> year = LeadingInt32(text.substr(0, 4));
  const std::optional<int32_t> month = LeadingInt32(text.substr(4, 2));
  const std::optional<int32_t> day = LeadingInt32(text.substr(6, 2));
  if (!year || !month || !day) return std::nullopt;
  return CalendarDate{*year, *month, *day};
}

bool IsLeapYear(int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

bool IsCalendarDate(const CalendarDate& date) {
  if (date.year < 1583 || date.year > 4999) return false;
  if (date.month < 1 || date.month > 12) return false;
  if (date.day < 1 || date.day > 31) return false;
  if (date.day == 31 && (date.month == 2 || date.month == 4 ||
                         date.month == 6 || date.month == 9 ||
                         date.month == 11)) {
    return false;
  }
  if (date.month == 2) {
    if (date.day > 29) return false;
    if (date.day == 29 && !IsLeapYear(date.year)) return false;
  }
  return true;
}

bool IsValidDate(std::string_view text) {
  const std::optional<CalendarDate> date = ReadDateParts(text);
  return date.has_value() && IsCalendarDate(*date);
}

int64_t JulianDayNumber(const CalendarDate& date) {
  // Years are counted from March: a is 1 for January and February, else 0, so January becomes
  // month 10 of the year before and the leap day falls last. (153 * m + 2) / 5 is then the days
  // before month m: 31 for April (m = 1), 61 for May.
  const int64_t a = (14 - date.month) / 12;
  const int64_t y = date.year + 4800 - a;
  const int64_t m = date.month + 12 * a - 3;
  return date.day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 -
         32045;
}

int64_t DayDifference(std::string_view start, std::string_view discharge) {
  const std::optional<CalendarDate> from = ReadDateParts(start);
  const std::optional<CalendarDate> to = ReadDateParts(discharge);
  // An unreadable text on either side outranks an impossible date on the other: "20230230" against
  // a seven-character text gives 0, not -1.
  if (!from || !to) return 0;
  if (!IsCalendarDate(*from) || !IsCalendarDate(*to)) return -1;
  return JulianDayNumber(*to) - JulianDayNumber(*from);
}

}  // namespace casemix
