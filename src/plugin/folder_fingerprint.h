// A reference folder checked against the fingerprint.json that "casemix
// tables build-folder" writes into it last: the fingerprint of the tables
// actually loaded (every byte hashed as it was read) must be the one the
// file names, so that a folder caught between two sets (a build or a copy
// writing it meanwhile), or a table changed since, is refused rather than
// grouped as a mix. A folder without fingerprint.json is not checked.
//
// In the composition layer so that every preparation can end with it: the
// grouper handles', the batch grouper's and the table tools'.
// Stateless; reads the file when called.
#ifndef CASEMIX_PLUGIN_FOLDER_FINGERPRINT_H_
#define CASEMIX_PLUGIN_FOLDER_FINGERPRINT_H_

#include <string>
#include <vector>

#include "refdata/set_fingerprint.h"

namespace casemix {

inline constexpr char kFingerprintFile[] = "fingerprint.json";

// Compares `loaded`, the fingerprint of the tables loaded from `folder`,
// with `folder`/fingerprint.json when there is one. Appends one line per
// difference to `problems` (a table whose bytes differ, rows that differ
// with the same bytes, a fingerprint.json that cannot be read). True when
// there is no fingerprint.json or it matches.
bool CheckFolderFingerprint(const std::string& folder, const SetFingerprint& loaded,
                            std::vector<std::string>& problems);

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_FOLDER_FINGERPRINT_H_
