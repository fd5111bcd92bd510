// The "casemix serve" command: the grouper as an HTTP service over one
// reference folder (tools/serve), until SIGTERM or SIGINT; SIGHUP reloads.
//
// Adding the command registers it on the caller's CLI11 app; the options
// and the exit code it writes live as long as the app. Not thread-safe (one
// command line; the service runs its own threads).
#ifndef CASEMIX_TOOLS_CASEMIX_SERVE_COMMAND_H_
#define CASEMIX_TOOLS_CASEMIX_SERVE_COMMAND_H_

#include <CLI/CLI.hpp>

namespace casemix::tool {

// Registers "serve" on `app`; its callback stores the outcome in `exit_code`.
void AddServeCommand(CLI::App& app, int& exit_code);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_SERVE_COMMAND_H_
