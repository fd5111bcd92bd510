/*
 * Keeps one terminal line of a batch run up to date and wipes it at the end. Update limits how
 * often the line is drawn and passes the elapsed time to Line, which builds the text from its
 * arguments alone; Finish erases what Update drew.
 */
#include "batch/progress_meter.h"

#include <cstdio>

namespace casemix::batch {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

std::string Duration(double seconds) {
  // Adding 0.5 before the cast rounds to the nearest second: 3725.6 becomes 3726 and prints as
  // 1:02:06.
  const auto whole = static_cast<uint64_t>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                static_cast<unsigned long long>(whole / 3600),
                static_cast<unsigned long long>(whole / 60 % 60),
                static_cast<unsigned long long>(whole % 60));
  return text;
}

}  // namespace

ProgressMeter::ProgressMeter(std::ostream* stream, std::optional<uint64_t> total_bytes)
    : stream_(stream), total_bytes_(total_bytes), start_(Clock::now()), last_draw_(start_) {}

std::string ProgressMeter::Line(uint64_t records, double seconds, uint64_t bytes,
                                std::optional<uint64_t> total_bytes) {
  char text[160];
  const double rate = seconds > 0 ? static_cast<double>(records) / seconds : 0;
  int length = std::snprintf(text, sizeof text, "%llu records, %.0f records/s",
                             static_cast<unsigned long long>(records), rate);
  std::string line(text, static_cast<size_t>(length));
  if (total_bytes && *total_bytes > 0 && bytes > 0) {
    const double done = static_cast<double>(bytes) / static_cast<double>(*total_bytes);
    // Takes the rest to be read at the average pace so far: 250 of 1000 bytes in 10 seconds give
    // 10 * 0.75 / 0.25 = 30 seconds left.
    const double left = done >= 1 ? 0 : seconds * (1 - done) / done;
    length = std::snprintf(text, sizeof text, ", %.1f%% of the input, about %s left",
                           done * 100, Duration(left).c_str());
    line.append(text, static_cast<size_t>(length));
  }
  return line;
}

void ProgressMeter::Update(uint64_t records, uint64_t bytes) {
  if (stream_ == nullptr) return;
  const Clock::time_point now = Clock::now();
  // last_draw_ begins equal to start_, so a run shorter than the interval draws nothing, and
  // Finish then has nothing to erase.
  if (now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  *stream_ << "\r\033[K" << Line(records, seconds, bytes, total_bytes_) << std::flush;
  drawn_ = true;
}

void ProgressMeter::Finish() {
  if (stream_ != nullptr && drawn_) *stream_ << "\r\033[K" << std::flush;
  drawn_ = false;
}

}  // namespace casemix::batch
