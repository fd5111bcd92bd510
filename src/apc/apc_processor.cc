/*
 * Turns one spell into grouped answers, with all results written on the records themselves. Each
 * episode is checked, given its net duration and taken through the grouping steps. A spell of
 * exactly one episode is then reported from that episode, while any other spell gets a run of
 * steps of its own. The steps pass their results on as items of the record, so their order
 * matters. A failed check does not stop the steps: it is remembered in a flag and overwrites the
 * HRG at the end.
 */
#include "apc/apc_processor.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apc/reporting_duration.h"
#include "records/group_codes.h"
#include "records/item_names.h"
#include "records/text_number.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

// Candidates only the chapters may write; one sent with the request would
// otherwise be answered as the group.
constexpr ItemName kChapterCandidates[] = {
    items::kTraumaHrg, items::kBurnHrg, items::kProcHrg, items::kExceptHrg,
    items::kDiagHrg};

// The coding errors that the spell-level chapters raise again for codes an
// episode has already reported; the episode keeps them, the spell does not.
bool IsRepeatedCodingError(const ErrorEntry& error) {
  // Matches on the code alone, not on the item or position, so CompleteSpell removes every spell
  // error with one of these codes.
  switch (error.code) {
    case kUz01InvalidPrimaryDiagnosis:
    case kUz02PoorlyCodedPrimaryDiagnosis:
    case kUz05InvalidProcedure:
    case kUz06PoorlyCodedProcedure:
    case kUz03DiagnosisConflictsWithAge:
    case kUz04DiagnosisConflictsWithSite:
      return true;
    default:
      return false;
  }
}

// Has to run before the chapters, since it cannot tell their candidates from ones that were sent.
void DropChapterCandidates(EpisodeRecord& record) {
  for (ItemName name : kChapterCandidates) record.EraseItem(name);
}

// Replaces only the HRG and the method flag; whatever else the steps wrote stays on the record.
// IsErrorHrg later recognises the failure by this HRG.
void MarkFailed(EpisodeRecord& record) {
  record.SetItem(items::kHrg, codes::kErrorHrg);
  record.SetItem(items::kGroupingMethodFlag, codes::kErrorMethodFlag);
}

bool IsErrorHrg(const EpisodeRecord& record) {
  return record.ItemOrEmpty(items::kHrg) == codes::kErrorHrg;
}

// "SpellSSC" := "SSC". "SSC" only ever comes with the request, and reading
// it must not create it: an episode would then answer an "SSC" it was never
// sent.
void CopySpellSsc(EpisodeRecord& record) {
  const std::vector<std::string>* ssc = record.FindList(items::kSsc);
  std::vector<std::string>& spell_ssc = record.GetList(items::kSpellSsc);
  if (ssc == nullptr) {
    // Emptied rather than left alone, so a "SpellSSC" that came with the request does not survive
    // without an "SSC".
    spell_ssc.clear();
  } else {
    spell_ssc = *ssc;
  }
}

void UpperCaseAll(std::vector<std::string>& codes) {
  for (std::string& code : codes) UpperCaseAscii(code);
}

namespace steps = trace_steps;

// Why a record grouped or failed, from the flags that decide it.
// (Called only with a sink: the reasons' list is built by the caller.)
void TraceOutcome(TraceSink* trace, bool grouped, std::vector<std::string_view> reasons) {
  // Callers pass an empty text for each condition that held, and these are skipped. Failed input
  // checks plus recorded errors give "the input checks failed; the episode has errors".
  std::string because;
  for (std::string_view reason : reasons) {
    if (reason.empty()) continue;
    if (!because.empty()) because += "; ";
    because += reason;
  }
  trace->Add(DecisionEvent(grouped ? trace_decisions::kGrouped : trace_decisions::kFailed,
                           grouped ? "true" : "false", because));
}

}  // namespace

const ModeNeeds& APCProcessor::Needs() const {
  // Built on the first call and shared by later ones. The lists that Build registers by name
  // appear here too; "EpiDur" stands once although four items are checked against it, the duration
  // and the three day counts.
  static const ModeNeeds kNeeds = {
      {NeedKind::kValidationList, "Age"},
      {NeedKind::kValidationList, "SEX"},
      {NeedKind::kValidationList, "ADMISORC"},
      {NeedKind::kValidationList, "ADMIMETH"},
      {NeedKind::kValidationList, "DISDEST"},
      {NeedKind::kValidationList, "DISMETH"},
      {NeedKind::kValidationList, "MAINSPEF"},
      {NeedKind::kValidationList, "TRETSPEF"},
      {NeedKind::kValidationList, "NEOCARE"},
      {NeedKind::kValidationList, "ICD"},
      {NeedKind::kValidationList, "OPCS"},
      {NeedKind::kValidationList, "EpiDur"},
      {NeedKind::kValidationList, "CLASSPAT"},
      {NeedKind::kValidationList, "EPIORDER"},
      {NeedKind::kList, "Approach"},
      {NeedKind::kList, "Site"},
      {NeedKind::kTriggerMap, "Uassess", "OPCS"},
      {NeedKind::kTriggerMap, "UChem1", "OPCS"},
      {NeedKind::kTriggerMap, "UChem2", "OPCS"},
      {NeedKind::kTriggerMap, "UDrugs", "OPCS"},
      {NeedKind::kTriggerMap, "URad", "OPCS"},
      {NeedKind::kTriggerMap, "URadiot1", "OPCS"},
      {NeedKind::kTriggerMap, "URadiot2", "OPCS"},
      {NeedKind::kTriggerMap, "Urehab", "OPCS"},
      {NeedKind::kTriggerMap, "URenal", "OPCS"},
      {NeedKind::kTriggerMap, "UNPCC", "TRETSPEF", "", /*optional=*/true},
      {NeedKind::kTriggerMap, "USPC1", "TRETSPEF"},
      {NeedKind::kTriggerMap, "USPC3", "SPC"},
      {NeedKind::kFixedTrigger, "Core7", "Default", "0"},
      {NeedKind::kTriggerMap, "Core3", "HRG6"},
      {NeedKind::kTriggerMap, "Core4", "ICD"},
      {NeedKind::kTriggerMap, "Core4", "OPCS"},
      {NeedKind::kList, "MTPH"},
      {NeedKind::kTriggerMap, "Core1", "OPCS"},
      {NeedKind::kList, "ProcHier"},
      {NeedKind::kFixedTrigger, "Core5", "Default", "0"},
      {NeedKind::kTriggerMap, "Core1", "ICD"},
      {NeedKind::kTriggerMap, "PBC1", "ICD"},
      {NeedKind::kList, "DiagHier"},
      {NeedKind::kList, "PNCO"},
      {NeedKind::kTriggerMap, "ABP1", "HRG7"},
  };
  return kNeeds;
}

// Fills `prepared` piece by piece. On false it is only partly filled: the two validators are in
// place, but the steps after the failing one were not prepared.
bool APCProcessor::Build(const ReferenceDatabase& database, APCPrepared& prepared) const {
  // Registration results are not needed: a list the tables lack leaves its
  // item unchecked.
  const ValidationOptions day_count = ValidationOptions::Optional().Replacing("0");
  auto validator = std::make_unique<EpisodeValidator>(database);
  validator->Register(items::kAge, "Age", ValidationOptions::Required().Replacing("0"));
  validator->Register(items::kSex, "SEX");
  validator->Register(items::kAdmisorc, "ADMISORC");
  validator->Register(items::kAdmimeth, "ADMIMETH");
  validator->Register(items::kDisdest, "DISDEST");
  validator->Register(items::kDismeth, "DISMETH");
  validator->Register(items::kMainSpef, "MAINSPEF");
  validator->Register(items::kTretSpef, "TRETSPEF");
  validator->Register(items::kNeocare, "NEOCARE", ValidationOptions::Optional());
  validator->Register(items::kDiagnosis, "ICD", ValidationOptions::Optional());
  validator->Register(items::kProcedure, "OPCS", ValidationOptions::Optional());
  validator->Register(items::kEpiDur, "EpiDur",
                      ValidationOptions::Required().Replacing("0").Flagging(items::kEpiDurV));
  validator->Register(items::kClasspat, "CLASSPAT");
  // The three day counts are subtracted from the duration in DeriveDurations, and are checked
  // against the same list as the duration itself.
  validator->Register(items::kCriticalCareDays, "EpiDur", day_count);
  validator->Register(items::kRehabilitationDays, "EpiDur", day_count);
  validator->Register(items::kSpcDays, "EpiDur", day_count);
  validator->Register(items::kId, "EPIORDER", ValidationOptions::Optional());
  validator->Register(items::kProcodet, "");
  prepared.validator = std::move(validator);

  auto spell_validator = std::make_unique<SpellValidator>(database);
  spell_validator->Register(items::kId, "");
  spell_validator->AddConsistencyItem(items::kSex);
  spell_validator->AddConsistencyItem(items::kClasspat);
  spell_validator->AddConsistencyItem(items::kAdmimeth);
  spell_validator->AddConsistencyItem(items::kAdmisorc);
  prepared.spell_validator = std::move(spell_validator);

  RuleContext& rules = prepared.rules;
  ApproachSiteLists& lists = prepared.lists;
  // The rules and the lists come first because later steps are handed one or both of them; only
  // the spell grouping needs just the database. The && chain stops at the first step that fails,
  // so moving a step ahead of what it is given would hand it something unprepared.
  return rules.Prepare(database) && lists.Prepare(database) &&
         prepared.combination.Prepare(database, rules, lists) &&
         prepared.unbundling.Prepare(database, rules, lists) &&
         prepared.palliative_care.Prepare(database, rules, lists) &&
         prepared.burns_chapter.Prepare(database, rules) &&
         prepared.trauma_chapter.Prepare(database, rules) &&
         prepared.procedure_chapter.Prepare(database, rules) &&
         prepared.exception_chapter.Prepare(database, rules) &&
         prepared.diagnosis_chapter.Prepare(database, rules) &&
         prepared.episode_pbc.Prepare(database, rules) &&
         prepared.spell_grouping.Prepare(database) &&
         prepared.bp_step.Prepare(database, rules) &&
         prepared.spell_pbc.Prepare(database, rules);
}

ModeFieldLists APCProcessor::FieldLists() const {
  const auto names = [](std::initializer_list<ItemName> list) {
    return FieldList(list.begin(), list.end());
  };
  ModeFieldLists fields;
  // EpiDur is both an input and an output: it comes in as sent and goes out as the net duration
  // that DeriveDurations writes over it.
  fields.input_episode =
      names({items::kProcodet, items::kAge, items::kSex, items::kClasspat, items::kAdmisorc,
             items::kAdmimeth, items::kDisdest, items::kDismeth, items::kEpiDur,
             items::kMainSpef, items::kNeocare, items::kTretSpef, items::kDiagnosis,
             items::kProcedure, items::kCriticalCareDays, items::kRehabilitationDays,
             items::kSpcDays});
  // For a spell of one episode, CompleteSingleEpisodeSpell puts the spell's values on the episode
  // and makes that the output record.
  fields.output_spell =
      names({items::kHrg, items::kGroupingMethodFlag, items::kDgvp, items::kPDiag,
             items::kSDiag, items::kEpiCount, items::kEpiDur, items::kCriticalCareDays,
             items::kPbc, items::kUnbundledHrg, items::kSpellSsc, items::kBp});
  fields.output_episode =
      names({items::kHrg, items::kGroupingMethodFlag, items::kDgvp, items::kPbc,
             items::kEpiDur, items::kSpellReportFlag, items::kUnbundledHrg, items::kSsc});
  return fields;
}

// Groups with a state in which nothing was prepared. Both validators are null, so the input checks
// and the spell checks return false and every spell ends with the error HRG, yet the call itself
// still returns true.
bool APCProcessor::ProcessUnprepared(SpellRecord& spell) const {
  static const APCPrepared kUnprepared;
  return Group(spell, kUnprepared);
}

// For callers outside Group: uses the processor's own prepared state, and is false without
// touching the episode when there is none.
bool APCProcessor::PrepareEpisodeInput(EpisodeRecord& episode) const {
  const APCPrepared* state = prepared();
  return state != nullptr && PrepareEpisodeInput(episode, *state);
}

bool APCProcessor::PrepareEpisodeInput(EpisodeRecord& episode, const APCPrepared& prepared) {
  // Without a validator nothing is checked, so the episode fails with no error entry to say why.
  if (prepared.validator == nullptr) return false;
  bool ok = true;

  // A missing Id and an empty one count the same. The checks carry on after a failure, so one pass
  // reports a blank Id, a blank primary diagnosis and the validator's findings together.
  const std::string* id = episode.FindItem(items::kId);
  if (id == nullptr || id->empty()) {
    // Asks for the sink itself because this function can also be called outside Group. The hint
    // tells the compiler that tracing is the rare case.
    if (TraceSink* const trace = ActiveTrace(); __builtin_expect(trace != nullptr, 0)) {
      trace->Add(PlainCheckEvent(items::kId, -1, "", "blank", "every episode needs an Id"));
    }
    episode.AddError(
        ErrorEntry::Coded(items::kId, "", kIsBlank, Section::kEpisode));
    ok = false;
  }

  // Codes are checked and looked up in upper case, however they were sent.
  std::vector<std::string>& diagnoses = episode.GetList(items::kDiagnosis);
  // Only the first position decides. A list holding a blank and then a code fails just as an empty
  // list does, since the primary diagnosis is the one at position 0.
  if (!diagnoses.empty() && !diagnoses.front().empty()) {
    UpperCaseAll(diagnoses);
  } else {
    if (TraceSink* const trace = ActiveTrace(); __builtin_expect(trace != nullptr, 0)) {
      trace->Add(PlainCheckEvent(items::kDiagnosis, 0, "", "blank",
                                 "the primary diagnosis is needed"));
    }
    episode.AddError(ErrorEntry::Positioned(items::kDiagnosis, "", 0, kIsBlank,
                                            Section::kEpisode));
    ok = false;
  }
  // No procedures at all is acceptable here; the loop then has nothing to do and no error is
  // added.
  UpperCaseAll(episode.GetList(items::kProcedure));

  // Called on its own line, not inside the && below, because a blank Id would otherwise skip it
  // and its errors would go unreported.
  const bool valid = prepared.validator->Validate(episode);
  return ok && valid;
}

// Must run once per episode: it replaces EpiDur with the net days, so a second run would subtract
// the other days again.
void APCProcessor::DeriveDurations(EpisodeRecord& episode, TraceSink* trace) {
  const std::string& arrived = episode.GetItem(items::kEpiDur);
  // Keeps the duration as it arrived, because EpiDur itself is overwritten at the end.
  // CompleteSingleEpisodeSpell reads it back for the spell.
  episode.SetItem(items::kEpiDurValue, arrived);

  const std::string& critical_care = episode.GetItem(items::kCriticalCareDays);
  const std::string& rehabilitation = episode.GetItem(items::kRehabilitationDays);
  const std::string& palliative = episode.GetItem(items::kSpcDays);
  // A duration of 10 with 3 critical care, 2 rehabilitation and 1 palliative days gives 10 - (3 +
  // 2 + 1) = 4; a duration of 5 with 4, 3 and 0 gives -2, which becomes 0. Each sum starts from a
  // WideDays operand, so the additions and the subtraction are done in the wide type and only the
  // result is brought back to 64 bits.
  const int64_t days = std::max<int64_t>(
      SaturatedDays(static_cast<WideDays>(LeadingInteger(arrived)) -
                    (static_cast<WideDays>(LeadingInteger(critical_care)) +
                     LeadingInteger(rehabilitation) + LeadingInteger(palliative))),
      0);
  std::string net_text = DecimalText(days);
  if (trace != nullptr) {
    trace->Add(DecisionEvent(
        trace_decisions::kNetDuration, net_text,
        "EpiDur " + DecimalText(LeadingInteger(arrived)) + " less CRITICALCAREDAYS " +
            DecimalText(LeadingInteger(critical_care)) + ", REHABILITATIONDAYS " +
            DecimalText(LeadingInteger(rehabilitation)) + " and SPCDAYS " +
            DecimalText(LeadingInteger(palliative)) + ", never below 0"));
  }

  // The order is fixed: net, critical care, rehabilitation, palliative. The entries are appended,
  // so they are positions 0 to 3 only if the list was empty.
  std::vector<std::string>& durations = episode.GetList(items::kEpiDurArray);
  durations.push_back(net_text);
  durations.push_back(critical_care);
  durations.push_back(rehabilitation);
  // A blank palliative count goes in as "0", so this entry is never empty.
  durations.emplace_back(palliative.empty() ? std::string_view("0")
                                            : std::string_view(palliative));

  episode.SetItem(items::kReportingEpiDur,
                  ReportingDuration(net_text, days, episode.ItemOrEmpty(items::kClasspat)));
  // Comes last because `arrived` refers to this very item, and the sum and the trace above still
  // need the old text.
  episode.SetItem(items::kEpiDur, net_text);
}

// `number` counts from 1 in the trace; 0 is used for the spell. The result is false when the input
// checks or the unbundling failed or the episode holds any error, but the steps run in each case.
bool APCProcessor::ProcessEpisode(EpisodeRecord& episode, size_t number,
                                  const APCPrepared& prepared, TraceSink* trace) const {
  const RecordScope record(trace, episode, number);
  bool input_ok = false;
  {
    const StepScope step(trace, episode, steps::kInputChecks);
    // Before anything else, so that a candidate present later can only have been written during
    // this run.
    DropChapterCandidates(episode);
    input_ok = PrepareEpisodeInput(episode, prepared);
  }
  {
    const StepScope step(trace, episode, steps::kDurations);
    // Overwrites a flag that was sent. Only CompleteSingleEpisodeSpell raises it to "1".
    episode.SetItem(items::kSpellReportFlag, "0");
    // The codes as they arrived, before combination and unbundling blank
    // some; rules and the BP lookup read them.
    if (episode.FindList(items::kProcedureOld) == nullptr) {
      // The input checks have already put the codes in upper case when a validator is there, so
      // this copy has them so too. A "ProcedureOld" already on the record is left as it is.
      episode.GetList(items::kProcedureOld) = episode.GetList(items::kProcedure);
    }
    DeriveDurations(episode, trace);
  }
  // Wraps one step in its own trace scope, which closes when the step returns. The step's result
  // is passed back, but only the unbundling's is used.
  const auto run = [&](std::string_view name, const auto& step) {
    const StepScope scope(trace, episode, name);
    return step.Run(episode);
  };
  run(steps::kDiagnosisCc, diagnosis_cc_);
  // Combination and unbundling blank some procedure codes, so they come before the chapters, which
  // then see only what is left. The choice of the HRG has to follow all five chapters, as their
  // candidates must be written by then.
  run(steps::kCombination, prepared.combination);
  const bool unbundling_ok = run(steps::kUnbundling, prepared.unbundling);
  run(steps::kPalliativeCare, prepared.palliative_care);
  run(steps::kTraumaChapter, prepared.trauma_chapter);
  run(steps::kBurnsChapter, prepared.burns_chapter);
  run(steps::kProcedureChapter, prepared.procedure_chapter);
  run(steps::kExceptionChapter, prepared.exception_chapter);
  run(steps::kDiagnosisChapter, prepared.diagnosis_chapter);
  run(steps::kChooseHrg, choose_hrg_);
  run(steps::kPbc, prepared.episode_pbc);

  const StepScope step(trace, episode, steps::kEpisodeOutcome);
  // Errors added by any step count here, not just those of the input checks: an episode with a
  // chosen HRG still fails if one chapter recorded an error.
  const bool grouped = unbundling_ok && input_ok && episode.errors.empty();
  if (trace != nullptr) {
    TraceOutcome(trace, grouped,
                 {input_ok ? "" : "the input checks failed",
                  unbundling_ok ? "" : "an unbundled HRG is UZ01Z (or the step is not prepared)",
                  episode.errors.empty() ? "" : "the episode has errors"});
  }
  // After all steps, so that it replaces the HRG they chose.
  if (!grouped) MarkFailed(episode);
  episode.SetSuccess(grouped);
  return grouped;
}

// Lends the record its arrived codes for the length of the BP step. With "ProcedureOld" holding A,
// B and "Procedure" holding A, blank, the step sees A, B and the record then has A, blank again.
// Changes the step makes to "Procedure" itself are lost.
void APCProcessor::RunBpOnArrivedCodes(EpisodeRecord& record, const APCPrepared& prepared) {
  std::vector<std::string>& procedures = record.GetList(items::kProcedure);
  const std::vector<std::string>& arrived = record.GetList(items::kProcedureOld);
  // "ProcedureOld" itself stays as it is: rules may read it too.
  std::vector<std::string> kept = std::move(procedures);
  procedures = arrived;
  prepared.bp_step.Run(record);
  procedures = std::move(kept);
}

bool APCProcessor::ValidateSpell(SpellRecord& spell, const APCPrepared& prepared) {
  // A state without a validator fails every spell rather than letting it through unchecked.
  if (prepared.spell_validator == nullptr) return false;
  return prepared.spell_validator->ValidateSpell(spell);
}

void APCProcessor::CompleteSingleEpisodeSpell(SpellRecord& spell, bool episodes_ok,
                                              const APCPrepared& prepared,
                                              TraceSink* trace) const {
  const RecordScope record(trace, spell, 0);
  bool spell_valid = false;
  {
    const StepScope step(trace, spell, steps::kSpellChecks);
    // ValidateSpell stands on the left so that it runs, and can record its errors, even when the
    // episode has already failed.
    spell_valid = ValidateSpell(spell, prepared) && episodes_ok;
  }

  EpisodeRecord& episode = spell.episodes.front();
  {
    // Written on the episode, which reports the spell.
    const StepScope step(trace, spell, steps::kSpellOutputs, true);
    // Points into spell.episodes, so no episode may be added or removed while the output record is
    // in use.
    spell.output_record = &episode;
    episode.SetItem(items::kSpellReportFlag, "1");
    episode.SetItemIfAbsent(items::kEpiCount, "1");
    // Changes the item in place. The duration list was filled earlier, in ProcessEpisode, and is
    // not affected.
    std::string& critical_care = episode.GetItem(items::kCriticalCareDays);
    if (critical_care.empty()) critical_care = "0";

    const std::vector<std::string>& diagnoses = episode.GetList(items::kDiagnosis);
    if (!diagnoses.empty()) {
      // Values already on the episode win. With a single diagnosis no secondary one is set.
      episode.SetItemIfAbsent(items::kPDiag, diagnoses[0]);
      if (diagnoses.size() >= 2) episode.SetItemIfAbsent(items::kSDiag, diagnoses[1]);
    }
  }

  // A spell that failed its own checks is no group, so no BP code or
  // spell SSC travels with it.
  if (spell_valid && !IsErrorHrg(episode)) {
    const StepScope step(trace, episode, steps::kBp);
    CopySpellSsc(episode);
    RunBpOnArrivedCodes(episode, prepared);
  }

  {
    const StepScope step(trace, episode, steps::kAdmissionClassification);
    // Each text is copied before it is set, so that SetItem is never handed a reference into the
    // record it is changing. An absent item becomes an empty one. This block runs for failed
    // spells too, and the classification comes last, after the four items are in place.
    const std::string classpat(episode.ItemOrEmpty(items::kClasspat));
    episode.SetItem(items::kPssClasspat, classpat);
    const std::string age(episode.ItemOrEmpty(items::kAge));
    episode.SetItem(items::kPssAge, age);
    const std::string reporting(episode.ItemOrEmpty(items::kReportingEpiDur));
    episode.SetItem(items::kSpellReportingEpiDur, reporting);
    const std::string arrived(episode.ItemOrEmpty(items::kEpiDurValue));
    episode.SetItem(items::kSpellEpiDurValue, arrived);
    classify_admission_.Run(episode);
  }
  const StepScope step(trace, spell, steps::kSpellOutcome, true);
  // The episode speaks for the spell, so a failed spell check also takes away the HRG that the
  // episode had earned on its own.
  if (!spell_valid) MarkFailed(episode);
  const bool grouped = !IsErrorHrg(episode);
  if (trace != nullptr) {
    // A failed episode makes `spell_valid` false as well, so the spell checks are named only when
    // the episode was fine.
    TraceOutcome(trace, grouped,
                 {episodes_ok ? "" : "the episode failed",
                  spell_valid || !episodes_ok ? "" : "the spell checks failed",
                  grouped ? "the spell is reported from its one episode" : "its HRG is UZ01Z"});
  }
  // Replaces the result ProcessEpisode stored, keeping episode and spell in agreement.
  episode.SetSuccess(grouped);
  spell.SetSuccess(grouped);
}

// Handles spells of several episodes, and also one of none, whose count is "0". The steps work on
// the spell's own record, after the episodes have been grouped.
void APCProcessor::CompleteSpell(SpellRecord& spell, bool episodes_ok,
                                 const APCPrepared& prepared, TraceSink* trace) const {
  const RecordScope record(trace, spell, 0);
  bool spell_valid = false;
  {
    const StepScope step(trace, spell, steps::kSpellChecks);
    // Set ahead of the spell checks; a count already on the spell is kept.
    spell.SetItemIfAbsent(items::kEpiCount, DecimalText(static_cast<int64_t>(
                                                spell.episodes.size())));
    spell_valid = ValidateSpell(spell, prepared) && episodes_ok;
  }

  {
    const StepScope step(trace, spell, steps::kSpellProcedures);
    // Has to come before the combination step, which works on the spell's procedures.
    AssembleSpellProcedures(spell);
  }
  // Does not stop the steps below; it is applied at the outcome, where a failure overwrites
  // whatever HRG they chose.
  const bool grouping_ok = spell_valid && episodes_ok;
  const auto run = [&](std::string_view name, const auto& step) {
    const StepScope scope(trace, spell, name);
    return step.Run(spell);
  };
  // Unlike an episode, a spell has no unbundling or palliative care step here, and its diagnosis
  // step waits until the spell grouping is done.
  run(steps::kCombination, prepared.combination);
  {
    const StepScope step(trace, spell, steps::kSpellGrouping, true);
    prepared.spell_grouping.Run(spell);
  }
  run(steps::kDiagnosisCc, diagnosis_cc_);
  // Only the first episode decides, and the item just has to be present, even if empty.
  // ProcessEpisode erased any candidate that was sent, so its presence comes from the grouping.
  // The test for no episodes protects front().
  if (!spell.episodes.empty() &&
      spell.episodes.front().FindItem(items::kTraumaHrg) != nullptr) {
    run(steps::kTraumaChapter, prepared.trauma_chapter);
  }
  run(steps::kBurnsChapter, prepared.burns_chapter);
  run(steps::kProcedureChapter, prepared.procedure_chapter);
  run(steps::kExceptionChapter, prepared.exception_chapter);
  run(steps::kDiagnosisChapter, prepared.diagnosis_chapter);
  run(steps::kChooseHrg, choose_hrg_);
  run(steps::kPbc, prepared.spell_pbc);

  {
    const StepScope step(trace, spell, steps::kRepeatedErrors);
    std::vector<ErrorEntry>& errors = spell.errors;
    // After the chapters, which raise these errors, and before the spell is answered. The
    // remaining errors keep their order.
    errors.erase(std::remove_if(errors.begin(), errors.end(), IsRepeatedCodingError),
                 errors.end());
  }

  {
    const StepScope step(trace, *spell.output_record, steps::kAdmissionClassification);
    // Runs on the record that reports the spell, so output_record must be set by this point.
    classify_admission_.Run(*spell.output_record);
  }
  bool grouped = false;
  {
    const StepScope step(trace, spell, steps::kSpellOutcome);
    // Before the test on the next line, so that one look at the HRG covers both failed checks and
    // an HRG that came out as UZ01Z.
    if (!grouping_ok) MarkFailed(spell);
    grouped = !IsErrorHrg(spell);
    if (trace != nullptr) {
      TraceOutcome(trace, grouped,
                   {episodes_ok ? "" : "an episode failed",
                    spell_valid || !episodes_ok ? "" : "the spell checks failed",
                    !grouped && grouping_ok ? "its HRG is UZ01Z" : ""});
    }
  }
  // The outcome is already settled here, so unlike the single-episode path one flag is enough to
  // keep BP and spell SSC off a failed spell.
  if (grouped) {
    const StepScope step(trace, spell, steps::kBp);
    CopySpellSsc(spell);
    RunBpOnArrivedCodes(spell, prepared);
  }
  spell.SetSuccess(grouped);
}

// The return value is true even for a spell that failed; the success flags and the HRGs on the
// records tell the outcome.
bool APCProcessor::Group(SpellRecord& spell, const APCPrepared& prepared) const {
  TraceSink* const trace = ActiveTrace();
  DropChapterCandidates(spell);
  bool episodes_ok = true;
  // One failed episode fails the spell but does not end the loop, so each episode gets its own
  // answer and errors.
  for (size_t e = 0; e < spell.episodes.size(); ++e) {
    if (!ProcessEpisode(spell.episodes[e], e + 1, prepared, trace)) episodes_ok = false;
  }
  if (spell.episodes.size() == 1) {
    CompleteSingleEpisodeSpell(spell, episodes_ok, prepared, trace);
  } else {
    CompleteSpell(spell, episodes_ok, prepared, trace);
  }
  return true;
}

}  // namespace casemix
