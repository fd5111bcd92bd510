// A request through the request path, its modes prepared on the sample
// reference set as the plug-in's processor prepares them.
// Whatever the text, the answer is "{}" or a well-formed response, the buffer
// rules hold at every capacity tried, and the same text is answered the same
// way every time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "plugin/mode_set.h"
#include "plugin/request_handler.h"
#include "refdata/reference_database.h"
#include "refdata/table_key.h"

namespace {

struct Prepared {
  casemix::ReferenceDatabase database;
  casemix::ModeSet modes;
};

const Prepared& PreparedModes() {
  static const Prepared* prepared = [] {
    auto* p = new Prepared();
    if (!p->database.Load(CASEMIX_SAMPLE_REFERENCE_DIR "/", casemix::DefaultTableKey()) ||
        !p->modes.Prepare(p->database)) {
      std::fprintf(stderr, "the sample reference set in %s does not prepare\n",
                   CASEMIX_SAMPLE_REFERENCE_DIR);
      std::abort();
    }
    return p;
  }();
  return *prepared;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PreparedModes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The host passes a zero-terminated text; any zero inside ends it early.
  const std::string request(reinterpret_cast<const char*>(data), size);
  const casemix::ModeRegistry& registry = PreparedModes().modes.registry();
  casemix::fuzz::CheckedProcess(
      [&](const char* text, char* output, uint64_t capacity) {
        return casemix::HandleRequest(registry, text, output, capacity);
      },
      request.c_str());
  return 0;
}
