// The "NAC" grouping mode: Non-Admitted Consultations (NAC).
//
// One outpatient attendance is grouped to an HRG from, in this order of
// preference, a procedure (the procedure chapter shared with admitted care),
// an assessment procedure of the "X62" family, the default rules, or the
// kind of attendance ("WF01A" to "WF02D"). Beside it the mode derives an
// alternative HRG from the main specialty and unbundled HRGs from the
// procedures and the treatment specialty. Procedure combinations, code
// deletion and the applying of an unbundled match are admitted care's own.
//
// NACProcessor owns its prepared state (validator, rule context,
// ApproachSiteLists and step objects), which keeps pointers into the
// reference database given to Prepare, valid until that database is loaded
// again (the processor must then be prepared again). One request at a time:
// not thread-safe.
#ifndef CASEMIX_OTHERMODES_NAC_PROCESSOR_H_
#define CASEMIX_OTHERMODES_NAC_PROCESSOR_H_

#include <optional>

#include "apc/approach_site_lists.h"
#include "apc/combination_step.h"
#include "apc/procedure_chapter.h"
#include "othermodes/nac_alternative_hrg_step.h"
#include "othermodes/nac_hrg_selection.h"
#include "othermodes/nac_palliative_care_step.h"
#include "othermodes/nac_unbundling_step.h"
#include "mode/mode_processor.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

// What a preparation builds. The steps point at `rules` and `lists`.
struct NACPrepared {
  std::optional<EpisodeValidator> validator;
  RuleContext rules;
  ApproachSiteLists lists;
  CombinationStep combination;
  NACUnbundlingStep unbundling;
  NACPalliativeCareStep palliative_care;
  ProcedureChapter procedure_chapter;
  NACHrgSelection hrg_selection;
  NACAlternativeHrgStep alternative_hrg;
};

class NACProcessor : public PreparedModeProcessor<NACPrepared> {
 public:
  explicit NACProcessor(const ModeInfo& info) : PreparedModeProcessor(info) {}

  // What Build fetches.
  const ModeNeeds& Needs() const override;

 private:
  // False when "Approach" or "Site", a chapter of the unbundling list,
  // USPC2 / "TRETSPEF", Core1 / "OPCS", "ProcHier", Core5 / "Default" or
  // Core6 / "MAINSPEF" is missing. A validation list that is missing only
  // leaves its item unchecked.
  bool Build(const ReferenceDatabase& database, NACPrepared& prepared) const override;
  // Groups every episode; the spell's success carries the outcome (false
  // for a spell without episodes). Unprepared, the row's "PLUGIN" error goes
  // to the spell and no episode is touched. "HRG" and "UnbundledHRG" hold
  // only what this mode found, never values sent with the request. Throws
  // RuleError.
  bool Group(SpellRecord& spell, const NACPrepared& prepared) const override;
  ModeFieldLists FieldLists() const override;

  // Creates "Diagnosis" and "DiagnosisCC", upper-cases the procedure codes
  // and validates; the validator's result.
  static bool RunInputStep(EpisodeRecord& episode, const NACPrepared& prepared);
  // Every step on one episode; false when the episode fails.
  // Traced into `trace` when not null.
  static bool ProcessEpisode(EpisodeRecord& episode, const NACPrepared& prepared,
                             TraceSink* trace);
};

}  // namespace casemix

#endif  // CASEMIX_OTHERMODES_NAC_PROCESSOR_H_
