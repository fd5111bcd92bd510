// The "NAC" grouping mode: Non-Admitted Consultations (NAC).
//
// Grouping for this mode is not built yet: Prepare fills the field lists and
// Process reports that the mode cannot group.
#ifndef CASEMIX_OTHERMODES_NAC_PROCESSOR_H_
#define CASEMIX_OTHERMODES_NAC_PROCESSOR_H_

#include "plugin/mode_processor.h"

namespace casemix {

class NACProcessor : public ModeProcessorBase {
 public:
  const char* GetName() const override { return "NAC"; }
  const char* GetDescription() const override { return "Non-Admitted Consultations (NAC)"; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }

  bool Prepare(const ReferenceDatabase& database) override;
  bool Process(SpellRecord& spell) override;
};

}  // namespace casemix

#endif  // CASEMIX_OTHERMODES_NAC_PROCESSOR_H_
