// Checks a folder of enciphered reference tables the way a host's
// preparation would load it, and explains the result: for each table how
// many rows were read and where and why reading stopped, then for each
// grouping mode which of its needs (mode_needs.h) the folder meets.
//
// A check owns the database it loads for the duration of the call and keeps
// nothing afterwards; checks of different folders into different streams may
// run concurrently.
#ifndef CASEMIX_TOOLS_CASEMIX_FOLDER_CHECK_H_
#define CASEMIX_TOOLS_CASEMIX_FOLDER_CHECK_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace casemix::tool {

// `folder` with a trailing '/' added when it has none: the loader joins
// the folder text and the file names without a separator.
std::string FolderWithSeparator(std::string folder);

// Loads `folder` (already ending in '/') with `key`, writes the full report
// to `report` and appends one line per problem to `problems`. True when
// every table opened and was read to the end of its data without a broken
// reference, and every need of every mode is met; a missing optional chapter
// is reported but is not a problem. Never throws for anything in the files.
bool CheckReferenceFolder(const std::string& folder, std::string_view key, std::ostream& report,
                          std::vector<std::string>& problems);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_FOLDER_CHECK_H_
