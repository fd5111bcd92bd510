// Item names shared by more than one subsystem, each written once.
//
// Names are compared byte for byte. A name used by one step only may live as
// a constant beside that step instead. Each is an ItemName, so that a record
// reached by one of these constants finds the item by its slot.
#ifndef CASEMIX_RECORDS_ITEM_NAMES_H_
#define CASEMIX_RECORDS_ITEM_NAMES_H_

#include "records/item_slot.h"

namespace casemix::items {

// Identity and outcome.
inline constexpr ItemName kId{"Id"};
inline constexpr ItemName kHrg{"HRG"};
inline constexpr ItemName kAltHrg{"ALT_HRG"};
inline constexpr ItemName kGroupingMethodFlag{"GroupingMethodFlag"};
inline constexpr ItemName kDgvp{"DGVP"};
inline constexpr ItemName kUnbundledHrg{"UnbundledHRG"};
inline constexpr ItemName kPlugin{"PLUGIN"};

// Rule evaluation.
inline constexpr ItemName kGateTriggerField{"GateTriggerField"};
inline constexpr ItemName kGateTriggerPos{"GateTriggerPos"};

// Coded inputs.
inline constexpr ItemName kAge{"Age"};
inline constexpr ItemName kSex{"SEX"};
inline constexpr ItemName kDiagnosis{"Diagnosis"};
inline constexpr ItemName kDiagnosisCc{"DiagnosisCC"};
inline constexpr ItemName kProcedure{"Procedure"};
inline constexpr ItemName kProcedureOld{"ProcedureOld"};
inline constexpr ItemName kMainSpef{"MAINSPEF"};
inline constexpr ItemName kTretSpef{"TRETSPEF"};
inline constexpr ItemName kProcodet{"PROCODET"};

// Admitted care.
inline constexpr ItemName kAdmisorc{"ADMISORC"};
inline constexpr ItemName kAdmimeth{"ADMIMETH"};
inline constexpr ItemName kClasspat{"CLASSPAT"};
inline constexpr ItemName kDisdest{"DISDEST"};
inline constexpr ItemName kDismeth{"DISMETH"};
inline constexpr ItemName kNeocare{"NEOCARE"};
inline constexpr ItemName kEpiDur{"EpiDur"};
inline constexpr ItemName kEpiDurV{"EpiDurV"};
inline constexpr ItemName kEpiDurValue{"EpiDurValue"};
inline constexpr ItemName kEpiDurArray{"EpiDurArray"};
inline constexpr ItemName kCriticalCareDays{"CRITICALCAREDAYS"};
inline constexpr ItemName kRehabilitationDays{"REHABILITATIONDAYS"};
inline constexpr ItemName kSpcDays{"SPCDAYS"};
inline constexpr ItemName kEpiCount{"EpiCount"};
inline constexpr ItemName kSpellReportFlag{"SpellReportFlag"};
inline constexpr ItemName kPbc{"PBC"};
inline constexpr ItemName kBp{"BP"};
inline constexpr ItemName kSsc{"SSC"};
inline constexpr ItemName kSpellSsc{"SpellSSC"};
inline constexpr ItemName kPDiag{"PDiag"};
inline constexpr ItemName kSDiag{"SDiag"};
inline constexpr ItemName kReportingEpiDur{"ReportingEpiDur"};
inline constexpr ItemName kSpellReportingEpiDur{"SpellReportingEpiDur"};
inline constexpr ItemName kSpellEpiDurValue{"SpellEpiDurValue"};

// Chapter candidates and admission classification (admitted care; the
// procedure candidate is shared with non-admitted care).
inline constexpr ItemName kProcHrg{"ProcHRG"};
inline constexpr ItemName kDiagHrg{"DiagHRG"};
inline constexpr ItemName kTraumaHrg{"TraumaHRG"};
inline constexpr ItemName kBurnHrg{"BurnHRG"};
inline constexpr ItemName kExceptHrg{"ExceptHRG"};
// The error code of a coding-error row that chose the HRG.
inline constexpr ItemName kHrgError{"HRG_ERROR"};
inline constexpr ItemName kPssClasspat{"PSSCLASSPAT"};
inline constexpr ItemName kPssAge{"PSSAge"};
inline constexpr ItemName kAgeType{"AgeType"};
inline constexpr ItemName kAdmiType{"AdmiType"};
inline constexpr ItemName kAdmiTypeNe{"AdmiTypeNE"};

// Critical care.
inline constexpr ItemName kCcac{"CCAC"};
inline constexpr ItemName kCcDate{"CCDate"};
inline constexpr ItemName kDisDate{"DISDATE"};

}  // namespace casemix::items

#endif  // CASEMIX_RECORDS_ITEM_NAMES_H_
