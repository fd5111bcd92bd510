// The duration a record of admitted care reports ("ReportingEpiDur" of an
// episode, "SpellReportingEpiDur" of a spell), shared by the episode's and
// the spell's grouping. Stateless.
#ifndef CASEMIX_APC_REPORTING_DURATION_H_
#define CASEMIX_APC_REPORTING_DURATION_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace casemix {

// The decimal text of `days`, except that a zero-day ordinary admission
// (patient classification "1") still reports one day.
std::string ReportingDuration(int64_t days, std::string_view patient_classification);

}  // namespace casemix

#endif  // CASEMIX_APC_REPORTING_DURATION_H_
