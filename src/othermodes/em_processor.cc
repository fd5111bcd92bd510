#include "othermodes/em_processor.h"

#include "records/item_names.h"

namespace casemix {

bool EMProcessor::Prepare(const ReferenceDatabase& /*database*/) {
  fields_.Clear();
  fields_.input_episode = {"Age", "AEPatGroup", "Invest", "Treat"};
  fields_.output_spell = {};
  fields_.output_episode = {"HRG"};
  return true;
}

bool EMProcessor::Process(SpellRecord& spell) {
  spell.AddError(ErrorEntry::Custom(items::kPlugin, "EM grouping is not available in this build"));
  return false;
}

}  // namespace casemix
