// The "APC" grouping mode: Admitted Patient Care (APC).
//
// Grouping for this mode is not built yet: Prepare fills the field lists and
// Process reports that the mode cannot group.
#ifndef CASEMIX_APC_APC_PROCESSOR_H_
#define CASEMIX_APC_APC_PROCESSOR_H_

#include "plugin/mode_processor.h"

namespace casemix {

class APCProcessor : public ModeProcessorBase {
 public:
  const char* GetName() const override { return "APC"; }
  const char* GetDescription() const override { return "Admitted Patient Care (APC)"; }
  int32_t GetMaxEpisodes() const override { return 87; }
  bool GetHideSpellOutput() const override { return false; }

  bool Prepare(const ReferenceDatabase& database) override;
  bool Process(SpellRecord& spell) override;
};

}  // namespace casemix

#endif  // CASEMIX_APC_APC_PROCESSOR_H_
