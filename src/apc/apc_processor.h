// The "APC" grouping mode: Admitted Patient Care (APC).
//
// Groups one hospital spell of up to 87 episodes. Every episode is checked,
// its durations are derived net of critical care, rehabilitation and
// palliative care days, and it runs through code combination, unbundling,
// the trauma, burns, procedure, exception and diagnosis chapters, the choice
// of its HRG and its PBC category. A spell of one episode is then reported
// from that episode; any other spell is grouped again as a whole on the
// spell record (spell procedure list, dominant episode, the chapters once
// more), and the spell that reports receives its admission classification
// and, when it grouped, its BP code.
//
// APCProcessor owns its two validators, its RuleContext, its
// ApproachSiteLists and one object of every grouping step, and keeps
// pointers into the reference database given to Prepare, valid until that
// database is loaded again (the processor must then be prepared again). One
// request at a time: not thread-safe.
#ifndef CASEMIX_APC_APC_PROCESSOR_H_
#define CASEMIX_APC_APC_PROCESSOR_H_

#include <memory>

#include "apc/approach_site_lists.h"
#include "apc/bp_step.h"
#include "apc/build_diagnosis_cc.h"
#include "apc/burns_chapter.h"
#include "apc/choose_hrg.h"
#include "apc/classify_admission.h"
#include "apc/combination_step.h"
#include "apc/diagnosis_chapter.h"
#include "apc/exception_chapter.h"
#include "apc/palliative_care_step.h"
#include "apc/pbc_step.h"
#include "apc/procedure_chapter.h"
#include "apc/spell_grouping_step.h"
#include "apc/trauma_chapter.h"
#include "apc/unbundling_step.h"
#include "mode/mode_processor.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

class APCProcessor : public ModeProcessorBase {
 public:
  APCProcessor() = default;
  // The steps point at rules_ and lists_, so the object stays in place.
  APCProcessor(const APCProcessor&) = delete;
  APCProcessor& operator=(const APCProcessor&) = delete;

  const char* GetName() const override { return "APC"; }
  const char* GetDescription() const override { return "Admitted Patient Care (APC)"; }
  int32_t GetMaxEpisodes() const override { return 87; }
  bool GetHideSpellOutput() const override { return false; }

  // Builds the validators, then prepares the rule context and the steps in
  // their fixed order. False as soon as one cannot find what it needs (the
  // lists "Approach", "Site", "MTPH", "ProcHier", "DiagHier", "PNCO", or a
  // chapter or trigger field of the steps); the mode then holds nothing from
  // this or an earlier preparation, and its field lists are empty. A
  // validation list that is missing only leaves its item unchecked.
  bool Prepare(const ReferenceDatabase& database) override;

  // Groups every episode and then the spell, in place; always true (a rule
  // error propagates as RuleError). Unprepared, every episode and the spell
  // end with "UZ01Z"/"U" and success false, without an error entry of their
  // own. Chapter candidates ("TraumaHRG", "BurnHRG", "ProcHRG", "ExceptHRG",
  // "DiagHRG") sent with the request are dropped first, so that only what
  // the tables gave can become the group.
  bool Process(SpellRecord& spell) override;

  // The input checks of one episode: "Id" present, a first diagnosis,
  // diagnosis and procedure codes upper-cased, then the episode validator
  // (always run). Creates "Diagnosis" and "Procedure" when absent. True when
  // all passed; false without any check when the mode is unprepared.
  bool PrepareEpisodeInput(EpisodeRecord& episode) const;

 private:
  bool IsPrepared() const { return validator_ != nullptr; }
  void Reset();

  // Steps 2 to 19 of one episode after its input checks; true when the
  // episode grouped.
  bool ProcessEpisode(EpisodeRecord& episode) const;
  // The duration items of one episode.
  void DeriveDurations(EpisodeRecord& episode) const;
  // "BP" from the record's HRG, with "Procedure" holding the codes as they
  // arrived for the time of the lookup.
  void RunBpOnArrivedCodes(EpisodeRecord& record) const;
  // The spell's validation; false when the mode is unprepared.
  bool ValidateSpell(SpellRecord& spell) const;

  void CompleteSingleEpisodeSpell(SpellRecord& spell, bool episodes_ok) const;
  void CompleteSpell(SpellRecord& spell, bool episodes_ok) const;

  // In the order Prepare sets them up.
  std::unique_ptr<EpisodeValidator> validator_;
  std::unique_ptr<SpellValidator> spell_validator_;
  RuleContext rules_;
  ApproachSiteLists lists_;
  CombinationStep combination_;
  UnbundlingStep unbundling_;
  PalliativeCareStep palliative_care_;
  BurnsChapter burns_chapter_;
  TraumaChapter trauma_chapter_;
  ProcedureChapter procedure_chapter_;
  ExceptionChapter exception_chapter_;
  DiagnosisChapter diagnosis_chapter_;
  PbcStep episode_pbc_{PbcStep::Level::kEpisode};
  SpellGroupingStep spell_grouping_;
  const ReferenceDatabase* database_ = nullptr;
  BpStep bp_step_;
  PbcStep spell_pbc_{PbcStep::Level::kSpell};

  // Steps that need no reference data.
  BuildDiagnosisCC diagnosis_cc_;
  ChooseHrg choose_hrg_;
  ClassifyAdmission classify_admission_;
};

}  // namespace casemix

#endif  // CASEMIX_APC_APC_PROCESSOR_H_
