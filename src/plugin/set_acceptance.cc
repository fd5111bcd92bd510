#include "plugin/set_acceptance.h"


#include <sys/stat.h>

namespace casemix {

std::string AcceptLoadedSet(const ReferenceDatabase& database) {
  for (size_t i = 0; i < kTableCount; ++i) {
    const auto table = static_cast<TableId>(i);
    const TableReport& report = database.Report(table);
    const std::string name(TableFileName(table));
    switch (report.stop) {
      case TableReport::Stop::kNotOpened:
        return name + " did not open";
      case TableReport::Stop::kBrokenReference:
        return "broken reference in " + name + ": " + report.message;
      case TableReport::Stop::kWrongWidth:
        if (report.stop_width != 1) {
          return name + " stops after " + std::to_string(report.rows_read) +
                 " rows at a row of " + std::to_string(report.stop_width) + " fields";
        }
        break;
      case TableReport::Stop::kEndOfData:
        break;
    }
  }
  return std::string();
}

std::string TableFilesState(const std::string& folder) {
  std::string state;
  for (size_t i = 0; i < kTableCount; ++i) {
    const std::string path = folder + std::string(TableFileName(static_cast<TableId>(i)));
    struct stat info {};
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
