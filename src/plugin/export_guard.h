// The one guard of every export: no exception reaches the host.
#ifndef CASEMIX_PLUGIN_EXPORT_GUARD_H_
#define CASEMIX_PLUGIN_EXPORT_GUARD_H_

#include <utility>

namespace casemix {

// Runs `body`; any exception becomes `fallback`.
template <typename Result, typename Body>
Result Guarded(Result fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fallback;
  }
}

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_EXPORT_GUARD_H_
