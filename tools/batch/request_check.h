// What the request path passes over in a JSON Lines request, for the batch
// run's report: values of the wrong JSON type for their item ("Age": 45, a
// number where a text is expected; "Invest": "01", a text where a list is
// expected), which the grouper leaves out as if they were absent, and
// spells of more episodes than a one-episode mode takes, whose episodes the
// mode groups alike. The request's answer is the plug-in's, untouched: this
// only counts.
//
// A RequestChecker keeps its reader between requests and no reference to a
// request after Check returns. Not thread-safe: one per worker.
#ifndef CASEMIX_TOOLS_BATCH_REQUEST_CHECK_H_
#define CASEMIX_TOOLS_BATCH_REQUEST_CHECK_H_

#include <string>
#include <string_view>

#include "batch/batch_summary.h"
#include "plugin/json.h"
#include "mode/mode_registry.h"

namespace casemix::batch {

// The keys the wrong types are counted under.
inline constexpr char kNumberForText[] = "a number, true, false or null where a text is expected";
inline constexpr char kListForText[] = "a list or an object where a text is expected";
inline constexpr char kTextForList[] = "a text where a list is expected";
inline constexpr char kOtherForList[] = "a number, true, false, null or an object where a list is expected";
inline constexpr char kNonTextInList[] = "a list element that is not a text";

class RequestChecker {
 public:
  // Counts into `tally` what the usable request `request` gives in the
  // wrong type, and whether it holds more episodes than its mode (found in
  // `registry`) takes when that mode takes one.
  void Check(std::string_view request, const ModeRegistry& registry, BatchTally& tally);

  // The "Group" of the request last checked, as the request path reads it
  // (empty when it has none, or could not be read).
  const std::string& group() const { return group_; }

 private:
  class Handler;
  rapidjson::Reader reader_;
  std::string group_;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_REQUEST_CHECK_H_
