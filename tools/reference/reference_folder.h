// A folder of reference tables prepared for grouping outside the plug-in
// (the batch grouper, the Python package): the key resolved, the tables
// loaded and checked as `casemix tables check` checks them, every mode
// prepared once, and what is wrong when the folder cannot be used.
//
// A folder that loads and prepares but fails the checks (a table cut short,
// a missing validation list, an empty table, a key that is probably wrong)
// is refused unless the caller accepts damaged tables; it then groups, and
// `prepared.check` says what is wrong, for the caller's summary.
//
// A PreparedReference owns its database; mode sets prepared on it reference
// it and must not outlive it. Preparation reads the folder and keeps nothing
// else; different folders may be prepared concurrently.
#ifndef CASEMIX_TOOLS_REFERENCE_REFERENCE_FOLDER_H_
#define CASEMIX_TOOLS_REFERENCE_REFERENCE_FOLDER_H_

#include <string>
#include <vector>

#include "plugin/mode_set.h"
#include "plugin/reference_check.h"
#include "refdata/reference_database.h"

namespace casemix::reference {

// The tables loaded from a folder against the folder's fingerprint.json
// (batch/fingerprint_check.h), compared only when every table loaded.
struct FingerprintComparison {
  bool compared = false;
  bool present = false;  // the folder has a fingerprint.json
  std::string set_id;    // of the tables loaded
  // One line per difference; empty when they match or there is nothing to
  // compare with.
  std::vector<std::string> problems;
};

FingerprintComparison CompareFingerprint(const ReferenceCheck& check,
                                         const ReferenceDatabase& database);

struct PreparedReference {
  ReferenceDatabase database;
  ReferenceCheck check;
  // A folder whose tables are not those its fingerprint.json names (being
  // written or copied, or a table changed) is never grouped with.
  FingerprintComparison fingerprint;
  // How each mode prepared, in registry order; empty when the tables did not
  // all load (a preparation then prepares no mode).
  std::vector<ModePreparation> modes;

  // As for the plug-in's preparation: every table loaded and every mode
  // prepared; and the tables are those the folder's fingerprint.json names,
  // when it has one.
  bool ready() const;
  // Ready and every check passed.
  bool sound() const { return ready() && check.sound(); }
};

struct ReferenceOptions {
  // The key file; empty for the environment or the built-in key.
  std::string key_file;
  // Group with a folder that prepares but fails its checks.
  bool accept_damaged_tables = false;
};

// Resolves the key, loads, checks and prepares `folder`. True when it can be
// grouped with: ready, and sound unless `options` accept damaged tables.
// False otherwise, with `problems` holding first one line saying why ("the
// reference folder \"F\" cannot be prepared: ...", "... fails its checks:
// ..."; a probably wrong key is named there before anything else), then one
// line per problem. Never throws for anything in the files.
bool PrepareReferenceFolder(const std::string& folder, const ReferenceOptions& options,
                            PreparedReference& prepared, std::vector<std::string>& problems);

// What is wrong with `prepared`, one line per problem (empty for a sound
// folder): the key and the tables, the differences from fingerprint.json,
// what each mode misses, and each mode that did not prepare though nothing
// it needs is missing.
std::vector<std::string> ReferenceProblems(const PreparedReference& prepared);

}  // namespace casemix::reference

#endif  // CASEMIX_TOOLS_REFERENCE_REFERENCE_FOLDER_H_
