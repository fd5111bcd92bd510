// The "casemix compare" command: groups a whole extract (JSON Lines requests,
// or CSV rows of one mode) with an old and a new reference set in one pass,
// and writes what differs (migration.csv, changed.csv) and a summary.
//
// Adding the command registers it on the caller's CLI11 app; the options
// and the exit code it writes live as long as the app. Not thread-safe (one
// command line, one thread; the grouping itself runs its own threads).
#ifndef CASEMIX_TOOLS_CASEMIX_COMPARE_COMMAND_H_
#define CASEMIX_TOOLS_CASEMIX_COMPARE_COMMAND_H_

#include <CLI/CLI.hpp>

namespace casemix::tool {

// Registers "compare" on `app`; its callback stores the outcome in
// `exit_code`.
void AddCompareCommand(CLI::App& app, int& exit_code);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_COMPARE_COMMAND_H_
