/*
 * Chooses one HRG and its method letter by trying routes in a fixed order and stopping at the
 * first that gives a result. Run deals with errors and a ready procedure candidate itself, then
 * calls the assessment, default and attendance routes. The first two return false to pass control
 * on; the last needs no table and so gives a value whenever it is reached. The private routes use
 * the stored pointers unchecked and rely on Run having tested prepared().
 */
#include "othermodes/nac_hrg_selection.h"

#include <cstdint>

#include "records/group_codes.h"
#include "records/item_names.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

// substr stops at the end of the text, so a text shorter than the prefix, such as "X6" against
// "X62", simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void SetHrg(EpisodeRecord& record, std::string_view hrg, std::string_view flag) {
  record.SetItem(items::kHrg, hrg);
  record.SetItem(items::kGroupingMethodFlag, flag);
}

void TraceRoute(std::string_view hrg, const std::string& because) {
  if (TraceSink* trace = ActiveTrace()) {
    trace->Add(DecisionEvent(trace_decisions::kRoute, hrg, because));
  }
}

}  // namespace

bool NACHrgSelection::Prepare(const ReferenceDatabase& database,
                              const RuleContext& rules) {
  Reset();
  const ReferenceList* hierarchy = database.FindList(kHierarchyList);
  const TriggerMap* procedures =
      database.FindTriggerMap(kProcedureChapter, kProcedureField);
  const TriggerMap* defaults =
      database.FindTriggerMap(kDefaultChapter, kDefaultField);
  if (hierarchy == nullptr || procedures == nullptr || defaults == nullptr) {
    return false;
  }
  // Nothing is stored until all three lookups have succeeded, which lets prepared() test
  // `hierarchy_` alone and still vouch for the other pointers.
  procedures_ = procedures;
  defaults_ = defaults;
  rules_ = &rules;
  hierarchy_ = hierarchy;
  return true;
}

void NACHrgSelection::Reset() {
  hierarchy_ = nullptr;
  procedures_ = nullptr;
  defaults_ = nullptr;
  rules_ = nullptr;
}

// The results view string literals, so they stay valid after the call. An empty attendance value
// falls through to the last line and gives WF01A or WF02A.
std::string_view NACHrgSelection::AttendanceHrg(std::string_view first_attendance,
                                                bool multi_professional) {
  if (first_attendance == "3") return multi_professional ? "WF02D" : "WF01D";
  if (first_attendance == "4") return multi_professional ? "WF02C" : "WF01C";
  if (first_attendance == "1") return multi_professional ? "WF02B" : "WF01B";
  return multi_professional ? "WF02A" : "WF01A";
}

std::optional<size_t> NACHrgSelection::FindAssessmentCode(
    const std::vector<std::string>& codes, const ReferenceList& hierarchy) {
  std::optional<size_t> chosen;
  // Starting at -1 lets a value of 0 win. For X621, X622 and X623 with the values 5, 9 and 9, the
  // result is position 1.
  int32_t best = -1;
  for (size_t pos = 0; pos < codes.size(); ++pos) {
    if (!StartsWith(codes[pos], kAssessmentPrefix)) continue;
    const int32_t* value = hierarchy.Find(codes[pos]);
    // Strictly greater: of equal values the earlier code stays.
    if (value == nullptr || *value <= best) continue;
    best = *value;
    chosen = pos;
  }
  return chosen;
}

bool NACHrgSelection::Run(EpisodeRecord& record) const {
  if (!prepared()) return false;
  // Tested before the candidate, so an episode with errors gets the error HRG even when "ProcHRG"
  // is filled.
  if (!record.errors.empty()) {
    TraceRoute(codes::kErrorHrg, "the episode has errors");
    SetHrg(record, codes::kErrorHrg, codes::kErrorMethodFlag);
    return true;
  }
  const std::string procedure_hrg = record.GetItem(items::kProcHrg);
  if (!procedure_hrg.empty()) {
    TraceRoute(procedure_hrg, "the procedure chapter's candidate ProcHRG");
    SetHrg(record, procedure_hrg, kProcedureFlag);
    return true;
  }
  if (RunAssessmentRoute(record)) return true;
  if (RunDefaultRoute(record)) return true;
  RunAttendanceRoute(record);
  return true;
}

// Only the single best code is tried. If no row passes for it, lower-ranked assessment codes are
// not looked up and Run moves on to the default route.
bool NACHrgSelection::RunAssessmentRoute(EpisodeRecord& record) const {
  const std::vector<std::string>& codes = record.GetList(items::kProcedure);
  const std::optional<size_t> chosen = FindAssessmentCode(codes, *hierarchy_);
  if (!chosen) return false;
  // Copied: the list must not be relied on while rules add items.
  const std::string code = codes[*chosen];
  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*procedures_, code);
  const std::optional<TriggerSelection> match = rules_->SelectTrigger(
      record, groups, /*dgvp=*/false, {kProcedureChapter, kProcedureField, code});
  if (!match) return false;
  const TriggerRow& row = *match->row;
  // An error code on the row is noted beside the result; the row's HRG is still used.
  if (codes::IsErrorCode(row.error_code)) {
    record.SetItem(items::kHrgError, row.error_code);
  }
  TraceRoute(row.hrg, "the assessment code " + code + " at " + std::to_string(*chosen) +
                          " (X62, the highest ProcHier value)");
  SetHrg(record, row.hrg, kProcedureFlag);
  return true;
}

// The trigger value is a constant, not an item of the record, so the episode influences this route
// only through the rules on the rows.
bool NACHrgSelection::RunDefaultRoute(EpisodeRecord& record) const {
  const GateGroups* groups =
      ReferenceDatabase::FindTriggerGroups(*defaults_, kDefaultValue);
  const std::optional<TriggerSelection> match = rules_->SelectTrigger(
      record, groups, /*dgvp=*/false, {kDefaultChapter, kDefaultField, kDefaultValue});
  if (!match) return false;
  TraceRoute(match->row->hrg, "the default rules of Core5");
  SetHrg(record, match->row->hrg, kDefaultFlag);
  return true;
}

void NACHrgSelection::RunAttendanceRoute(EpisodeRecord& record) const {
  bool multi_professional = false;
  for (const std::string& code : record.GetList(items::kProcedure)) {
    // Compares whole codes, so a longer code such as "X6221" does not count. With "FIRSTATT" equal
    // to "1" and X623 in the list, the result is WF02B.
    if (code == kMultiProfessional1 || code == kMultiProfessional2) {
      multi_professional = true;
      break;
    }
  }
  const std::string first_attendance = record.GetItem(items::kFirstAtt);
  TraceRoute(AttendanceHrg(first_attendance, multi_professional),
             "the kind of attendance: FIRSTATT \"" + first_attendance + "\", " +
                 (multi_professional ? "multi-professional (X622 or X623)"
                                     : "single-professional"));
  SetHrg(record, AttendanceHrg(first_attendance, multi_professional),
         kAttendanceFlag);
}

}  // namespace casemix
