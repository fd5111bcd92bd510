// The "casemix group" command: groups a whole extract (JSON Lines requests,
// or CSV rows of one mode) with the batch grouper, in parallel, and reports
// a summary. Also the reference-folder preparation shared with "casemix
// schema", with its explanation of what failed.
//
// Adding the command registers it on the caller's CLI11 app; the options
// and the exit code it writes live as long as the app. Not thread-safe (one
// command line, one thread; the grouping itself runs its own threads).
#ifndef CASEMIX_TOOLS_CASEMIX_GROUP_COMMAND_H_
#define CASEMIX_TOOLS_CASEMIX_GROUP_COMMAND_H_

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch/reference_preparation.h"

namespace casemix::tool {

// Registers "group" on `app`; its callback stores the outcome in `exit_code`.
void AddGroupCommand(CLI::App& app, int& exit_code);

// Loads and prepares `folder` with the key from `key_file` (or the
// environment, or the built-in key). False with one line per problem in
// `problems`: the key source, each table that did not open, the broken
// reference, and for each mode that did not prepare the needs it misses.
bool PrepareReferenceFolder(const std::string& folder, const std::string& key_file,
                            batch::PreparedReference& prepared, std::vector<std::string>& problems);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_GROUP_COMMAND_H_
