// Named moments of a batch run and of the table tools (an output opened, a
// block written, each step of a commit) at which a test may stop or kill the
// program, to show that whatever the moment the outputs stay whole. The
// shipped program never sets a hook; only test programs do, so a point costs
// the shipped program one load and one test of a null pointer.
//
// The hook is process-wide; setting it is safe from any thread, and it may
// be called from several threads at once.
#ifndef CASEMIX_TOOLS_BATCH_FAULT_POINT_H_
#define CASEMIX_TOOLS_BATCH_FAULT_POINT_H_

#include <atomic>

namespace casemix::batch {

using FaultHook = void (*)(const char* point);

namespace internal {
inline std::atomic<FaultHook> fault_hook{nullptr};
}  // namespace internal

// Installs `hook` (null removes it).
inline void SetFaultHook(FaultHook hook) { internal::fault_hook.store(hook); }

// Reached at the moment named `point`.
inline void FaultPoint(const char* point) {
  if (const FaultHook hook = internal::fault_hook.load(std::memory_order_relaxed)) hook(point);
}

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_FAULT_POINT_H_
