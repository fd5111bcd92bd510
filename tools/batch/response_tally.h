// Counting a JSON Lines response into a batch tally straight from its text:
// one pass of a RapidJSON reader, no document, and no text copied but the
// HRGs and error keys the tally counts. The counts are exactly those of
// OutcomeFromResponse (with no output fields) followed by BatchTally::Add:
// a member's first occurrence is the one read, "Success" counts only when it
// is the boolean true, an "HRG" list is joined with ';', non-object errors
// and episodes are passed over, and a response that is not a JSON object, or
// is "{}", is an unusable request.
//
// A ResponseCounter keeps its reader and scratch texts between responses, so
// that a worker counting many responses allocates next to nothing; it owns
// no response and keeps no reference to one after Count returns. Not
// thread-safe: one counter per worker (or per block).
#ifndef CASEMIX_TOOLS_BATCH_RESPONSE_TALLY_H_
#define CASEMIX_TOOLS_BATCH_RESPONSE_TALLY_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_summary.h"
#include "plugin/json.h"

namespace casemix::batch {

class ResponseCounter {
 public:
  ResponseCounter() = default;
  ResponseCounter(const ResponseCounter&) = delete;
  ResponseCounter& operator=(const ResponseCounter&) = delete;

  // Counts `response` into `tally`: one spell (with its episodes, HRGs and
  // errors) or one unusable request. records_read and records_written are
  // left to the caller.
  void Count(std::string_view response, BatchTally& tally);

 private:
  class Handler;

  rapidjson::Reader reader_;
  // Texts of the response being read, kept for their capacity.
  std::string spell_hrg_;
  std::string episode_hrg_;
  std::string field_;
  std::string message_;
  std::vector<std::string> error_keys_;    // the first error_count_ are this response's
  std::vector<std::string> episode_hrgs_;  // the first episode_hrg_count_ are
  size_t error_count_ = 0;
  size_t episode_hrg_count_ = 0;
};

// Count with a counter of its own: for a single response.
void TallyResponse(std::string_view response, BatchTally& tally);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_RESPONSE_TALLY_H_
