/*
 * Picks one procedure from the record and derives the procedure HRG from it. FindDominantCode
 * ranks the codes by hierarchy_, the winner's code and position go onto the record, and
 * SelectTrigger then evaluates the trigger rows against that record. The code and gate items must
 * therefore be written before the selection.
 */
#include "apc/procedure_chapter.h"

#include <string_view>

#include "apc/chapter_support.h"
#include "records/error_entry.h"
#include "records/group_codes.h"
#include "records/item_names.h"
#include "rules/trace_rows.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

constexpr std::string_view kChapter = "Core1";
constexpr std::string_view kTriggerField = "OPCS";
constexpr std::string_view kHierarchyList = "ProcHier";


}  // namespace

bool ProcedureChapter::Prepare(const ReferenceDatabase& database,
                               const RuleContext& rules) {
  opcs_ = nullptr;
  hierarchy_ = nullptr;
  rules_ = nullptr;
  const TriggerMap* opcs = database.FindTriggerMap(kChapter, kTriggerField);
  const ReferenceList* hierarchy = database.FindList(kHierarchyList);
  // All three pointers are set together or stay null, which lets Run test opcs_ alone before it
  // dereferences hierarchy_ and rules_.
  if (opcs == nullptr || hierarchy == nullptr) return false;
  opcs_ = opcs;
  hierarchy_ = hierarchy;
  rules_ = &rules;
  return true;
}

bool ProcedureChapter::Run(EpisodeRecord& record) const {
  if (opcs_ == nullptr) return false;
  const auto dominant =
      FindDominantCode(record.GetList(items::kProcedure), *hierarchy_);
  if (TraceSink* trace = ActiveTrace()) {
    TraceDominantCode(*trace, trace_decisions::kDominantProcedure, dominant, *hierarchy_);
  }
  if (!dominant) return false;

  record.SetItem(items::kDgvp, dominant->code);
  SetGateItems(record, items::kProcedure, dominant->position);

  const GateGroups* groups =
      ReferenceDatabase::FindTriggerGroups(*opcs_, dominant->code);
  const auto selection =
      rules_->SelectTrigger(record, groups, true, {kChapter, kTriggerField, dominant->code});
  // The dominant code and the gate items stay on the record here; just the HRG is left unwritten.
  if (!selection) return false;

  const TriggerRow& row = *selection->row;
  record.SetItem(items::kProcHrg, row.hrg);
  if (InChapterU(row.hrg) || codes::IsErrorCode(row.error_code)) {
    // Starts at kNoMessage because a row can enter this branch through its chapter U HRG alone.
    // With an error code other than UZ05 or UZ06 no error is added, yet the HRG stands and the
    // result is true.
    MessageCode message = kNoMessage;
    if (row.error_code == codes::kUz05) message = kUz05InvalidProcedure;
    if (row.error_code == codes::kUz06) message = kUz06PoorlyCodedProcedure;
    if (message != kNoMessage) {
      record.AddError(ErrorEntry::Positioned(items::kProcedure, dominant->code,
                                             dominant->position, message,
                                             Section::kEpisode));
    }
  }
  return true;
}

}  // namespace casemix
