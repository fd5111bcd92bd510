/*
 * Turns the flat, depth-marked event list of a trace into nested JSON and wraps it in whole
 * documents. The document builders each open one object, write the header members, then their own
 * members and the event array, and return the buffered text. The helpers are templates over the
 * writer, so the same code serves a caller's JsonWriter and the local string writers. They keep no
 * state between calls; the order of calls alone makes the JSON well formed, a name always going
 * before its value.
 */
#include "plugin/trace_document.h"

#include "plugin/json.h"

namespace casemix {
namespace {

template <typename Writer>
void Text(Writer& writer, std::string_view text) {
  // The length is passed explicitly because a string_view need not end in a zero and may hold zero
  // characters.
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Writes one JSON value for the field name that WriteLevel has just written; an empty list still
// gives [].
template <typename Writer>
void WriteValue(Writer& writer, const TraceValue& value) {
  switch (value.type) {
    case TraceValue::Type::kText:
      Text(writer, value.text);
      return;
    case TraceValue::Type::kList:
      writer.StartArray();
      for (const std::string& text : value.list) Text(writer, text);
      writer.EndArray();
      return;
    case TraceValue::Type::kNumber:
      writer.Int64(value.number);
      return;
    case TraceValue::Type::kFlag:
      writer.Bool(value.flag);
      return;
  }
}

template <typename Writer>
void WriteRow(Writer& writer, std::string_view name, const TableRow& row) {
  Text(writer, name);
  writer.StartObject();
  Text(writer, "Table");
  Text(writer, row.table);
  Text(writer, "Line");
  writer.Uint(row.line);
  Text(writer, "Keys");
  writer.StartObject();
  for (const auto& [key, value] : row.keys) {
    Text(writer, key);
    Text(writer, value);
  }
  writer.EndObject();
  writer.EndObject();
}

// The events from `next` on that lie at `depth` or deeper, as an array of
// those at `depth`, each with its deeper followers as its "Events".
template <typename Writer>
void WriteLevel(Writer& writer, const TraceEvents& events, size_t& next, uint32_t depth) {
  writer.StartArray();
  // `next` is shared by all levels of the recursion, so each event is written once. With depths 0,
  // 1, 2, 1, 0 the third event ends up inside the second, the fourth follows the second in the
  // same array, and the fifth returns to the outermost array.
  while (next < events.size() && events[next].depth >= depth) {
    const TraceEvent& event = events[next++];
    writer.StartObject();
    Text(writer, "Kind");
    Text(writer, TraceKindName(event.kind));
    for (const TraceField& field : event.fields) {
      Text(writer, field.name);
      WriteValue(writer, field.value);
    }
    if (!event.row.empty()) WriteRow(writer, "Row", event.row);
    if (!event.entry.empty()) WriteRow(writer, "Entry", event.entry);
    if (next < events.size() && events[next].depth > event.depth) {
      Text(writer, "Events");
      // Passing the follower's own depth means the nested call takes at least that event, and a
      // jump of several depths opens one array, not several.
      WriteLevel(writer, events, next, events[next].depth);
    }
    writer.EndObject();
  }
  writer.EndArray();
}

template <typename Writer>
void WriteEvents(Writer& writer, const TraceEvents& events) {
  // Every depth is at least 0: one array holds them all.
  size_t next = 0;
  WriteLevel(writer, events, next, 0);
}

template <typename Writer>
void WriteHeader(Writer& writer, TraceLevel level) {
  Text(writer, "Explain");
  writer.StartObject();
  Text(writer, "Version");
  Text(writer, kExplainVersion);
  Text(writer, "Level");
  Text(writer, TraceLevelName(level));
  writer.EndObject();
}

}  // namespace

void WriteTraceEvents(JsonWriter& writer, const TraceEvents& events) {
  WriteEvents(writer, events);
}

void WriteExplainHeader(JsonWriter& writer, TraceLevel level) { WriteHeader(writer, level); }

// RawValue copies the response without checking it, so a cut or malformed response would make the
// whole document invalid.
std::string ExplainDocument(std::string_view response, const Trace& trace) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  WriteHeader(writer, trace.level());
  Text(writer, "Response");
  // The response is a whole object already: it goes in as it stands.
  writer.RawValue(response.data(), response.size(), rapidjson::kObjectType);
  Text(writer, "Trace");
  WriteEvents(writer, trace.events());
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string SpellTraceJson(const Trace& trace, std::string_view spell_id, uint64_t line) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  WriteHeader(writer, trace.level());
  Text(writer, "Spell");
  Text(writer, spell_id);
  Text(writer, "Line");
  writer.Uint64(line);
  Text(writer, "Trace");
  WriteEvents(writer, trace.events());
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace casemix
