// The "EM" grouping mode: Emergency Medicine (EM).
//
// Grouping for this mode is not built yet: Prepare fills the field lists and
// Process reports that the mode cannot group.
#ifndef CASEMIX_OTHERMODES_EM_PROCESSOR_H_
#define CASEMIX_OTHERMODES_EM_PROCESSOR_H_

#include "plugin/mode_processor.h"

namespace casemix {

class EMProcessor : public ModeProcessorBase {
 public:
  const char* GetName() const override { return "EM"; }
  const char* GetDescription() const override { return "Emergency Medicine (EM)"; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }

  bool Prepare(const ReferenceDatabase& database) override;
  bool Process(SpellRecord& spell) override;
};

}  // namespace casemix

#endif  // CASEMIX_OTHERMODES_EM_PROCESSOR_H_
