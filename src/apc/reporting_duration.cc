/*
 * Turns a day count into its reported text, raising a zero-day stay of classification "1" to one
 * day.
 */
#include "apc/reporting_duration.h"

#include "records/text_number.h"

namespace casemix {
namespace {

constexpr std::string_view kOrdinaryAdmission = "1";

}  // namespace

std::string ReportingDuration(int64_t days, std::string_view patient_classification) {
  if (days == 0 && patient_classification == kOrdinaryAdmission) return "1";
  return DecimalText(days);
}

}  // namespace casemix
