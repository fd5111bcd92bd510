// Chooses the record's "HRG" and "GroupingMethodFlag" among the chapter
// candidates: trauma ("M"), burns ("B"), procedure ("P"), global exception
// ("G"), then diagnosis ("D"). A record with errors, or with any candidate
// in chapter U, takes no candidate; a record that takes none gets the error
// HRG "UZ01Z" with flag "U", whatever "HRG" it held before.
//
// Holds nothing; needs no reference data. Writes only the record it is given.
#ifndef CASEMIX_APC_CHOOSE_HRG_H_
#define CASEMIX_APC_CHOOSE_HRG_H_

#include <string_view>

#include "records/episode_record.h"

namespace casemix {

class ReferenceDatabase;

class ChooseHrg {
 public:
  // The error HRG and its grouping method letter.

  // Nothing to find; always true. Present so every step prepares alike.
  bool Prepare(const ReferenceDatabase& /*database*/) { return true; }

  // Reads the candidates without creating them and always writes "HRG" and
  // "GroupingMethodFlag". Always true.
  bool Run(EpisodeRecord& record) const;
};

}  // namespace casemix

#endif  // CASEMIX_APC_CHOOSE_HRG_H_
