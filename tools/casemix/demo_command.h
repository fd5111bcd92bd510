// The "casemix demo" command: acts as a host of the built plug-in. It loads
// the shared library with dlopen, shows its identity, prepares it on a
// reference folder and prints its answer to each request file given.
//
// Not thread-safe (one command line, one thread).
#ifndef CASEMIX_TOOLS_CASEMIX_DEMO_COMMAND_H_
#define CASEMIX_TOOLS_CASEMIX_DEMO_COMMAND_H_

#include <CLI/CLI.hpp>

namespace casemix::tool {

// Registers "demo" on `app`; its callback stores the outcome in `exit_code`.
void AddDemoCommand(CLI::App& app, int& exit_code);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_DEMO_COMMAND_H_
