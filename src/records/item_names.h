// Item names shared by more than one subsystem, each written once.
//
// Names are compared byte for byte. A name used by one step only may live as
// a constant beside that step instead.
#ifndef CASEMIX_RECORDS_ITEM_NAMES_H_
#define CASEMIX_RECORDS_ITEM_NAMES_H_

#include <string_view>

namespace casemix::items {

// Identity and outcome.
inline constexpr std::string_view kId = "Id";
inline constexpr std::string_view kHrg = "HRG";
inline constexpr std::string_view kAltHrg = "ALT_HRG";
inline constexpr std::string_view kGroupingMethodFlag = "GroupingMethodFlag";
inline constexpr std::string_view kDgvp = "DGVP";
inline constexpr std::string_view kUnbundledHrg = "UnbundledHRG";
inline constexpr std::string_view kPlugin = "PLUGIN";

// Rule evaluation.
inline constexpr std::string_view kGateTriggerField = "GateTriggerField";
inline constexpr std::string_view kGateTriggerPos = "GateTriggerPos";

// Coded inputs.
inline constexpr std::string_view kAge = "Age";
inline constexpr std::string_view kSex = "SEX";
inline constexpr std::string_view kDiagnosis = "Diagnosis";
inline constexpr std::string_view kDiagnosisCc = "DiagnosisCC";
inline constexpr std::string_view kProcedure = "Procedure";
inline constexpr std::string_view kProcedureOld = "ProcedureOld";
inline constexpr std::string_view kMainSpef = "MAINSPEF";
inline constexpr std::string_view kTretSpef = "TRETSPEF";
inline constexpr std::string_view kProcodet = "PROCODET";

// Admitted care.
inline constexpr std::string_view kAdmisorc = "ADMISORC";
inline constexpr std::string_view kAdmimeth = "ADMIMETH";
inline constexpr std::string_view kClasspat = "CLASSPAT";
inline constexpr std::string_view kDisdest = "DISDEST";
inline constexpr std::string_view kDismeth = "DISMETH";
inline constexpr std::string_view kNeocare = "NEOCARE";
inline constexpr std::string_view kEpiDur = "EpiDur";
inline constexpr std::string_view kEpiDurV = "EpiDurV";
inline constexpr std::string_view kEpiDurValue = "EpiDurValue";
inline constexpr std::string_view kEpiDurArray = "EpiDurArray";
inline constexpr std::string_view kCriticalCareDays = "CRITICALCAREDAYS";
inline constexpr std::string_view kRehabilitationDays = "REHABILITATIONDAYS";
inline constexpr std::string_view kSpcDays = "SPCDAYS";
inline constexpr std::string_view kEpiCount = "EpiCount";
inline constexpr std::string_view kSpellReportFlag = "SpellReportFlag";
inline constexpr std::string_view kPbc = "PBC";
inline constexpr std::string_view kBp = "BP";
inline constexpr std::string_view kSsc = "SSC";
inline constexpr std::string_view kSpellSsc = "SpellSSC";
inline constexpr std::string_view kPDiag = "PDiag";
inline constexpr std::string_view kSDiag = "SDiag";
inline constexpr std::string_view kReportingEpiDur = "ReportingEpiDur";
inline constexpr std::string_view kSpellReportingEpiDur = "SpellReportingEpiDur";
inline constexpr std::string_view kSpellEpiDurValue = "SpellEpiDurValue";

// Chapter candidates and admission classification (admitted care; the
// procedure candidate is shared with non-admitted care).
inline constexpr std::string_view kProcHrg = "ProcHRG";
inline constexpr std::string_view kDiagHrg = "DiagHRG";
inline constexpr std::string_view kTraumaHrg = "TraumaHRG";
inline constexpr std::string_view kBurnHrg = "BurnHRG";
inline constexpr std::string_view kExceptHrg = "ExceptHRG";
// The error code of a coding-error row that chose the HRG.
inline constexpr std::string_view kHrgError = "HRG_ERROR";
inline constexpr std::string_view kPssClasspat = "PSSCLASSPAT";
inline constexpr std::string_view kPssAge = "PSSAge";
inline constexpr std::string_view kAgeType = "AgeType";
inline constexpr std::string_view kAdmiType = "AdmiType";
inline constexpr std::string_view kAdmiTypeNe = "AdmiTypeNE";

// Critical care.
inline constexpr std::string_view kCcac = "CCAC";
inline constexpr std::string_view kCcDate = "CCDate";
inline constexpr std::string_view kDisDate = "DISDATE";

}  // namespace casemix::items

#endif  // CASEMIX_RECORDS_ITEM_NAMES_H_
