/*
 * Unlinks registered files when SIGINT, SIGTERM or SIGHUP ends the process. Registration copies
 * each path into a fixed static table, so the handler needs neither a lock nor the heap. Atomic
 * slot states hand the paths over to the handler, and a shared count of pauses holds removal back.
 */
#include "batch/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace casemix::batch {
namespace {

constexpr int kSlots = 32;
constexpr size_t kPathBytes = 4096;

enum SlotState : int { kFree = 0, kFilling = 1, kArmed = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
};

Slot slots[kSlots];
// A count, not a flag: with two overlapping pauses, removal resumes only when both have ended.
std::atomic<int> pauses{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

void OnSignal(int signal_number) {
  if (pauses.load() == 0) {
    for (Slot& slot : slots) {
      if (slot.state.load() == kArmed) unlink(slot.path);
    }
  }
  // The signal is blocked while its handler runs: raised again with the
  // default action, it ends the process as soon as the handler returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
}

}  // namespace

void InstallSignalCleanup() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current {};
      if (sigaction(signal_number, nullptr, &current) != 0) continue;
      // A signal the process was started ignoring (nohup) stays ignored.
      if (current.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = OnSignal;
      sigemptyset(&action.sa_mask);
      // Blocks all three during the handler, so a second one cannot interrupt it on the same
      // thread.
      for (const int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, other);
      sigaction(signal_number, &action, nullptr);
    }
  });
}

int RegisterCleanupPath(const std::string& path) {
  // The longest path that fits is 4,095 bytes, leaving one for the NUL.
  if (path.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    // The exchange gives a free slot to one thread only. It becomes kArmed after the whole path is
    // copied, and the handler skips kFilling, so it cannot unlink half a path.
    if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].state.store(kArmed);
      return i;
    }
  }
  return -1;
}

void ForgetCleanupPath(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  slots[slot].state.store(kFree);
}

CleanupPause::CleanupPause() { pauses.fetch_add(1); }
CleanupPause::~CleanupPause() { pauses.fetch_sub(1); }

}  // namespace casemix::batch
