/*
 * Groups the days of a paediatric spell in order, because counters from earlier days decide how
 * later ones are treated. Each day is checked, then its activity codes and discharge method are
 * adjusted whether or not the check passed; only a day that passed reaches GroupDay. There
 * AssignHrg picks the dominant code and applies two trigger stages, after which ExtendRun counts
 * long runs and may rewrite codes and call AssignHrg again. The counters are local to one Group
 * call, so spells do not affect each other.
 */
#include "criticalcare/pcc_processor.h"

#include <string>
#include <vector>

#include "criticalcare/critical_care_items.h"
#include "criticalcare/daily_input_check.h"
#include "criticalcare/dominant_code.h"
#include "records/group_codes.h"
#include "records/item_names.h"
#include "records/text_number.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

constexpr std::string_view kCode13 = "13";
constexpr std::string_view kCode52 = "52";
constexpr std::string_view kCode53 = "53";
constexpr std::string_view kCode57 = "57";
constexpr std::string_view kCode58 = "58";
constexpr std::string_view kLongRunHrg = "XB06Z";
constexpr std::string_view kDischargedMethod = "4";
constexpr std::string_view kNotDischargedMethod = "9";
// The second stage is keyed by the HRG's first four characters.
constexpr size_t kHrgRootLength = 4;

// Changes the codes inside the record itself, and creates the list when it is absent.
void UpperCaseList(EpisodeRecord& episode, std::string_view name) {
  for (std::string& code : episode.GetList(name)) UpperCaseAscii(code);
}

// An absent item matches nothing, not even an empty value.
bool IsExactly(const std::string* item, std::string_view value) {
  return item != nullptr && *item == value;
}

}  // namespace

// Built once on the first call. The entries keep the order of the requests in Build, so a change
// there belongs here too.
const ModeNeeds& PCCProcessor::Needs() const {
  static const ModeNeeds kNeeds = {
      {NeedKind::kValidationList, items::kPccCcuf},
      {NeedKind::kValidationList, items::kCcac},
      {NeedKind::kValidationList, items::kDismeth},
      {NeedKind::kValidationList, cc_items::kIcdList},
      {NeedKind::kValidationList, cc_items::kOpcsList},
      {NeedKind::kList, "Approach"},
      {NeedKind::kList, "Site"},
      {NeedKind::kList, cc_items::kPccHierarchy},
      {NeedKind::kTriggerMap, cc_items::kPccFirstChapter, items::kCcac},
      {NeedKind::kTriggerMap, cc_items::kPccSecondChapter, cc_items::kPccSecondField},
  };
  return kNeeds;
}

bool PCCProcessor::Build(const ReferenceDatabase& database, PCCPrepared& prepared) const {
  EpisodeValidator& validator = prepared.validator.emplace(database);
  validator.Register(items::kPccCcuf, items::kPccCcuf);
  validator.Register(items::kCcac, items::kCcac, ValidationOptions::Optional());
  validator.Register(items::kDismeth, items::kDismeth);
  validator.Register(items::kDiagnosis, cc_items::kIcdList, ValidationOptions::Optional());
  validator.Register(items::kProcedure, cc_items::kOpcsList, ValidationOptions::Optional());

  if (!prepared.rules.Prepare(database)) return false;
  prepared.hierarchy = database.FindList(cc_items::kPccHierarchy);
  prepared.first_stage = database.FindTriggerMap(cc_items::kPccFirstChapter, items::kCcac);
  prepared.second_stage =
      database.FindTriggerMap(cc_items::kPccSecondChapter, cc_items::kPccSecondField);
  // AssignHrg dereferences all three pointers without a check, so preparation has to fail when one
  // is null.
  return prepared.hierarchy != nullptr && prepared.first_stage != nullptr &&
         prepared.second_stage != nullptr;
}

// Only episode-level fields are published; the spell-level lists stay empty.
ModeFieldLists PCCProcessor::FieldLists() const {
  ModeFieldLists fields;
  fields.input_episode = {
      std::string(items::kProcodet),  std::string(items::kCcDate),
      std::string(items::kDisDate),   std::string(items::kDismeth),
      std::string(items::kPccCcuf),   std::string(items::kCcac),
      std::string(items::kProcedure), std::string(items::kDiagnosis)};
  fields.output_episode = {std::string(items::kHrg)};
  return fields;
}

bool PCCProcessor::Group(SpellRecord& spell, const PCCPrepared& prepared) const {
  namespace steps = trace_steps;
  TraceSink* const trace = ActiveTrace();
  RunCounters counters;
  // One failed day clears this for the whole spell, unlike the neonatal mode, where errors of days
  // leave the spell's success alone.
  bool outcome = true;
  for (size_t e = 0; e < spell.episodes.size(); ++e) {
    EpisodeRecord& episode = spell.episodes[e];
    const RecordScope record(trace, episode, e + 1);
    bool input_ok = false;
    {
      const StepScope step(trace, episode, steps::kInputChecks);
      input_ok = CheckInput(episode, prepared);
    }
    {
      const StepScope step(trace, episode, steps::kActivityCodes);
      // Runs after validation, so blanked codes and an added "99" are not validated. It also runs
      // for a day that failed its checks, so a "13" kept on such a day uses up one of the seven.
      AdjustPaediatricActivityCodes(episode, counters.days_with_13);
    }
    {
      const StepScope step(trace, episode, steps::kDischargeMethod);
      AdjustPaediatricDischargeMethod(episode);
    }
    // A day that failed its checks skips GroupDay and leaves both run counters as they were: a run
    // of 40 before it becomes 41 on the next matching day.
    if (input_ok) {
      const StepScope step(trace, episode, steps::kDayHrg);
      GroupDay(episode, counters, prepared);
    }
    const StepScope step(trace, episode, steps::kEpisodeOutcome);
    if (episode.errors.empty()) {
      if (trace != nullptr) {
        trace->Add(DecisionEvent(trace_decisions::kGrouped, "true", "the day has no errors"));
      }
      episode.SetSuccess(true);
    } else {
      if (trace != nullptr) {
        trace->Add(DecisionEvent(trace_decisions::kFailed, "false", "the day has errors"));
      }
      episode.SetItem(items::kHrg, codes::kErrorHrg);
      outcome = false;
    }
  }
  spell.SetSuccess(outcome);
  return true;
}

// Upper-casing comes before validation so that codes sent in lower case are compared in upper
// case. Dates and codes are both checked in full before the results are combined.
bool PCCProcessor::CheckInput(EpisodeRecord& episode, const PCCPrepared& prepared) {
  const bool dates_valid = CheckDayDates(episode);
  UpperCaseList(episode, items::kDiagnosis);
  UpperCaseList(episode, items::kProcedure);
  const bool codes_valid = prepared.validator->Validate(episode);
  return dates_valid && codes_valid;
}

// A day without a dominant code returns early and leaves the runs untouched. The second ExtendRun
// reads the HRG and dominant code as the first one left them, so a regrouped day is judged on its
// new result.
void PCCProcessor::GroupDay(EpisodeRecord& episode, RunCounters& counters,
                            const PCCPrepared& prepared) {
  if (!AssignHrg(episode, prepared)) return;
  ExtendRun(episode, kCode52, kCode57, counters.run_52, prepared);
  ExtendRun(episode, kCode53, kCode58, counters.run_53, prepared);
}

void PCCProcessor::ExtendRun(EpisodeRecord& episode, std::string_view code,
                             std::string_view replacement, int32_t& run,
                             const PCCPrepared& prepared) {
  // Read without creating: a day without a trigger row has no "HRG" at all.
  if (!IsExactly(episode.FindItem(items::kHrg), kLongRunHrg) ||
      !IsExactly(episode.FindItem(items::kDomCc), code)) {
    // Any other HRG or dominant code breaks the run. A day dominated by "53" therefore resets the
    // count for "52".
    run = 0;
    return;
  }
  ++run;
  // Days 1 to 90 of a run keep their code and day 91 is the first to be replaced. The counter is
  // not reset by the replacement, so day 92 of the same run is replaced as well.
  if (run <= kLongRunDays) return;
  if (TraceSink* trace = ActiveTrace()) {
    trace->Add(DecisionEvent(trace_decisions::kLongRun, std::string(replacement),
                             "day " + std::to_string(run) + " of " + std::string(kLongRunHrg) +
                                 " with the dominant code " + std::string(code) +
                                 ": the code becomes " + std::string(replacement) +
                                 " and the day is grouped again"));
  }
  // Replaces every occurrence, since one left behind could become dominant again. The codes keep
  // their places in the list.
  for (std::string& activity : episode.GetList(items::kCcac)) {
    if (activity == code) activity.assign(replacement);
  }
  // The result is not needed: if no code qualifies now, nothing is changed and the first grouping
  // stands.
  AssignHrg(episode, prepared);
}

bool PCCProcessor::AssignHrg(EpisodeRecord& episode, const PCCPrepared& prepared) {
  // The lowest value is 1, so a code ranked 0 cannot be dominant here, although it can be in the
  // neonatal mode.
  const std::optional<DominantCode> dominant =
      FindDominantCode(episode.GetList(items::kCcac), *prepared.hierarchy, 1);
  if (TraceSink* trace = ActiveTrace()) {
    TraceDominantActivityCode(*trace, dominant, *prepared.hierarchy, 1);
  }
  if (!dominant) return false;
  episode.SetItem(items::kDomCc, dominant->code);
  SetGateItems(episode, items::kCcac, dominant->position);

  const std::optional<TriggerSelection> first = prepared.rules.SelectTrigger(
      episode, ReferenceDatabase::FindTriggerGroups(*prepared.first_stage, dominant->code),
      /*dgvp=*/true, {cc_items::kPccFirstChapter, items::kCcac, dominant->code});
  // Still true, because a dominant code was found. The caller then goes on to ExtendRun, which
  // ends a run when the HRG is missing.
  if (!first) return true;
  // The root below is a view into this copy, which therefore has to live until the second lookup
  // is done.
  const std::string first_hrg = first->row->hrg;
  episode.SetItem(items::kHrg, first_hrg);
  const std::string_view error_code = first->row->error_code;
  // The error code is recorded as an item only; it adds no error here, and the second stage still
  // runs.
  if (codes::IsErrorCode(error_code)) {
    episode.SetItem(items::kHrgError, error_code);
  }

  // "XB06Z" gives "XB06". A text shorter than four characters is used whole, as substr shortens
  // the count to what is there.
  const std::string_view root =
      std::string_view(first_hrg).substr(0, kHrgRootLength);
  const std::optional<TriggerSelection> second = prepared.rules.SelectTrigger(
      episode, ReferenceDatabase::FindTriggerGroups(*prepared.second_stage, root),
      /*dgvp=*/true, {cc_items::kPccSecondChapter, cc_items::kPccSecondField, root});
  // Without a second-stage row, the HRG of the first stage stands.
  if (second) episode.SetItem(items::kHrg, second->row->hrg);
  return true;
}

void AdjustPaediatricActivityCodes(EpisodeRecord& episode,
                                   int32_t& days_with_13) {
  std::vector<std::string>& codes = episode.GetList(items::kCcac);
  TraceSink* const trace = ActiveTrace();
  // A flag and not a count, because the limit is in days: with 6 earlier days, two codes "13" on
  // one day are both kept and the counter rises to 7. On the next day 7 is no longer below the
  // limit, so each "13" is blanked.
  bool kept_13 = false;
  for (std::string& code : codes) {
    if (code != kCode13) continue;
    if (days_with_13 < PCCProcessor::kDaysKeeping13) {
      kept_13 = true;
    } else {
      // Cleared and not erased, so later codes keep the positions that AssignHrg passes on to the
      // gate items.
      code.clear();
      if (trace != nullptr) {
        trace->Add(DecisionEvent(trace_decisions::kCodeBlanked, kCode13,
                                 std::to_string(days_with_13) +
                                     " earlier days kept a code 13, the most that may"));
      }
    }
  }
  if (kept_13) ++days_with_13;
  // Testing for an empty list would not be enough, since blanked codes still occupy it. A lone
  // "13" past the limit leaves a blank at 0, and "99" is appended at 1.
  bool has_code = false;
  for (const std::string& code : codes) {
    if (!code.empty()) has_code = true;
  }
  if (!has_code) {
    codes.emplace_back(cc_items::kNoActivityCode);
    if (trace != nullptr) {
      trace->Add(DecisionEvent(trace_decisions::kCodeAdded, cc_items::kNoActivityCode,
                               "the day has no activity code left"));
    }
  }
}

void AdjustPaediatricDischargeMethod(EpisodeRecord& episode) {
  // A reference into the record, so the assignment below changes the episode. The dates are
  // compared as text and are read only for method "4".
  std::string& method = episode.GetItem(items::kDismeth);
  if (method != kDischargedMethod) return;
  if (episode.GetItem(items::kCcDate) != episode.GetItem(items::kDisDate)) {
    method.assign(kNotDischargedMethod);
  }
}

}  // namespace casemix
