// List names, trigger chapters and values of the three critical care
// modes; their item names are in records/item_names.h, the group and error
// codes in records/group_codes.h.
#ifndef CASEMIX_CRITICALCARE_CRITICAL_CARE_ITEMS_H_
#define CASEMIX_CRITICALCARE_CRITICAL_CARE_ITEMS_H_

#include <string_view>

namespace casemix::cc_items {

// Validation and reference list names that are not item names.
inline constexpr std::string_view kAccDaysList = "ACCDays";
inline constexpr std::string_view kIcdList = "ICD";
inline constexpr std::string_view kOpcsList = "OPCS";
inline constexpr std::string_view kPccHierarchy = "PCCHier";
inline constexpr std::string_view kNccHierarchy = "NCCHier";

// Trigger chapters and their trigger fields.
inline constexpr std::string_view kAccChapter = "ACC1";
inline constexpr std::string_view kPccFirstChapter = "PCC1";
inline constexpr std::string_view kPccSecondChapter = "PCC2";
inline constexpr std::string_view kPccSecondField = "HRG6";
inline constexpr std::string_view kNccChapter = "NCC1";

// Values.
inline constexpr std::string_view kInconsistentFlag = "F";
inline constexpr std::string_view kNoActivityCode = "99";

}  // namespace casemix::cc_items

#endif  // CASEMIX_CRITICALCARE_CRITICAL_CARE_ITEMS_H_
