#include "records/field_type_table.h"

#include "records/item_slot.h"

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

// By slot: every name of the table is a known item name (checked when
// compiled), so a lookup is the slot's.
struct Types {
  FieldType by_slot[kItemSlotCount] = {};
  size_t names = 0;
  bool all_known = true;
};

constexpr Types BuildTypes() {
  Types types;
  const auto add = [&types](std::string_view name, FieldType type) {
    const ItemSlot slot = KnownItemSlot(name);
    if (!IsKnownSlot(slot)) {
      types.all_known = false;
      return;
    }
    FieldType& entry = types.by_slot[SlotIndex(slot)];
    if (entry == FieldType::kUnknown) ++types.names;
    entry = type;
  };
  for (std::string_view name : kListNames) add(name, FieldType::kStringArray);
  for (std::string_view name : kSingleNames) add(name, FieldType::kString);
  return types;
}

constexpr Types kTypes = BuildTypes();
static_assert(kTypes.all_known, "every name of the field type table has an item slot");

}  // namespace

FieldType LookupFieldType(std::string_view name) {
  const ItemSlot slot = FindItemSlot(name);
  return IsKnownSlot(slot) ? kTypes.by_slot[SlotIndex(slot)] : FieldType::kUnknown;
}

FieldType SlotFieldType(ItemSlot slot) { return kTypes.by_slot[SlotIndex(slot)]; }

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

size_t FieldTypeTableSize() { return kTypes.names; }

}  // namespace casemix
