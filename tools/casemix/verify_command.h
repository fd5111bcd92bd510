// The "casemix verify" command: checks the outputs of a "casemix group" run
// against the manifest the run wrote last, and says which files changed or
// are missing; with --repair it first puts right what an interrupted run
// left (the same recovery a run into the place makes when it starts).
//
// Adding the command registers it on the caller's CLI11 app; the options and
// the exit code it writes live as long as the app. Not thread-safe.
#ifndef CASEMIX_TOOLS_CASEMIX_VERIFY_COMMAND_H_
#define CASEMIX_TOOLS_CASEMIX_VERIFY_COMMAND_H_

#include <CLI/CLI.hpp>

namespace casemix::tool {

void AddVerifyCommand(CLI::App& app, int& exit_code);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_VERIFY_COMMAND_H_
