#include "criticalcare/acc_processor.h"

#include "records/item_names.h"

namespace casemix {

bool ACCProcessor::Prepare(const ReferenceDatabase& /*database*/) {
  fields_.Clear();
  fields_.input_episode = {"ACC_CCUF", "BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD", "DSD", "LSD", "CCL2D", "CCL3D", "CC_Start_Date", "CC_Discharge_Date"};
  fields_.output_spell = {};
  fields_.output_episode = {"HRG", "Calc_CC_Days", "Flag"};
  return true;
}

bool ACCProcessor::Process(SpellRecord& spell) {
  spell.AddError(ErrorEntry::Custom(items::kPlugin, "ACC grouping is not available in this build"));
  return false;
}

}  // namespace casemix
