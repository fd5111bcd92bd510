/*
 * Joins one stat result per table file, in TableId order, into a text made only to be compared for
 * equality.
 */
#include "plugin/set_acceptance.h"


#include <sys/stat.h>

namespace casemix {

std::string TableFilesState(const std::string& folder) {
  std::string state;
  for (size_t i = 0; i < kTableCount; ++i) {
    const std::string path = folder + std::string(TableFileName(static_cast<TableId>(i)));
    struct stat info {};
    // A failed stat still leaves a mark, so a file that appears or vanishes changes the text.
    if (::stat(path.c_str(), &info) != 0) {
      state += "-;";
      continue;
    }
    state += std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
             std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
             std::to_string(info.st_mtim.tv_nsec) + ";";
  }
  return state;
}

}  // namespace casemix
