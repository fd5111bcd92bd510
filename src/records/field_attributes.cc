/*
 * Answers which attributes are published for an item in a given mode, from two constant hash
 * tables. A lookup tries the mode's own rows first and falls back to the shared rows, which serve
 * every mode without a row for that item. Keys, attribute names and values are all views of string
 * literals, so the tables copy no text, and callers receive pointers to rows the tables own.
 */
#include "records/field_attributes.h"

#include <boost/container_hash/hash.hpp>
#include <boost/unordered_map.hpp>

namespace casemix {
namespace {

constexpr std::string_view kRequired = "required";
constexpr std::string_view kRequiredLimit = "requiredLimit";
constexpr std::string_view kDefault = "default";
constexpr std::string_view kUppercase = "uppercase";
constexpr std::string_view kDate = "date";
constexpr std::string_view kPersistOnCopy = "persistOnCopy";
constexpr std::string_view kPersistOnCopyLimit = "persistOnCopyLimit";
constexpr std::string_view kIncrementOnCopy = "incrementOnCopy";
// Attribute values are text, flags included. A flag that does not apply is left out of its row; no
// row says "false".
constexpr std::string_view kTrue = "true";

using ItemTable = boost::unordered_map<std::string_view, FieldAttributes,
                                       boost::hash<std::string_view>>;
using ModeTable = boost::unordered_map<std::string_view, ItemTable,
                                       boost::hash<std::string_view>>;

// Row for an item whose sole attribute is a default. Only the view is stored, so the argument must
// outlive the table, as a literal does.
FieldAttributes Defaulted(std::string_view value) { return {{kDefault, value}}; }

const ItemTable& SharedTable() {
  // The order inside a row is the order in which its pairs are handed out, and it differs between
  // rows: Age has its default last, MAINSPEF has it in the middle. Sorting the pairs would change
  // what is published. The order of the rows themselves has no effect, but if an item were listed
  // twice the map would keep just one of its rows.
  static const ItemTable table = {
      {"Id", {{kPersistOnCopy, kTrue}}},
      {"PROCODET", {{kDefault, "XXX"}, {kPersistOnCopy, kTrue}}},
      {"Diagnosis", {{kUppercase, kTrue}, {kPersistOnCopy, kTrue}, {kPersistOnCopyLimit, "1"}}},
      {"Procedure", {{kUppercase, kTrue}}},
      {"Age", {{kRequired, kTrue}, {kPersistOnCopy, kTrue}, {kDefault, "25"}}},
      {"SEX", {{kRequired, kTrue}, {kPersistOnCopy, kTrue}, {kDefault, "1"}}},
      {"DISDATE", {{kRequired, kTrue}, {kDefault, "20210410"}, {kPersistOnCopy, kTrue}, {kDate, kTrue}}},
      {"MAINSPEF", {{kRequired, kTrue}, {kDefault, "300"}, {kPersistOnCopy, kTrue}}},
      {"TRETSPEF", {{kRequired, kTrue}, {kDefault, "300"}, {kPersistOnCopy, kTrue}}},
      {"FIRSTATT", {{kRequired, kTrue}, {kDefault, "1"}}},
      {"ACC_CCUF", {{kRequired, kTrue}, {kDefault, "01"}}},
      {"BCSD", Defaulted("1")},
      {"ACSD", Defaulted("1")},
      {"BRSD", Defaulted("1")},
      {"ARSD", Defaulted("1")},
      {"RSD", Defaulted("1")},
      {"NSD", Defaulted("1")},
      {"DSD", Defaulted("1")},
      {"LSD", Defaulted("1")},
      {"CCL2D", Defaulted("1")},
      {"CCL3D", Defaulted("1")},
      {"CC_Start_Date", Defaulted("20210401")},
      {"CC_Discharge_Date", Defaulted("20210401")},
      {"PCC_CCUF", {{kRequired, kTrue}, {kDefault, "04"}, {kPersistOnCopy, kTrue}}},
      {"PerWt", {{kRequired, kTrue}, {kDefault, "3.000"}, {kPersistOnCopy, kTrue}}},
      {"GestLen", {{kRequired, kTrue}, {kDefault, "40"}, {kPersistOnCopy, kTrue}}},
      {"Age_days", {{kRequired, kTrue}, {kDefault, "0"}, {kIncrementOnCopy, "1"}}},
      {"NCC_CCUF", {{kRequired, kTrue}, {kDefault, "13"}, {kPersistOnCopy, kTrue}}},
      {"CCDate", {{kRequired, kTrue}, {kDefault, "20210401"}, {kIncrementOnCopy, "1"}, {kDate, kTrue}}},
      {"ADMISORC", {{kRequired, kTrue}, {kDefault, "19"}, {kPersistOnCopy, kTrue}}},
      {"ADMIMETH", {{kRequired, kTrue}, {kDefault, "11"}, {kPersistOnCopy, kTrue}}},
      {"DISMETH", {{kRequired, kTrue}, {kDefault, "1"}, {kPersistOnCopy, kTrue}}},
      {"DISDEST", {{kRequired, kTrue}, {kDefault, "19"}, {kPersistOnCopy, kTrue}}},
      {"CLASSPAT", {{kRequired, kTrue}, {kDefault, "1"}, {kPersistOnCopy, kTrue}}},
      {"NEOCARE", {{kDefault, "8"}, {kPersistOnCopy, kTrue}}},
      {"EpiDur", {{kRequired, kTrue}, {kDefault, "0"}, {kPersistOnCopy, kTrue}}},
      {"CRITICALCAREDAYS", Defaulted("0")},
      {"REHABILITATIONDAYS", Defaulted("0")},
      {"SPCDAYS", Defaulted("0")},
      {"HBV", Defaulted("UNK")},
      {"HCV", Defaulted("UNK")},
      {"HIV", Defaulted("UNK")},
      {"RenalMod", {{kRequired, kTrue}}},
      {"RenalSite", {{kRequired, kTrue}}},
  };
  return table;
}

const ModeTable& PerModeTable() {
  // A row here must repeat each shared attribute the mode still needs, because nothing is merged.
  // APC repeats the default "XXX" of PROCODET to add "required", while the NRD and EM rows for Age
  // leave out the shared default "25" and persistOnCopy.
  static const ModeTable table = {
      {"APC",
       {{"Id", {{kRequired, kTrue}, {kPersistOnCopy, kTrue}}},
        {"PROCODET", {{kRequired, kTrue}, {kDefault, "XXX"}, {kPersistOnCopy, kTrue}}},
        {"Diagnosis",
         {{kRequired, kTrue}, {kRequiredLimit, "1"}, {kUppercase, kTrue},
          {kPersistOnCopy, kTrue}, {kPersistOnCopyLimit, "1"}}}}},
      {"NRD", {{"Age", {{kRequired, kTrue}}}}},
      {"EM", {{"Age", {{kRequired, kTrue}}}}},
      {"PCC", {{"Diagnosis", {{kUppercase, kTrue}}}}},
  };
  return table;
}

// Built when the library is loaded, not on the first schema request.
[[maybe_unused]] const ItemTable& kEagerShared = SharedTable();
// The tables are function-local statics, so a lookup made earlier, from another file's static
// initializer, still finds them built.
[[maybe_unused]] const ModeTable& kEagerPerMode = PerModeTable();

}  // namespace

const FieldAttributes* GetFieldAttributes(std::string_view mode,
                                          std::string_view item) {
  const ModeTable& per_mode = PerModeTable();
  // Falling through happens both for a mode without rows and for a mode that has rows but none for
  // this item. ("PCC", "Diagnosis") stops here with uppercase alone; ("PCC", "SEX") goes on to the
  // shared row.
  if (auto m = per_mode.find(mode); m != per_mode.end()) {
    if (auto i = m->second.find(item); i != m->second.end()) return &i->second;
  }
  const ItemTable& shared = SharedTable();
  auto i = shared.find(item);
  // The row belongs to the static table, which is never modified, so the pointer stays valid while
  // the program runs and must not be freed.
  return i == shared.end() ? nullptr : &i->second;
}

}  // namespace casemix
