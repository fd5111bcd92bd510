// The casemix program with a fault hook, for the tests that end a run at
// every moment of it (fault_kill_test.cc). The shipped program has no hook.
//
//   CASEMIX_FAULT_LOG=FILE     appends the name of each fault point reached
//   CASEMIX_FAULT_AT=N         at the N-th point reached (from 1), raises
//   CASEMIX_FAULT_SIGNAL=NAME  KILL (the default), TERM, INT or STOP; a
//                              stopped program goes on when it is continued
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch/fault_point.h"
#include "program.h"

namespace {

std::atomic<long> reached{0};
long fault_at = 0;
int fault_signal = SIGKILL;
int log_fd = -1;

void OnFaultPoint(const char* point) {
  const long count = reached.fetch_add(1) + 1;
  if (log_fd >= 0) {
    const std::string line = std::string(point) + "\n";
    if (write(log_fd, line.data(), line.size()) < 0) {
      // The log is the test's; a failed write shows as a short count there.
    }
  }
  if (count == fault_at) raise(fault_signal);
}

int SignalNamed(const char* name) {
  if (name == nullptr || std::strcmp(name, "KILL") == 0) return SIGKILL;
  if (std::strcmp(name, "TERM") == 0) return SIGTERM;
  if (std::strcmp(name, "INT") == 0) return SIGINT;
  if (std::strcmp(name, "STOP") == 0) return SIGSTOP;
  return SIGKILL;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* at = std::getenv("CASEMIX_FAULT_AT")) fault_at = std::atol(at);
  fault_signal = SignalNamed(std::getenv("CASEMIX_FAULT_SIGNAL"));
  if (const char* log = std::getenv("CASEMIX_FAULT_LOG")) {
    log_fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  casemix::batch::SetFaultHook(OnFaultPoint);
  return casemix::tool::RunProgram(argc, argv);
}
