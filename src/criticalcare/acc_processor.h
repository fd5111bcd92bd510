// The "ACC" grouping mode: Adult Critical Care (ACC).
//
// Grouping for this mode is not built yet: Prepare fills the field lists and
// Process reports that the mode cannot group.
#ifndef CASEMIX_CRITICALCARE_ACC_PROCESSOR_H_
#define CASEMIX_CRITICALCARE_ACC_PROCESSOR_H_

#include "plugin/mode_processor.h"

namespace casemix {

class ACCProcessor : public ModeProcessorBase {
 public:
  const char* GetName() const override { return "ACC"; }
  const char* GetDescription() const override { return "Adult Critical Care (ACC)"; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }

  bool Prepare(const ReferenceDatabase& database) override;
  bool Process(SpellRecord& spell) override;
};

}  // namespace casemix

#endif  // CASEMIX_CRITICALCARE_ACC_PROCESSOR_H_
