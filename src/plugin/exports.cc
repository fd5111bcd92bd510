// The exported entry points. Each is a thin forwarder behind one guard, so no
// exception ever reaches the host.
#include <cstring>
#include <new>
#include <utility>

#include "casemix/plugin.h"
#include "plugin/fingerprint_document.h"
#include "plugin/plugin_identity.h"
#include "plugin/export_guard.h"
#include "plugin/processor.h"
#include "refdata/table_key.h"

using casemix::Guarded;

namespace {

using casemix::kClassName;
using casemix::kDescription;
using casemix::kInterfaceVersion;
using casemix::kPluginName;
using casemix::kProtocolFormat;
using casemix::kVersionMajor;
using casemix::kVersionMinor;

// The one processor lives in static storage, is created by the first call
// that needs it, and is destroyed when the library is unloaded.
alignas(casemix::Processor) unsigned char processor_storage[sizeof(casemix::Processor)];
// True exactly while the storage holds a constructed Processor; both creation and destruction
// depend on it.
bool processor_created = false;

// Its one static instance runs the destructor at unload. The flag keeps it from destroying a
// Processor that no call ever created.
struct ProcessorLifetime {
  ~ProcessorLifetime() {
    if (processor_created) {
      std::launder(reinterpret_cast<casemix::Processor*>(processor_storage))->~Processor();
      processor_created = false;
    }
  }
} processor_lifetime;

casemix::Processor& TheProcessor() {
  if (!processor_created) {
    std::memset(processor_storage, 0, sizeof(processor_storage));
    new (processor_storage) casemix::Processor();
    // Set only after the constructor has returned. If it throws, the flag stays false and the next
    // call tries again.
    processor_created = true;
  }
  // The storage is declared as bytes, so std::launder is needed to get a valid pointer to the
  // object built in it.
  return *std::launder(reinterpret_cast<casemix::Processor*>(processor_storage));
}

}  // namespace

extern "C" {

CASEMIX_EXPORT int32_t GetVersion(void) { return kInterfaceVersion; }

CASEMIX_EXPORT IProcessor* GetPlugin(void) {
  // The result type is spelled out because nullptr alone would deduce std::nullptr_t. The library
  // keeps ownership of the processor, so the host must not delete it.
  return Guarded<IProcessor*>(nullptr, [] { return &TheProcessor(); });
}

// Fills the caller's struct and returns the same pointer. The texts are the library's own
// constants, so they must not be freed or used after unload.
CASEMIX_EXPORT PluginInfo* Info(PluginInfo* info) {
  if (info == nullptr) return nullptr;
  info->kind = 1;
  info->plugin_name = kPluginName;
  info->class_name = kClassName;
  info->protocol_format = kProtocolFormat;
  info->description = kDescription;
  return info;
}

CASEMIX_EXPORT const char* CS_PluginName(void) { return kPluginName; }
CASEMIX_EXPORT const char* CS_ProtocolFormat(void) { return kProtocolFormat; }
CASEMIX_EXPORT const char* CS_Description(void) { return kDescription; }
CASEMIX_EXPORT int32_t CS_VersionMjr(void) { return kVersionMajor; }
CASEMIX_EXPORT int32_t CS_VersionMnr(void) { return kVersionMinor; }

// 0 stands for a refused preparation as well as for an exception; the return value does not tell
// them apart.
CASEMIX_EXPORT int32_t CS_Prepare(const char* folder) {
  return Guarded<int32_t>(0, [&] { return TheProcessor().Prepare(folder) ? 1 : 0; });
}

CASEMIX_EXPORT int32_t CS_Process(int32_t unused, const char* request,
                                  char* output, uint64_t capacity) {
  return Guarded<int32_t>(0, [&] {
    return TheProcessor().Process(unused, request, output, capacity);
  });
}

CASEMIX_EXPORT int32_t CS_Explain(const char* request, char* output, uint64_t capacity,
                                  int32_t level) {
  return Guarded<int32_t>(0, [&] {
    return TheProcessor().Explain(request, output, capacity, level);
  });
}

CASEMIX_EXPORT int32_t CS_GetSchema(char* output, uint64_t capacity) {
  return Guarded<int32_t>(0, [&] { return TheProcessor().GetSchema(output, capacity); });
}

// Creates the processor if no earlier call did; a fingerprint that is not complete then comes out
// as {}.
CASEMIX_EXPORT int32_t CS_GetFingerprint(char* output, uint64_t capacity) {
  return Guarded<int32_t>(0, [&] {
    return casemix::WriteFingerprintDocument(TheProcessor().database().fingerprint(), output,
                                             capacity);
  });
}

CASEMIX_EXPORT int32_t CS_GetPreparationReport(char* output, uint64_t capacity) {
  return Guarded<int32_t>(0, [&] { return TheProcessor().GetPreparationReport(output, capacity); });
}

// Does not touch TheProcessor, so a key can be set before the processor exists. A null key goes
// back to the default through ResetTableKey and reports 1.
CASEMIX_EXPORT int32_t CS_SetTableKey(const char* key) {
  return Guarded<int32_t>(0, [&] {
    if (key == nullptr) {
      casemix::ResetTableKey();
      return 1;
    }
    return casemix::SetTableKey(key) ? 1 : 0;
  });
}

}  // extern "C"
