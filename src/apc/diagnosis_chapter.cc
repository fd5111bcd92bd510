/*
 * Selects a trigger row for the first diagnosis and turns it into a candidate HRG and, for chapter
 * U, into error reports. Prepare caches the trigger map, whose pointer also serves as the prepared
 * flag; Run looks the code up there and lets the RuleContext choose the row.
 */
#include "apc/diagnosis_chapter.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "apc/chapter_support.h"
#include "records/error_entry.h"
#include "records/group_codes.h"
#include "records/item_names.h"

namespace casemix {
namespace {

constexpr std::string_view kChapter = "Core1";
constexpr std::string_view kTriggerField = "ICD";

// The row error codes this chapter reports, and their messages. Any other
// code of a chapter-U row is recorded in "HRG_ERROR" only.
constexpr std::array<std::pair<std::string_view, MessageCode>, 5> kReported = {{
    {codes::kUz01, kUz01InvalidPrimaryDiagnosis},
    {codes::kUz02, kUz02PoorlyCodedPrimaryDiagnosis},
    {codes::kUz03, kUz03DiagnosisConflictsWithAge},
    {codes::kUz04, kUz04DiagnosisConflictsWithSite},
    {codes::kUz15, kUz15BurnsUnspecified},
}};

}  // namespace

bool DiagnosisChapter::Prepare(const ReferenceDatabase& database,
                               const RuleContext& rules) {
  icd_ = nullptr;
  rules_ = nullptr;
  const TriggerMap* icd = database.FindTriggerMap(kChapter, kTriggerField);
  if (icd == nullptr) return false;
  icd_ = icd;
  rules_ = &rules;
  return true;
}

bool DiagnosisChapter::Run(EpisodeRecord& record) const {
  if (icd_ == nullptr) return false;
  const std::vector<std::string>& diagnoses =
      record.GetList(items::kDiagnosis);
  if (diagnoses.empty()) return false;
  // Copied, so the text used for the lookup and the error entry does not depend on what later
  // writes do to the record.
  const std::string primary = diagnoses.front();

  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*icd_, primary);
  SetGateItems(record, items::kDiagnosis, 0);
  const auto selection =
      rules_->SelectTrigger(record, groups, false, {kChapter, kTriggerField, primary});
  if (!selection) return true;

  const TriggerRow& row = *selection->row;
  // An earlier "DiagHRG" is kept, but the chapter-U test below uses this row's HRG, not the stored
  // one.
  record.SetItemIfAbsent(items::kDiagHrg, row.hrg);
  if (InChapterU(row.hrg)) {
    // Overwrites any earlier value, whatever the row's code is; the table only decides whether a
    // message is added as well. A row outside chapter U leaves "HRG_ERROR" untouched.
    record.SetItem(items::kHrgError, row.error_code);
    for (const auto& [error_code, message] : kReported) {
      if (row.error_code == error_code) {
        record.AddError(ErrorEntry::Positioned(items::kDiagnosis, primary, 0,
                                               message, Section::kEpisode));
        break;
      }
    }
  }
  return true;
}

}  // namespace casemix
