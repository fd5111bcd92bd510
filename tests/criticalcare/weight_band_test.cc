#include "criticalcare/weight_band.h"

#include <string>

#include <gtest/gtest.h>

namespace casemix {
namespace {

TEST(WeightBand, BandsByWeight) {
  struct Case {
    const char* per_wt;
    const char* band;
  };
  const Case kCases[] = {
      {"1.25", "0001_2000"},
      {"2", "0001_2000"},        // upper bound of the low band is included
      {"2.000", "0001_2000"},
      {"2.0", "0001_2000"},
      {"0.001", "0001_2000"},    // smallest positive weight
      {"002", "0001_2000"},      // leading zeros are digits like any other
      {".5", "0001_2000"},
      {"1.", "0001_2000"},
      {"2.001", "2001_9999"},    // just above 2 after narrowing
      {"9.999", "2001_9999"},    // just below 10 after narrowing
      {"3", "2001_9999"},
      {"10", "10"},              // 10 and above keep the text
      {"10.000", "10.000"},
      {"999.999", "999.999"},
      {"0", "0"},                // 0 is not a weight band
      {"0.000", "0.000"},
      {"", ""},                  // well formed, but no number
      {".", "."},
      {"1000", "1000"},          // four digits before the point
      {"1.2345", "1.2345"},      // four after it
      {"1.2.3", "1.2.3"},        // two points
      {"-1", "-1"},              // a sign is not a digit
      {"+1", "+1"},
      {" 1", " 1"},
      {"1,5", "1,5"},
      {"1e0", "1e0"},
      {"abc", "abc"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("PerWt \"") + c.per_wt + "\"");
    EXPECT_EQ(WeightBand(c.per_wt), c.band);
  }
}

TEST(ReadWeight, NarrowsToSinglePrecision) {
  struct Case {
    const char* text;
    float expected;
  };
  const Case kCases[] = {
      {"2.001", 2.001f},
      {"9.999", 9.999f},
      {"0.1", 0.1f},  // 0.1 as a float, not as a double
      {"123.456", 123.456f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::optional<float> weight = ReadWeight(c.text);
    ASSERT_TRUE(weight.has_value());
    EXPECT_EQ(*weight, c.expected);
  }
  EXPECT_FALSE(ReadWeight("").has_value());
  EXPECT_FALSE(ReadWeight(".").has_value());
  EXPECT_FALSE(ReadWeight("1.2345").has_value());
}

TEST(IsWellFormedWeight, ScansDigitsAndOnePoint) {
  struct Case {
    const char* text;
    bool well_formed;
  };
  const Case kCases[] = {
      {"", true},        {".", true},      {"123.456", true}, {"123", true},
      {".123", true},    {"1234", false},  {"1.1234", false}, {"1..1", false},
      {"1.1.", false},   {"1a", false},    {"-1", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(IsWellFormedWeight(c.text), c.well_formed);
  }
}

}  // namespace
}  // namespace casemix
