// Derives the admission classification of the record that reports the
// spell: "AgeType" from "PSSAge", "AdmiType" and "AdmiTypeNE" from
// "PSSCLASSPAT" and "ADMIMETH".
//
// Holds nothing; needs no reference data. Writes only the record it is given.
#ifndef CASEMIX_APC_CLASSIFY_ADMISSION_H_
#define CASEMIX_APC_CLASSIFY_ADMISSION_H_

#include "records/episode_record.h"

namespace casemix {

class ReferenceDatabase;

class ClassifyAdmission {
 public:
  // Nothing to find; always true. Present so every step prepares alike.
  bool Prepare(const ReferenceDatabase& /*database*/) { return true; }

  // Reads without creating. A non-empty "PSSAge" gives "AgeType" "Adult"
  // above 18, "Child" otherwise, and "" when it holds no 32-bit integer.
  // Without a non-empty "PSSCLASSPAT" and "ADMIMETH" the admission items are
  // left alone and the result is false; otherwise "AdmiType" is written
  // (elective classes "ELE", "DAY", "REG"; any other first method character
  // "NON"; an unknown class under an elective method leaves it unchanged),
  // "AdmiTypeNE" is "EMR" for an ordinary emergency admission and "" else,
  // and the result is true.
  bool Run(EpisodeRecord& record) const;
};

}  // namespace casemix

#endif  // CASEMIX_APC_CLASSIFY_ADMISSION_H_
