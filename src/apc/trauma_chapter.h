// The trauma chapter: looks the primary diagnosis up in Core4 / "ICD" for
// the trauma candidate "TraumaHRG"; when a row passes, the dominant trauma
// procedure (by its "MTPH" value) is looked up in Core4 / "OPCS" and, when a
// row passes there too, its HRG replaces the diagnosis-based one.
//
// References the two trigger maps and the list (valid until the next load of
// the reference database) and the caller's RuleContext (valid while its
// owner keeps it). Read-only after Prepare; Run writes only the record given.
#ifndef CASEMIX_APC_TRAUMA_CHAPTER_H_
#define CASEMIX_APC_TRAUMA_CHAPTER_H_

#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class TraumaChapter {
 public:
  // Drops any earlier preparation, then fetches Core4 / "ICD", Core4 /
  // "OPCS" and the list "MTPH"; false (and unprepared) when one is missing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules);

  // False when unprepared or "Diagnosis" (created when missing) is empty.
  // Otherwise sets the gate items to the first diagnosis and, when a row
  // passes, writes "TraumaHRG", creates "Procedure" when missing, and for a
  // chosen trauma procedure writes "DomTraumaProcedure", points the gate
  // items at it and refines "TraumaHRG" through Core4 / "OPCS". True. No
  // error is reported here: a chapter-U candidate is ChooseHrg's business.
  // Rule errors propagate.
  bool Run(EpisodeRecord& record) const;

 private:
  const TriggerMap* icd_ = nullptr;
  const TriggerMap* opcs_ = nullptr;
  const ReferenceList* hierarchy_ = nullptr;
  const RuleContext* rules_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_APC_TRAUMA_CHAPTER_H_
