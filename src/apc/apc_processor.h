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
// APCProcessor owns its prepared state (two validators, a RuleContext, the
// ApproachSiteLists and one object of every grouping step), which keeps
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
#include "trace/trace.h"
#include "validation/episode_validator.h"

namespace casemix {

// What a preparation builds, in the order it sets it up. The steps point at
// `rules` and `lists`. A default-constructed one (no validators, every step
// unprepared) is what the mode groups with before a successful preparation.
struct APCPrepared {
  std::unique_ptr<EpisodeValidator> validator;
  std::unique_ptr<SpellValidator> spell_validator;
  RuleContext rules;
  ApproachSiteLists lists;
  CombinationStep combination;
  UnbundlingStep unbundling;
  PalliativeCareStep palliative_care;
  BurnsChapter burns_chapter;
  TraumaChapter trauma_chapter;
  ProcedureChapter procedure_chapter;
  ExceptionChapter exception_chapter;
  DiagnosisChapter diagnosis_chapter;
  PbcStep episode_pbc{PbcStep::Level::kEpisode};
  SpellGroupingStep spell_grouping;
  BpStep bp_step;
  PbcStep spell_pbc{PbcStep::Level::kSpell};
};

class APCProcessor : public PreparedModeProcessor<APCPrepared> {
 public:
  explicit APCProcessor(const ModeInfo& info) : PreparedModeProcessor(info) {}

  // What Build fetches.
  const ModeNeeds& Needs() const override;

  // The input checks of one episode: "Id" present, a first diagnosis,
  // diagnosis and procedure codes upper-cased, then the episode validator
  // (always run). Creates "Diagnosis" and "Procedure" when absent. True when
  // all passed; false without any check when the mode is unprepared.
  bool PrepareEpisodeInput(EpisodeRecord& episode) const;

 private:
  // Builds the validators, then prepares the rule context and the steps in
  // their fixed order. False as soon as one cannot find what it needs (the
  // lists "Approach", "Site", "MTPH", "ProcHier", "DiagHier", "PNCO", or a
  // chapter or trigger field of the steps). A validation list that is
  // missing only leaves its item unchecked.
  bool Build(const ReferenceDatabase& database, APCPrepared& prepared) const override;
  // Groups every episode and then the spell, in place; always true (a rule
  // error propagates as RuleError). Chapter candidates ("TraumaHRG",
  // "BurnHRG", "ProcHRG", "ExceptHRG", "DiagHRG") sent with the request are
  // dropped first, so that only what the tables gave can become the group.
  bool Group(SpellRecord& spell, const APCPrepared& prepared) const override;
  // Unprepared, admitted care still runs with steps that find nothing: every
  // episode and the spell end with "UZ01Z"/"U" and success false, without an
  // error entry of their own.
  bool ProcessUnprepared(SpellRecord& spell) const override;
  ModeFieldLists FieldLists() const override;

  static bool PrepareEpisodeInput(EpisodeRecord& episode, const APCPrepared& prepared);
  // One episode, its `number` counting from 1; true when the episode grouped.
  // Each step is traced into `trace` when not null.
  bool ProcessEpisode(EpisodeRecord& episode, size_t number, const APCPrepared& prepared,
                      TraceSink* trace) const;
  // The duration items of one episode.
  static void DeriveDurations(EpisodeRecord& episode, TraceSink* trace);
  // "BP" from the record's HRG, with "Procedure" holding the codes as they
  // arrived for the time of the lookup.
  static void RunBpOnArrivedCodes(EpisodeRecord& record, const APCPrepared& prepared);
  // The spell's validation; false when the mode is unprepared.
  static bool ValidateSpell(SpellRecord& spell, const APCPrepared& prepared);

  void CompleteSingleEpisodeSpell(SpellRecord& spell, bool episodes_ok,
                                  const APCPrepared& prepared, TraceSink* trace) const;
  void CompleteSpell(SpellRecord& spell, bool episodes_ok, const APCPrepared& prepared,
                     TraceSink* trace) const;

  // Steps that need no reference data.
  BuildDiagnosisCC diagnosis_cc_;
  ChooseHrg choose_hrg_;
  ClassifyAdmission classify_admission_;
};

}  // namespace casemix

#endif  // CASEMIX_APC_APC_PROCESSOR_H_
