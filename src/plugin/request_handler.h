// The request path: one JSON request in, one JSON response out.
#ifndef CASEMIX_PLUGIN_REQUEST_HANDLER_H_
#define CASEMIX_PLUGIN_REQUEST_HANDLER_H_

#include <cstdint>
#include <string_view>

#include "plugin/mode_registry.h"

namespace casemix {

// Parses `request`, builds the spell, runs the mode it names and writes the
// response into `output`. Returns 0 without writing when `output` is null or
// `capacity` is below 256, otherwise the ResponseBuffer count. A request that
// cannot be used (absent, not JSON, trailing content, or of the wrong shape)
// is answered with "{}". An exception raised while grouping becomes a "PLUGIN"
// error in a well-formed response; nothing is thrown.
int32_t HandleRequest(const ModeRegistry& registry, const char* request,
                      char* output, uint64_t capacity);

// The smallest capacity CS_Process accepts.
constexpr uint64_t kMinimumResponseCapacity = 256;

// Messages of the request path.
inline constexpr std::string_view kUnknownModeMessage =
    "Unknown grouping method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL";
inline constexpr std::string_view kInternalErrorMessage =
    "Internal grouping processor error";

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_REQUEST_HANDLER_H_
