// The JSON form of a trace and of the documents that carry one: what
// CS_Explain answers (the response CS_Process gives, and the trace of the
// grouping that made it), and the trace of one spell of an extract. The form
// is versioned (kExplainVersion) and described in docs/explain.md.
//
// Stateless functions; the writers write into the caller's JSON writer.
#ifndef CASEMIX_PLUGIN_TRACE_DOCUMENT_H_
#define CASEMIX_PLUGIN_TRACE_DOCUMENT_H_

#include <string>
#include <string_view>

#include "plugin/record_writer.h"
#include "trace/trace.h"

namespace casemix {

// The version of the JSON form, written as "Explain" {"Version": ...}. A
// reader can rely on every member of a version; a later version adds
// members or event kinds, or changes the number.
inline constexpr std::string_view kExplainVersion = "1";

// The events as a JSON array, each an object {"Kind": ..., its fields, "Row",
// "Entry" when it names table rows, "Events": [its children]}.
void WriteTraceEvents(JsonWriter& writer, const TraceEvents& events);

// The members "Explain": {"Version", "Level"} of a document carrying a trace.
void WriteExplainHeader(JsonWriter& writer, TraceLevel level);

// The document ExplainRequest writes, from the response document HandleRequest
// wrote (a whole JSON object, as it stands) and the trace of the same
// grouping (HandleRequestTraced).
std::string ExplainDocument(std::string_view response, const Trace& trace);

// A whole document {"Explain": ..., "Trace": [...]} for a spell of an
// extract, with "Spell" (its spell column's value) and "Line" (its first
// line) before the trace; compact, one line.
std::string SpellTraceJson(const Trace& trace, std::string_view spell_id, uint64_t line);

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_TRACE_DOCUMENT_H_
