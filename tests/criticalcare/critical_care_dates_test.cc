#include "criticalcare/critical_care_dates.h"

#include <string>

#include <gtest/gtest.h>

namespace casemix {
namespace {

TEST(IsValidDate, FollowsTheCalendar) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case kCases[] = {
      {"20210401", true},
      {"20211231", true},
      {"20210101", true},
      {"15830101", true},   // first year accepted
      {"15821231", false},  // before it
      {"49991231", true},   // last year accepted
      {"50000101", false},
      {"20210001", false},  // month 0
      {"20211301", false},  // month 13
      {"20210100", false},  // day 0
      {"20210132", false},  // day 32
      {"20210131", true},
      {"20210331", true},
      {"20210431", false},  // no 31 in April, June, September, November
      {"20210631", false},
      {"20210931", false},
      {"20211131", false},
      {"20211031", true},
      {"20210230", false},  // never above 29 in February
      {"20200230", false},
      {"20200229", true},   // leap year
      {"20210229", false},
      {"20000229", true},   // divisible by 400
      {"19000229", false},  // divisible by 100, not by 400
      {"21000229", false},
      {"24000229", true},
      {"20210228", true},
      {"2021041", false},    // seven characters
      {"202104011", false},  // nine characters
      {"", false},
      {"abcd0401", false},  // year without digits
      {"2021ab01", false},  // month without digits
      {"202104xy", false},  // day without digits
      {"2021 401", true},   // a part may begin with blanks
      {"2021+4+1", true},   // or a sign
      {"2021-4-1", false},  // month -4
      {"20214a01", true},   // a part ends at its first non-digit: month 4
      {"2021041a", true},   // day 1
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("date \"") + c.text + "\"");
    EXPECT_EQ(IsValidDate(c.text), c.valid);
  }
}

TEST(ReadDateParts, ReadsEachPartByItsLeadingInteger) {
  const std::optional<CalendarDate> date = ReadDateParts("2021 4 7");
  ASSERT_TRUE(date.has_value());
  EXPECT_EQ(date->year, 2021);
  EXPECT_EQ(date->month, 4);
  EXPECT_EQ(date->day, 7);
  EXPECT_FALSE(ReadDateParts("2021  07").has_value());
}

// Eight digits and texts with other characters give the same parts as the
// leading integer of each part would.
TEST(ReadDateParts, DigitsAndOtherTextsAgree) {
  struct Case {
    const char* text;
    bool read;
    CalendarDate parts;
  };
  const Case kCases[] = {
      {"20210407", true, {2021, 4, 7}},
      {"00000000", true, {0, 0, 0}},
      {"49991231", true, {4999, 12, 31}},
      {"0021 4 7", true, {21, 4, 7}},
      {"2021+4-7", true, {2021, 4, -7}},
      {"-0010101", true, {-1, 1, 1}},
      {"20210a07", true, {2021, 0, 7}},
      {"2021ab07", false, {}},
      {"202104070", false, {}},
      {"2021047", false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("date \"") + c.text + "\"");
    const std::optional<CalendarDate> date = ReadDateParts(c.text);
    ASSERT_EQ(date.has_value(), c.read);
    if (!date) continue;
    EXPECT_EQ(date->year, c.parts.year);
    EXPECT_EQ(date->month, c.parts.month);
    EXPECT_EQ(date->day, c.parts.day);
  }
}

TEST(JulianDayNumber, MatchesKnownDays) {
  struct Case {
    CalendarDate date;
    int64_t jdn;
  };
  const Case kCases[] = {
      {{2000, 1, 1}, 2451545},
      {{1858, 11, 17}, 2400001},  // the modified Julian day epoch
      {{1583, 1, 1}, 2299239},
      {{2021, 4, 1}, 2459306},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.date.year) + "-" + std::to_string(c.date.month) + "-" +
                 std::to_string(c.date.day));
    EXPECT_EQ(JulianDayNumber(c.date), c.jdn);
  }
}

TEST(DayDifference, CountsAcrossMonthYearAndLeapBoundaries) {
  struct Case {
    const char* start;
    const char* discharge;
    int64_t difference;
  };
  const Case kCases[] = {
      {"20210401", "20210401", 0},
      {"20210401", "20210402", 1},
      {"20210430", "20210501", 1},   // month boundary
      {"20211231", "20220101", 1},   // year boundary
      {"20200228", "20200301", 2},   // leap year
      {"20190228", "20190301", 1},
      {"20000228", "20000301", 2},   // divisible by 400
      {"21000228", "21000301", 1},   // divisible by 100 only
      {"20200101", "20210101", 366},
      {"20210101", "20220101", 365},
      {"20210402", "20210401", -1},  // discharge before start
      {"20210410", "20210401", -9},
      {"20210230", "20210301", -1},  // impossible start
      {"20210301", "20210230", -1},  // impossible discharge
      {"19000229", "19000301", -1},
      {"15821231", "15830101", -1},  // year out of range
      {"2021040", "20210405", 0},    // too short: unreadable, not impossible
      {"20210401", "202104050", 0},  // too long
      {"abcd0401", "20210405", 0},   // a part without digits
      {"abcd0401", "20210230", 0},   // unreadable wins over impossible
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.start) + " -> " + c.discharge);
    EXPECT_EQ(DayDifference(c.start, c.discharge), c.difference);
  }
}

}  // namespace
}  // namespace casemix
