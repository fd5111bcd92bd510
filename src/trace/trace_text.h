// The text form of a trace: an indented tree, one line per event, each row
// of a reference table named as [File:line] so that the deciphered table
// ("casemix tables decrypt") shows it.
//
// Stateless; safe from any thread.
#ifndef CASEMIX_TRACE_TRACE_TEXT_H_
#define CASEMIX_TRACE_TRACE_TEXT_H_

#include <string>

#include "trace/trace.h"

namespace casemix {

struct TraceTextStyle {
  // ANSI colours and bold for a terminal.
  bool colour = false;
  // Spaces per level of the tree.
  int indent = 2;
};

// The whole trace, one line per event, each ending with a line feed.
std::string TraceText(const TraceEvents& events, const TraceTextStyle& style = {});

// One event's line, without indentation, colour or line feed.
std::string EventText(const TraceEvent& event);

}  // namespace casemix

#endif  // CASEMIX_TRACE_TRACE_TEXT_H_
