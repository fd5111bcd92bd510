/*
 * Keeps the modes' needs as one table and tests single rows of it against a database. NeedModes
 * draws the mode names from the table, DescribeNeed words a row for a person, and CheckNeed looks
 * it up and tells what was found or is missing. The kind of a row decides which of its fields are
 * read, so the table and both switches have to agree on it.
 */
#include "mode_needs.h"

namespace casemix::tool {
namespace {

// Short names that keep each row of the table on one line.
constexpr NeedKind kValidation = NeedKind::kValidationList;
constexpr NeedKind kList = NeedKind::kList;
constexpr NeedKind kMap = NeedKind::kTriggerMap;
constexpr NeedKind kFixed = NeedKind::kFixedTrigger;

// Makes a std::string first, because a string_view cannot be joined to a string with +. Quotes
// inside the text are not escaped.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Only a count of 1 takes the singular: "1 code", but "0 codes" and "3 codes".
std::string Count(size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

}  // namespace

// Built once, on the first call, and then shared; callers may keep pointers to its rows, as
// NeedResult does. The rows of one mode must stay together, because NeedModes relies on it. A
// chapter may appear more than once in a mode when the trigger field differs, as Core1 does for
// APC with "OPCS" and "ICD". Unused fields are empty: a trigger map leaves out the value, a list
// both field and value. Core5 shows the difference between the kinds: APC needs the value "0"
// under "Default", while NAC needs just the map. UNPCC is the one optional row.
const std::vector<ModeNeed>& ModeNeeds() {
  // Each mode's rows follow its preparation: validator registrations first
  // (a list registered for several items appears once), then the rule
  // context's lists, then the steps in the order they are prepared.
  static const std::vector<ModeNeed> kNeeds = {
      {"APC", kValidation, "Age", "", "", false},
      {"APC", kValidation, "SEX", "", "", false},
      {"APC", kValidation, "ADMISORC", "", "", false},
      {"APC", kValidation, "ADMIMETH", "", "", false},
      {"APC", kValidation, "DISDEST", "", "", false},
      {"APC", kValidation, "DISMETH", "", "", false},
      {"APC", kValidation, "MAINSPEF", "", "", false},
      {"APC", kValidation, "TRETSPEF", "", "", false},
      {"APC", kValidation, "NEOCARE", "", "", false},
      {"APC", kValidation, "ICD", "", "", false},
      {"APC", kValidation, "OPCS", "", "", false},
      {"APC", kValidation, "EpiDur", "", "", false},
      {"APC", kValidation, "CLASSPAT", "", "", false},
      {"APC", kValidation, "EPIORDER", "", "", false},
      {"APC", kList, "Approach", "", "", false},
      {"APC", kList, "Site", "", "", false},
      {"APC", kMap, "Uassess", "OPCS", "", false},
      {"APC", kMap, "UChem1", "OPCS", "", false},
      {"APC", kMap, "UChem2", "OPCS", "", false},
      {"APC", kMap, "UDrugs", "OPCS", "", false},
      {"APC", kMap, "URad", "OPCS", "", false},
      {"APC", kMap, "URadiot1", "OPCS", "", false},
      {"APC", kMap, "URadiot2", "OPCS", "", false},
      {"APC", kMap, "Urehab", "OPCS", "", false},
      {"APC", kMap, "URenal", "OPCS", "", false},
      {"APC", kMap, "UNPCC", "TRETSPEF", "", true},
      {"APC", kMap, "USPC1", "TRETSPEF", "", false},
      {"APC", kMap, "USPC3", "SPC", "", false},
      {"APC", kFixed, "Core7", "Default", "0", false},
      {"APC", kMap, "Core3", "HRG6", "", false},
      {"APC", kMap, "Core4", "ICD", "", false},
      {"APC", kMap, "Core4", "OPCS", "", false},
      {"APC", kList, "MTPH", "", "", false},
      {"APC", kMap, "Core1", "OPCS", "", false},
      {"APC", kList, "ProcHier", "", "", false},
      {"APC", kFixed, "Core5", "Default", "0", false},
      {"APC", kMap, "Core1", "ICD", "", false},
      {"APC", kMap, "PBC1", "ICD", "", false},
      {"APC", kList, "DiagHier", "", "", false},
      {"APC", kList, "PNCO", "", "", false},
      {"APC", kMap, "ABP1", "HRG7", "", false},

      {"ACC", kValidation, "ACC_CCUF", "", "", false},
      {"ACC", kValidation, "ACCDays", "", "", false},
      {"ACC", kList, "Approach", "", "", false},
      {"ACC", kList, "Site", "", "", false},
      {"ACC", kMap, "ACC1", "ACC_CCUF", "", false},

      {"PCC", kValidation, "PCC_CCUF", "", "", false},
      {"PCC", kValidation, "CCAC", "", "", false},
      {"PCC", kValidation, "DISMETH", "", "", false},
      {"PCC", kValidation, "ICD", "", "", false},
      {"PCC", kValidation, "OPCS", "", "", false},
      {"PCC", kList, "Approach", "", "", false},
      {"PCC", kList, "Site", "", "", false},
      {"PCC", kList, "PCCHier", "", "", false},
      {"PCC", kMap, "PCC1", "CCAC", "", false},
      {"PCC", kMap, "PCC2", "HRG6", "", false},

      {"NCC", kValidation, "DISMETH", "", "", false},
      {"NCC", kValidation, "Age_days", "", "", false},
      {"NCC", kValidation, "CCAC", "", "", false},
      {"NCC", kValidation, "NCC_CCUF", "", "", false},
      {"NCC", kValidation, "PerWtBand", "", "", false},
      {"NCC", kValidation, "GestLen", "", "", false},
      {"NCC", kList, "Approach", "", "", false},
      {"NCC", kList, "Site", "", "", false},
      {"NCC", kList, "NCCHier", "", "", false},
      {"NCC", kMap, "NCC1", "CCAC", "", false},

      {"NAC", kValidation, "Age", "", "", false},
      {"NAC", kValidation, "SEX", "", "", false},
      {"NAC", kValidation, "MAINSPEF", "", "", false},
      {"NAC", kValidation, "TRETSPEF", "", "", false},
      {"NAC", kValidation, "FIRSTATT", "", "", false},
      {"NAC", kValidation, "OPCS", "", "", false},
      {"NAC", kList, "Approach", "", "", false},
      {"NAC", kList, "Site", "", "", false},
      {"NAC", kMap, "Uassess", "OPCS", "", false},
      {"NAC", kMap, "UChem1", "OPCS", "", false},
      {"NAC", kMap, "UChem2", "OPCS", "", false},
      {"NAC", kMap, "UDrugs", "OPCS", "", false},
      {"NAC", kMap, "URad", "OPCS", "", false},
      {"NAC", kMap, "URadiot1", "OPCS", "", false},
      {"NAC", kMap, "URadiot2", "OPCS", "", false},
      {"NAC", kMap, "Urehab", "OPCS", "", false},
      {"NAC", kMap, "URenal", "OPCS", "", false},
      {"NAC", kMap, "USPC2", "TRETSPEF", "", false},
      {"NAC", kMap, "Core1", "OPCS", "", false},
      {"NAC", kList, "ProcHier", "", "", false},
      {"NAC", kMap, "Core5", "Default", "", false},
      {"NAC", kMap, "Core6", "MAINSPEF", "", false},

      {"EM", kMap, "EM", "Combination", "", false},
      {"EM", kList, "Approach", "", "", false},
      {"EM", kList, "Site", "", "", false},
      {"EM", kMap, "EM", "AEPatGroup", "", false},
      {"EM", kValidation, "Invest", "", "", false},
      {"EM", kValidation, "Treat", "", "", false},
      {"EM", kValidation, "Age", "", "", false},
      {"EM", kValidation, "AEPatGroup", "", "", false},

      {"NRD", kValidation, "Age", "", "", false},
      {"NRD", kValidation, "RenalMod", "", "", false},
      {"NRD", kValidation, "RenalSite", "", "", false},
      {"NRD", kValidation, "RenalAccess", "", "", false},
      {"NRD", kValidation, "RenalBBV", "", "", false},
      {"NRD", kList, "Approach", "", "", false},
      {"NRD", kList, "Site", "", "", false},
      {"NRD", kMap, "Renal", "RenalMod", "", false},
  };
  return kNeeds;
}

// Compares each row with the last mode taken only, which is enough while a mode's rows are
// adjacent; a stray row further down would list its mode twice. The views point at the table's
// string literals, so they stay valid after the call.
std::vector<std::string_view> NeedModes() {
  std::vector<std::string_view> modes;
  for (const ModeNeed& need : ModeNeeds()) {
    if (modes.empty() || modes.back() != need.mode) modes.push_back(need.mode);
  }
  return modes;
}

// Chapter names are printed bare, while list names, trigger fields and values are quoted.
std::string DescribeNeed(const ModeNeed& need) {
  switch (need.kind) {
    case NeedKind::kValidationList:
      return "validation list " + Quoted(need.name);
    case NeedKind::kList:
      return "list " + Quoted(need.name);
    case NeedKind::kTriggerMap:
      // The UNPCC row reads: optional trigger map UNPCC / "TRETSPEF".
      return std::string(need.optional ? "optional " : "") + "trigger map " +
             std::string(need.name) + " / " + Quoted(need.field);
    case NeedKind::kFixedTrigger:
      return "fixed trigger " + std::string(need.name) + " / " + Quoted(need.field) + " / " +
             Quoted(need.value);
  }
  // Every kind returns from the switch above; this line serves only a value outside the
  // enumeration.
  return std::string();
}

// Starts from kMissing, so a path that finds nothing has only to fill in the detail. Lists are
// settled inside the switch; trigger needs go on below it, level by level from chapter to field to
// value, and the first level that is absent is the one reported. The result points at `need`
// without copying it, so the row must outlive the result.
NeedResult CheckNeed(const ModeNeed& need, const ReferenceDatabase& database) {
  NeedResult result{&need, NeedState::kMissing, std::string()};
  switch (need.kind) {
    case NeedKind::kValidationList:
      // An absent list counts as missing although preparation would succeed without it; the detail
      // names that consequence so that a reader can weigh it. A list that is present but empty is
      // found, with "0 codes".
      if (const ValidationList* list = database.FindValidationList(need.name)) {
        result.state = NeedState::kFound;
        result.detail = Count(list->size(), "code", "codes");
      } else {
        result.detail = "no validation list " + Quoted(need.name) + " (the item goes unvalidated)";
      }
      return result;
    case NeedKind::kList:
      if (const ReferenceList* list = database.FindList(need.name)) {
        result.state = NeedState::kFound;
        result.detail = Count(list->size(), "code", "codes");
      } else {
        result.detail = "no list " + Quoted(need.name);
      }
      return result;
    // Both trigger kinds share the lookups of chapter and field after the switch.
    case NeedKind::kTriggerMap:
    case NeedKind::kFixedTrigger:
      break;
  }
  const TextMap<TriggerMap>* fields = FindText(database.Triggers(), need.name);
  if (fields == nullptr) {
    // The optional mark excuses only this level. If the chapter is there and its field is not, the
    // lookup below leaves the state at kMissing, optional or not.
    if (need.optional) {
      result.state = NeedState::kAbsentOptional;
      result.detail = "no chapter " + Quoted(need.name) + " (optional)";
    } else {
      result.detail = "no chapter " + Quoted(need.name);
    }
    return result;
  }
  const TriggerMap* map = FindText(*fields, need.field);
  if (map == nullptr) {
    result.detail = "chapter " + Quoted(need.name) + " has no trigger field " + Quoted(need.field);
    return result;
  }
  // A trigger map need ends here, whatever values the map holds; even an empty one is found, with
  // "0 trigger values".
  if (need.kind == NeedKind::kTriggerMap) {
    result.state = NeedState::kFound;
    result.detail = Count(map->size(), "trigger value", "trigger values");
    return result;
  }
  // Only a fixed trigger goes one level deeper. For Core7 / "Default" / "0" the value "0" is
  // looked up in the map of "Default", and a value with one group gives "1 gate group".
  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*map, need.value);
  if (groups == nullptr) {
    result.detail = std::string(need.name) + " / " + Quoted(need.field) + " has no trigger value " +
                    Quoted(need.value);
    return result;
  }
  result.state = NeedState::kFound;
  result.detail = Count(groups->size(), "gate group", "gate groups");
  return result;
}

}  // namespace casemix::tool
