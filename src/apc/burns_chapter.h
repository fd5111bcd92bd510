// The burns chapter: evaluates the fixed trigger of Core7 ("Default", value
// "0") for the burns candidate "BurnHRG". A row outside chapter U carries in
// its error-code column the "HRG6" key under which Core3 refines the HRG; a
// chapter-U row carrying "UZ15" reports the unspecified-burns error.
//
// References the fixed trigger's gate groups and the Core3 trigger map (valid
// until the next load of the reference database) and the caller's
// RuleContext (valid while its owner keeps it). Read-only after Prepare; Run
// writes only the record it is given.
#ifndef CASEMIX_APC_BURNS_CHAPTER_H_
#define CASEMIX_APC_BURNS_CHAPTER_H_

#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class BurnsChapter {
 public:
  // Drops any earlier preparation, then fetches the gate groups of Core7 /
  // "Default" under "0" and Core3 / "HRG6"; false (and unprepared) when the
  // chapter, a field or the value is missing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules);

  // False when unprepared. Otherwise true; when a fixed-trigger row passes,
  // writes "BurnHRG" (refined through Core3 for rows outside chapter U) and,
  // for a chapter-U row with error code "UZ15", adds the UZ15 error on field
  // "Diagnosis" with empty value and index. Rule errors propagate.
  bool Run(EpisodeRecord& record) const;

 private:
  const GateGroups* fixed_groups_ = nullptr;
  const TriggerMap* refinement_ = nullptr;
  const RuleContext* rules_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_APC_BURNS_CHAPTER_H_
