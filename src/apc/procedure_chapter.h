// The procedure chapter: chooses the record's dominant procedure by its
// "ProcHier" value, writes it as "DGVP", and looks it up in Core1 / "OPCS"
// (rules evaluated with the DGVP flag on) for the procedure candidate
// "ProcHRG", reporting UZ05 and UZ06. Admitted and non-admitted care both
// run it, so it reads and writes only items common to the two.
//
// References the trigger map and the list (valid until the next load of the
// reference database) and the caller's RuleContext (valid while its owner
// keeps it). Read-only after Prepare; Run writes only the record it is given.
#ifndef CASEMIX_APC_PROCEDURE_CHAPTER_H_
#define CASEMIX_APC_PROCEDURE_CHAPTER_H_

#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class ProcedureChapter {
 public:
  // Drops any earlier preparation, then fetches Core1 / "OPCS" and the list
  // "ProcHier"; false (and unprepared) when either is missing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules);

  // False when unprepared, or when no code of "Procedure" (created when
  // missing) has a "ProcHier" value above -1; nothing is written then.
  // Otherwise writes "DGVP" and the gate items for the dominant code; true
  // when a trigger row passed ("ProcHRG" written, and a UZ05 or UZ06 of a
  // coding-error row reported on field "Procedure" at the code's position),
  // false when none did. Rule errors propagate.
  bool Run(EpisodeRecord& record) const;

 private:
  const TriggerMap* opcs_ = nullptr;
  const ReferenceList* hierarchy_ = nullptr;
  const RuleContext* rules_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_APC_PROCEDURE_CHAPTER_H_
