/*
 * Picks at most one palliative care HRG per call and appends it, joined with a day count, to the
 * unbundled list. Two trigger maps are consulted in a fixed order, the specialty first and the
 * constant fallback second, and the outcome is traced whether or not something was appended.
 */
#include "apc/palliative_care_step.h"

#include <optional>
#include <string>

#include "apc/unbundling_step.h"
#include "records/group_codes.h"
#include "records/item_names.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {

bool PalliativeCareStep::Prepare(const ReferenceDatabase& database,
                                 const RuleContext& rules,
                                 const ApproachSiteLists& lists) {
  treatment_ = nullptr;
  fallback_ = nullptr;
  rules_ = nullptr;
  lists_ = nullptr;
  const TriggerMap* treatment =
      database.FindTriggerMap(kTreatmentChapter, kTreatmentField);
  const TriggerMap* fallback =
      database.FindTriggerMap(kFallbackChapter, kFallbackField);
  // Everything is checked before anything is stored, so a failure leaves the step wholly
  // unprepared. treatment_ is the pointer that prepared() tests and is set last.
  if (treatment == nullptr || fallback == nullptr || !lists.prepared()) {
    return false;
  }
  fallback_ = fallback;
  rules_ = &rules;
  lists_ = &lists;
  treatment_ = treatment;
  return true;
}

bool PalliativeCareStep::Run(EpisodeRecord& record) const {
  if (!prepared()) return false;
  const std::string days = UnbundledDayCount(record, items::kSpcDays);
  const std::string treatment = record.GetItem(items::kTretSpef);
  std::optional<TriggerSelection> match = rules_->SelectTrigger(
      record, ReferenceDatabase::FindTriggerGroups(*treatment_, treatment), false,
      {kTreatmentChapter, kTreatmentField, treatment});
  // The fallback depends on whether a row passed, not on which HRG it carries.
  if (!match) {
    match = rules_->SelectTrigger(
        record, ReferenceDatabase::FindTriggerGroups(*fallback_, kFallbackValue), false,
        {kFallbackChapter, kFallbackField, kFallbackValue});
  }
  // A row with HRG X and 12 days appends "X*12"; entries already in the list stay.
  if (match && match->row->hrg != codes::kNoPalliativeHrg) {
    record.GetList(items::kUnbundledHrg).push_back(match->row->hrg + "*" + days);
  }
  if (TraceSink* trace = ActiveTrace()) {
    if (!match) {
      trace->Add(DecisionEvent(trace_decisions::kPalliativeHrg, "", "no row held"));
    } else if (match->row->hrg == codes::kNoPalliativeHrg) {
      trace->Add(DecisionEvent(trace_decisions::kPalliativeHrg, "",
                               "the row's HRG UZ99 says that none applies"));
    } else {
      trace->Add(DecisionEvent(trace_decisions::kPalliativeHrg, match->row->hrg + "*" + days,
                               "the HRG, \"*\" and the days of SPCDAYS (1 when absent or 0)"));
    }
  }
  return true;
}

}  // namespace casemix
