/*
 * Defines the state behind the active trace sink and the operations that name, build, search and
 * compare trace events. The builder methods append a field and return the event, so calls can be
 * chained, and lookups then scan those fields in order. Comparison works upwards from values and
 * table rows to whole events and then to event lists, where the first mismatch is reported. The
 * sink pointer is kept per thread, while the count of active sinks is shared by all threads.
 */
#include "trace/trace.h"

#include <algorithm>
#include <array>

namespace casemix {
namespace trace_internal {

__thread TraceSink* active_sink = nullptr;
// Atomic because threads change it concurrently. A thread sees its own increment even with relaxed
// ordering, which is enough for it to find its own sink.
std::atomic<uint32_t> active_sinks{0};

}  // namespace trace_internal

namespace {

// Indexed by the kind's value.
constexpr std::array<std::string_view, 13> kKindNames = {
    "record",   "step",     "check",     "item",     "lookup", "gate",    "row",
    "condition", "selected", "unmatched", "decision", "error",  "outcome",
};

}  // namespace

std::string_view TraceLevelName(TraceLevel level) {
  return level == TraceLevel::kAll ? "all" : "decisions";
}

// The match is exact and case-sensitive; on false, `level` keeps its earlier value.
bool ParseTraceLevel(std::string_view text, TraceLevel& level) {
  if (text == "decisions") {
    level = TraceLevel::kDecisions;
    return true;
  }
  if (text == "all") {
    level = TraceLevel::kAll;
    return true;
  }
  return false;
}

// The value is the index, so the name table must follow the enum's order: kRecord is 0 and gives
// "record", kOutcome is 12 and gives "outcome". A value past the table gives an empty view.
std::string_view TraceKindName(TraceKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < kKindNames.size() ? kKindNames[index] : std::string_view();
}

const std::string* TableRow::FindKey(std::string_view name) const {
  for (const auto& [key, value] : keys) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Keys are compared as a sequence, so the same pairs in another order make rows differ.
bool operator==(const TableRow& a, const TableRow& b) {
  return a.table == b.table && a.line == b.line && a.keys == b.keys;
}

bool operator==(const TraceValue& a, const TraceValue& b) {
  // Only the member chosen by the type is compared; the other members are ignored.
  if (a.type != b.type) return false;
  switch (a.type) {
    case TraceValue::Type::kText:
      return a.text == b.text;
    case TraceValue::Type::kList:
      return a.list == b.list;
    case TraceValue::Type::kNumber:
      return a.number == b.number;
    case TraceValue::Type::kFlag:
      return a.flag == b.flag;
  }
  return false;
}

// Appends without looking for an earlier field of that name; Find returns the first one.
TraceEvent& TraceEvent::Text(std::string_view name, std::string_view value) {
  TraceField& field = fields.emplace_back();
  field.name = name;
  field.value.type = TraceValue::Type::kText;
  field.value.text = std::string(value);
  return *this;
}

TraceEvent& TraceEvent::List(std::string_view name, std::vector<std::string> values) {
  TraceField& field = fields.emplace_back();
  field.name = name;
  field.value.type = TraceValue::Type::kList;
  field.value.list = std::move(values);
  return *this;
}

TraceEvent& TraceEvent::Number(std::string_view name, int64_t value) {
  TraceField& field = fields.emplace_back();
  field.name = name;
  field.value.type = TraceValue::Type::kNumber;
  field.value.number = value;
  return *this;
}

TraceEvent& TraceEvent::Flag(std::string_view name, bool value) {
  TraceField& field = fields.emplace_back();
  field.name = name;
  field.value.type = TraceValue::Type::kFlag;
  field.value.flag = value;
  return *this;
}

// The pointer refers into `fields`, so adding another field may invalidate it.
const TraceValue* TraceEvent::Find(std::string_view name) const {
  for (const TraceField& field : fields) {
    if (field.name == name) return &field.value;
  }
  return nullptr;
}

std::string_view TraceEvent::TextOf(std::string_view name) const {
  const TraceValue* value = Find(name);
  return value != nullptr && value->type == TraceValue::Type::kText ? std::string_view(value->text)
                                                                    : std::string_view();
}

bool SameEvent(const TraceEvent& a, const TraceEvent& b) {
  // Equal field counts are established here, which keeps the indexing of b.fields in range. Field
  // order counts too.
  if (a.kind != b.kind || a.depth != b.depth || a.fields.size() != b.fields.size()) return false;
  for (size_t i = 0; i < a.fields.size(); ++i) {
    if (a.fields[i].name != b.fields[i].name || a.fields[i].value != b.fields[i].value) {
      return false;
    }
  }
  return a.row == b.row && a.entry == b.entry;
}

size_t FirstDifference(const TraceEvents& a, const TraceEvents& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (!SameEvent(a[i], b[i])) return i;
  }
  // With 3 and 5 events whose first 3 agree, the result is 3; two empty traces give kNoDifference.
  return a.size() == b.size() ? kNoDifference : common;
}

}  // namespace casemix
