// What the request path passes over in a JSON Lines request, for the batch
// run's report: values of the wrong JSON type for their item ("Age": 45, a
// number where a text is expected; "Invest": "01", a text where a list is
// expected), which the grouper leaves out as if they were absent, and
// spells of more episodes than a one-episode mode takes, whose episodes the
// mode groups alike. The request's answer is the plug-in's, untouched: this
// only counts.
//
// The request path tells a RequestCounter what it passes over while it reads
// the request (one parse for the answer and the counts); a RequestChecker
// reads a request again on its own, for the few requests the request path
// does not read to their end (too long, more episodes than its limit).
//
// Both keep no reference to a request once it is counted. Not thread-safe:
// one per worker.
#ifndef CASEMIX_TOOLS_BATCH_REQUEST_CHECK_H_
#define CASEMIX_TOOLS_BATCH_REQUEST_CHECK_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/batch_summary.h"
#include "plugin/json.h"
#include "mode/mode_registry.h"
#include "plugin/request_handler.h"

namespace casemix::batch {

// The keys the wrong types are counted under.
inline constexpr char kNumberForText[] = "a number, true, false or null where a text is expected";
inline constexpr char kListForText[] = "a list or an object where a text is expected";
inline constexpr char kTextForList[] = "a text where a list is expected";
inline constexpr char kOtherForList[] = "a number, true, false, null or an object where a list is expected";
inline constexpr char kNonTextInList[] = "a list element that is not a text";

// The key a wrong type is counted under.
const char* WrongTypeText(WrongType what);

class RequestCounter : public RequestObserver {
 public:
  // Forgets what was told of the last request (before each HandleRequest).
  void Clear();
  // Whether the request path read the whole request and found it usable.
  bool read() const { return read_; }
  // The "Group" of the request it read whole (empty otherwise).
  const std::string& group() const { return group_; }
  // Counts into `tally` what the request path told of a request it read
  // whole: as RequestChecker::Check counts the same request.
  void CountInto(const ModeRegistry& registry, BatchTally& tally) const;

  void Wrong(std::string_view name, WrongType what) override;
  void Read(std::string_view group, size_t episodes) override;

 private:
  std::vector<std::pair<std::string, WrongType>> wrong_;
  size_t wrong_count_ = 0;  // the entries of wrong_ in use
  std::string group_;
  size_t episodes_ = 0;
  bool read_ = false;
};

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
