// RapidJSON, configured for this library: its assertions throw instead of
// aborting the host, and std::string is supported. Include RapidJSON only
// through this header. Input documents are still read only through type
// checks, so no assertion should ever fire on input.
#ifndef CASEMIX_PLUGIN_JSON_H_
#define CASEMIX_PLUGIN_JSON_H_

#include <stdexcept>

namespace casemix {
class JsonUsageError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
}  // namespace casemix

#ifndef RAPIDJSON_ASSERT
#define RAPIDJSON_ASSERT(x) \
  ((x) ? static_cast<void>(0) : throw ::casemix::JsonUsageError("JSON writer misuse: " #x))
#endif
#define RAPIDJSON_HAS_STDSTRING 1

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#endif  // CASEMIX_PLUGIN_JSON_H_
