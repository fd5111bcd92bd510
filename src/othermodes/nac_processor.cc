#include "othermodes/nac_processor.h"

#include "records/item_names.h"

namespace casemix {

bool NACProcessor::Prepare(const ReferenceDatabase& /*database*/) {
  fields_.Clear();
  fields_.input_episode = {"Age", "SEX", "MAINSPEF", "TRETSPEF", "FIRSTATT", "Procedure"};
  fields_.output_spell = {};
  fields_.output_episode = {"HRG", "GroupingMethodFlag", "DGVP", "ALT_HRG", "UnbundledHRG"};
  return true;
}

bool NACProcessor::Process(SpellRecord& spell) {
  spell.AddError(ErrorEntry::Custom(items::kPlugin, "NAC grouping is not available in this build"));
  return false;
}

}  // namespace casemix
