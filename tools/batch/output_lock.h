// The lock a run holds on the place its outputs go, so that a second run
// into the same folder is refused instead of mixing its rows with the
// first's. An advisory lock (flock) on a lock file in that folder, which
// holds a line describing the run that has it; the system releases the lock
// when its process ends, however it ends, so a killed run never leaves a
// folder locked, and the next run takes the lock file over.
//
// An OutputLock owns its descriptor and removes the lock file on Release or
// destruction (and when the program is ended by a signal). Not thread-safe;
// one lock per run.
#ifndef CASEMIX_TOOLS_BATCH_OUTPUT_LOCK_H_
#define CASEMIX_TOOLS_BATCH_OUTPUT_LOCK_H_

#include <string>

namespace casemix::batch {

class OutputLock {
 public:
  OutputLock() = default;
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
  ~OutputLock() { Release(); }

  // Takes the lock of the lock file `path`, writing `description` into it.
  // False when another process holds it (`held_by` then has the line that
  // process wrote, possibly empty) or the lock cannot be taken (`error`).
  bool Acquire(const std::string& path, const std::string& description, std::string& held_by,
               std::string& error);

  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  int cleanup_slot_ = -1;
  std::string path_;
};

// "pid 1234 on host, started 2024-05-01T10:00:00Z": who a run is, for a lock
// file; `what` comes first ("casemix group, input "x.csv"").
std::string DescribeThisRun(const std::string& what, const std::string& started);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_OUTPUT_LOCK_H_
