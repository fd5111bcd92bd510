// The files of web/ that the program carries (the reports' template, styles
// and scripts), embedded by the build (cmake/embed_files.cmake), so that a
// report is written from the program alone and nothing is read from disk or
// fetched at run time.
//
// Constant data; safe from any thread.
#ifndef CASEMIX_TOOLS_REPORT_WEB_ASSETS_H_
#define CASEMIX_TOOLS_REPORT_WEB_ASSETS_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace casemix::report {

struct WebAssetFile {
  const char* path;  // under web/, e.g. "report/report.js"
  const char* bytes;
  size_t size;
};

// Every embedded file, in the order the build lists them.
extern const WebAssetFile kWebAssets[];
extern const size_t kWebAssetCount;

// The bytes of the file at `path` under web/; nothing when it is not
// embedded.
std::optional<std::string_view> FindWebAsset(std::string_view path);

}  // namespace casemix::report

#endif  // CASEMIX_TOOLS_REPORT_WEB_ASSETS_H_
