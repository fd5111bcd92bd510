// The duration a record of admitted care reports ("ReportingEpiDur" of an
// episode, "SpellReportingEpiDur" of a spell), shared by the episode's and
// the spell's grouping. Stateless.
#ifndef CASEMIX_APC_REPORTING_DURATION_H_
#define CASEMIX_APC_REPORTING_DURATION_H_

#include <cstdint>
#include <string_view>

namespace casemix {

// `days_text`, the decimal text of `days`, except that a zero-day ordinary
// admission (patient classification "1") still reports one day. The result
// views `days_text` or a constant.
inline std::string_view ReportingDuration(std::string_view days_text, int64_t days,
                                          std::string_view patient_classification) {
  return days == 0 && patient_classification == "1" ? std::string_view("1") : days_text;
}

}  // namespace casemix

#endif  // CASEMIX_APC_REPORTING_DURATION_H_
