// The "NCC" grouping mode: Neonatal Critical Care (NCC).
//
// Grouping for this mode is not built yet: Prepare fills the field lists and
// Process reports that the mode cannot group.
#ifndef CASEMIX_CRITICALCARE_NCC_PROCESSOR_H_
#define CASEMIX_CRITICALCARE_NCC_PROCESSOR_H_

#include "plugin/mode_processor.h"

namespace casemix {

class NCCProcessor : public ModeProcessorBase {
 public:
  const char* GetName() const override { return "NCC"; }
  const char* GetDescription() const override { return "Neonatal Critical Care (NCC)"; }
  int32_t GetMaxEpisodes() const override { return 99; }
  bool GetHideSpellOutput() const override { return true; }

  bool Prepare(const ReferenceDatabase& database) override;
  bool Process(SpellRecord& spell) override;
};

}  // namespace casemix

#endif  // CASEMIX_CRITICALCARE_NCC_PROCESSOR_H_
