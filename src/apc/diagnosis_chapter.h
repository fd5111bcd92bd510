// The diagnosis chapter: looks the primary diagnosis up in Core1 / "ICD" for
// the diagnosis candidate "DiagHRG", and reports the coding errors that a
// chapter-U row names (UZ01, UZ02, UZ03, UZ04, UZ15).
//
// References the trigger map (valid until the next load of the reference
// database) and the caller's RuleContext (valid while its owner keeps it).
// Read-only after Prepare; Run writes only the record it is given.
#ifndef CASEMIX_APC_DIAGNOSIS_CHAPTER_H_
#define CASEMIX_APC_DIAGNOSIS_CHAPTER_H_

#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class DiagnosisChapter {
 public:
  // Drops any earlier preparation, then fetches Core1 / "ICD"; false (and
  // unprepared) when the chapter or the field is missing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules);

  // False when unprepared or "Diagnosis" (created when missing) is empty.
  // Otherwise sets the gate items to the first diagnosis, writes "DiagHRG"
  // unless present, and for a chapter-U row writes "HRG_ERROR" and adds the
  // error its code names (field "Diagnosis", index "0"); true, also when no
  // row passed. Rule errors propagate.
  bool Run(EpisodeRecord& record) const;

 private:
  const TriggerMap* icd_ = nullptr;
  const RuleContext* rules_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_APC_DIAGNOSIS_CHAPTER_H_
