// Appends to list item "BP" the code that ABP1 / "HRG7" attaches to the
// record's HRG. The caller runs it with "Procedure" holding the codes as
// they arrived, so rules see them before combination and deletion.
//
// References the trigger map (valid until the next load of the reference
// database) and the caller's RuleContext (valid while its owner keeps it).
// Read-only after Prepare; Run writes only the record it is given.
#ifndef CASEMIX_APC_BP_STEP_H_
#define CASEMIX_APC_BP_STEP_H_

#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class BpStep {
 public:
  // Drops any earlier preparation, then fetches ABP1 / "HRG7"; false (and
  // unprepared) when the chapter or the field is missing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules);

  // False when unprepared. Otherwise true; "HRG" is created empty when
  // missing, and a non-empty HRG sets the gate items ("HRG7", "0") and has
  // the first passing row's HRG appended to "BP" (at most one entry per
  // run). Rule errors propagate.
  bool Run(EpisodeRecord& record) const;

 private:
  const TriggerMap* hrg7_ = nullptr;
  const RuleContext* rules_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_APC_BP_STEP_H_
