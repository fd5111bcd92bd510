/*
 * Checks the dates of a day, turning each missing or impossible one into an error on the episode.
 */
#include "criticalcare/daily_input_check.h"

#include <string>

#include "criticalcare/critical_care_dates.h"
#include "records/item_names.h"

namespace casemix {

bool CheckDayDate(EpisodeRecord& episode, std::string_view name) {
  const std::string* date = episode.FindItem(name);
  if (date == nullptr || date->empty()) {
    episode.AddError(ErrorEntry::Coded(name, "", kIsBlank, Section::kEpisode));
    return false;
  }
  if (!IsValidDate(*date)) {
    episode.AddError(
        ErrorEntry::Coded(name, *date, kIsInvalid, Section::kEpisode));
    return false;
  }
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
