// The "casemix explain" command: groups requests or spells of an extract
// with every grouping decision traced, and shows each trace as an indented
// tree (colour on a terminal unless NO_COLOR is set) or, with --json, as the
// documents of docs/explain.md, one per line. The input is a request
// document, a JSON Lines file of requests or a CSV extract of one mode;
// --spell picks one spell of it. The reference folder must pass the checks
// of "casemix tables check" unless the command is told
// --accept-damaged-tables.
//
// Adding the command registers it on the caller's CLI11 app; the options and
// the exit code it writes live as long as the app. Not thread-safe.
#ifndef CASEMIX_TOOLS_CASEMIX_EXPLAIN_COMMAND_H_
#define CASEMIX_TOOLS_CASEMIX_EXPLAIN_COMMAND_H_

#include <CLI/CLI.hpp>

namespace casemix::tool {

// Registers "explain" on `app`; its callback stores the outcome in `exit_code`.
void AddExplainCommand(CLI::App& app, int& exit_code);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_EXPLAIN_COMMAND_H_
