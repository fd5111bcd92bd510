// The one processor behind the exports: the reference database, the mode
// registry and the seven mode processors, owned by value.
//
// Created on first use by the exports and destroyed when the library is
// unloaded. Not thread-safe: the host makes one call at a time. The
// operations here may throw; the exports wrap them in one guard.
#ifndef CASEMIX_PLUGIN_PROCESSOR_H_
#define CASEMIX_PLUGIN_PROCESSOR_H_

#include <cstdint>
#include <string_view>

#include "apc/apc_processor.h"
#include "casemix/plugin.h"
#include "criticalcare/acc_processor.h"
#include "criticalcare/ncc_processor.h"
#include "criticalcare/pcc_processor.h"
#include "othermodes/em_processor.h"
#include "othermodes/nac_processor.h"
#include "othermodes/renal_processor.h"
#include "plugin/mode_registry.h"
#include "refdata/reference_database.h"

namespace casemix {

class Processor : public IProcessor {
 public:
  Processor() = default;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;
  ~Processor() override = default;

  int32_t Process(int32_t unused, const char* request, char* output,
                  uint64_t capacity) override;
  int32_t GetSchema(char* output, uint64_t capacity) override;
  bool Prepare(const char* folder) override;

  // Preparation with an explicit key (the exports use the current setting).
  // Loads into a fresh database and puts it in place only when every table
  // opened; a broken table throws ReferenceDataError and changes nothing.
  bool PrepareWithKey(std::string_view folder, std::string_view key);

  const ModeRegistry& registry() const { return registry_; }
  const ReferenceDatabase& database() const { return database_; }
  // For tests that drive a mode of their own through the request path.
  ModeRegistry& mutable_registry() { return registry_; }

 private:
  // Members in this order: construction runs down the list, destruction up.
  ReferenceDatabase database_;
  ModeRegistry registry_;
  RenalProcessor renal_;
  NCCProcessor ncc_;
  NACProcessor nac_;
  ACCProcessor acc_;
  APCProcessor apc_;
  EMProcessor em_;
  PCCProcessor pcc_;
};

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_PROCESSOR_H_
