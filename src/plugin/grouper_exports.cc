// The exported grouper handle functions (include/casemix/grouper.h). Each is
// a thin forwarder to casemix::HandleCalls behind the one export guard.
#include "casemix/grouper.h"
#include "plugin/export_guard.h"
#include "plugin/grouper.h"

using casemix::Guarded;
using casemix::HandleCalls;

extern "C" {

// Null for a null folder or an empty key; a null key means the current table key. A folder that is
// refused still yields a handle, so check CS_GrouperReady.
CASEMIX_EXPORT CS_Grouper* CS_OpenGrouper(const char* folder, const char* key) {
  return Guarded<CS_Grouper*>(nullptr, [&] { return HandleCalls::Open(folder, key); });
}

// The returned 0 only gives the guard a value type. Null is accepted, but no other call may still
// be using the handle.
CASEMIX_EXPORT void CS_CloseGrouper(CS_Grouper* grouper) {
  Guarded<int>(0, [&] {
    HandleCalls::Close(grouper);
    return 0;
  });
}

CASEMIX_EXPORT int32_t CS_GrouperProcess(CS_Grouper* grouper, const char* request,
                                         char* output, uint64_t capacity) {
  return Guarded<int32_t>(0, [&] { return HandleCalls::Process(grouper, request, output, capacity); });
}

CASEMIX_EXPORT int32_t CS_GrouperGetSchema(CS_Grouper* grouper, char* output, uint64_t capacity) {
  return Guarded<int32_t>(0, [&] { return HandleCalls::GetSchema(grouper, output, capacity); });
}

// A null folder prepares the handle's own folder again. On 0 from a refusal, the earlier set stays
// in place.
CASEMIX_EXPORT int32_t CS_GrouperReload(CS_Grouper* grouper, const char* folder) {
  return Guarded<int32_t>(0, [&] { return HandleCalls::Reload(grouper, folder); });
}

CASEMIX_EXPORT int32_t CS_GrouperReady(const CS_Grouper* grouper) {
  return Guarded<int32_t>(0, [&] { return HandleCalls::Ready(grouper); });
}

CASEMIX_EXPORT int32_t CS_GrouperLastError(const CS_Grouper* grouper, char* output,
                                           uint64_t capacity) {
  return Guarded<int32_t>(0, [&] { return HandleCalls::LastError(grouper, output, capacity); });
}

// Counts accepted sets only: 1 after a good opening, still 1 after a refused reload, 2 after the
// next accepted one.
CASEMIX_EXPORT uint64_t CS_GrouperGeneration(const CS_Grouper* grouper) {
  return Guarded<uint64_t>(0, [&] { return HandleCalls::Generation(grouper); });
}

}  // extern "C"
