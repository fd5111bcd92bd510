/*
 * Looks a path up in the embedded table by exact match and returns a view, copying no bytes.
 */
#include "report/web_assets.h"

namespace casemix::report {

std::optional<std::string_view> FindWebAsset(std::string_view path) {
  for (size_t i = 0; i < kWebAssetCount; ++i) {
    if (path == kWebAssets[i].path) return std::string_view(kWebAssets[i].bytes, kWebAssets[i].size);
  }
  return std::nullopt;
}

}  // namespace casemix::report
