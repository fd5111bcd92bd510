// What each grouping mode fetches from the reference database when it is
// prepared: its validation lists, code lists, trigger maps and fixed
// triggers, in the order its preparation asks for them. One table for all
// seven modes, so that a folder can be checked before a host prepares
// against it.
//
// The table is constant data with static lifetime; checking reads a
// database and keeps no reference to it. Safe to use from any thread.
#ifndef CASEMIX_TOOLS_CASEMIX_MODE_NEEDS_H_
#define CASEMIX_TOOLS_CASEMIX_MODE_NEEDS_H_

#include <string>
#include <string_view>
#include <vector>

#include "refdata/reference_database.h"

namespace casemix::tool {

enum class NeedKind {
  kValidationList,  // name: a ValidationLists list; a missing one leaves
                    // the item unvalidated (preparation still succeeds)
  kList,            // name: a Lists list
  kTriggerMap,      // name: chapter, field: trigger field
  kFixedTrigger,    // chapter and field as above, value: the trigger value
};

struct ModeNeed {
  std::string_view mode;
  NeedKind kind;
  std::string_view name;
  std::string_view field;
  std::string_view value;
  // An optional trigger map may lack its whole chapter; a chapter that is
  // present must still hold the trigger field.
  bool optional;
};

// Every need of every mode, mode by mode in the order "APC", "ACC", "PCC",
// "NCC", "NAC", "EM", "NRD". A need shared by two steps of one mode is
// listed once.
const std::vector<ModeNeed>& ModeNeeds();

// The modes in table order.
std::vector<std::string_view> NeedModes();

enum class NeedState {
  kFound,
  kMissing,
  kAbsentOptional,  // an optional chapter that is not there at all
};

struct NeedResult {
  const ModeNeed* need;
  NeedState state;
  // What was found or what is missing, e.g. "chapter \"Core1\" has no
  // trigger field \"OPCS\"", "3 codes".
  std::string detail;
};

// Checks `need` against `database`.
NeedResult CheckNeed(const ModeNeed& need, const ReferenceDatabase& database);

// "validation list \"Age\"", "trigger map Core1 / \"OPCS\"", "fixed trigger
// Core5 / \"Default\" / \"0\"".
std::string DescribeNeed(const ModeNeed& need);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_MODE_NEEDS_H_
