// The group and error codes the modes share, each written once.
//
// Codes are compared byte for byte. Constants only; safe from any thread.
#ifndef CASEMIX_RECORDS_GROUP_CODES_H_
#define CASEMIX_RECORDS_GROUP_CODES_H_

#include <string_view>

namespace casemix::codes {

// The HRG of a record that failed grouping, and the grouping method flag
// that comes with it where a mode writes one.
inline constexpr std::string_view kErrorHrg = "UZ01Z";
inline constexpr std::string_view kErrorMethodFlag = "U";

// Error codes, as trigger rows carry them in their error code cell and the
// Code table lists them, begin with "UZ".
inline constexpr std::string_view kErrorCodePrefix = "UZ";
constexpr bool IsErrorCode(std::string_view code) {
  return code.substr(0, kErrorCodePrefix.size()) == kErrorCodePrefix;
}

// The error codes a selected trigger row may carry, each reported with its
// message of the message table (records/error_entry.h).
inline constexpr std::string_view kUz01 = "UZ01";  // invalid primary diagnosis
inline constexpr std::string_view kUz02 = "UZ02";  // poorly coded primary diagnosis
inline constexpr std::string_view kUz03 = "UZ03";  // diagnosis conflicts with age
inline constexpr std::string_view kUz04 = "UZ04";  // diagnosis conflicts with site
inline constexpr std::string_view kUz05 = "UZ05";  // invalid procedure
inline constexpr std::string_view kUz06 = "UZ06";  // poorly coded procedure
inline constexpr std::string_view kUz11 = "UZ11";  // neonatal critical care error
inline constexpr std::string_view kUz13 = "UZ13";  // adult critical care grouping error
inline constexpr std::string_view kUz14 = "UZ14";  // renal error
inline constexpr std::string_view kUz15 = "UZ15";  // burns of unspecified region
inline constexpr std::string_view kUz21 = "UZ21";  // activity code inappropriate for NCC

// The HRG of a palliative care row that gives no unbundled HRG.
inline constexpr std::string_view kNoPalliativeHrg = "UZ99";

}  // namespace casemix::codes

#endif  // CASEMIX_RECORDS_GROUP_CODES_H_
