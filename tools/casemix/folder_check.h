// The report of `casemix tables check`: a ReferenceCheck (plugin/
// reference_check.h) written out for a person, table by table, the set id
// against the folder's fingerprint.json, and mode by mode, need by need.
//
// Stateless; writes only the stream it is given.
#ifndef CASEMIX_TOOLS_CASEMIX_FOLDER_CHECK_H_
#define CASEMIX_TOOLS_CASEMIX_FOLDER_CHECK_H_

#include <ostream>

#include "plugin/reference_check.h"
#include "reference/reference_folder.h"

namespace casemix::tool {

// Writes the full report of `check`, and of the comparison of its tables with
// the folder's fingerprint.json, to `report`.
void WriteFolderReport(const ReferenceCheck& check,
                       const reference::FingerprintComparison& fingerprint, std::ostream& report);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_FOLDER_CHECK_H_
