// Every need of every mode of the table of modes, for tests that build
// reference folders meeting (or just missing) them.
#ifndef CASEMIX_TESTS_SUPPORT_MODE_NEEDS_H_
#define CASEMIX_TESTS_SUPPORT_MODE_NEEDS_H_

#include <memory>
#include <string>
#include <vector>

#include "mode/mode_needs.h"
#include "plugin/mode_table.h"

namespace casemix::test {

struct NamedNeed {
  std::string mode;
  ModeNeed need;
};

// Mode by mode in the table's order, each mode's needs in its own order.
inline std::vector<NamedNeed> AllModeNeeds() {
  std::vector<NamedNeed> needs;
  for (const ModeRow& row : ModeTable()) {
    const std::unique_ptr<IModeProcessor> mode = row.make(row.info);
    for (const ModeNeed& need : mode->Needs()) needs.push_back({row.info.name, need});
  }
  return needs;
}

// The names of the modes, in the table's order.
inline std::vector<std::string> ModeNames() {
  std::vector<std::string> names;
  for (const ModeRow& row : ModeTable()) names.emplace_back(row.info.name);
  return names;
}

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_MODE_NEEDS_H_
