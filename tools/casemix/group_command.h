// The "casemix group" command: groups a whole extract (JSON Lines requests,
// or CSV rows of one mode) with the batch grouper, in parallel, and reports
// a summary. The reference folder must pass the checks of "casemix tables
// check" unless the command is told --accept-damaged-tables.
//
// Adding the command registers it on the caller's CLI11 app; the options
// and the exit code it writes live as long as the app. Not thread-safe (one
// command line, one thread; the grouping itself runs its own threads).
#ifndef CASEMIX_TOOLS_CASEMIX_GROUP_COMMAND_H_
#define CASEMIX_TOOLS_CASEMIX_GROUP_COMMAND_H_

#include <CLI/CLI.hpp>

namespace casemix::tool {

// Registers "group" on `app`; its callback stores the outcome in `exit_code`.
void AddGroupCommand(CLI::App& app, int& exit_code);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_GROUP_COMMAND_H_
