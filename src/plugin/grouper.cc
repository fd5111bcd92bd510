#include "plugin/grouper.h"

#include <exception>
#include <utility>

#include "plugin/folder_fingerprint.h"
#include "plugin/reference_check.h"
#include "plugin/request_handler.h"
#include "plugin/set_acceptance.h"
#include "refdata/table_key.h"
#include "plugin/response_buffer.h"
#include "plugin/schema_writer.h"

namespace casemix {

// One prepared reference set: its database and the pool of mode sets
// prepared on it. Lives as long as the handle or a call holds it.
class Grouper::Set {
 public:
  explicit Set(SetInfo info) : info_(std::move(info)) {}

  ReferenceDatabase& database() { return database_; }
  const SetInfo& info() const { return info_; }
  // Set before the set is published; read-only afterwards.
  void set_generation(uint64_t generation) { info_.generation = generation; }
  void set_fingerprint(SetFingerprint fingerprint) { info_.fingerprint = std::move(fingerprint); }

  // Puts a mode set prepared on this database into the pool.
  void Give(std::unique_ptr<ModeSet> modes) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(modes));
  }

  // An idle mode set, or a new one prepared on the database (a mode set
  // prepares the same way every time on one database).
  std::unique_ptr<ModeSet> Take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<ModeSet> modes = std::move(idle_.back());
        idle_.pop_back();
        return modes;
      }
      ++made_;
    }
    auto modes = std::make_unique<ModeSet>();
    modes->Prepare(database_);
    return modes;
  }

  size_t made() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_;
  }

 private:
  // The database first: the mode sets point into it and go before it.
  ReferenceDatabase database_;
  SetInfo info_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<ModeSet>> idle_;
  size_t made_ = 1;  // the one made while the set was prepared
};

namespace {
const ModeRegistry kNoModes;
}  // namespace

Grouper::Lease::Lease(std::shared_ptr<Set> set) : set_(std::move(set)) {
  if (set_) modes_ = set_->Take();
}

Grouper::Lease::~Lease() {
  if (set_ && modes_) set_->Give(std::move(modes_));
}

const ModeRegistry& Grouper::Lease::registry() const {
  return modes_ ? modes_->registry() : kNoModes;
}

std::string_view Grouper::Lease::Process(const char* request, std::vector<char>& buffer) const {
  if (buffer.size() < 4096) buffer.resize(4096);
  for (;;) {
    const int32_t count = HandleRequest(registry(), request, buffer.data(), buffer.size());
    if (count > 0 && static_cast<uint64_t>(count) < buffer.size()) {
      return std::string_view(buffer.data(), static_cast<size_t>(count) - 1);
    }
    if (count <= 0) return std::string_view();
    // Cut: answer again with room for the whole document.
    buffer.resize(static_cast<size_t>(count) + 1);
  }
}

std::string_view Grouper::Lease::ProcessTraced(const char* request, std::vector<char>& buffer,
                                               Trace& trace) const {
  if (buffer.size() < 4096) buffer.resize(4096);
  for (;;) {
    trace.Clear();
    const int32_t count = HandleRequestTraced(registry(), request, buffer.data(), buffer.size(), trace);
    if (count > 0 && static_cast<uint64_t>(count) < buffer.size()) {
      return std::string_view(buffer.data(), static_cast<size_t>(count) - 1);
    }
    if (count <= 0) return std::string_view();
    // Cut: group again, with a fresh trace, with room for the whole document.
    buffer.resize(static_cast<size_t>(count) + 1);
  }
}

Grouper::Lease Grouper::Borrow() const { return Lease(CurrentSet()); }


namespace {

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

Grouper::Grouper(std::string folder, std::string key) : key_(std::move(key)) {
  folder_ = WithSeparator(std::move(folder));
  std::lock_guard<std::mutex> reload(reload_mutex_);
  Prepare(folder_);
}

Grouper::~Grouper() = default;

bool Grouper::Reload() {
  std::lock_guard<std::mutex> reload(reload_mutex_);
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    folder = folder_;
  }
  return Prepare(folder);
}

bool Grouper::Reload(std::string folder) {
  std::lock_guard<std::mutex> reload(reload_mutex_);
  return Prepare(WithSeparator(std::move(folder)));
}

// Runs with reload_mutex_ held. Everything is built beside the set in place
// and swapped in under state_mutex_ at the end, or dropped.
bool Grouper::Prepare(std::string folder) {
  const auto started = std::chrono::steady_clock::now();
  PreparationOutcome outcome;
  outcome.folder = folder;
  outcome.at = std::chrono::system_clock::now();

  std::shared_ptr<Set> fresh;
  try {
    SetInfo info;
    info.folder = folder;
    info.prepared_at = outcome.at;
    fresh = std::make_shared<Set>(std::move(info));
    bool opened = false;
    std::string broken;
    const std::string files_before = TableFilesState(folder);
    try {
      opened = fresh->database().Load(folder, key_);
    } catch (const ReferenceDataError& error) {
      broken = error.what();
    }
    const bool files_changed = TableFilesState(folder) != files_before;
    // The checks of `casemix tables check`: every table read to its end, no
    // broken reference, the key right, every need of every mode met. The
    // tables' problems, when there are any, explain the needs they leave
    // missing, so only they are named then.
    const ReferenceCheck check = CheckLoadedReference(folder, key_, fresh->database(), broken);
    if (!check.sound()) {
      std::vector<std::string> lines = TableProblemLines(check);
      if (lines.empty()) lines = NeedProblemLines(check);
      for (const std::string& line : lines) {
        outcome.reason += (outcome.reason.empty() ? "" : "; ") + line;
      }
      if (outcome.reason.empty()) outcome.reason = "the folder does not pass the reference checks";
    }
    if (outcome.reason.empty() && !opened) outcome.reason = "a table did not open";
    // A table written or replaced while the load read the folder may have
    // been read half old, half new.
    if (outcome.reason.empty() && files_changed) {
      outcome.reason = "a table file changed while the folder was read; prepare it again once it is written";
    }
    // The tables read must be the set the folder's fingerprint.json names.
    std::vector<std::string> differences;
    if (outcome.reason.empty() &&
        !CheckFolderFingerprint(folder, fresh->database().fingerprint(), differences)) {
      for (const std::string& difference : differences) {
        outcome.reason += (outcome.reason.empty() ? "" : "; ") + difference;
      }
    }
    if (outcome.reason.empty()) {
      auto modes = std::make_unique<ModeSet>();
      if (modes->Prepare(fresh->database())) {
        fresh->Give(std::move(modes));
      } else {
        // Name the modes that failed: prepare each once more on its own.
        std::string names;
        for (const auto& [name, mode] : modes->registry().modes()) {
          bool prepared = false;
          try {
            prepared = mode->Prepare(fresh->database());
          } catch (const std::exception&) {
          }
          if (!prepared) names += (names.empty() ? "" : ", ") + name;
        }
        outcome.reason = "modes that did not prepare: " + names;
      }
    }
  } catch (const std::exception& error) {
    outcome.reason = std::string("preparation failed: ") + error.what();
  }
  outcome.accepted = outcome.reason.empty();
  outcome.took = std::chrono::steady_clock::now() - started;
  SetFingerprint fingerprint;
  if (outcome.accepted) fingerprint = fresh->database().fingerprint();

  std::shared_ptr<Set> retired;
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (outcome.accepted) {
    ++accepted_;
    ++generation_;
    fresh->set_generation(generation_);
    fresh->set_fingerprint(std::move(fingerprint));
    retired = std::move(current_);
    current_ = std::move(fresh);
    folder_ = folder;
  } else {
    ++refused_;
  }
  last_outcome_ = outcome;
  return outcome.accepted;
}

std::shared_ptr<Grouper::Set> Grouper::CurrentSet() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return current_;
}

int32_t Grouper::Process(const char* request, char* output, uint64_t capacity) const {
  // The request path's own first answer, without leasing a mode set.
  if (output == nullptr || capacity < kMinimumResponseCapacity) return 0;
  Lease lease(CurrentSet());
  return HandleRequest(lease.registry(), request, output, capacity);
}

std::string_view Grouper::Process(const char* request, std::vector<char>& buffer) const {
  return Borrow().Process(request, buffer);
}

int32_t Grouper::GetSchema(char* output, uint64_t capacity) const {
  Lease lease(CurrentSet());
  return WriteSchema(lease.registry(), output, capacity);
}

bool Grouper::ready() const { return CurrentSet() != nullptr; }

std::shared_ptr<const SetInfo> Grouper::current() const {
  std::shared_ptr<Set> set = CurrentSet();
  if (!set) return nullptr;
  // The info lives inside the set, so holding it keeps the set.
  return std::shared_ptr<const SetInfo>(set, &set->info());
}

PreparationOutcome Grouper::last_outcome() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return last_outcome_;
}

int32_t Grouper::WriteLastReason(char* output, uint64_t capacity) const {
  const std::string reason = last_outcome().reason;
  ResponseBuffer buffer(output, capacity);
  for (char c : reason) buffer.Put(c);
  buffer.Finish();
  return buffer.Result();
}

uint64_t Grouper::accepted_preparations() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return accepted_;
}

uint64_t Grouper::refused_preparations() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return refused_;
}

size_t Grouper::mode_sets() const {
  std::shared_ptr<Set> set = CurrentSet();
  return set ? set->made() : 0;
}

}  // namespace casemix

// The handle a host holds is a Grouper.
struct CS_Grouper : casemix::Grouper {
  using Grouper::Grouper;
};

namespace casemix {

CS_Grouper* HandleCalls::Open(const char* folder, const char* key) {
  if (folder == nullptr || (key != nullptr && *key == '\0')) return nullptr;
  std::string key_text = key != nullptr ? std::string(key) : CurrentTableKey();
  return new CS_Grouper(folder, std::move(key_text));
}

void HandleCalls::Close(CS_Grouper* handle) { delete handle; }

int32_t HandleCalls::Process(CS_Grouper* handle, const char* request, char* output,
                             uint64_t capacity) {
  return handle == nullptr ? 0 : handle->Process(request, output, capacity);
}

int32_t HandleCalls::GetSchema(CS_Grouper* handle, char* output, uint64_t capacity) {
  return handle == nullptr ? 0 : handle->GetSchema(output, capacity);
}

int32_t HandleCalls::Reload(CS_Grouper* handle, const char* folder) {
  if (handle == nullptr) return 0;
  return (folder == nullptr ? handle->Reload() : handle->Reload(std::string(folder))) ? 1 : 0;
}

int32_t HandleCalls::Ready(const CS_Grouper* handle) {
  return handle != nullptr && handle->ready() ? 1 : 0;
}

int32_t HandleCalls::LastError(const CS_Grouper* handle, char* output, uint64_t capacity) {
  return handle == nullptr ? 0 : handle->WriteLastReason(output, capacity);
}

uint64_t HandleCalls::Generation(const CS_Grouper* handle) {
  if (handle == nullptr) return 0;
  const auto set = handle->current();
  return set ? set->generation : 0;
}

}  // namespace casemix
