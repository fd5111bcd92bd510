#include "criticalcare/pcc_processor.h"

#include "records/item_names.h"

namespace casemix {

bool PCCProcessor::Prepare(const ReferenceDatabase& /*database*/) {
  fields_.Clear();
  fields_.input_episode = {"PROCODET", "CCDate", "DISDATE", "DISMETH", "PCC_CCUF", "CCAC", "Procedure", "Diagnosis"};
  fields_.output_spell = {};
  fields_.output_episode = {"HRG"};
  return true;
}

bool PCCProcessor::Process(SpellRecord& spell) {
  spell.AddError(ErrorEntry::Custom(items::kPlugin, "PCC grouping is not available in this build"));
  return false;
}

}  // namespace casemix
