// What a grouping mode fetches from the reference database when it is
// prepared: its validation lists, code lists, trigger maps and fixed
// triggers. Every mode declares its list beside its Prepare (Needs()), so
// that a reference folder can be checked against every mode before a host
// prepares on it (plugin/reference_check.h).
//
// Descriptions only: names of tables' entries, no reference to any database.
// Constant data; safe to read from any thread.
#ifndef CASEMIX_MODE_MODE_NEEDS_H_
#define CASEMIX_MODE_MODE_NEEDS_H_

#include <string_view>
#include <vector>

namespace casemix {

enum class NeedKind {
  kValidationList,  // name: a ValidationLists list; a missing one leaves
                    // its items unvalidated (preparation still succeeds)
  kList,            // name: a Lists list
  kTriggerMap,      // name: chapter, field: trigger field
  kFixedTrigger,    // chapter and field as above, value: the trigger value
};

struct ModeNeed {
  NeedKind kind;
  std::string_view name;
  std::string_view field = {};
  std::string_view value = {};
  // An optional trigger map may lack its whole chapter; a chapter that is
  // present must still hold the trigger field.
  bool optional = false;
};

// A mode's needs in the order its preparation asks for them, each once.
using ModeNeeds = std::vector<ModeNeed>;

}  // namespace casemix

#endif  // CASEMIX_MODE_MODE_NEEDS_H_
