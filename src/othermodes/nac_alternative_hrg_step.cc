/*
 * Restores the saved procedure list and then derives "ALT_HRG" from the main specialty. Prepare
 * must succeed before Run, which from then on writes "ALT_HRG" on every path that returns.
 */
#include "othermodes/nac_alternative_hrg_step.h"

#include <optional>
#include <string>
#include <vector>

#include "records/group_codes.h"
#include "records/item_names.h"

namespace casemix {

bool NACAlternativeHrgStep::Prepare(const ReferenceDatabase& database,
                                    const RuleContext& rules) {
  Reset();
  const TriggerMap* map = database.FindTriggerMap(kChapter, kTriggerField);
  if (map == nullptr) return false;
  rules_ = &rules;
  map_ = map;
  return true;
}

void NACAlternativeHrgStep::Reset() {
  map_ = nullptr;
  rules_ = nullptr;
}

bool NACAlternativeHrgStep::Run(EpisodeRecord& record) const {
  if (!prepared()) return false;
  // References into the list map stay valid when the second one is created.
  const std::vector<std::string>& old_codes = record.GetList(items::kProcedureOld);
  std::vector<std::string>& codes = record.GetList(items::kProcedure);
  // Done before the error check, so the rules see the restored list and an episode with errors
  // gets it back too.
  codes = old_codes;

  if (record.errors.empty()) {
    const std::string specialty = record.GetItem(items::kMainSpef);
    const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*map_, specialty);
    const std::optional<TriggerSelection> match = rules_->SelectTrigger(
        record, groups, /*dgvp=*/false, {kChapter, kTriggerField, specialty});
    if (match && match->row->hrg != codes::kErrorHrg) {
      record.SetItem(items::kAltHrg, match->row->hrg);
      return true;
    }
  }
  // Reached on errors, without a passing row, or for the error HRG; writing the empty value keeps
  // an earlier "ALT_HRG" from surviving.
  record.SetItem(items::kAltHrg, "");
  return true;
}

}  // namespace casemix
