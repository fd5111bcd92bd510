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

#include <string>

#include <CLI/CLI.hpp>

#include "batch/record_pipeline.h"

namespace casemix::tool {

// Registers "group" on `app`; its callback stores the outcome in `exit_code`.
void AddGroupCommand(CLI::App& app, int& exit_code);

// The format of an input: the one asked for (`format` "csv" or "jsonl"),
// else CSV when a mode is given, else what the input's extension says, else
// the input's first bytes decide. Shared with "casemix compare".
batch::InputFormat ChooseInputFormat(const std::string& format, const std::string& mode,
                                     const std::string& input);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_GROUP_COMMAND_H_
