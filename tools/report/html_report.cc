/*
 * Assembles a self-contained HTML page from assets embedded in the program: the template's markers
 * are replaced by the title, styles, scripts, data and program version. Title and data are escaped
 * in different ways before they go in, because one lands in markup and the other in a script
 * block; Fill itself escapes nothing. A lacking asset or an unknown marker throws
 * std::logic_error, since both are faults of the build and not of the input.
 */
#include "report/html_report.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "batch/durable_file.h"
#include "batch/run_manifest.h"
#include "report/web_assets.h"

namespace casemix::report {
namespace {

constexpr char kTemplate[] = "report/report.html";
// The styles and scripts of a report, in the order they are put in.
constexpr const char* kStyles[] = {"shared/base.css"};
constexpr const char* kScripts[] = {"shared/charts.js", "report/report.js"};

constexpr std::string_view kMarkerStart = "<!--casemix:";
constexpr std::string_view kMarkerEnd = "-->";

std::string_view Asset(const char* path) {
  const std::optional<std::string_view> bytes = FindWebAsset(path);
  // The build embeds every file named here; a program without one is broken.
  if (!bytes) throw std::logic_error(std::string("the program lacks its report file ") + path);
  return *bytes;
}

template <size_t N>
std::string Joined(const char* const (&paths)[N]) {
  std::string text;
  for (const char* path : paths) {
    text += Asset(path);
    // The line break keeps the end of one file, such as a `//` comment, from running into the
    // start of the next.
    text += '\n';
  }
  return text;
}

// The template with each marker "<!--casemix:NAME-->" replaced by the value
// of NAME. Inserted values are never scanned for markers.
std::string Fill(std::string_view page,
                 const std::vector<std::pair<std::string_view, std::string_view>>& values) {
  std::string out;
  out.reserve(page.size());
  size_t at = 0;
  while (true) {
    const size_t start = page.find(kMarkerStart, at);
    if (start == std::string_view::npos) break;
    const size_t name_start = start + kMarkerStart.size();
    const size_t end = page.find(kMarkerEnd, name_start);
    // A marker that is never closed ends the search and stays in the page as plain text, copied by
    // the last append.
    if (end == std::string_view::npos) break;
    const std::string_view name = page.substr(name_start, end - name_start);
    out.append(page.substr(at, start - at));
    bool known = false;
    for (const auto& [key, value] : values) {
      if (key == name) {
        out.append(value);
        known = true;
        break;
      }
    }
    if (!known) throw std::logic_error("the report template names an unknown part: " + std::string(name));
    // Continue behind the marker in the template, not in `out`, so inserted text is not searched.
    // In `A<!--casemix:title-->B` the marker starts at 1, the name runs from 13 to 18, and the
    // search resumes at 21, the `B`.
    at = end + kMarkerEnd.size();
  }
  out.append(page.substr(at));
  return out;
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string JsonForScriptBlock(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

std::string HtmlReport(std::string_view title, std::string_view data_json) {
  // Fill receives views, so each text needs a named string that lives until it returns.
  const std::string styles = Joined(kStyles);
  const std::string scripts = Joined(kScripts);
  const std::string escaped_title = EscapeHtml(title);
  const std::string data = JsonForScriptBlock(data_json);
  const std::string generator = std::string("casemix ") + batch::ProgramVersion();
  return Fill(Asset(kTemplate), {{"title", escaped_title},
                                 {"style", styles},
                                 {"script", scripts},
                                 {"data", data},
                                 {"generator", generator}});
}

bool WriteHtmlReport(const std::string& path, std::string_view title, std::string_view data_json,
                     std::string& error) {
  // The page is complete before the write begins, so an exception while building it leaves `path`
  // untouched.
  return batch::WriteFileDurably(path, HtmlReport(title, data_json), error);
}

}  // namespace casemix::report
