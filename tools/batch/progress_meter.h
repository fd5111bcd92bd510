// The progress line of a batch run on standard error: records done, records
// per second and, when the input's size is known, the estimated time left
// from the bytes read. Redrawn at most a few times a second.
//
// References the stream it draws on, which must outlive it. Not
// thread-safe: only the pipeline's output stage updates it.
#ifndef CASEMIX_TOOLS_BATCH_PROGRESS_METER_H_
#define CASEMIX_TOOLS_BATCH_PROGRESS_METER_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace casemix::batch {

class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // `stream` null: the meter draws nothing.
  ProgressMeter(std::ostream* stream, std::optional<uint64_t> total_bytes);

  // Records done so far and the input bytes they came from.
  void Update(uint64_t records, uint64_t bytes);
  // Clears the line, so the summary starts on a clean one.
  void Finish();

  // The line for a state of the run (no carriage return or clearing).
  static std::string Line(uint64_t records, double seconds, uint64_t bytes,
                          std::optional<uint64_t> total_bytes);

 private:
  std::ostream* stream_;
  std::optional<uint64_t> total_bytes_;
  Clock::time_point start_;
  Clock::time_point last_draw_;
  bool drawn_ = false;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_PROGRESS_METER_H_
