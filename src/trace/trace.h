// A trace of one grouping: what the grouping decided, in order, each event
// that comes from a reference table naming the table's file, the line of the
// row in the deciphered table and the row's key fields.
//
// Grouping records events into the TraceSink active on its thread
// (ActiveTrace), which the request path sets for one request and clears
// after it; with no sink active, every instrumented point of the rules, the
// validators and the modes costs one well-predicted branch and allocates
// nothing. Trace is the sink that keeps the events, in order, as a flat list
// whose depths make a tree: an event of depth d + 1 belongs to the nearest
// event of depth d before it.
//
// Two levels: kDecisions keeps what decided each step (every lookup, gate
// group and row tried, every validation check that failed or replaced a
// value, every item a step wrote, and for each rule the conditions that
// decided it: all of a rule that held, the one that failed of a rule that
// did not); kAll adds every other condition evaluated, the checks that
// passed and the lookups of unbundling chapters that held no row.
//
// Events own their texts; a Trace references nothing and may be kept, copied
// and read from any thread once grouping is done. A sink is filled by one
// grouping at a time.
#ifndef CASEMIX_TRACE_TRACE_H_
#define CASEMIX_TRACE_TRACE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace casemix {

enum class TraceLevel : uint8_t { kDecisions, kAll };

// "decisions" or "all".
std::string_view TraceLevelName(TraceLevel level);
// The level named `text` ("decisions", "all"); false for any other text.
bool ParseTraceLevel(std::string_view text, TraceLevel& level);

// What an event says. The names (TraceKindName) are those of the JSON form,
// docs/explain.md describes the fields of each.
enum class TraceKind : uint8_t {
  kRecord,     // the events below concern one record: the spell or an episode
  kStep,       // a grouping step runs on the record
  kCheck,      // a validation check of one item or list element
  kItem,       // an item the step wrote, created or removed
  kLookup,     // a trigger value looked up in a chapter's trigger field
  kGate,       // a gate group tried: its gate rule held or not
  kRow,        // a trigger or combination row tried: its rule held or not
  kCondition,  // one condition of a rule, with what it read
  kSelected,   // the row a lookup chose, with its HRG
  kUnmatched,  // a lookup that chose no row
  kDecision,   // a step's conclusion, and why
  kError,      // an error the step added or removed
  kOutcome,    // what a record ends with: HRG, Success, errors
};
std::string_view TraceKindName(TraceKind kind);

// A row of a reference table: its file name ("TriggerAndRulesToHrg.csv.enc",
// static text), the line it begins on in the deciphered table, and key fields
// (static names, owned values) that name it. An empty table: no row.
struct TableRow {
  std::string_view table;
  uint32_t line = 0;
  std::vector<std::pair<std::string_view, std::string>> keys;

  bool empty() const { return table.empty(); }
  TableRow& Key(std::string_view name, std::string_view value) {
    keys.emplace_back(name, std::string(value));
    return *this;
  }
  // The value of key `name`, or null.
  const std::string* FindKey(std::string_view name) const;
};

bool operator==(const TableRow& a, const TableRow& b);
inline bool operator!=(const TableRow& a, const TableRow& b) { return !(a == b); }

// One value of an event: a text, a list of texts, a number or a flag.
struct TraceValue {
  enum class Type : uint8_t { kText, kList, kNumber, kFlag };
  Type type = Type::kText;
  std::string text;
  std::vector<std::string> list;
  int64_t number = 0;
  bool flag = false;
};

bool operator==(const TraceValue& a, const TraceValue& b);
inline bool operator!=(const TraceValue& a, const TraceValue& b) { return !(a == b); }

// A named value; names are static texts ("Item", "Value", "Held", ...).
struct TraceField {
  std::string_view name;
  TraceValue value;
};

struct TraceEvent {
  TraceKind kind = TraceKind::kDecision;
  uint32_t depth = 0;
  std::vector<TraceField> fields;
  // The table row the event is about (a trigger, combination or rule
  // condition row), and the list or validation-list entry that matched.
  TableRow row;
  TableRow entry;

  explicit TraceEvent(TraceKind event_kind) : kind(event_kind) {}

  TraceEvent& Text(std::string_view name, std::string_view value);
  TraceEvent& List(std::string_view name, std::vector<std::string> values);
  TraceEvent& Number(std::string_view name, int64_t value);
  TraceEvent& Flag(std::string_view name, bool value);
  TraceEvent& Row(TableRow value) {
    row = std::move(value);
    return *this;
  }
  TraceEvent& Entry(TableRow value) {
    entry = std::move(value);
    return *this;
  }

  // The field `name`, or null.
  const TraceValue* Find(std::string_view name) const;
  // The text of field `name`; empty when absent or not a text.
  std::string_view TextOf(std::string_view name) const;
};

// Two events say the same: kind, depth, fields, row and entry alike.
bool SameEvent(const TraceEvent& a, const TraceEvent& b);

using TraceEvents = std::vector<TraceEvent>;

// Where grouping writes its events. Add records an event at the current
// depth; Enter makes the events that follow children of the last one added,
// Leave goes back up.
class TraceSink {
 public:
  explicit TraceSink(TraceLevel level) : level_(level) {}
  virtual ~TraceSink() = default;
  TraceSink(const TraceSink&) = delete;
  TraceSink& operator=(const TraceSink&) = delete;

  TraceLevel level() const { return level_; }
  // True when every condition, passing check and empty lookup is wanted.
  bool all() const { return level_ == TraceLevel::kAll; }

  void Add(TraceEvent event) {
    event.depth = depth_;
    Record(std::move(event));
  }
  void Enter() { ++depth_; }
  void Leave() {
    if (depth_ > 0) --depth_;
  }
  uint32_t depth() const { return depth_; }
  // Back to `depth` (after grouping was cut short by an exception).
  void Reset(uint32_t depth) { depth_ = depth; }

 protected:
  virtual void Record(TraceEvent event) = 0;

 private:
  TraceLevel level_;
  uint32_t depth_ = 0;
};

// The sink that keeps every event in order.
class Trace final : public TraceSink {
 public:
  explicit Trace(TraceLevel level = TraceLevel::kDecisions) : TraceSink(level) {}

  const TraceEvents& events() const { return events_; }
  TraceEvents TakeEvents() { return std::move(events_); }
  // Forgets every event, for a grouping run again.
  void Clear() {
    events_.clear();
    Reset(0);
  }

 private:
  void Record(TraceEvent event) override { events_.push_back(std::move(event)); }

  TraceEvents events_;
};

// Enter on construction, Leave on destruction: the events added meanwhile
// are children of the last event added before. Nothing with a null sink.
class TraceChildren {
 public:
  explicit TraceChildren(TraceSink* sink) : sink_(sink) {
    if (sink_ != nullptr) sink_->Enter();
  }
  ~TraceChildren() {
    if (sink_ != nullptr) sink_->Leave();
  }
  TraceChildren(const TraceChildren&) = delete;
  TraceChildren& operator=(const TraceChildren&) = delete;

 private:
  TraceSink* sink_;
};

// The first position at which two traces part: the index of the first event
// that differs (SameEvent), or the length of the shorter trace when one is
// the beginning of the other; npos when they are equal.
inline constexpr size_t kNoDifference = static_cast<size_t>(-1);
size_t FirstDifference(const TraceEvents& a, const TraceEvents& b);

// The names of the fields events carry, as the JSON form writes them
// (docs/explain.md says which kind carries which).
namespace trace_fields {
inline constexpr std::string_view kRecord = "Record";
inline constexpr std::string_view kEpisode = "Episode";
inline constexpr std::string_view kId = "Id";
inline constexpr std::string_view kStep = "Step";
inline constexpr std::string_view kItem = "Item";
inline constexpr std::string_view kPosition = "Position";
inline constexpr std::string_view kValue = "Value";
inline constexpr std::string_view kWas = "Was";
inline constexpr std::string_view kRemoved = "Removed";
inline constexpr std::string_view kList = "List";
inline constexpr std::string_view kOutcome = "Outcome";
inline constexpr std::string_view kReplacement = "Replacement";
inline constexpr std::string_view kFlagItem = "FlagItem";
inline constexpr std::string_view kChapter = "Chapter";
inline constexpr std::string_view kField = "Field";
inline constexpr std::string_view kDgvp = "DGVP";
inline constexpr std::string_view kGroups = "Groups";
inline constexpr std::string_view kRule = "Rule";
inline constexpr std::string_view kHeld = "Held";
inline constexpr std::string_view kHrg = "HRG";
inline constexpr std::string_view kErrorCode = "ErrorCode";
inline constexpr std::string_view kCondition = "Condition";
inline constexpr std::string_view kFrom = "From";
inline constexpr std::string_view kTo = "To";
inline constexpr std::string_view kThreshold = "Threshold";
inline constexpr std::string_view kRead = "Read";
inline constexpr std::string_view kNote = "Note";
inline constexpr std::string_view kDecision = "Decision";
inline constexpr std::string_view kBecause = "Because";
inline constexpr std::string_view kPositions = "Positions";
inline constexpr std::string_view kMessage = "Message";
inline constexpr std::string_view kIndex = "Index";
inline constexpr std::string_view kSection = "Section";
inline constexpr std::string_view kSuccess = "Success";
}  // namespace trace_fields

namespace trace_internal {
// The sink of the grouping running on this thread. Read through
// ActiveTrace; set through ScopedTrace.
extern __thread TraceSink* active_sink __attribute__((visibility("hidden")));
// How many threads have a sink active. While it is 0 (no grouping is traced
// anywhere) ActiveTrace answers from this one plain global and never reads
// the thread's variable, which in a shared library costs a call.
extern std::atomic<uint32_t> active_sinks __attribute__((visibility("hidden")));
}  // namespace trace_internal

// The sink of the grouping running on this thread, or null (the usual case).
// A thread that set a sink counted it first, so it always finds its own.
inline TraceSink* ActiveTrace() {
  if (__builtin_expect(trace_internal::active_sinks.load(std::memory_order_relaxed) == 0, 1)) {
    return nullptr;
  }
  return trace_internal::active_sink;
}

// Makes `sink` (null: none) the active sink of this thread for its lifetime,
// restoring the one before when it ends.
class ScopedTrace {
 public:
  explicit ScopedTrace(TraceSink* sink) : sink_(sink), previous_(trace_internal::active_sink) {
    if (sink_ != nullptr) trace_internal::active_sinks.fetch_add(1, std::memory_order_relaxed);
    trace_internal::active_sink = sink;
  }
  ~ScopedTrace() {
    trace_internal::active_sink = previous_;
    if (sink_ != nullptr) trace_internal::active_sinks.fetch_sub(1, std::memory_order_relaxed);
  }
  ScopedTrace(const ScopedTrace&) = delete;
  ScopedTrace& operator=(const ScopedTrace&) = delete;

 private:
  TraceSink* sink_;
  TraceSink* previous_;
};

}  // namespace casemix

#endif  // CASEMIX_TRACE_TRACE_H_
