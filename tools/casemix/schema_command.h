// The "casemix schema" command: prints the schema document of a prepared
// reference folder, indented for reading.
//
// Adding the command registers it on the caller's CLI11 app; the options
// and the exit code it writes live as long as the app. Not thread-safe.
#ifndef CASEMIX_TOOLS_CASEMIX_SCHEMA_COMMAND_H_
#define CASEMIX_TOOLS_CASEMIX_SCHEMA_COMMAND_H_

#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace casemix::tool {

// Registers "schema" on `app`; its callback stores the outcome in `exit_code`.
void AddSchemaCommand(CLI::App& app, int& exit_code);

// `document` (compact JSON) indented by two spaces, members in their order,
// ended by a line feed; empty when it is not JSON.
std::string IndentJson(std::string_view document);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_SCHEMA_COMMAND_H_
