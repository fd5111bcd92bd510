// The page the service serves at "/": one record grouped and explained, an
// extract grouped through the batch route, in a browser. Its files (web/page
// and the shared styles and charts of web/shared) are embedded in the
// program by the build (cmake/embed_files.cmake), so the page needs nothing
// but the service itself: no network, no files at run time.
//
// Constant data, built on first use; safe from any thread.
#ifndef CASEMIX_TOOLS_SERVE_PAGE_H_
#define CASEMIX_TOOLS_SERVE_PAGE_H_

#include <cstddef>
#include <string_view>

namespace casemix::serve {

// One embedded file of web/: its path there ("page/page.js") and its bytes.
struct WebAssetFile {
  const char* path;
  const char* bytes;
  size_t size;
};
extern const WebAssetFile kWebAssets[];
extern const size_t kWebAssetCount;

struct PageFile {
  std::string_view body;
  std::string_view content_type;
  std::string_view etag;  // quoted, from the bytes: the same file, the same tag
};

// The file served at `path` (a request target without its query): "/" is
// the page itself, "/page/NAME" and "/shared/NAME" the files it loads, and
// "/page/item-types.json" the field type of every item name the library
// knows ({"ACCDays":"stringarray","ACC_CCUF":"string",...}), which the page
// reads a CSV header with exactly as casemix group does. Null for any
// other path.
const PageFile* FindPageFile(std::string_view path);

// The Content-Security-Policy the page's files are sent with: everything
// from the page's own origin, nothing from anywhere else, no inline script
// or style, no frames.
inline constexpr std::string_view kPageSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "font-src 'none'; object-src 'none'; frame-src 'none'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'none'";

}  // namespace casemix::serve

#endif  // CASEMIX_TOOLS_SERVE_PAGE_H_
