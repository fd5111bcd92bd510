// Item names, list names and codes of the three critical care modes.
//
// Names shared with other subsystems (HRG, CCAC, CCDate, DISDATE, DISMETH,
// ...) live in records/item_names.h; these are read or written by the
// critical care modes alone.
#ifndef CASEMIX_CRITICALCARE_CRITICAL_CARE_ITEMS_H_
#define CASEMIX_CRITICALCARE_CRITICAL_CARE_ITEMS_H_

#include <string_view>

namespace casemix::cc_items {

// Adult critical care inputs.
inline constexpr std::string_view kAccCcuf = "ACC_CCUF";
inline constexpr std::string_view kBcsd = "BCSD";
inline constexpr std::string_view kAcsd = "ACSD";
inline constexpr std::string_view kBrsd = "BRSD";
inline constexpr std::string_view kArsd = "ARSD";
inline constexpr std::string_view kRsd = "RSD";
inline constexpr std::string_view kNsd = "NSD";
inline constexpr std::string_view kDsd = "DSD";
inline constexpr std::string_view kLsd = "LSD";
inline constexpr std::string_view kCcl2d = "CCL2D";
inline constexpr std::string_view kCcl3d = "CCL3D";
inline constexpr std::string_view kCcStartDate = "CC_Start_Date";
inline constexpr std::string_view kCcDischargeDate = "CC_Discharge_Date";

// Adult critical care outputs.
inline constexpr std::string_view kAccDays = "ACCDays";
inline constexpr std::string_view kCalcCcDays = "Calc_CC_Days";
inline constexpr std::string_view kFlag = "Flag";

// Paediatric and neonatal inputs.
inline constexpr std::string_view kPccCcuf = "PCC_CCUF";
inline constexpr std::string_view kNccCcuf = "NCC_CCUF";
inline constexpr std::string_view kAgeDays = "Age_days";
inline constexpr std::string_view kGestLen = "GestLen";
inline constexpr std::string_view kPerWt = "PerWt";

// Items the daily modes derive for their rules.
inline constexpr std::string_view kPerWtBand = "PerWtBand";
inline constexpr std::string_view kDomCc = "DomCC";
inline constexpr std::string_view kHrgError = "HRG_ERROR";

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
