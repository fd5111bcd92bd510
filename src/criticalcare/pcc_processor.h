// The "PCC" grouping mode: Paediatric Critical Care (PCC).
//
// Grouping for this mode is not built yet: Prepare fills the field lists and
// Process reports that the mode cannot group.
#ifndef CASEMIX_CRITICALCARE_PCC_PROCESSOR_H_
#define CASEMIX_CRITICALCARE_PCC_PROCESSOR_H_

#include "plugin/mode_processor.h"

namespace casemix {

class PCCProcessor : public ModeProcessorBase {
 public:
  const char* GetName() const override { return "PCC"; }
  const char* GetDescription() const override { return "Paediatric Critical Care (PCC)"; }
  int32_t GetMaxEpisodes() const override { return 99; }
  bool GetHideSpellOutput() const override { return true; }

  bool Prepare(const ReferenceDatabase& database) override;
  bool Process(SpellRecord& spell) override;
};

}  // namespace casemix

#endif  // CASEMIX_CRITICALCARE_PCC_PROCESSOR_H_
