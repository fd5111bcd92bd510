// Calendar dates of the critical care modes: the date check of the daily
// modes and the day difference of the adult critical care period.
//
// A date is a text of eight characters: year (1-4), month (5-6), day (7-8).
// Each part is read by its leading integer value, so a part may carry
// leading blanks or a sign, and reading stops at its first other character.
// Pure functions over their arguments; safe from any thread.
#ifndef CASEMIX_CRITICALCARE_CRITICAL_CARE_DATES_H_
#define CASEMIX_CRITICALCARE_CRITICAL_CARE_DATES_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace casemix {

struct CalendarDate {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
};

// The three parts of `text`; nullopt when the text is not exactly eight
// characters long or a part holds no digits.
std::optional<CalendarDate> ReadDateParts(std::string_view text);

// Divisible by 4, and either not by 100 or by 400.
bool IsLeapYear(int32_t year);

// Year 1583..4999, month 1..12, day 1..31, no day 31 in months 2, 4, 6, 9
// and 11, no day above 29 in month 2, and 29 February only in leap years.
bool IsCalendarDate(const CalendarDate& date);

// ReadDateParts succeeds and the parts form a calendar date.
bool IsValidDate(std::string_view text);

// The Julian Day Number of a Gregorian calendar date.
int64_t JulianDayNumber(const CalendarDate& date);

// Discharge minus start in days. 0 when either text cannot be read (wrong
// length, a part without digits), -1 when either is read but is not a
// calendar date. Hosts see both through the day count, so the two markers
// are kept as they are even though -1 is also a genuine difference.
int64_t DayDifference(std::string_view start, std::string_view discharge);

}  // namespace casemix

#endif  // CASEMIX_CRITICALCARE_CRITICAL_CARE_DATES_H_
