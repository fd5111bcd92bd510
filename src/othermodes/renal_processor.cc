#include "othermodes/renal_processor.h"

#include "records/item_names.h"

namespace casemix {

bool RenalProcessor::Prepare(const ReferenceDatabase& /*database*/) {
  fields_.Clear();
  fields_.input_episode = {"RenalMod", "RenalSite", "RenalAccess", "HBV", "HCV", "HIV", "Age"};
  fields_.output_spell = {};
  fields_.output_episode = {"HRG"};
  return true;
}

bool RenalProcessor::Process(SpellRecord& spell) {
  spell.AddError(ErrorEntry::Custom(items::kPlugin, "NRD grouping is not available in this build"));
  return false;
}

}  // namespace casemix
