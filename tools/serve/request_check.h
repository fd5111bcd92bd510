// What the service reads from a request body besides handing it to the
// grouper: whether it is UTF-8, which mode it names (for the metrics), and,
// for a body the grouper answers with "{}", why it cannot be used. Also the
// problem documents (application/problem+json) the service answers errors
// with.
//
// Pure functions; safe from any thread.
#ifndef CASEMIX_TOOLS_SERVE_REQUEST_CHECK_H_
#define CASEMIX_TOOLS_SERVE_REQUEST_CHECK_H_

#include <string>
#include <string_view>

namespace casemix::serve {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsUtf8(std::string_view text);

// The text of the root object's first "Group" member when it is a string,
// else the empty text. Stops reading at that member.
std::string FindGroup(std::string_view text);

// Why a request the grouper answered with "{}" cannot be used, as one
// sentence: not JSON (with the parser's message and the offset), not an
// object, or which member is missing or of the wrong type.
std::string DiagnoseUnusableRequest(std::string_view text);

// {"type":"about:blank","title":...,"status":...,"detail":...,"instance":...}
std::string ProblemDocument(int status, std::string_view title, std::string_view detail,
                            std::string_view instance);

// `text` as a JSON string, quotes included; bytes outside printable ASCII
// are written as \u00XX each, so any text gives valid JSON.
std::string JsonString(std::string_view text);

}  // namespace casemix::serve

#endif  // CASEMIX_TOOLS_SERVE_REQUEST_CHECK_H_
