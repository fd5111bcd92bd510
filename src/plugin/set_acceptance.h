// What a freshly loaded reference set must pass before a grouper handle puts
// it in place of the set it is answering with, besides its fingerprint.json
// (plugin/folder_fingerprint.h).
//
// A stand-in with a narrow contract until the folder checks of `casemix
// tables check` are a library function: AcceptLoadedSet looks only at what
// the load itself reports (and, with TableFilesState, whether a file changed
// while it was read). Safe from any thread.
#ifndef CASEMIX_PLUGIN_SET_ACCEPTANCE_H_
#define CASEMIX_PLUGIN_SET_ACCEPTANCE_H_

#include <string>

#include "refdata/reference_database.h"

namespace casemix {

// The empty text when every table of `database` (just loaded, without an
// exception) opened and was read to its end, or to a blank line (the line
// feeds that pad an enciphered table form blank lines); otherwise why not,
// naming the first table that fails. A row of another width in the middle of
// a table cuts the table short, so it refuses the set.
std::string AcceptLoadedSet(const ReferenceDatabase& database);

// The identity of the six table files of `folder` (ending in '/') as the file
// system shows them now: device, inode, size and modification time of each.
// Two equal texts taken before and after a load mean no table file was
// replaced or written while it was read.
std::string TableFilesState(const std::string& folder);

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_SET_ACCEPTANCE_H_
