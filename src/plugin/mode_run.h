// Running one mode on one spell with the request path's failure handling,
// for callers that build their SpellRecords themselves (the batch grouper
// builds them from CSV rows, without a JSON round trip).
//
// Stateless; the mode and the spell are only referenced for the call. The
// mode is not thread-safe, so one mode instance serves one call at a time.
#ifndef CASEMIX_PLUGIN_MODE_RUN_H_
#define CASEMIX_PLUGIN_MODE_RUN_H_

#include "mode/mode_processor.h"
#include "records/episode_record.h"
#include "trace/trace.h"

namespace casemix {

// Groups `spell` with `mode` and returns the ok flag of the request path:
// true when the outputs are to be written. Leaves the same errors a request
// would: with no mode, the unknown-mode "PLUGIN" error; when the mode answers
// false, its own errors and then "Internal grouping processor error"; when it
// throws, a "PLUGIN" error carrying the exception's message, and every
// success flag cleared. Never throws.
bool RunMode(IModeProcessor* mode, SpellRecord& spell);

// The same, every decision of the mode traced into `trace` (none when null),
// which then ends with the outcome of the spell and of each episode as a
// response writes them: "Success", "HRG" where the response holds one, and
// the errors. `trace` is the thread's active sink for the call.
bool RunMode(IModeProcessor* mode, SpellRecord& spell, TraceSink* trace);

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_MODE_RUN_H_
