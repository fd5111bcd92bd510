/*
 * Turns a primary diagnosis code into a category item. Prepare keeps the trigger map and the
 * rules, and Run reads the code from the place level_ names, finds its gate groups and lets
 * SelectTrigger choose the row that supplies the HRG. Prepare sets both pointers or leaves both
 * null, so Run tests just icd_. Category writes go through SetItemIfAbsent, so an earlier category
 * survives even though the lookup still runs.
 */
#include "apc/pbc_step.h"

#include <optional>
#include <string>
#include <vector>

#include "records/item_names.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

constexpr std::string_view kChapter = "PBC1";
constexpr std::string_view kTriggerField = "ICD";

}  // namespace

bool PbcStep::Prepare(const ReferenceDatabase& database,
                      const RuleContext& rules) {
  // Cleared before the lookup, so a failed second Prepare cannot leave Run with pointers into a
  // database that has since been loaded again.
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
  TraceSink* const trace = ActiveTrace();
  if (!has_primary || icd_ == nullptr) {
    const bool set = record.SetItemIfAbsent(items::kPbc, kDefaultCategory);
    if (__builtin_expect(trace != nullptr, 0)) {
      // The item is read back after the write, so the event shows the category the record really
      // holds, whether it was set here or earlier.
      trace->Add(DecisionEvent(trace_decisions::kCategory, record.ItemOrEmpty(items::kPbc),
                               !set ? "the record had one already"
                               : has_primary ? "the default category: the step is not prepared"
                                             : "the default category: no primary diagnosis"));
    }
    return false;
  }

  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*icd_, primary);
  // A code the map does not list gives null groups; these are passed on as they are, and an empty
  // selection leads to the default category.
  const auto selection = rules_->SelectTrigger(record, groups, false, {kChapter, kTriggerField, primary});
  bool set = false;
  if (selection) {
    // A row with HRG "X01" gives "PBCX01".
    set = record.SetItemIfAbsent(items::kPbc,
                                 std::string(kPrefix) + selection->row->hrg);
  } else {
    set = record.SetItemIfAbsent(items::kPbc, kDefaultCategory);
  }
  if (__builtin_expect(trace != nullptr, 0)) {
    trace->Add(DecisionEvent(trace_decisions::kCategory, record.ItemOrEmpty(items::kPbc),
                             !set        ? "the record had one already"
                             : selection ? "\"PBC\" followed by the row's HRG"
                                         : "the default category: no PBC1 row held"));
  }
  return true;
}

}  // namespace casemix
