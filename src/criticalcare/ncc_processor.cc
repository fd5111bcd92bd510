/*
 * Groups each neonatal day on its own, carrying nothing from one day to the next. The steps pass
 * their results through the episode: the derived weight band is read by the validator and by the
 * prematurity rule, and the extended "CCAC" list is what GroupDay ranks. Codes are added and an
 * HRG is looked up only after both the dates and the items pass their checks. Errors collected on
 * the episode, whether from the checks or from a trigger row, then decide if the day keeps its HRG
 * or gets the error HRG.
 */
#include "criticalcare/ncc_processor.h"

#include <algorithm>
#include <string>
#include <vector>

#include "criticalcare/critical_care_items.h"
#include "criticalcare/daily_input_check.h"
#include "criticalcare/dominant_code.h"
#include "criticalcare/weight_band.h"
#include "records/group_codes.h"
#include "records/item_names.h"
#include "records/text_number.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

constexpr std::string_view kPrematureCode = "09";
constexpr std::string_view kDischargeCode = "01";
// Matched as exact text, so "04" would not count as this method.
constexpr std::string_view kDischargedMethod = "4";
constexpr std::string_view kUnitFunction13 = "13";
constexpr std::string_view kActivity03 = "03";

}  // namespace

// The function-local static is built on the first call and lives on, so the returned reference
// stays valid. The entries follow the order in which Build asks for them; keep the two in step.
const ModeNeeds& NCCProcessor::Needs() const {
  static const ModeNeeds kNeeds = {
      {NeedKind::kValidationList, items::kDismeth},
      {NeedKind::kValidationList, items::kAgeDays},
      {NeedKind::kValidationList, items::kCcac},
      {NeedKind::kValidationList, items::kNccCcuf},
      {NeedKind::kValidationList, items::kPerWtBand},
      {NeedKind::kValidationList, items::kGestLen},
      {NeedKind::kList, "Approach"},
      {NeedKind::kList, "Site"},
      {NeedKind::kList, cc_items::kNccHierarchy},
      {NeedKind::kTriggerMap, cc_items::kNccChapter, items::kCcac},
  };
  return kNeeds;
}

// Fills a fresh state object that Prepare discards on false, so an early return may leave it half
// filled. A missing validation list is not a reason to fail; the rule context, the hierarchy and
// the trigger map are.
bool NCCProcessor::Build(const ReferenceDatabase& database, NCCPrepared& prepared) const {
  EpisodeValidator& validator = prepared.validator.emplace(database);
  validator.Register(items::kDismeth, items::kDismeth);
  validator.Register(items::kAgeDays, items::kAgeDays, ValidationOptions::Required().Replacing("0"));
  validator.Register(items::kCcac, items::kCcac, ValidationOptions::Optional());
  validator.Register(items::kNccCcuf, items::kNccCcuf);
  // The band is derived, so its errors are reported on the weight the host
  // sent.
  validator.Register(items::kPerWtBand, items::kPerWtBand,
                     ValidationOptions::Required().ReportedAs(items::kPerWt));
  validator.Register(items::kGestLen, items::kGestLen, ValidationOptions::Required().Replacing("0"));

  if (!prepared.rules.Prepare(database)) return false;
  prepared.hierarchy = database.FindList(cc_items::kNccHierarchy);
  prepared.triggers = database.FindTriggerMap(cc_items::kNccChapter, items::kCcac);
  // GroupDay dereferences both pointers without a check, so a null must be refused here.
  return prepared.hierarchy != nullptr && prepared.triggers != nullptr;
}

// Lists "PerWt" and not the band, which DeriveWeightBand works out. The two spell-level lists stay
// empty.
ModeFieldLists NCCProcessor::FieldLists() const {
  ModeFieldLists fields;
  fields.input_episode = {
      std::string(items::kProcodet), std::string(items::kCcDate),
      std::string(items::kDisDate),  std::string(items::kNccCcuf),
      std::string(items::kAgeDays),  std::string(items::kDismeth),
      std::string(items::kGestLen),  std::string(items::kPerWt),
      std::string(items::kCcac)};
  fields.output_episode = {std::string(items::kHrg)};
  return fields;
}

// Returns true even when days fail, because the error HRG of a failed day still has to be written
// out.
bool NCCProcessor::Group(SpellRecord& spell, const NCCPrepared& prepared) const {
  namespace steps = trace_steps;
  TraceSink* const trace = ActiveTrace();
  for (size_t e = 0; e < spell.episodes.size(); ++e) {
    EpisodeRecord& episode = spell.episodes[e];
    const RecordScope record(trace, episode, e + 1);
    {
      // The inner braces end each StepScope before the next one starts, while the RecordScope
      // spans the whole day.
      const StepScope step(trace, episode, steps::kWeightBand);
      // Must come before validation: the band is registered as a required item, and it exists only
      // once derived unless the host sent one.
      DeriveWeightBand(episode);
    }
    bool input_ok = false;
    {
      const StepScope step(trace, episode, steps::kInputChecks);
      // Called only for its side effect of creating an empty "CCAC" when the day has none.
      episode.GetList(items::kCcac);
      const bool dates_valid = CheckDayDates(episode);
      const bool codes_valid = prepared.validator->Validate(episode);
      // Both checks have already run in full, so a bad date does not hide errors in the codes.
      input_ok = dates_valid && codes_valid;
    }
    if (input_ok) {
      {
        const StepScope step(trace, episode, steps::kActivityCodes);
        AddNeonatalActivityCodes(episode);
      }
      const StepScope step(trace, episode, steps::kDayHrg);
      GroupDay(episode, prepared);
    }
    const StepScope step(trace, episode, steps::kEpisodeOutcome);
    // Looks at the error list and not at input_ok, since GroupDay can add an error after the input
    // checks passed.
    if (episode.errors.empty()) {
      if (trace != nullptr) {
        trace->Add(DecisionEvent(trace_decisions::kGrouped, "true", "the day has no errors"));
      }
      episode.SetSuccess(true);
    } else {
      if (trace != nullptr) {
        trace->Add(DecisionEvent(trace_decisions::kFailed, "false", "the day has errors"));
      }
      // Overwrites the HRG that GroupDay may have taken from a "UZ11" or "UZ21" row.
      episode.SetItem(items::kHrg, codes::kErrorHrg);
      episode.SetItem(items::kGroupingMethodFlag, codes::kErrorMethodFlag);
    }
  }
  spell.SetSuccess(spell.errors.empty());
  return true;
}

void NCCProcessor::GroupDay(EpisodeRecord& episode, const NCCPrepared& prepared) {
  // With a lowest value of 0, a code ranked 0 can still be dominant and a negative one cannot. The
  // trace below must be given the same limit.
  const std::optional<DominantCode> dominant =
      FindDominantCode(episode.GetList(items::kCcac), *prepared.hierarchy, 0);
  if (TraceSink* trace = ActiveTrace()) {
    TraceDominantActivityCode(*trace, dominant, *prepared.hierarchy, 0);
  }
  if (!dominant) return;
  episode.SetItem(items::kDomCc, dominant->code);
  // The position counts in the extended list. A premature day sent without codes holds "99" at 0
  // and "09" at 1, so the gate items can refer to an added code.
  SetGateItems(episode, items::kCcac, dominant->position);

  const std::optional<TriggerSelection> selection = prepared.rules.SelectTrigger(
      episode, ReferenceDatabase::FindTriggerGroups(*prepared.triggers, dominant->code),
      /*dgvp=*/true, {cc_items::kNccChapter, items::kCcac, dominant->code});
  if (!selection) return;
  episode.SetItem(items::kHrg, selection->row->hrg);

  const std::string_view error_code = selection->row->error_code;
  if (!codes::IsErrorCode(error_code)) {
    return;
  }
  // These two codes become errors of the day and so make it fail in Group. Another error code is
  // only recorded as an item and adds no error here.
  if (error_code == codes::kUz11) {
    episode.AddError(ErrorEntry::Positioned(
        items::kCcac, dominant->code, dominant->position,
        kUz11NeonatalCriticalCareError, Section::kEpisode));
  } else if (error_code == codes::kUz21) {
    episode.AddError(ErrorEntry::Positioned(
        items::kCcac, dominant->code, dominant->position,
        kUz21CcacInappropriateForNcc, Section::kEpisode));
  } else {
    episode.SetItem(items::kHrgError, error_code);
  }
}

void DeriveWeightBand(EpisodeRecord& episode) {
  const std::string* weight = episode.FindItem(items::kPerWt);
  if (weight == nullptr) return;
  // For example, "1.5" and "2" give "0001_2000", "2.5" gives "2001_9999", and "12" passes through
  // unchanged for the validator to judge.
  episode.SetItemIfAbsent(items::kPerWtBand, WeightBand(*weight));
}

void AddNeonatalActivityCodes(EpisodeRecord& episode) {
  const bool unit_function_13 =
      episode.GetItem(items::kNccCcuf) == kUnitFunction13;
  const int64_t age = LeadingInteger(episode.GetItem(items::kAgeDays));
  const int64_t gestation = LeadingInteger(episode.GetItem(items::kGestLen));
  std::vector<std::string>& codes = episode.GetList(items::kCcac);
  // Taken before anything is appended, so a day sent empty gets "99" even when "09" or "01"
  // follows.
  const bool no_codes = codes.empty();

  // At 34 weeks, day 7 qualifies and day 8 does not. At 40 weeks only the last clause can apply:
  // age 2 in the low band qualifies, age 3 does not.
  const bool premature =
      gestation < 34 || (gestation == 34 && age < 8) ||
      (gestation == 35 && age < 3) ||
      (age < 3 && episode.ItemOrEmpty(items::kPerWtBand) == kLowWeightBand);

  const bool discharged_today =
      episode.GetItem(items::kCcDate) == episode.GetItem(items::kDisDate) &&
      episode.GetItem(items::kDismeth) == kDischargedMethod;
  const bool discharge_code_due =
      discharged_today ||
      (unit_function_13 &&
       std::find(codes.begin(), codes.end(), kActivity03) != codes.end());

  // A code the host already sent may be appended again. The duplicate cannot change the choice,
  // because the first of equal hierarchy values wins.
  if (no_codes) codes.emplace_back(cc_items::kNoActivityCode);
  if (premature) codes.emplace_back(kPrematureCode);
  if (discharge_code_due) codes.emplace_back(kDischargeCode);
  if (TraceSink* trace = ActiveTrace()) {
    if (no_codes) {
      trace->Add(DecisionEvent(trace_decisions::kCodeAdded, cc_items::kNoActivityCode,
                               "the day has no activity code"));
    }
    if (premature) {
      trace->Add(DecisionEvent(
          trace_decisions::kCodeAdded, kPrematureCode,
          "gestation " + DecimalText(gestation) + " weeks, " + DecimalText(age) +
              " days old, weight band " + std::string(episode.ItemOrEmpty(items::kPerWtBand)) +
              ": below 34 weeks, 34 weeks under 8 days, 35 weeks under 3 days, or under 3 "
              "days of low weight"));
    }
    // When both reasons hold, "01" is added once and the trace names the discharge.
    if (discharge_code_due) {
      trace->Add(DecisionEvent(trace_decisions::kCodeAdded, kDischargeCode,
                               discharged_today ? "discharged by method 4 on the day's date"
                                                : "unit function 13 with activity 03"));
    }
  }
}

}  // namespace casemix
