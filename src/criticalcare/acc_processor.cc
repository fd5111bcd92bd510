/*
 * Takes each episode of a spell through one fixed sequence: validate the items, gather the day
 * counts into a list, pick a trigger row by unit function, work out the length of the period, then
 * settle success or failure. The steps hand results on only through the episode record, so their
 * order matters: the rules read the gathered list, and the outcome depends on the errors collected
 * by then. The validator, rules and trigger map come from Build, and Group uses them without
 * checking them again.
 */
#include "criticalcare/acc_processor.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <string>

#include "criticalcare/critical_care_dates.h"
#include "criticalcare/critical_care_items.h"
#include "records/group_codes.h"
#include "records/item_names.h"
#include "records/text_number.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

// The order in which the day counts enter "ACCDays"; the "ACC1" rules read
// them by position.
constexpr std::array<std::string_view, 10> kAccDayItems = {
    items::kBcsd, items::kAcsd, items::kBrsd, items::kArsd,
    items::kRsd,  items::kNsd,  items::kDsd,  items::kLsd,
    items::kCcl2d, items::kCcl3d};

// Needs a writable record because GetItem creates the item when it is absent.
int64_t DayCount(EpisodeRecord& episode, std::string_view name) {
  return LeadingInteger(episode.GetItem(name));
}

}  // namespace

// Must stay in step with Build. "Approach" and "Site" are not named there because the rule context
// fetches them in its own Prepare.
const ModeNeeds& ACCProcessor::Needs() const {
  static const ModeNeeds kNeeds = {
      {NeedKind::kValidationList, items::kAccCcuf},
      {NeedKind::kValidationList, cc_items::kAccDaysList},
      {NeedKind::kList, "Approach"},
      {NeedKind::kList, "Site"},
      {NeedKind::kTriggerMap, cc_items::kAccChapter, items::kAccCcuf},
  };
  return kNeeds;
}

bool ACCProcessor::Build(const ReferenceDatabase& database, ACCPrepared& prepared) const {
  const ValidationOptions day_count = ValidationOptions::Optional();
  EpisodeValidator& validator = prepared.validator.emplace(database);
  validator.Register(items::kAccCcuf, items::kAccCcuf);
  validator.Register(items::kBcsd, cc_items::kAccDaysList, day_count);
  validator.Register(items::kAcsd, cc_items::kAccDaysList, day_count);
  // The four counts registered with the replacement "0" (BRSD, ARSD, CCL2D, CCL3D) are the ones
  // CountCriticalCareDays later adds up.
  validator.Register(items::kBrsd, cc_items::kAccDaysList, day_count.Replacing("0"));
  validator.Register(items::kArsd, cc_items::kAccDaysList, day_count.Replacing("0"));
  validator.Register(items::kRsd, cc_items::kAccDaysList, day_count);
  validator.Register(items::kNsd, cc_items::kAccDaysList, day_count);
  validator.Register(items::kDsd, cc_items::kAccDaysList, day_count);
  validator.Register(items::kLsd, cc_items::kAccDaysList, day_count);
  validator.Register(items::kCcl2d, cc_items::kAccDaysList, day_count.Replacing("0"));
  validator.Register(items::kCcl3d, cc_items::kAccDaysList, day_count.Replacing("0"));

  if (!prepared.rules.Prepare(database)) return false;
  prepared.unit_function_triggers =
      database.FindTriggerMap(cc_items::kAccChapter, items::kAccCcuf);
  // Failing here on a null map is what lets GroupByUnitFunction dereference the pointer unchecked.
  return prepared.unit_function_triggers != nullptr;
}

// The two dates are input fields but have no registration in Build. CountCriticalCareDays judges
// them itself, so a missing or impossible date sets the flag and adds no error.
ModeFieldLists ACCProcessor::FieldLists() const {
  ModeFieldLists fields;
  fields.input_episode = {
      std::string(items::kAccCcuf), std::string(items::kBcsd),
      std::string(items::kAcsd),    std::string(items::kBrsd),
      std::string(items::kArsd),    std::string(items::kRsd),
      std::string(items::kNsd),     std::string(items::kDsd),
      std::string(items::kLsd),     std::string(items::kCcl2d),
      std::string(items::kCcl3d),   std::string(items::kCcStartDate),
      std::string(items::kCcDischargeDate)};
  fields.output_episode = {std::string(items::kHrg), std::string(items::kCalcCcDays),
                           std::string(items::kFlag)};
  return fields;
}

// Returns true even when episodes fail; failure is reported through the success marks of the
// episode and the spell. One failed episode marks the whole spell as failed, yet the remaining
// episodes are still processed. A spell without episodes counts as successful.
bool ACCProcessor::Group(SpellRecord& spell, const ACCPrepared& prepared) const {
  namespace steps = trace_steps;
  TraceSink* const trace = ActiveTrace();
  bool outcome = true;
  for (size_t e = 0; e < spell.episodes.size(); ++e) {
    EpisodeRecord& episode = spell.episodes[e];
    const RecordScope record(trace, episode, e + 1);
    {
      const StepScope step(trace, episode, steps::kInputChecks);
      prepared.validator->Validate(episode);
    }
    {
      const StepScope step(trace, episode, steps::kAccDays);
      // Runs after validation, so the list copies the counts as validation left them, and before
      // the trigger search, whose rules read it.
      FillAccDays(episode);
    }
    {
      const StepScope step(trace, episode, steps::kUnitFunction);
      GroupByUnitFunction(episode, prepared);
    }
    {
      const StepScope step(trace, episode, steps::kCriticalCareDays);
      // Runs for episodes that already have errors too, so they also get a day count. The flag it
      // may set is not an error and does not fail the episode.
      CountCriticalCareDays(episode);
    }
    const StepScope step(trace, episode, steps::kEpisodeOutcome);
    if (episode.errors.empty()) {
      if (trace != nullptr) {
        trace->Add(DecisionEvent(trace_decisions::kGrouped, "true", "the episode has no errors"));
      }
      episode.SetSuccess(true);
    } else {
      if (trace != nullptr) {
        trace->Add(DecisionEvent(trace_decisions::kFailed, "false", "the episode has errors"));
      }
      // Replaces any HRG that the trigger row set earlier, so a failed episode never keeps a
      // normal group.
      episode.SetItem(items::kHrg, codes::kErrorHrg);
      episode.SetSuccess(false);
      outcome = false;
    }
  }
  spell.SetSuccess(outcome);
  return true;
}

void ACCProcessor::FillAccDays(EpisodeRecord& episode) {
  // The list is derived from the day counts alone: a request that sends its
  // own "ACCDays" must not shift the positions the rules read.
  std::vector<std::string>& days = episode.GetList(items::kAccDays);
  days.clear();
  days.reserve(std::size(kAccDayItems));
  for (std::string_view name : kAccDayItems) {
    // An absent item still adds an empty entry, which keeps the list at ten entries and every
    // later count in its position.
    days.emplace_back(episode.ItemOrEmpty(name));
  }
}

void ACCProcessor::GroupByUnitFunction(EpisodeRecord& episode, const ACCPrepared& prepared) {
  const std::string* unit_function = episode.FindItem(items::kAccCcuf);
  if (unit_function == nullptr) {
    // Only possible when the "ACC_CCUF" validation list is missing, so the
    // required item was never registered: the reference data is broken.
    throw ReferenceDataError(
        "ACC Processor - ACC_CCUF missing (no \"ACC_CCUF\" validation list)");
  }
  // Copied because the record is written below while the code is still needed for the error entry.
  const std::string value = *unit_function;
  const GateGroups* groups =
      ReferenceDatabase::FindTriggerGroups(*prepared.unit_function_triggers, value);
  const std::optional<TriggerSelection> selection = prepared.rules.SelectTrigger(
      episode, groups, /*dgvp=*/true, {cc_items::kAccChapter, items::kAccCcuf, value});
  // Without a passing row the HRG is left untouched and no error is added here.
  if (!selection) return;
  episode.SetItem(items::kHrg, selection->row->hrg);
  // The row's HRG is already stored at this point; the error added here makes Group replace it
  // with the error HRG.
  if (selection->row->error_code == codes::kUz13) {
    episode.AddError(ErrorEntry::Coded(items::kAccCcuf, value,
                                       kUz13AccGroupingError,
                                       Section::kEpisode));
  }
}

void CountCriticalCareDays(EpisodeRecord& episode) {
  int64_t days = -1;
  const std::string* start = episode.FindItem(items::kCcStartDate);
  const std::string* discharge = episode.FindItem(items::kCcDischargeDate);
  if (start != nullptr && discharge != nullptr && !start->empty() &&
      !discharge->empty()) {
    // Both end days count: 20240101 to 20240103 differ by 2 and give 3 days, and equal dates give
    // 1. A text that cannot be read yields a difference of 0 and so also 1 day, while an
    // impossible or reversed date gives -1.
    const int64_t difference = DayDifference(*start, *discharge);
    days = difference >= 0 ? difference + 1 : -1;
  }
  bool inconsistent = days == -1;

  // Saturating addition keeps very large counts from wrapping round to a small sum that would pass
  // the comparisons below.
  const int64_t level_days = SaturatingAdd(DayCount(episode, items::kCcl2d),
                                           DayCount(episode, items::kCcl3d));
  const int64_t respiratory_days =
      SaturatingAdd(DayCount(episode, items::kArsd),
                    DayCount(episode, items::kBrsd));
  if (level_days > days) inconsistent = true;
  if (respiratory_days > days) inconsistent = true;
  // Catches counts that each fit the length but not each other: with 5 days, level counts 2 + 1 =
  // 3 and respiratory counts 3 + 1 = 4, both sums are within 5, but 4 exceeds 3.
  if (respiratory_days > level_days) inconsistent = true;

  if (TraceSink* trace = ActiveTrace()) {
    const bool dated = start != nullptr && discharge != nullptr && !start->empty() &&
                       !discharge->empty();
    trace->Add(DecisionEvent(
        trace_decisions::kDays, DecimalText(days),
        !dated     ? std::string("a date is missing or empty")
        : days < 0 ? "the discharge date " + *discharge + " is before the start date " + *start +
                         " or a date is impossible"
                   : "from " + *start + " to " + *discharge + ", both days counted"));
    std::string reasons;
    const auto reason = [&reasons](std::string text) {
      reasons += reasons.empty() ? text : "; " + text;
    };
    // These tests repeat the ones that set the flag and must change with them. With a length of
    // -1, even a sum of 0 exceeds it, so several reasons can appear together.
    if (days == -1) reason("the length is unknown");
    if (level_days > days) {
      reason("CCL2D + CCL3D = " + DecimalText(level_days) + " exceeds the length");
    }
    if (respiratory_days > days) {
      reason("ARSD + BRSD = " + DecimalText(respiratory_days) + " exceeds the length");
    }
    if (respiratory_days > level_days) reason("ARSD + BRSD exceeds CCL2D + CCL3D");
    if (inconsistent) trace->Add(DecisionEvent(trace_decisions::kFlagged, "F", reasons));
  }

  if (inconsistent) episode.SetItem(items::kFlag, cc_items::kInconsistentFlag);
  episode.SetItem(items::kCalcCcDays, DecimalText(days));
}

}  // namespace casemix
