#include "apc/apc_processor.h"

#include "records/item_names.h"

namespace casemix {

bool APCProcessor::Prepare(const ReferenceDatabase& /*database*/) {
  fields_.Clear();
  fields_.input_episode = {"PROCODET", "Age", "SEX", "CLASSPAT", "ADMISORC", "ADMIMETH", "DISDEST", "DISMETH", "EpiDur", "MAINSPEF", "NEOCARE", "TRETSPEF", "Diagnosis", "Procedure", "CRITICALCAREDAYS", "REHABILITATIONDAYS", "SPCDAYS"};
  fields_.output_spell = {"HRG", "GroupingMethodFlag", "DGVP", "PDiag", "SDiag", "EpiCount", "EpiDur", "CRITICALCAREDAYS", "PBC", "UnbundledHRG", "SpellSSC", "BP"};
  fields_.output_episode = {"HRG", "GroupingMethodFlag", "DGVP", "PBC", "EpiDur", "SpellReportFlag", "UnbundledHRG", "SSC"};
  return true;
}

bool APCProcessor::Process(SpellRecord& spell) {
  spell.AddError(ErrorEntry::Custom(items::kPlugin, "APC grouping is not available in this build"));
  return false;
}

}  // namespace casemix
