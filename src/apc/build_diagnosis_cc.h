// Builds the list item "DiagnosisCC": the diagnoses that rule conditions on
// complication and comorbidity lists look at (the loader points such
// conditions at "DiagnosisCC" instead of "Diagnosis").
//
// Holds nothing; needs no reference data. Writes only the record it is given.
#ifndef CASEMIX_APC_BUILD_DIAGNOSIS_CC_H_
#define CASEMIX_APC_BUILD_DIAGNOSIS_CC_H_

#include "records/episode_record.h"

namespace casemix {

class ReferenceDatabase;

class BuildDiagnosisCC {
 public:
  // Nothing to find; always true. Present so every step prepares alike.
  bool Prepare(const ReferenceDatabase& /*database*/) { return true; }

  // Appends to "DiagnosisCC" (created when missing; earlier entries stay)
  // every code of "Diagnosis" (created when missing) except secondary codes
  // that merely restate the primary one: at least four characters, the same
  // first three characters as the primary code, and a fourth character "9"
  // or the whole code equal to the primary. Always true.
  bool Run(EpisodeRecord& record) const;
};

}  // namespace casemix

#endif  // CASEMIX_APC_BUILD_DIAGNOSIS_CC_H_
