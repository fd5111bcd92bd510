// What a grouper handle checks of a reference folder besides the reference
// checks (plugin/reference_check.h) and its fingerprint.json
// (plugin/folder_fingerprint.h): whether a table file changed while the load
// read it. Safe from any thread.
#ifndef CASEMIX_PLUGIN_SET_ACCEPTANCE_H_
#define CASEMIX_PLUGIN_SET_ACCEPTANCE_H_

#include <string>

#include "refdata/reference_database.h"

namespace casemix {

// The identity of the six table files of `folder` (ending in '/') as the file
// system shows them now: device, inode, size and modification time of each.
// Two equal texts taken before and after a load mean no table file was
// replaced or written while it was read.
std::string TableFilesState(const std::string& folder);

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_SET_ACCEPTANCE_H_
