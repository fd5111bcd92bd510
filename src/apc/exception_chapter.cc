/*
 * Evaluates one constant trigger that depends on no code in the record. As its key never changes,
 * Prepare resolves it down to the gate groups, and Run only has to select a row and store the
 * outcome.
 */
#include "apc/exception_chapter.h"

#include "apc/chapter_support.h"
#include "records/error_entry.h"
#include "records/item_names.h"

namespace casemix {
namespace {

constexpr std::string_view kFixedChapter = "Core5";
constexpr std::string_view kFixedField = "Default";
constexpr std::string_view kFixedValue = "0";

}  // namespace

bool ExceptionChapter::Prepare(const ReferenceDatabase& database,
                               const RuleContext& rules) {
  fixed_groups_ = nullptr;
  rules_ = nullptr;
  const TriggerMap* fixed = database.FindTriggerMap(kFixedChapter, kFixedField);
  if (fixed == nullptr) return false;
  const GateGroups* fixed_groups =
      ReferenceDatabase::FindTriggerGroups(*fixed, kFixedValue);
  if (fixed_groups == nullptr) return false;
  fixed_groups_ = fixed_groups;
  rules_ = &rules;
  return true;
}

bool ExceptionChapter::Run(EpisodeRecord& record) const {
  if (fixed_groups_ == nullptr) return false;
  const auto selection = rules_->SelectTrigger(record, fixed_groups_, false,
                                               {kFixedChapter, kFixedField, kFixedValue});
  if (!selection) return true;
  const TriggerRow& row = *selection->row;
  if (InChapterU(row.hrg)) {
    record.AddError(ErrorEntry::Custom(kErrorField, kErrorMessage));
  }
  // Replaces an earlier "ExceptHRG", and is reached for chapter-U rows too, so the error comes in
  // addition to the candidate. When no row passes, the item keeps whatever it held.
  record.SetItem(items::kExceptHrg, row.hrg);
  return true;
}

}  // namespace casemix
