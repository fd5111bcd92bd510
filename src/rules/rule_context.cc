/*
 * Picks the trigger row that applies to a record: SelectTrigger walks the gate groups in order,
 * and EvaluateRule passes a rule's conditions to EvaluateCondition until one fails. The lists set
 * by Prepare or SetLists back IsSupplementary, which condition tests also call. SetGateItems must
 * run for an element before its rules do, because the relative and next-item kinds read the
 * position it writes.
 */
#include "rules/rule_context.h"

#include <charconv>
#include <string>

#include "records/item_names.h"

namespace casemix {
namespace {

constexpr std::string_view kApproachList = "Approach";
constexpr std::string_view kSiteList = "Site";

}  // namespace

bool RuleContext::Prepare(const ReferenceDatabase& database) {
  // A context that failed to prepare must not keep lists of an older load:
  // they may point into tables that are about to be replaced.
  approach_ = nullptr;
  site_ = nullptr;
  const ReferenceList* approach = database.FindList(kApproachList);
  if (approach == nullptr) return false;
  const ReferenceList* site = database.FindList(kSiteList);
  if (site == nullptr) return false;
  approach_ = approach;
  site_ = site;
  return true;
}

void RuleContext::SetLists(const ReferenceList* approach,
                           const ReferenceList* site) {
  approach_ = approach;
  site_ = site;
}

bool RuleContext::IsSupplementary(std::string_view code) const {
  // Blank elements count as supplementary, so they do not end a run of codes that
  // RelDataItemInList is walking.
  if (code.empty()) return true;
  if (approach_ != nullptr && approach_->Contains(code)) return true;
  return site_ != nullptr && site_->Contains(code);
}

bool RuleContext::EvaluateRule(EpisodeRecord& record, const Rule* rule,
                               bool dgvp) const {
  if (rule == nullptr) return false;
  // A rule without conditions holds, as nothing in the loop can fail.
  for (const RuleCondition& condition : rule->conditions) {
    if (!EvaluateCondition(record, condition, dgvp)) return false;
  }
  return true;
}

std::optional<TriggerSelection> RuleContext::SelectTrigger(
    EpisodeRecord& record, const GateGroups* groups, bool dgvp) const {
  if (groups == nullptr) return std::nullopt;
  for (const GateGroup& group : *groups) {
    // A group with a null gate rule is skipped, since EvaluateRule gives false for null.
    if (!EvaluateRule(record, group.gate_rule, dgvp)) continue;
    for (const TriggerRow& row : group.rows) {
      if (EvaluateRule(record, row.trigger_rule, dgvp)) {
        return TriggerSelection{&group, &row};
      }
    }
    // A passing gate without a passing row does not end the search.
  }
  return std::nullopt;
}

void SetGateItems(EpisodeRecord& record, std::string_view list_name,
                  int32_t position) {
  record.SetItem(kGateTriggerFieldSlot, list_name);
  // Sixteen characters hold every int32_t: the longest, -2147483648, takes 11, so to_chars cannot
  // run out of room.
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof(digits), position);
  record.SetItem(kGateTriggerPosSlot,
                 std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

}  // namespace casemix
