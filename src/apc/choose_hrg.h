// Chooses the record's "HRG" and "GroupingMethodFlag" among the chapter
// candidates: trauma ("M"), burns ("B"), procedure ("P"), global exception
// ("G"), then diagnosis ("D"). A record with errors, or with any candidate
// in chapter U, gets no candidate; a record left without an HRG gets the
// error HRG "UZ01Z" with flag "U".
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
  static constexpr std::string_view kErrorHrg = "UZ01Z";
  static constexpr std::string_view kErrorMethodFlag = "U";

  // Nothing to find; always true. Present so every step prepares alike.
  bool Prepare(const ReferenceDatabase& /*database*/) { return true; }

  // Reads the candidates without creating them. An "HRG" written before
  // (by an earlier step or the request) is replaced only by a chosen
  // candidate, and kept when none is chosen. Always true.
  bool Run(EpisodeRecord& record) const;
};

}  // namespace casemix

#endif  // CASEMIX_APC_CHOOSE_HRG_H_
