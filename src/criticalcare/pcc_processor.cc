#include "criticalcare/pcc_processor.h"

#include <string>
#include <vector>

#include "criticalcare/critical_care_items.h"
#include "criticalcare/daily_input_check.h"
#include "criticalcare/dominant_code.h"
#include "records/group_codes.h"
#include "records/item_names.h"
#include "records/text_number.h"

namespace casemix {
namespace {

constexpr std::string_view kCode13 = "13";
constexpr std::string_view kCode52 = "52";
constexpr std::string_view kCode53 = "53";
constexpr std::string_view kCode57 = "57";
constexpr std::string_view kCode58 = "58";
constexpr std::string_view kLongRunHrg = "XB06Z";
constexpr std::string_view kDischargedMethod = "4";
constexpr std::string_view kNotDischargedMethod = "9";
// The second stage is keyed by the HRG's first four characters.
constexpr size_t kHrgRootLength = 4;

void UpperCaseList(EpisodeRecord& episode, std::string_view name) {
  for (std::string& code : episode.GetList(name)) UpperCaseAscii(code);
}

bool IsExactly(const std::string* item, std::string_view value) {
  return item != nullptr && *item == value;
}

}  // namespace

void PCCProcessor::Reset() {
  validator_.reset();
  rule_context_ = RuleContext();
  hierarchy_ = nullptr;
  first_stage_ = nullptr;
  second_stage_ = nullptr;
  fields_.Clear();
}

bool PCCProcessor::Prepare(const ReferenceDatabase& database) {
  Reset();

  auto validator = std::make_unique<EpisodeValidator>(database);
  validator->Register(items::kPccCcuf, items::kPccCcuf, false);
  validator->Register(items::kCcac, items::kCcac, true);
  validator->Register(items::kDismeth, items::kDismeth, false);
  validator->Register(items::kDiagnosis, cc_items::kIcdList, true);
  validator->Register(items::kProcedure, cc_items::kOpcsList, true);

  if (!rule_context_.Prepare(database)) return false;
  const ReferenceList* hierarchy = database.FindList(cc_items::kPccHierarchy);
  const TriggerMap* first_stage =
      database.FindTriggerMap(cc_items::kPccFirstChapter, items::kCcac);
  const TriggerMap* second_stage = database.FindTriggerMap(
      cc_items::kPccSecondChapter, cc_items::kPccSecondField);
  if (hierarchy == nullptr || first_stage == nullptr ||
      second_stage == nullptr) {
    rule_context_ = RuleContext();
    return false;
  }

  validator_ = std::move(validator);
  hierarchy_ = hierarchy;
  first_stage_ = first_stage;
  second_stage_ = second_stage;
  fields_.input_episode = {
      std::string(items::kProcodet),  std::string(items::kCcDate),
      std::string(items::kDisDate),   std::string(items::kDismeth),
      std::string(items::kPccCcuf), std::string(items::kCcac),
      std::string(items::kProcedure), std::string(items::kDiagnosis)};
  fields_.output_episode = {std::string(items::kHrg)};
  return true;
}

bool PCCProcessor::Process(SpellRecord& spell) {
  if (validator_ == nullptr) {
    spell.AddError(ErrorEntry::Custom(items::kPlugin, kNotPreparedMessage));
    return false;
  }
  RunCounters counters;
  bool outcome = true;
  for (EpisodeRecord& episode : spell.episodes) {
    const bool input_ok = CheckInput(episode);
    AdjustPaediatricActivityCodes(episode, counters.days_with_13);
    AdjustPaediatricDischargeMethod(episode);
    if (input_ok) GroupDay(episode, counters);
    if (episode.errors.empty()) {
      episode.SetSuccess(true);
    } else {
      episode.SetItem(items::kHrg, codes::kErrorHrg);
      outcome = false;
    }
  }
  spell.SetSuccess(outcome);
  return true;
}

bool PCCProcessor::CheckInput(EpisodeRecord& episode) const {
  const bool dates_valid = CheckDayDates(episode);
  UpperCaseList(episode, items::kDiagnosis);
  UpperCaseList(episode, items::kProcedure);
  const bool codes_valid = validator_->Validate(episode);
  return dates_valid && codes_valid;
}

void PCCProcessor::GroupDay(EpisodeRecord& episode,
                            RunCounters& counters) const {
  if (!AssignHrg(episode)) return;
  ExtendRun(episode, kCode52, kCode57, counters.run_52);
  ExtendRun(episode, kCode53, kCode58, counters.run_53);
}

void PCCProcessor::ExtendRun(EpisodeRecord& episode, std::string_view code,
                             std::string_view replacement,
                             int32_t& run) const {
  // Read without creating: a day without a trigger row has no "HRG" at all.
  if (!IsExactly(episode.FindItem(items::kHrg), kLongRunHrg) ||
      !IsExactly(episode.FindItem(items::kDomCc), code)) {
    run = 0;
    return;
  }
  ++run;
  if (run <= kLongRunDays) return;
  for (std::string& activity : episode.GetList(items::kCcac)) {
    if (activity == code) activity.assign(replacement);
  }
  AssignHrg(episode);
}

bool PCCProcessor::AssignHrg(EpisodeRecord& episode) const {
  const std::optional<DominantCode> dominant =
      FindDominantCode(episode.GetList(items::kCcac), *hierarchy_, 1);
  if (!dominant) return false;
  episode.SetItem(items::kDomCc, dominant->code);
  SetGateItems(episode, items::kCcac, dominant->position);

  const std::optional<TriggerSelection> first = rule_context_.SelectTrigger(
      episode, ReferenceDatabase::FindTriggerGroups(*first_stage_, dominant->code),
      /*dgvp=*/true);
  if (!first) return true;
  const std::string first_hrg = first->row->hrg;
  episode.SetItem(items::kHrg, first_hrg);
  const std::string_view error_code = first->row->error_code;
  if (codes::IsErrorCode(error_code)) {
    episode.SetItem(items::kHrgError, error_code);
  }

  const std::string_view root =
      std::string_view(first_hrg).substr(0, kHrgRootLength);
  const std::optional<TriggerSelection> second = rule_context_.SelectTrigger(
      episode, ReferenceDatabase::FindTriggerGroups(*second_stage_, root),
      /*dgvp=*/true);
  if (second) episode.SetItem(items::kHrg, second->row->hrg);
  return true;
}

void AdjustPaediatricActivityCodes(EpisodeRecord& episode,
                                   int32_t& days_with_13) {
  std::vector<std::string>& codes = episode.GetList(items::kCcac);
  bool kept_13 = false;
  for (std::string& code : codes) {
    if (code != kCode13) continue;
    if (days_with_13 < PCCProcessor::kDaysKeeping13) {
      kept_13 = true;
    } else {
      code.clear();
    }
  }
  if (kept_13) ++days_with_13;
  bool has_code = false;
  for (const std::string& code : codes) {
    if (!code.empty()) has_code = true;
  }
  if (!has_code) codes.emplace_back(cc_items::kNoActivityCode);
}

void AdjustPaediatricDischargeMethod(EpisodeRecord& episode) {
  std::string& method = episode.GetItem(items::kDismeth);
  if (method != kDischargedMethod) return;
  if (episode.GetItem(items::kCcDate) != episode.GetItem(items::kDisDate)) {
    method.assign(kNotDischargedMethod);
  }
}

}  // namespace casemix
