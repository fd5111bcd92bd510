/*
 * Derives a trauma HRG in two stages that share the record's gate items. The primary diagnosis
 * must first find a passing row; only then is a trauma procedure sought, and its row may replace
 * the HRG. SpellGroupingStep::Run later treats a non-empty TraumaHRG on the first episode as
 * outranking its other criteria.
 */
#include "apc/trauma_chapter.h"

#include <string>
#include <string_view>

#include "apc/chapter_support.h"
#include "records/item_names.h"
#include "trace/trace_names.h"

namespace casemix {
namespace {

constexpr std::string_view kChapter = "Core4";
constexpr std::string_view kDiagnosisField = "ICD";
constexpr std::string_view kProcedureField = "OPCS";
constexpr std::string_view kHierarchyList = "MTPH";

}  // namespace

bool TraumaChapter::Prepare(const ReferenceDatabase& database,
                            const RuleContext& rules) {
  icd_ = nullptr;
  opcs_ = nullptr;
  hierarchy_ = nullptr;
  rules_ = nullptr;
  const TriggerMap* icd = database.FindTriggerMap(kChapter, kDiagnosisField);
  const TriggerMap* opcs = database.FindTriggerMap(kChapter, kProcedureField);
  const ReferenceList* hierarchy = database.FindList(kHierarchyList);
  if (icd == nullptr || opcs == nullptr || hierarchy == nullptr) return false;
  icd_ = icd;
  opcs_ = opcs;
  hierarchy_ = hierarchy;
  rules_ = &rules;
  return true;
}

bool TraumaChapter::Run(EpisodeRecord& record) const {
  if (icd_ == nullptr) return false;
  const std::vector<std::string>& diagnoses =
      record.GetList(items::kDiagnosis);
  // Only an empty list stops here; a list whose first code is "" goes on to the lookup.
  if (diagnoses.empty()) return false;
  const std::string primary = diagnoses.front();

  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*icd_, primary);
  SetGateItems(record, items::kDiagnosis, 0);
  const auto selection =
      rules_->SelectTrigger(record, groups, false, {kChapter, kDiagnosisField, primary});
  // True tells the caller that a diagnosis was looked up, not that an HRG was written.
  if (!selection) return true;
  // Written before the procedure stage so that it stands when no procedure is chosen or no
  // procedure row passes.
  record.SetItem(items::kTraumaHrg, selection->row->hrg);

  const auto dominant =
      FindDominantCode(record.GetList(items::kProcedure), *hierarchy_);
  if (TraceSink* trace = ActiveTrace()) {
    TraceDominantCode(*trace, trace_decisions::kDominantTraumaProcedure, dominant, *hierarchy_);
  }
  if (!dominant) return true;
  record.SetItem(items::kDomTraumaProcedure, dominant->code);
  // Moves the gate items from the diagnosis to the chosen procedure, which must happen before the
  // second SelectTrigger evaluates the record.
  SetGateItems(record, items::kProcedure, dominant->position);
  const GateGroups* procedure_groups =
      ReferenceDatabase::FindTriggerGroups(*opcs_, dominant->code);
  const auto refined = rules_->SelectTrigger(record, procedure_groups, false,
                                             {kChapter, kProcedureField, dominant->code});
  // If the diagnosis row gave "T1" and this row has "T2", the record ends with "T2"; without a
  // passing row it keeps "T1".
  if (refined) record.SetItem(items::kTraumaHrg, refined->row->hrg);
  return true;
}

}  // namespace casemix
