// The "casemix tables" command: encrypt and decrypt one reference table,
// build a folder of tables from plain-text sources, and check a folder as a
// host would load it.
//
// Adding the command registers its subcommands on the caller's CLI11 app;
// the options and the exit code it writes live as long as the app. Not
// thread-safe (one command line, one thread).
#ifndef CASEMIX_TOOLS_CASEMIX_TABLES_COMMAND_H_
#define CASEMIX_TOOLS_CASEMIX_TABLES_COMMAND_H_

#include <CLI/CLI.hpp>

namespace casemix::tool {

// Exit codes of every command. CLI11 answers usage errors with its own.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Registers "tables" on `app`; the chosen subcommand's callback stores its
// outcome in `exit_code`.
void AddTablesCommand(CLI::App& app, int& exit_code);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_TABLES_COMMAND_H_
