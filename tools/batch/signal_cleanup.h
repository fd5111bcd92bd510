// What a run removes when it is ended by SIGINT, SIGTERM or SIGHUP: the
// temporary files of outputs not yet committed, and its lock file. The
// program installs the handlers once (InstallSignalCleanup); outputs
// register their paths while they exist. The handler unlinks each
// registered path and ends the process by the same signal, with its default
// action, so the shell sees the usual status.
//
// During a commit the handler removes nothing: the files then belong to a
// commit that the next run into the same place completes or rolls back.
//
// A fixed table of slots, safe to use from any thread and from the signal
// handler. Registering more paths than there are slots leaves the extra ones
// to the next run's cleanup.
#ifndef CASEMIX_TOOLS_BATCH_SIGNAL_CLEANUP_H_
#define CASEMIX_TOOLS_BATCH_SIGNAL_CLEANUP_H_

#include <string>

namespace casemix::batch {

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (not of a signal the
// process ignores). Idempotent.
void InstallSignalCleanup();

// Registers `path` for removal; returns its slot, or -1 when none is free.
int RegisterCleanupPath(const std::string& path);
// Forgets the path of `slot` (-1 is ignored).
void ForgetCleanupPath(int slot);

// While a CleanupPause lives, a signal removes nothing.
class CleanupPause {
 public:
  CleanupPause();
  ~CleanupPause();
  CleanupPause(const CleanupPause&) = delete;
  CleanupPause& operator=(const CleanupPause&) = delete;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_SIGNAL_CLEANUP_H_
