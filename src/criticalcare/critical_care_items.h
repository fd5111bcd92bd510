// Item names, list names and codes of the three critical care modes.
//
// Names shared with other subsystems (HRG, CCAC, CCDate, DISDATE, DISMETH,
// ...) live in records/item_names.h; these are read or written by the
// critical care modes alone.
#ifndef CASEMIX_CRITICALCARE_CRITICAL_CARE_ITEMS_H_
#define CASEMIX_CRITICALCARE_CRITICAL_CARE_ITEMS_H_

#include <string_view>

#include "records/item_slot.h"

namespace casemix::cc_items {

// Adult critical care inputs.
inline constexpr ItemName kAccCcuf{"ACC_CCUF"};
inline constexpr ItemName kBcsd{"BCSD"};
inline constexpr ItemName kAcsd{"ACSD"};
inline constexpr ItemName kBrsd{"BRSD"};
inline constexpr ItemName kArsd{"ARSD"};
inline constexpr ItemName kRsd{"RSD"};
inline constexpr ItemName kNsd{"NSD"};
inline constexpr ItemName kDsd{"DSD"};
inline constexpr ItemName kLsd{"LSD"};
inline constexpr ItemName kCcl2d{"CCL2D"};
inline constexpr ItemName kCcl3d{"CCL3D"};
inline constexpr ItemName kCcStartDate{"CC_Start_Date"};
inline constexpr ItemName kCcDischargeDate{"CC_Discharge_Date"};

// Adult critical care outputs.
inline constexpr ItemName kAccDays{"ACCDays"};
inline constexpr ItemName kCalcCcDays{"Calc_CC_Days"};
inline constexpr ItemName kFlag{"Flag"};

// Paediatric and neonatal inputs.
inline constexpr ItemName kPccCcuf{"PCC_CCUF"};
inline constexpr ItemName kNccCcuf{"NCC_CCUF"};
inline constexpr ItemName kAgeDays{"Age_days"};
inline constexpr ItemName kGestLen{"GestLen"};
inline constexpr ItemName kPerWt{"PerWt"};

// Items the daily modes derive for their rules.
inline constexpr ItemName kPerWtBand{"PerWtBand"};
inline constexpr ItemName kDomCc{"DomCC"};
inline constexpr ItemName kHrgError{"HRG_ERROR"};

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

// Codes and values.
inline constexpr std::string_view kErrorHrg = "UZ01Z";
inline constexpr std::string_view kUngroupedFlag = "U";
inline constexpr std::string_view kInconsistentFlag = "F";
inline constexpr std::string_view kUzPrefix = "UZ";
inline constexpr std::string_view kAccGroupingErrorCode = "UZ13";
inline constexpr std::string_view kNeonatalErrorCode = "UZ11";
inline constexpr std::string_view kCcacInappropriateCode = "UZ21";
inline constexpr std::string_view kNoActivityCode = "99";

}  // namespace casemix::cc_items

#endif  // CASEMIX_CRITICALCARE_CRITICAL_CARE_ITEMS_H_
