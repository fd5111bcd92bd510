// A grouper handle: one prepared, read-only reference set shared by a pool
// of mode sets, one per call in progress, re-preparable while calls run.
// The handle exports of include/casemix/grouper.h forward to it, and the
// service groups through it.
//
// A Grouper owns its current set through a shared pointer; every call holds
// that pointer, and one mode set leased from the set's pool, for its whole
// length. Reload prepares a new set beside the one in place and swaps it in
// only when it loaded whole, passed the reference checks (reference_check),
// no table file changed while it was read (set_acceptance), its
// fingerprint.json (when the folder has one) matched, and every mode prepared,
// so calls in flight finish on the set they started with and the old set is
// freed when the last of them ends. Every member function is safe to call
// from any number of threads at once; reloads run one after another.
#ifndef CASEMIX_PLUGIN_GROUPER_H_
#define CASEMIX_PLUGIN_GROUPER_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/mode_set.h"
#include "refdata/reference_database.h"
#include "refdata/set_fingerprint.h"
#include "trace/trace.h"

struct CS_Grouper;  // include/casemix/grouper.h

namespace casemix {

// What one set in place is.
struct SetInfo {
  std::string folder;  // as prepared, ending in '/'
  uint64_t generation = 0;
  std::chrono::system_clock::time_point prepared_at;
  SetFingerprint fingerprint;  // of the bytes the load read
};

// The outcome of one preparation, accepted or refused.
struct PreparationOutcome {
  bool accepted = false;
  std::string folder;
  std::string reason;  // empty when accepted
  std::chrono::system_clock::time_point at;
  std::chrono::steady_clock::duration took{};
};

class Grouper {
  class Set;

 public:
  // One call's hold on the set in place and one mode set of its pool, or a
  // run of calls from one thread in a row (the lines of a batch): calls
  // through it group with that set without taking the handle's locks again.
  // A lease keeps its set alive, so it is held briefly. Used by one thread at
  // a time.
  class Lease {
   public:
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    // As Grouper::Process, with the leased set.
    std::string_view Process(const char* request, std::vector<char>& buffer) const;
    // The same, leaving the trace of the grouping in `trace` (emptied
    // first): the response and the trace that ExplainDocument
    // (plugin/trace_document.h) puts together as CS_Explain answers them.
    std::string_view ProcessTraced(const char* request, std::vector<char>& buffer,
                                   Trace& trace) const;
    const ModeRegistry& registry() const;

   private:
    friend class Grouper;
    explicit Lease(std::shared_ptr<Set> set);
    std::shared_ptr<Set> set_;
    std::unique_ptr<ModeSet> modes_;
  };

  // Prepares `folder` (a '/' is added when it has none) with `key`. The
  // handle exists whatever the outcome; see ready() and last_outcome().
  Grouper(std::string folder, std::string key);
  Grouper(const Grouper&) = delete;
  Grouper& operator=(const Grouper&) = delete;
  ~Grouper();

  // Prepares the handle's folder again; true when the new set is in place.
  bool Reload();
  // Prepares `folder`, which becomes the handle's folder when accepted.
  bool Reload(std::string folder);

  // Groups one request as CS_Process does (the same result and buffer
  // rules), with the set in place when the call starts.
  int32_t Process(const char* request, char* output, uint64_t capacity) const;
  // The same, growing `buffer` until the whole response fits; the result
  // views `buffer`.
  std::string_view Process(const char* request, std::vector<char>& buffer) const;
  // A lease on the set in place (see Lease).
  Lease Borrow() const;
  // The schema of the set in place, as CS_GetSchema writes it.
  int32_t GetSchema(char* output, uint64_t capacity) const;

  // True once a set is in place.
  bool ready() const;
  // The set in place, or null before the first accepted preparation.
  std::shared_ptr<const SetInfo> current() const;
  PreparationOutcome last_outcome() const;
  // The reason of last_outcome() written with the buffer rules of the schema
  // (any capacity); the empty text after an accepted preparation.
  int32_t WriteLastReason(char* output, uint64_t capacity) const;
  // Accepted and refused preparations so far, the opening included.
  uint64_t accepted_preparations() const;
  uint64_t refused_preparations() const;
  // Mode sets the set in place has made: the most calls it served at once.
  size_t mode_sets() const;

 private:
  std::shared_ptr<Set> CurrentSet() const;
  bool Prepare(std::string folder);

  const std::string key_;
  std::mutex reload_mutex_;  // one preparation at a time; held while preparing
  mutable std::mutex state_mutex_;  // guards the members below, held briefly
  std::shared_ptr<Set> current_;
  std::string folder_;
  PreparationOutcome last_outcome_;
  uint64_t accepted_ = 0;
  uint64_t refused_ = 0;
  uint64_t generation_ = 0;
};

// The calls behind the handle exports of include/casemix/grouper.h, with
// their null checks. They live here, in the static library, so that the
// plug-in's exported object holds nothing but the guarded forwarders (no
// template of the standard library is instantiated, and so exported, there).
// A CS_Grouper is a Grouper. They may throw; the exports catch.
struct HandleCalls {
  static CS_Grouper* Open(const char* folder, const char* key);
  static void Close(CS_Grouper* handle);
  static int32_t Process(CS_Grouper* handle, const char* request, char* output, uint64_t capacity);
  static int32_t GetSchema(CS_Grouper* handle, char* output, uint64_t capacity);
  static int32_t Reload(CS_Grouper* handle, const char* folder);
  static int32_t Ready(const CS_Grouper* handle);
  static int32_t LastError(const CS_Grouper* handle, char* output, uint64_t capacity);
  static uint64_t Generation(const CS_Grouper* handle);
};

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_GROUPER_H_
