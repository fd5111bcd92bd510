/*
 * Uses the record's HRG as a trigger value and lets the rule context choose among the rows filed
 * under it, which works only once Prepare has succeeded.
 */
#include "apc/bp_step.h"

#include <string>
#include <string_view>

#include "records/item_names.h"

namespace casemix {
namespace {

constexpr std::string_view kChapter = "ABP1";
constexpr std::string_view kTriggerField = "HRG7";

}  // namespace

bool BpStep::Prepare(const ReferenceDatabase& database,
                     const RuleContext& rules) {
  // Cleared first, so that after a failed call Run returns false instead of following pointers
  // from an earlier preparation.
  hrg7_ = nullptr;
  rules_ = nullptr;
  const TriggerMap* hrg7 = database.FindTriggerMap(kChapter, kTriggerField);
  if (hrg7 == nullptr) return false;
  hrg7_ = hrg7;
  rules_ = &rules;
  return true;
}

bool BpStep::Run(EpisodeRecord& record) const {
  if (hrg7_ == nullptr) return false;
  // Held as a separate string, because the record is written to before the lookup uses it.
  const std::string hrg = record.GetItem(items::kHrg);
  if (hrg.empty()) return true;
  SetGateItems(record, kTriggerField, 0);
  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*hrg7_, hrg);
  const auto selection =
      rules_->SelectTrigger(record, groups, false, {kChapter, kTriggerField, hrg});
  if (selection) record.GetList(items::kBp).push_back(selection->row->hrg);
  return true;
}

}  // namespace casemix
