// Grouper handles: the casemix grouping plug-in for hosts that group from
// many threads at once.
//
// The exports of plugin.h serve one call at a time through one processor.
// A handle instead holds one prepared, read-only reference database shared
// by a pool of mode sets, one per call in progress, so any number of threads
// may group with one handle at the same time. A handle is re-prepared with
// CS_GrouperReload while calls run: calls already running finish on the set
// they started with, later calls use the new one, and the old set is freed
// when the last call on it ends. A new set replaces the old only when every
// table loaded, every mode prepared and the folder passed the checks of
// `casemix tables check`; otherwise the handle keeps answering with the old
// set, whole, and CS_GrouperLastError says why.
//
//   CS_Grouper* grouper = CS_OpenGrouper("/srv/reference/", NULL);
//   if (!CS_GrouperReady(grouper)) { CS_GrouperLastError(grouper, text, n); ... }
//   CS_GrouperProcess(grouper, request, buffer, capacity);  // from any thread
//   CS_GrouperReload(grouper, NULL);                        // from any thread
//   CS_CloseGrouper(grouper);                               // when all calls ended
//
// Answers are those of CS_Process and CS_GetSchema, with the same buffer
// rules (plugin.h): a returned count below the capacity means the whole
// document and its terminating zero are in the buffer. Handles are
// independent of each other and of the processor behind CS_Prepare and
// CS_Process. No exception ever leaves an export.
#ifndef CASEMIX_GROUPER_H_
#define CASEMIX_GROUPER_H_

#include <stdint.h>

#include "casemix/plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CS_Grouper CS_Grouper;

// Opens a handle and prepares `folder` (file names are appended to the text
// as it stands, so it ends with a separator; one is added when it does not)
// with `key`, the key text of the tables; a null key takes the key that
// CS_SetTableKey last set (or the built-in default), copied now. The handle
// is returned even when the preparation failed: it then answers every
// request as an unprepared processor does (the unknown-mode error) until a
// reload succeeds, CS_GrouperReady answers 0 and CS_GrouperLastError says
// why. Null only for a null folder, an empty key, or when memory ran out.
// Thread-safety: safe from any thread; reads the CS_SetTableKey setting when
// `key` is null, so it must not overlap a CS_SetTableKey call then.
CASEMIX_EXPORT CS_Grouper* CS_OpenGrouper(const char* folder, const char* key);

// Ends the handle and frees its sets. Null is ignored.
// Thread-safety: no other call on this handle may be running or start.
CASEMIX_EXPORT void CS_CloseGrouper(CS_Grouper* grouper);

// Groups one zero-terminated JSON request exactly as CS_Process does, with
// the set in place when the call starts. Returns 0 without writing when the
// handle or `output` is null or `capacity` is below 256.
// Thread-safety: safe from any number of threads at once, also while the
// handle reloads.
CASEMIX_EXPORT int32_t CS_GrouperProcess(CS_Grouper* grouper, const char* request,
                                         char* output, uint64_t capacity);

// Writes the schema document of the set in place, as CS_GetSchema does (any
// capacity; a handle without a prepared set lists no modes). 0 for a null
// handle.
// Thread-safety: safe from any number of threads at once.
CASEMIX_EXPORT int32_t CS_GrouperGetSchema(CS_Grouper* grouper, char* output,
                                           uint64_t capacity);

// Prepares the handle again, from `folder`, or from the folder it was opened
// or last reloaded with when `folder` is null, with the handle's key. Returns
// 1 when the new set is in place, 0 when it was refused (the set in place
// keeps answering, whole; CS_GrouperLastError says why) or the handle is
// null. A successful reload with another folder makes it the handle's folder.
// Thread-safety: safe from any thread, also while calls group; reloads of
// one handle run one after another.
CASEMIX_EXPORT int32_t CS_GrouperReload(CS_Grouper* grouper, const char* folder);

// 1 when the handle has a prepared set (its opening or a later reload
// succeeded), else 0.
// Thread-safety: safe from any thread.
CASEMIX_EXPORT int32_t CS_GrouperReady(const CS_Grouper* grouper);

// Why the last preparation of the handle (its opening or its last reload)
// was refused, as one line of text; the empty text after a success. Written
// with the buffer rules of CS_GetSchema (any capacity).
// Thread-safety: safe from any thread.
CASEMIX_EXPORT int32_t CS_GrouperLastError(const CS_Grouper* grouper, char* output,
                                           uint64_t capacity);

// How many sets the handle has put in place: 0 before the first successful
// preparation, then 1, 2, ...; a refused reload leaves it unchanged, so a
// host sees whether answers may have changed.
// Thread-safety: safe from any thread.
CASEMIX_EXPORT uint64_t CS_GrouperGeneration(const CS_Grouper* grouper);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // CASEMIX_GROUPER_H_
