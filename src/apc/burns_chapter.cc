/*
 * Finds the burns candidate in up to two rule selections. The first starts from gate groups that
 * Prepare resolves once, and the row it yields decides what follows: an ordinary row gives a
 * provisional HRG and the key for the second selection, while a chapter-U row is stored unrefined.
 * The result stays in the record for the later choice of its HRG.
 */
#include "apc/burns_chapter.h"

#include <string_view>

#include "apc/chapter_support.h"
#include "records/error_entry.h"
#include "records/group_codes.h"
#include "records/item_names.h"

namespace casemix {
namespace {

constexpr std::string_view kFixedChapter = "Core7";
constexpr std::string_view kFixedField = "Default";
constexpr std::string_view kFixedValue = "0";
constexpr std::string_view kRefinementChapter = "Core3";
constexpr std::string_view kRefinementField = "HRG6";

}  // namespace

bool BurnsChapter::Prepare(const ReferenceDatabase& database,
                           const RuleContext& rules) {
  fixed_groups_ = nullptr;
  refinement_ = nullptr;
  rules_ = nullptr;
  const TriggerMap* fixed = database.FindTriggerMap(kFixedChapter, kFixedField);
  if (fixed == nullptr) return false;
  const GateGroups* fixed_groups =
      ReferenceDatabase::FindTriggerGroups(*fixed, kFixedValue);
  const TriggerMap* refinement =
      database.FindTriggerMap(kRefinementChapter, kRefinementField);
  if (fixed_groups == nullptr || refinement == nullptr) return false;
  // Assigned only after all lookups have succeeded, so Run can test this one pointer to know that
  // the other two are set.
  fixed_groups_ = fixed_groups;
  refinement_ = refinement;
  rules_ = &rules;
  return true;
}

bool BurnsChapter::Run(EpisodeRecord& record) const {
  if (fixed_groups_ == nullptr) return false;
  const auto selection = rules_->SelectTrigger(record, fixed_groups_, false,
                                               {kFixedChapter, kFixedField, kFixedValue});
  if (!selection) return true;
  const TriggerRow& row = *selection->row;

  if (!InChapterU(row.hrg)) {
    // Written before the refinement, so this HRG stands when no Core3 row passes.
    record.SetItem(items::kBurnHrg, row.hrg);
    const GateGroups* groups =
        ReferenceDatabase::FindTriggerGroups(*refinement_, row.error_code);
    const auto refined = rules_->SelectTrigger(
        record, groups, false, {kRefinementChapter, kRefinementField, row.error_code});
    if (refined) record.SetItem(items::kBurnHrg, refined->row->hrg);
    return true;
  }

  if (row.error_code == codes::kUz15) {
    record.AddError(ErrorEntry::Coded(items::kDiagnosis, "",
                                      kUz15BurnsUnspecified,
                                      Section::kEpisode));
  }
  // Stored although it marks an error: ChooseHrg takes no candidate at all when one lies in
  // chapter U.
  record.SetItem(items::kBurnHrg, row.hrg);
  return true;
}

}  // namespace casemix
