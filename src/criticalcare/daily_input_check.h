// The date checks that open the input step of the daily critical care modes
// ("PCC", "NCC"): the day's date and the discharge date must be present and
// valid calendar dates.
//
// Writes only the record it is given; safe from any thread.
#ifndef CASEMIX_CRITICALCARE_DAILY_INPUT_CHECK_H_
#define CASEMIX_CRITICALCARE_DAILY_INPUT_CHECK_H_

#include <string_view>

#include "records/episode_record.h"

namespace casemix {

// Checks the single item `name` without creating it: absent or empty adds
// "is blank" (empty value), present but not a valid date adds "is invalid"
// with the text as value; both on field `name`, section episode. True when
// the date is valid.
bool CheckDayDate(EpisodeRecord& episode, std::string_view name);

// CheckDayDate for "CCDate" and then "DISDATE"; true when both are valid.
bool CheckDayDates(EpisodeRecord& episode);

}  // namespace casemix

#endif  // CASEMIX_CRITICALCARE_DAILY_INPUT_CHECK_H_
