// The alternative HRG of a non-admitted consultation, from the main
// specialty in Core6 / "MAINSPEF". It first puts back the procedure list as
// it arrived (from "ProcedureOld"), undoing what combinations and code
// deletion did to it.
//
// Holds a non-owning pointer to one trigger map of the reference database
// (valid until its next load) and to the caller's RuleContext, which must
// outlive it. Read-only after Prepare; one request at a time.
#ifndef CASEMIX_OTHERMODES_NAC_ALTERNATIVE_HRG_STEP_H_
#define CASEMIX_OTHERMODES_NAC_ALTERNATIVE_HRG_STEP_H_

#include <string_view>

#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class NACAlternativeHrgStep {
 public:
  static constexpr std::string_view kChapter = "Core6";
  static constexpr std::string_view kTriggerField = "MAINSPEF";

  // Drops an earlier preparation, then finds Core6 / "MAINSPEF" and keeps
  // `rules`. False (and unprepared) when the map is missing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules);
  void Reset();

  bool prepared() const { return map_ != nullptr; }

  // Sets "Procedure" to a copy of "ProcedureOld" (both created when absent);
  // then, for an episode without errors, "ALT_HRG" := the HRG of the first
  // passing row for "MAINSPEF" (created empty when absent) unless it is
  // "UZ01Z"; otherwise "ALT_HRG" := "". False, doing nothing, when
  // unprepared. RuleError passes through.
  bool Run(EpisodeRecord& record) const;

 private:
  const TriggerMap* map_ = nullptr;
  const RuleContext* rules_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_OTHERMODES_NAC_ALTERNATIVE_HRG_STEP_H_
