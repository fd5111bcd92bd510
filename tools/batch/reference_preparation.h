// Preparing a folder of reference tables for a batch run, and saying what
// went wrong when it cannot be: which tables did not open, the broken
// reference that stopped the load, which modes failed to prepare.
//
// A PreparedReference owns its database; mode sets prepared on it reference
// it and must not outlive it. Preparation reads the folder and keeps nothing
// else; different folders may be prepared concurrently.
#ifndef CASEMIX_TOOLS_BATCH_REFERENCE_PREPARATION_H_
#define CASEMIX_TOOLS_BATCH_REFERENCE_PREPARATION_H_

#include <string>
#include <string_view>
#include <vector>

#include "refdata/reference_database.h"

namespace casemix::batch {

struct PreparedReference {
  ReferenceDatabase database;
  std::vector<std::string> unopened_tables;   // file names, in load order
  std::string broken_reference;               // the message that stopped the load
  std::vector<std::string> unprepared_modes;  // in registry order
  // How the tables loaded differ from the folder's fingerprint.json.
  std::vector<std::string> fingerprint_problems;

  // True when, as for the plug-in's preparation, every table loaded and
  // every mode prepared, and the tables are those the folder's
  // fingerprint.json names, when it has one.
  bool ready() const {
    return unopened_tables.empty() && broken_reference.empty() && unprepared_modes.empty() &&
           fingerprint_problems.empty();
  }
};

// Loads `folder` (a '/' is added when it has none: table names are appended
// to the folder text) with `key`, checks the tables loaded against the
// folder's fingerprint.json (fingerprint_check.h), then prepares the seven
// modes on it once to learn which of them fail. Modes are prepared only when
// every table loaded and matched. Never throws for anything in the files.
void PrepareReference(const std::string& folder, std::string_view key, PreparedReference& out);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_REFERENCE_PREPARATION_H_
