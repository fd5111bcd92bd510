/*
 * Walks the procedure list and turns matching codes into unbundled HRG entries, blanking the codes
 * that a match consumes. For each listed code Run tries the group A chapters, then group B, with a
 * single treatment specialty lookup after group A of the first non-empty code. UnbundleProcedure
 * finds the first chapter with a passing row and ApplyUnbundledMatch records the effect. The
 * stages communicate through the live "Procedure" list, so their order decides which chapter gets
 * a code.
 */
#include "apc/unbundling_step.h"

#include <cstddef>

#include "apc/code_delete_logic.h"
#include "records/error_entry.h"
#include "records/group_codes.h"
#include "records/item_names.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {

bool FindProcedureChapter(const ReferenceDatabase& database,
                          std::string_view chapter, UnbundlingChapter& found) {
  const TriggerMap* map =
      database.FindTriggerMap(chapter, unbundled::kOpcsField);
  if (map == nullptr) return false;
  // `found` is assigned only on success, so a failed search leaves the caller's value alone.
  found = UnbundlingChapter{chapter, map};
  return true;
}

std::string UnbundledDayCount(const EpisodeRecord& record,
                              std::string_view item) {
  const std::string* days = record.FindItem(item);
  // The comparison is on text: a missing item, "" and "0" all count as one day, while "14" is
  // returned unchanged.
  if (days == nullptr || days->empty() || *days == "0") return "1";
  return *days;
}

UnbundlingOutcome ApplyUnbundledMatch(EpisodeRecord& record,
                                      const ApproachSiteLists& lists,
                                      std::string_view chapter,
                                      int32_t position,
                                      const TriggerSelection& match,
                                      ProcedureErrors errors) {
  std::vector<std::string>& codes = record.GetList(items::kProcedure);
  // The sign is tested first because a negative position would become a huge index in the cast.
  if (position < 0 || static_cast<size_t>(position) >= codes.size()) {
    return UnbundlingOutcome::kNoMatch;
  }
  // Kept apart: consuming the match blanks the code in the list.
  const std::string code = codes[static_cast<size_t>(position)];
  const TriggerRow& row = *match.row;
  std::vector<std::string>& unbundled_hrgs = record.GetList(items::kUnbundledHrg);
  UnbundlingOutcome outcome = UnbundlingOutcome::kMatched;
  // An error row still adds kErrorHrg to the unbundled list and may still consume its code.
  // `errors` decides just whether a UZ05 or UZ06 entry is also put on the record.
  if (row.hrg == codes::kErrorHrg) {
    outcome = UnbundlingOutcome::kFailed;
    if (errors == ProcedureErrors::kReport) {
      if (row.error_code == codes::kUz05) {
        record.AddError(ErrorEntry::Positioned(items::kProcedure, code, position,
                                               kUz05InvalidProcedure,
                                               Section::kEpisode));
      } else if (row.error_code == codes::kUz06) {
        record.AddError(ErrorEntry::Positioned(items::kProcedure, code, position,
                                               kUz06PoorlyCodedProcedure,
                                               Section::kEpisode));
      }
    }
    unbundled_hrgs.emplace_back(codes::kErrorHrg);
  } else if (chapter == unbundled::kUrehab) {
    // With HRG "R1" and 14 rehabilitation days the entry is "R1*14"; without a day count it is
    // "R1*1".
    unbundled_hrgs.push_back(
        row.hrg + "*" + UnbundledDayCount(record, items::kRehabilitationDays));
  } else {
    unbundled_hrgs.push_back(row.hrg);
  }
  if (TraceSink* trace = ActiveTrace()) {
    // back() is the entry pushed just above, so the event has to come after that push and before
    // anything else is appended.
    TraceEvent event = DecisionEvent(trace_decisions::kUnbundled, unbundled_hrgs.back(),
                                     std::string(chapter) + " for " + code + " at " +
                                         std::to_string(position));
    event.Number(trace_fields::kPosition, position);
    trace->Add(std::move(event));
  }
  // A combined ("+") code is not in the copy "ProcedureOld" took on arrival;
  // adding it keeps it visible to rules that read the copy once it is gone
  // from "Procedure".
  if (code.find('+') != std::string::npos) {
    record.GetList(items::kProcedureOld).push_back(code);
  }
  // When the lists are unprepared or the match has no group, nothing is consumed and the code
  // stays in "Procedure", where a later group can match it again.
  if (lists.prepared() && match.group != nullptr) {
    CodeDeleteLogic(lists).ConsumeTrigger(position, *match.group, row, codes);
  }
  return outcome;
}

UnbundlingOutcome UnbundleProcedure(
    EpisodeRecord& record, const RuleContext& rules,
    const ApproachSiteLists& lists,
    const std::vector<UnbundlingChapter>& chapters, int32_t position,
    ProcedureErrors errors) {
  const std::vector<std::string>& codes = record.GetList(items::kProcedure);
  if (position < 0 || static_cast<size_t>(position) >= codes.size()) {
    return UnbundlingOutcome::kNoMatch;
  }
  // Copied: rule evaluation must see the code as it stands, and a match
  // blanks it.
  const std::string code = codes[static_cast<size_t>(position)];
  if (code.empty()) return UnbundlingOutcome::kNoMatch;
  // Traced, a chapter without rows for the code is noted too (level "all").
  const bool traced = ActiveTrace() != nullptr;
  // The order of `chapters` is their priority: the first one with a passing row takes the code and
  // the rest are not tried, even when that row is an error row.
  for (const UnbundlingChapter& chapter : chapters) {
    if (chapter.map == nullptr) continue;
    const GateGroups* groups =
        ReferenceDatabase::FindTriggerGroups(*chapter.map, code);
    if (groups == nullptr && !traced) continue;
    std::optional<TriggerSelection> match = rules.SelectTrigger(
        record, groups, false, {chapter.name, unbundled::kOpcsField, code, true});
    if (!match) continue;
    return ApplyUnbundledMatch(record, lists, chapter.name, position, *match,
                               errors);
  }
  return UnbundlingOutcome::kNoMatch;
}

bool UnbundlingStep::Prepare(const ReferenceDatabase& database,
                             const RuleContext& rules,
                             const ApproachSiteLists& lists) {
  prepared_ = false;
  listed_codes_.Clear();
  group_a_.clear();
  unpcc_ = nullptr;
  group_b_.clear();
  rules_ = nullptr;
  lists_ = nullptr;

  std::vector<UnbundlingChapter> group_a;
  // New contents are built in locals and moved into the members at the end, so an early return
  // leaves the step empty and unprepared.
  for (std::string_view name : unbundled::kGroupA) {
    UnbundlingChapter chapter;
    if (!FindProcedureChapter(database, name, chapter)) return false;
    group_a.push_back(chapter);
  }
  const TriggerMap* unpcc = nullptr;
  // This chapter is optional: if the database lacks it, unpcc stays null and LookUpUnpcc does
  // nothing. If it exists without the treatment specialty field, preparation fails.
  if (const TextMap<TriggerMap>* fields =
          FindText(database.Triggers(), unbundled::kUnpcc)) {
    unpcc = FindText(*fields, unbundled::kTretSpefField);
    if (unpcc == nullptr) return false;
  }
  std::vector<UnbundlingChapter> group_b;
  for (std::string_view name : unbundled::kGroupB) {
    UnbundlingChapter chapter;
    if (!FindProcedureChapter(database, name, chapter)) return false;
    group_b.push_back(chapter);
  }

  size_t listings = 0;
  for (const auto* group : {&group_a, &group_b}) {
    // A code listed in several chapters is counted once for each, so the sum is an upper bound on
    // the distinct codes.
    for (const UnbundlingChapter& chapter : *group) listings += chapter.map->size();
  }
  listed_codes_.Reserve(listings);
  for (const auto* group : {&group_a, &group_b}) {
    for (const UnbundlingChapter& chapter : *group) {
      for (const auto& entry : *chapter.map) listed_codes_.Insert(entry.key);
    }
  }
  group_a_ = std::move(group_a);
  unpcc_ = unpcc;
  group_b_ = std::move(group_b);
  // Only addresses are kept, so the caller's rules and lists must outlive each Run that follows.
  rules_ = &rules;
  lists_ = &lists;
  prepared_ = true;
  return true;
}

bool UnbundlingStep::LookUpUnpcc(EpisodeRecord& record) const {
  // No chapter and no passing row both count as success. False is returned just for a row with the
  // error HRG, which is still added to the list.
  if (unpcc_ == nullptr) return true;
  const std::string treatment = record.GetItem(items::kTretSpef);
  std::optional<TriggerSelection> match =
      rules_->SelectTrigger(record, ReferenceDatabase::FindTriggerGroups(*unpcc_, treatment),
                            false, {unbundled::kUnpcc, unbundled::kTretSpefField, treatment});
  if (!match) return true;
  record.GetList(items::kUnbundledHrg).push_back(match->row->hrg);
  if (TraceSink* trace = ActiveTrace()) {
    trace->Add(DecisionEvent(trace_decisions::kUnbundled, match->row->hrg,
                             "UNPCC for the treatment specialty " + treatment));
  }
  return match->row->hrg != codes::kErrorHrg;
}

bool UnbundlingStep::Run(EpisodeRecord& record) const {
  if (!prepared_) return false;
  bool result = true;
  bool unpcc_pending = true;
  // A reference to the live list, so codes blanked by an earlier match, including ones at later
  // positions, are seen as empty and skipped.
  const std::vector<std::string>& codes = record.GetList(items::kProcedure);
  // Set ahead of the loop because a record without any non-empty code never reaches SetGateItems,
  // yet the lookup after the loop still evaluates rules.
  record.SetItem(items::kGateTriggerField, items::kProcedure);
  for (size_t pos = 0; pos < codes.size(); ++pos) {
    if (codes[pos].empty()) continue;
    const auto position = static_cast<int32_t>(pos);
    SetGateItems(record, items::kProcedure, position);
    // Group A only blanks codes, so a code outside every chapter stays
    // outside for group B too.
    const bool listed = listed_codes_.Contains(codes[pos]);
    // A failure is remembered but does not stop the walk, so the remaining codes are still
    // unbundled.
    if (listed && UnbundleProcedure(record, *rules_, *lists_, group_a_, position,
                                    ProcedureErrors::kReport) ==
                      UnbundlingOutcome::kFailed) {
      result = false;
    }
    // The treatment specialty is looked up once, with the gate items of the
    // first code still in place.
    if (unpcc_pending) {
      unpcc_pending = false;
      if (!LookUpUnpcc(record)) result = false;
    }
    // A code group A consumed is empty now and finds nothing here.
    if (listed && UnbundleProcedure(record, *rules_, *lists_, group_b_, position,
                                    ProcedureErrors::kIgnore) ==
                      UnbundlingOutcome::kFailed) {
      result = false;
    }
  }
  // Reached with the lookup still pending when the list is empty or holds only blanks, so the
  // treatment specialty is looked up exactly once per run either way.
  if (unpcc_pending && !LookUpUnpcc(record)) result = false;
  return result;
}

}  // namespace casemix
