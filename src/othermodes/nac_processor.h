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
// NACProcessor owns its EpisodeValidator, RuleContext, ApproachSiteLists and
// step objects, and keeps pointers into the reference database given to
// Prepare, valid until that database is loaded again (the processor must
// then be prepared again). One request at a time: not thread-safe.
#ifndef CASEMIX_OTHERMODES_NAC_PROCESSOR_H_
#define CASEMIX_OTHERMODES_NAC_PROCESSOR_H_

#include <memory>
#include <string_view>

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

class NACProcessor : public ModeProcessorBase {
 public:
  NACProcessor() = default;
  // The steps point at rules_ and lists_, so the object stays in place.
  NACProcessor(const NACProcessor&) = delete;
  NACProcessor& operator=(const NACProcessor&) = delete;

  const char* GetName() const override { return "NAC"; }
  const char* GetDescription() const override { return "Non-Admitted Consultations (NAC)"; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }

  // False when "Approach" or "Site", a chapter of the unbundling list,
  // USPC2 / "TRETSPEF", Core1 / "OPCS", "ProcHier", Core5 / "Default" or
  // Core6 / "MAINSPEF" is missing; the mode then holds nothing from this or
  // an earlier preparation. A validation list that is missing only leaves
  // its item unchecked.
  bool Prepare(const ReferenceDatabase& database) override;

  // Groups every episode. True once prepared, the spell's success carrying
  // the outcome (false for a spell without episodes); unprepared, it adds a
  // "PLUGIN" error to the spell and returns false without touching the
  // episodes. "HRG" and "UnbundledHRG" hold only what this mode found, never
  // values sent with the request. Throws RuleError.
  bool Process(SpellRecord& spell) override;

  // The "PLUGIN" message of a request that reaches the mode unprepared.
  static constexpr std::string_view kNotPreparedMessage =
      "NAC Processor has not been initalised";

 private:
  bool IsPrepared() const { return validator_ != nullptr; }
  void Reset();

  // Creates "Diagnosis" and "DiagnosisCC", upper-cases the procedure codes
  // and validates; the validator's result.
  bool RunInputStep(EpisodeRecord& episode) const;
  // Every step on one episode; false when the episode fails.
  bool ProcessEpisode(EpisodeRecord& episode) const;

  std::unique_ptr<EpisodeValidator> validator_;
  RuleContext rules_;
  ApproachSiteLists lists_;
  CombinationStep combination_;
  NACUnbundlingStep unbundling_;
  NACPalliativeCareStep palliative_care_;
  ProcedureChapter procedure_chapter_;
  NACHrgSelection hrg_selection_;
  NACAlternativeHrgStep alternative_hrg_;
  const ReferenceDatabase* database_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_OTHERMODES_NAC_PROCESSOR_H_
