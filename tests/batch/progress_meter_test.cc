/*
 * Checks the text of the progress line from a table of inputs, calling ProgressMeter::Line
 * directly so that no clock or input stream takes part.
 */
#include "batch/progress_meter.h"

#include <gtest/gtest.h>

#include <string>

namespace casemix::batch {
namespace {

struct LineCase {
  const char* name;
  uint64_t records;
  double seconds;
  uint64_t bytes;
  std::optional<uint64_t> total;
  const char* line;
};

TEST(ProgressMeterTest, LineShowsRateAndTimeLeft) {
  // The time left follows bytes, not records: 250 of 1000 bytes in 2 s leaves 750 bytes at 125
  // bytes/s, so 6 s. Without a total, or with nothing read, the line ends after the rate.
  const LineCase cases[] = {
      {"standard input: no estimate", 500, 2.0, 1000, std::nullopt, "500 records, 250 records/s"},
      {"a quarter of a file", 500, 2.0, 250, 1000,
       "500 records, 250 records/s, 25.0% of the input, about 0:00:06 left"},
      {"hours left", 10, 3600.0, 100, 300,
       "10 records, 0 records/s, 33.3% of the input, about 2:00:00 left"},
      {"the whole file", 9, 3.0, 1000, 1000,
       "9 records, 3 records/s, 100.0% of the input, about 0:00:00 left"},
      {"nothing read yet", 0, 0.0, 0, 1000, "0 records, 0 records/s"},
      {"an empty file", 0, 1.0, 0, 0, "0 records, 0 records/s"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProgressMeter::Line(c.records, c.seconds, c.bytes, c.total), c.line);
  }
}

}  // namespace
}  // namespace casemix::batch
