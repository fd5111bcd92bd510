#include "criticalcare/daily_input_check.h"

#include <string>

#include "criticalcare/critical_care_dates.h"
#include "records/item_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

// The check of date `name` (no list: a calendar date is wanted), traced
// when it failed, or at the level "all" when it passed.
void TraceDateCheck(std::string_view name, std::string_view value, std::string_view outcome) {
  TraceSink* const sink = ActiveTrace();
  if (__builtin_expect(sink == nullptr, 1)) return;
  if (outcome == "valid" && !sink->all()) return;
  sink->Add(PlainCheckEvent(name, -1, value, outcome, "a calendar date, YYYYMMDD"));
}

}  // namespace

bool CheckDayDate(EpisodeRecord& episode, std::string_view name) {
  const std::string* date = episode.FindItem(name);
  if (date == nullptr || date->empty()) {
    TraceDateCheck(name, "", "blank");
    episode.AddError(ErrorEntry::Coded(name, "", kIsBlank, Section::kEpisode));
    return false;
  }
  if (!IsValidDate(*date)) {
    TraceDateCheck(name, *date, "invalid");
    episode.AddError(
        ErrorEntry::Coded(name, *date, kIsInvalid, Section::kEpisode));
    return false;
  }
  TraceDateCheck(name, *date, "valid");
  return true;
}

bool CheckDayDates(EpisodeRecord& episode) {
  // Both checks run before the results are combined, so a bad day date does not hide the error of
  // the discharge date.
  const bool day_valid = CheckDayDate(episode, items::kCcDate);
  const bool discharge_valid = CheckDayDate(episode, items::kDisDate);
  return day_valid && discharge_valid;
}

}  // namespace casemix
