/*
 * Appends at most one unbundled HRG per run, chosen by treatment specialty and joined to a day
 * count. Prepare must succeed first; after that Run returns true even when nothing was appended.
 */
#include "othermodes/nac_palliative_care_step.h"

#include <optional>
#include <string>

#include "apc/unbundling_step.h"
#include "records/group_codes.h"
#include "records/item_names.h"

namespace casemix {

bool NACPalliativeCareStep::Prepare(const ReferenceDatabase& database,
                                    const RuleContext& rules) {
  Reset();
  const TriggerMap* map = database.FindTriggerMap(kChapter, kTriggerField);
  if (map == nullptr) return false;
  rules_ = &rules;
  map_ = map;
  return true;
}

void NACPalliativeCareStep::Reset() {
  map_ = nullptr;
  rules_ = nullptr;
}

bool NACPalliativeCareStep::Run(EpisodeRecord& record) const {
  if (!prepared()) return false;
  // The day count goes in as sent, without a numeric check.
  const std::string days = UnbundledDayCount(record, items::kSpcDays);
  const std::string treatment = record.GetItem(items::kTretSpef);
  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*map_, treatment);
  const std::optional<TriggerSelection> match = rules_->SelectTrigger(
      record, groups, /*dgvp=*/false, {kChapter, kTriggerField, treatment});
  if (match && match->row->hrg != codes::kNoPalliativeHrg) {
    // Added at the end, so entries already in the list stay. A row with HRG SD01A and a count of 3
    // gives "SD01A*3".
    record.GetList(items::kUnbundledHrg).push_back(match->row->hrg + "*" + days);
  }
  return true;
}

}  // namespace casemix
