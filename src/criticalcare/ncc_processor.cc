#include "criticalcare/ncc_processor.h"

#include "records/item_names.h"

namespace casemix {

bool NCCProcessor::Prepare(const ReferenceDatabase& /*database*/) {
  fields_.Clear();
  fields_.input_episode = {"PROCODET", "CCDate", "DISDATE", "NCC_CCUF", "Age_days", "DISMETH", "GestLen", "PerWt", "CCAC"};
  fields_.output_spell = {};
  fields_.output_episode = {"HRG"};
  return true;
}

bool NCCProcessor::Process(SpellRecord& spell) {
  spell.AddError(ErrorEntry::Custom(items::kPlugin, "NCC grouping is not available in this build"));
  return false;
}

}  // namespace casemix
