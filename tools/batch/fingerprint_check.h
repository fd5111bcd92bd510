// A reference folder checked against the fingerprint.json that "casemix
// tables build-folder" writes into it last: the fingerprint of the tables
// actually loaded (every byte hashed as it was read) must be the one the
// file names, so that a folder caught between two sets (a build or a copy
// writing it meanwhile), or a table changed since, is refused rather than
// grouped as a mix. A folder without fingerprint.json is not checked.
//
// Stateless; reads the file when called.
#ifndef CASEMIX_TOOLS_BATCH_FINGERPRINT_CHECK_H_
#define CASEMIX_TOOLS_BATCH_FINGERPRINT_CHECK_H_

#include "plugin/folder_fingerprint.h"

namespace casemix::batch {

// The check lives in the composition layer (plugin/folder_fingerprint.h),
// where the grouper handles end their preparations with it too.
using casemix::CheckFolderFingerprint;
using casemix::kFingerprintFile;

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_FINGERPRINT_CHECK_H_
