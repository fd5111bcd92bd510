// The mode processors one worker of a batch run groups with. Mode processors
// keep working state while they process, so every worker has its own set;
// all sets are prepared on one shared ReferenceDatabase, which is read-only
// while they group.
//
// A PreparedModeSet references the database, which must outlive it and stay
// unchanged. One worker uses one set at a time; different sets may group
// concurrently.
#ifndef CASEMIX_TOOLS_BATCH_WORKER_MODES_H_
#define CASEMIX_TOOLS_BATCH_WORKER_MODES_H_

#include <functional>
#include <memory>

#include "mode/mode_registry.h"
#include "plugin/mode_set.h"
#include "refdata/reference_database.h"

namespace casemix::batch {

class WorkerModes {
 public:
  virtual ~WorkerModes() = default;
  virtual const ModeRegistry& registry() const = 0;
};

// Makes one worker's modes; called once per worker thread, possibly from
// several threads at once.
using WorkerModesFactory = std::function<std::unique_ptr<WorkerModes>()>;

// The seven modes, prepared on `database` when constructed.
class PreparedModeSet : public WorkerModes {
 public:
  explicit PreparedModeSet(const ReferenceDatabase& database) { modes_.Prepare(database); }
  const ModeRegistry& registry() const override { return modes_.registry(); }

 private:
  ModeSet modes_;
};

// A factory of PreparedModeSets over `database`, which must outlive it.
inline WorkerModesFactory PreparedModeSets(const ReferenceDatabase& database) {
  return [&database] { return std::make_unique<PreparedModeSet>(database); };
}

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_WORKER_MODES_H_
