// The request path: one JSON request in, one JSON response out.
#ifndef CASEMIX_PLUGIN_REQUEST_HANDLER_H_
#define CASEMIX_PLUGIN_REQUEST_HANDLER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mode/mode_registry.h"
#include "plugin/response_buffer.h"
#include "trace/trace.h"

namespace casemix {

// The largest request text, in characters before its terminating zero. Real
// spells are a few kilobytes; the bound keeps the memory of one request (its
// private copy of the text and the records read from it) within a few
// hundred megabytes whatever a host sends.
inline constexpr uint64_t kMaximumRequestLength = uint64_t{16} << 20;  // 16 MiB
// The most episodes one request may hold, over all its episode lists: a
// hundred times the largest episode limit of any mode (99), so every spell a
// mode can group, and every spell it rejects with its own episode-count
// error, is still read.
inline constexpr size_t kMaximumEpisodes = 10000;

// The bounds of one request. Beyond any of them the request is answered with
// a well-formed response holding one "PLUGIN" error that names the limit.
struct RequestLimits {
  uint64_t max_request_length = kMaximumRequestLength;
  size_t max_episodes = kMaximumEpisodes;
  uint64_t max_response_length = kMaximumDocumentLength;
};

// What the request path passes over while it reads a request, told to a
// caller that wants to count it (the batch run's report): values of the
// wrong JSON type for their item, which are read as if absent. The request's
// answer does not depend on whether anyone listens.
enum class WrongType : uint8_t {
  kNumberForText,  // a number, true, false or null where a text is expected
  kListForText,    // a list or an object where a text is expected
  kTextForList,    // a text where a list is expected
  kOtherForList,   // a number, true, false, null or an object where a list is expected
  kNonTextInList,  // a list element that is not a text
};

class RequestObserver {
 public:
  virtual ~RequestObserver() = default;
  // A member `name` of the spell or of an episode (its name up to its first
  // zero character) holds a value of the wrong type, or a list holds an
  // element of the wrong type. Told as the parse meets it; a request that
  // turns out unusable may have told some.
  virtual void Wrong(std::string_view name, WrongType what) = 0;
  // The request was read to its end and is usable: `group` is the first root
  // "Group" whole (zero characters included), `episodes` the count of its
  // episodes. Not told when the request is unusable, too long, or holds
  // more episodes than the limit (whose episodes are not read one by one).
  virtual void Read(std::string_view group, size_t episodes) = 0;
};

// Parses `request`, builds the spell, runs the mode it names and writes the
// response into `output`. Returns 0 without writing when `output` is null or
// `capacity` is below 256, otherwise the ResponseBuffer count. A request that
// cannot be used (absent, not JSON, trailing content, or of the wrong shape)
// is answered with "{}". An exception raised while grouping becomes a "PLUGIN"
// error in a well-formed response; nothing is thrown.
int32_t HandleRequest(const ModeRegistry& registry, const char* request,
                      char* output, uint64_t capacity);
// The same with other bounds (tests use small ones).
int32_t HandleRequest(const ModeRegistry& registry, const char* request,
                      char* output, uint64_t capacity, const RequestLimits& limits);
// The same, telling `observer` (when not null) what the reader passes over.
int32_t HandleRequest(const ModeRegistry& registry, const char* request,
                      char* output, uint64_t capacity, const RequestLimits& limits,
                      RequestObserver* observer);

// Answers `request` exactly as HandleRequest does, inside a document that
// also holds the trace of the grouping (plugin/trace_document.h):
//   {"Explain":{"Version":"1","Level":"decisions"},"Response":{...},"Trace":[...]}
// "Response" is the document HandleRequest writes ("{}" for an unusable
// request, whose trace is empty). The buffer rules and the result are
// HandleRequest's. Nothing is thrown.
int32_t ExplainRequest(const ModeRegistry& registry, const char* request, char* output,
                       uint64_t capacity, TraceLevel level);
int32_t ExplainRequest(const ModeRegistry& registry, const char* request, char* output,
                       uint64_t capacity, TraceLevel level, const RequestLimits& limits);

// Answers `request` exactly as HandleRequest does (same buffer rules and
// result) and leaves the trace of the grouping in `trace`, which must be
// empty: the events ExplainRequest writes beside the response (none for a
// request that did not reach a mode, or that was answered by a failure
// document). ExplainDocument (plugin/trace_document.h) of the response and
// the trace is the document ExplainRequest writes. Nothing is thrown.
int32_t HandleRequestTraced(const ModeRegistry& registry, const char* request, char* output,
                            uint64_t capacity, Trace& trace);

// The smallest capacity CS_Process accepts.
constexpr uint64_t kMinimumResponseCapacity = 256;

// Messages of the request path.
// (The unknown-mode message is built from the table of modes:
// UnknownModeMessage() in plugin/mode_table.h.)
inline constexpr std::string_view kInternalErrorMessage =
    "Internal grouping processor error";
// Our own messages for the limits; the numbers follow them.
inline constexpr std::string_view kRequestTooLongMessage = "Request too long: more than ";
inline constexpr std::string_view kTooManyEpisodesMessage = "Too many episodes: more than ";

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_REQUEST_HANDLER_H_
