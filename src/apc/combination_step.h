// Procedure combinations: a procedure code whose combination rule holds is
// replaced by the row's replacement code, and the companion codes the rule
// referred to are deleted.
//
// Runs on every episode and on the spell record of a multi-episode spell;
// the non-admitted mode runs it too. Holds non-owning pointers to the
// reference database's combination index and to the caller's RuleContext
// and ApproachSiteLists; the database pointers stay valid until its next
// load, and the caller's objects must outlive the step. Read-only after
// Prepare; one request at a time.
#ifndef CASEMIX_APC_COMBINATION_STEP_H_
#define CASEMIX_APC_COMBINATION_STEP_H_

#include "apc/approach_site_lists.h"
#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class CombinationStep {
 public:
  // Drops an earlier preparation, then keeps the database's combination
  // index and the caller's `rules` and `lists`. False (and unprepared) when
  // "Approach" or "Site" is missing from the database or `lists` is not
  // prepared. `rules` must have been prepared by the caller.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules,
               const ApproachSiteLists& lists);

  bool prepared() const { return database_ != nullptr; }

  // Walks list "Procedure" (created empty when absent) with
  // "GateTriggerField" "Procedure"; for each code with combination rows sets
  // "GateTriggerPos" and applies the first row whose rule holds (DGVP off).
  // False when unprepared, true otherwise. RuleError passes through.
  bool Run(EpisodeRecord& record) const;

 private:
  const ReferenceDatabase* database_ = nullptr;
  const RuleContext* rules_ = nullptr;
  const ApproachSiteLists* lists_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_APC_COMBINATION_STEP_H_
