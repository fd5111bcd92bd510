// One self-contained HTML file of a report: the template, styles and scripts
// of web/ (embedded in the program) with the report's data document inside,
// so that it opens offline, anywhere, and its page fetches nothing (its
// Content-Security-Policy forbids it).
//
// The data document is JSON whose "Kind" names the view the script draws:
// "group" (group_report.h) or "comparison" (a comparison of two reference
// sets: its members are described in tools/report/README.md). Texts from
// users' inputs only ever reach the page as JSON inside a data block, escaped
// so that nothing in them can end the block, and the script sets them as
// text, never as markup.
//
// Stateless functions; safe from any thread.
#ifndef CASEMIX_TOOLS_REPORT_HTML_REPORT_H_
#define CASEMIX_TOOLS_REPORT_HTML_REPORT_H_

#include <string>
#include <string_view>

namespace casemix::report {

// `text` escaped for HTML text and attribute values (& < > " ').
std::string EscapeHtml(std::string_view text);

// A JSON text made safe inside an HTML <script> block: every "<", ">" and
// "&" (which JSON only holds inside strings) written as its \u escape, so
// that no "</script>" or "<!--" can appear. The JSON it stands for is
// unchanged.
std::string JsonForScriptBlock(std::string_view json);

// The whole HTML file: `title` in the page's title and heading, `data_json`
// (a JSON object with "Kind") as its data.
std::string HtmlReport(std::string_view title, std::string_view data_json);

// Writes HtmlReport(...) as the whole of `path`: under a temporary name
// beside it, flushed, then renamed into place, so that a report is whole or
// not there. False with a message naming the file and the system's reason.
bool WriteHtmlReport(const std::string& path, std::string_view title, std::string_view data_json,
                     std::string& error);

}  // namespace casemix::report

#endif  // CASEMIX_TOOLS_REPORT_HTML_REPORT_H_
