#include "records/field_type_table.h"

#include <boost/container_hash/hash.hpp>
#include <boost/unordered_map.hpp>

namespace casemix {
namespace {

constexpr std::string_view kListNames[] = {
    "UnbundledHRG", "Procedure", "ProcedureOld", "CCAC",       "RenalBBV",
    "Treat",        "Invest",    "ACCDays",      "Diagnosis",  "DiagnosisCC",
    "EpiDurArray",  "SSC",       "SpellSSC",     "BP",
};

constexpr std::string_view kSingleNames[] = {
    "HRG", "ALT_HRG", "GroupingMethodFlag", "DGVP", "Loopback1", "Loopback2",
    "Loopback3", "Id", "Age", "SEX", "RenalMod", "RenalSite", "RenalAccess",
    "HBV", "HCV", "HIV", "MAINSPEF", "TRETSPEF", "FIRSTATT", "AEPatGroup",
    "ACC_CCUF", "BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD", "DSD", "LSD",
    "CCL2D", "CCL3D", "CC_Start_Date", "CC_Discharge_Date", "Calc_CC_Days",
    "Flag", "PCC_CCUF", "PerWt", "PerWtBand", "GestLen", "Age_days",
    "NCC_CCUF", "CCDate", "DISDATE", "EpiCount", "ADMISORC", "ADMIMETH",
    "CLASSPAT", "CRITICALCAREDAYS", "DISDEST", "DISMETH", "EpiDur",
    "REHABILITATIONDAYS", "NEOCARE", "PBC", "SPCDAYS", "SpellReportFlag",
    "PDiag", "SDiag", "AgeType", "AdmiType", "AdmiTypeNE", "PSSCLASSPAT",
    "PSSAge", "PROCODET", "ReportingEpiDur", "Trimpoint", "ExcessBeddays",
    "SpellReportingEpiDur", "SpellTrimpoint", "SpellExcessBeddays", "EpiDurV",
    "EpiDurValue", "SpellEpiDurValue",
    // Entered twice in the original list; one entry is kept.
    "ADMIMETH",
};

using Table = boost::unordered_map<std::string_view, FieldType,
                                   boost::hash<std::string_view>>;

const Table& TheTable() {
  static const Table table = [] {
    Table t;
    for (std::string_view name : kListNames) t.emplace(name, FieldType::kStringArray);
    for (std::string_view name : kSingleNames) t.emplace(name, FieldType::kString);
    return t;
  }();
  return table;
}

// Built when the library is loaded, not on the first request.
[[maybe_unused]] const Table& kEagerTable = TheTable();

}  // namespace

FieldType LookupFieldType(std::string_view name) {
  const Table& table = TheTable();
  auto it = table.find(name);
  return it == table.end() ? FieldType::kUnknown : it->second;
}

std::string_view FieldTypeText(FieldType type) {
  switch (type) {
    case FieldType::kString:
      return "string";
    case FieldType::kStringArray:
      return "stringarray";
    case FieldType::kUnknown:
      break;
  }
  return "default";
}

size_t FieldTypeTableSize() { return TheTable().size(); }

}  // namespace casemix
