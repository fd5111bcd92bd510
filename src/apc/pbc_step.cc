/*
 * Derives a category from the primary diagnosis, read from the episode's list or the spell's
 * single item according to the level given at construction. Every normal path through Run ends
 * with a category on the record, because missing diagnoses, unknown codes and failed rules all
 * fall back to the default.
 */
#include "apc/pbc_step.h"

#include <optional>
#include <string>
#include <vector>

#include "records/item_names.h"

namespace casemix {
namespace {

constexpr std::string_view kChapter = "PBC1";
constexpr std::string_view kTriggerField = "ICD";

}  // namespace

bool PbcStep::Prepare(const ReferenceDatabase& database,
                      const RuleContext& rules) {
  icd_ = nullptr;
  rules_ = nullptr;
  const TriggerMap* icd = database.FindTriggerMap(kChapter, kTriggerField);
  if (icd == nullptr) return false;
  icd_ = icd;
  rules_ = &rules;
  return true;
}

bool PbcStep::Run(EpisodeRecord& record) const {
  // An episode list whose first code is empty still counts as a diagnosis
  // (the lookup then simply finds nothing); an empty "PDiag" does not.
  bool has_primary = false;
  std::string primary;
  if (level_ == Level::kEpisode) {
    const std::vector<std::string>& diagnoses =
        record.GetList(items::kDiagnosis);
    has_primary = !diagnoses.empty();
    if (has_primary) primary = diagnoses.front();
  } else {
    primary = record.GetItem(items::kPDiag);
    has_primary = !primary.empty();
  }
  // Preparation is tested only here, after the diagnosis has been read, so that an unprepared step
  // still writes the default category.
  if (!has_primary || icd_ == nullptr) {
    record.SetItemIfAbsent(items::kPbc, kDefaultCategory);
    return false;
  }

  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*icd_, primary);
  const auto selection =
      groups == nullptr ? std::nullopt : rules_->SelectTrigger(record, groups, false);
  if (selection) {
    // The row holds the category without its prefix, so a row HRG of "02U1" would give "PBC02U1".
    record.SetItemIfAbsent(items::kPbc,
                           std::string(kPrefix) + selection->row->hrg);
  } else {
    record.SetItemIfAbsent(items::kPbc, kDefaultCategory);
  }
  return true;
}

}  // namespace casemix
