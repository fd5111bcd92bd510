// Every item name the library knows, one line each: its constant in
// casemix::items (records/item_names.h), its text, and its field type
// (records/field_type_table.h): kString holds one text, kStringArray a list
// of texts, kUnknown marks a working item of the library that is never
// published in the schema nor written into a response.
//
// The lines are in byte order of the names (checked when compiled): a name's
// position is its slot, where records keep its item (records/item_slot.h),
// so that walking slots walks names in order. A new name is one line, in its
// place. Names that only reference tables use (list and chapter names) do
// not belong here.
#ifndef CASEMIX_RECORDS_ITEM_LIST_H_
#define CASEMIX_RECORDS_ITEM_LIST_H_

// X(constant, text, field type) for every name.
#define CASEMIX_ITEM_NAMES(X) \
  X(kAccDays,              "ACCDays",              kStringArray)  \
  X(kAccCcuf,              "ACC_CCUF",             kString)       \
  X(kAcsd,                 "ACSD",                 kString)       \
  X(kAdmimeth,             "ADMIMETH",             kString)       \
  X(kAdmisorc,             "ADMISORC",             kString)       \
  X(kAePatGroup,           "AEPatGroup",           kString)       \
  X(kAltHrg,               "ALT_HRG",              kString)       \
  X(kArsd,                 "ARSD",                 kString)       \
  X(kAdmiType,             "AdmiType",             kString)       \
  X(kAdmiTypeNe,           "AdmiTypeNE",           kString)       \
  X(kAge,                  "Age",                  kString)       \
  X(kAgeType,              "AgeType",              kString)       \
  X(kAgeDays,              "Age_days",             kString)       \
  X(kBcsd,                 "BCSD",                 kString)       \
  X(kBp,                   "BP",                   kStringArray)  \
  X(kBrsd,                 "BRSD",                 kString)       \
  X(kBurnHrg,              "BurnHRG",              kUnknown)      \
  X(kCcac,                 "CCAC",                 kStringArray)  \
  X(kCcDate,               "CCDate",               kString)       \
  X(kCcl2d,                "CCL2D",                kString)       \
  X(kCcl3d,                "CCL3D",                kString)       \
  X(kCcDischargeDate,      "CC_Discharge_Date",    kString)       \
  X(kCcStartDate,          "CC_Start_Date",        kString)       \
  X(kClasspat,             "CLASSPAT",             kString)       \
  X(kCriticalCareDays,     "CRITICALCAREDAYS",     kString)       \
  X(kCalcCcDays,           "Calc_CC_Days",         kString)       \
  X(kDgvp,                 "DGVP",                 kString)       \
  X(kDisDate,              "DISDATE",              kString)       \
  X(kDisdest,              "DISDEST",              kString)       \
  X(kDismeth,              "DISMETH",              kString)       \
  X(kDsd,                  "DSD",                  kString)       \
  X(kDiagHrg,              "DiagHRG",              kUnknown)      \
  X(kDiagnosis,            "Diagnosis",            kStringArray)  \
  X(kDiagnosisCc,          "DiagnosisCC",          kStringArray)  \
  X(kDomCc,                "DomCC",                kUnknown)      \
  X(kDomTraumaProcedure,   "DomTraumaProcedure",   kUnknown)      \
  X(kEpiCount,             "EpiCount",             kString)       \
  X(kEpiDur,               "EpiDur",               kString)       \
  X(kEpiDurArray,          "EpiDurArray",          kStringArray)  \
  X(kEpiDurV,              "EpiDurV",              kString)       \
  X(kEpiDurValue,          "EpiDurValue",          kString)       \
  X(kExceptHrg,            "ExceptHRG",            kUnknown)      \
  X(kExcessBeddays,        "ExcessBeddays",        kString)       \
  X(kFirstAtt,             "FIRSTATT",             kString)       \
  X(kFlag,                 "Flag",                 kString)       \
  X(kGateTriggerField,     "GateTriggerField",     kUnknown)      \
  X(kGateTriggerPos,       "GateTriggerPos",       kUnknown)      \
  X(kGestLen,              "GestLen",              kString)       \
  X(kGroupingMethodFlag,   "GroupingMethodFlag",   kString)       \
  X(kHbv,                  "HBV",                  kString)       \
  X(kHcv,                  "HCV",                  kString)       \
  X(kHiv,                  "HIV",                  kString)       \
  X(kHrg,                  "HRG",                  kString)       \
  X(kHrgError,             "HRG_ERROR",            kUnknown)      \
  X(kId,                   "Id",                   kString)       \
  X(kInvest,               "Invest",               kStringArray)  \
  X(kLsd,                  "LSD",                  kString)       \
  X(kLoopback1,            "Loopback1",            kString)       \
  X(kLoopback2,            "Loopback2",            kString)       \
  X(kLoopback3,            "Loopback3",            kString)       \
  X(kMainSpef,             "MAINSPEF",             kString)       \
  X(kNccCcuf,              "NCC_CCUF",             kString)       \
  X(kNeocare,              "NEOCARE",              kString)       \
  X(kNsd,                  "NSD",                  kString)       \
  X(kPbc,                  "PBC",                  kString)       \
  X(kPccCcuf,              "PCC_CCUF",             kString)       \
  X(kPDiag,                "PDiag",                kString)       \
  X(kPinv,                 "PINV",                 kUnknown)      \
  X(kPlugin,               "PLUGIN",               kUnknown)      \
  X(kProcodet,             "PROCODET",             kString)       \
  X(kPssAge,               "PSSAge",               kString)       \
  X(kPssClasspat,          "PSSCLASSPAT",          kString)       \
  X(kPtre,                 "PTRE",                 kUnknown)      \
  X(kPerWt,                "PerWt",                kString)       \
  X(kPerWtBand,            "PerWtBand",            kString)       \
  X(kProcHrg,              "ProcHRG",              kUnknown)      \
  X(kProcedure,            "Procedure",            kStringArray)  \
  X(kProcedureOld,         "ProcedureOld",         kStringArray)  \
  X(kRehabilitationDays,   "REHABILITATIONDAYS",   kString)       \
  X(kRsd,                  "RSD",                  kString)       \
  X(kRenalAccess,          "RenalAccess",          kString)       \
  X(kRenalBbv,             "RenalBBV",             kStringArray)  \
  X(kRenalMod,             "RenalMod",             kString)       \
  X(kRenalSite,            "RenalSite",            kString)       \
  X(kReportingEpiDur,      "ReportingEpiDur",      kString)       \
  X(kSDiag,                "SDiag",                kString)       \
  X(kSex,                  "SEX",                  kString)       \
  X(kSpcDays,              "SPCDAYS",              kString)       \
  X(kSsc,                  "SSC",                  kStringArray)  \
  X(kSpellEpiDurValue,     "SpellEpiDurValue",     kString)       \
  X(kSpellExcessBeddays,   "SpellExcessBeddays",   kString)       \
  X(kSpellReportFlag,      "SpellReportFlag",      kString)       \
  X(kSpellReportingEpiDur, "SpellReportingEpiDur", kString)       \
  X(kSpellSsc,             "SpellSSC",             kStringArray)  \
  X(kSpellTrimpoint,       "SpellTrimpoint",       kString)       \
  X(kTretSpef,             "TRETSPEF",             kString)       \
  X(kTraumaHrg,            "TraumaHRG",            kUnknown)      \
  X(kTreat,                "Treat",                kStringArray)  \
  X(kTrimpoint,            "Trimpoint",            kString)       \
  X(kUnbundledHrg,         "UnbundledHRG",         kStringArray)

#endif  // CASEMIX_RECORDS_ITEM_LIST_H_
