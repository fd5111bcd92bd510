// One set of mode processors, one per row of a table of modes (by default
// the plug-in's own, plugin/mode_table.h), and the registry that names them.
//
// The plug-in's Processor owns one; a program that groups in parallel owns
// one per worker over one shared, read-only ReferenceDatabase (mode
// processors keep working state while they process, so a set serves one
// request at a time). The modes point into the database they were prepared
// with, which must outlive the set or be followed by a new Prepare. The
// table must outlive the set.
#ifndef CASEMIX_PLUGIN_MODE_SET_H_
#define CASEMIX_PLUGIN_MODE_SET_H_

#include <memory>
#include <string>
#include <vector>

#include "mode/mode_registry.h"
#include "plugin/mode_table.h"

namespace casemix {

// How one mode's last preparation went.
struct ModePreparation {
  std::string name;
  bool prepared = false;
  // The message of an exception the preparation raised, or empty.
  std::string error;
};

class ModeSet {
 public:
  explicit ModeSet(const ModeRows& rows = ModeTable());
  ModeSet(const ModeSet&) = delete;
  ModeSet& operator=(const ModeSet&) = delete;

  // Registers every mode (an existing name keeps its entry) and prepares each
  // against `database`, in the registry's order, even after one fails (so
  // none keeps pointers into tables being replaced); an exception of a
  // mode's preparation counts as a failure. True when every mode prepared.
  bool Prepare(const ReferenceDatabase& database);

  // The outcome of the last Prepare, mode by mode in registry order; empty
  // before the first.
  const std::vector<ModePreparation>& preparations() const { return preparations_; }

  const ModeRegistry& registry() const { return registry_; }
  const ModeRows& rows() const { return rows_; }

 private:
  const ModeRows& rows_;
  // The registry first: construction runs down the list, destruction up.
  ModeRegistry registry_;
  std::vector<std::unique_ptr<IModeProcessor>> modes_;
  std::vector<ModePreparation> preparations_;
};

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_MODE_SET_H_
