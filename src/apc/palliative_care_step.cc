/*
 * Finds at most one palliative care HRG for a record and appends it, with a day count, to the
 * unbundled list. Run tries the rows for the treatment specialty first and turns to the fixed
 * trigger only when none of them passes.
 */
#include "apc/palliative_care_step.h"

#include <optional>
#include <string>

#include "apc/unbundling_step.h"
#include "records/group_codes.h"
#include "records/item_names.h"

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
  if (treatment == nullptr || fallback == nullptr || !lists.prepared()) {
    return false;
  }
  fallback_ = fallback;
  rules_ = &rules;
  lists_ = &lists;
  // Set last because prepared() tests this pointer alone.
  treatment_ = treatment;
  return true;
}

bool PalliativeCareStep::Run(EpisodeRecord& record) const {
  if (!prepared()) return false;
  const std::string days = UnbundledDayCount(record, items::kSpcDays);
  const std::string treatment = record.GetItem(items::kTretSpef);
  std::optional<TriggerSelection> match = rules_->SelectTrigger(
      record, ReferenceDatabase::FindTriggerGroups(*treatment_, treatment),
      false);
  if (!match) {
    match = rules_->SelectTrigger(
        record, ReferenceDatabase::FindTriggerGroups(*fallback_, kFallbackValue),
        false);
  }
  if (match && match->row->hrg != codes::kNoPalliativeHrg) {
    // The HRG and the days share one entry: an HRG of X with a count of 3 is appended as "X*3".
    record.GetList(items::kUnbundledHrg).push_back(match->row->hrg + "*" + days);
  }
  return true;
}

}  // namespace casemix
