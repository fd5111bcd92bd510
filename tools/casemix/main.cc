// The casemix command-line program: one subcommand per task, each added
// from its own file through the table below.
#include <string>

#include <CLI/CLI.hpp>

#include "plugin/plugin_identity.h"

#include "demo_command.h"
#include "group_command.h"
#include "schema_command.h"
#include "tables_command.h"

namespace {

using AddCommand = void (*)(CLI::App& app, int& exit_code);

constexpr AddCommand kCommands[] = {
    casemix::tool::AddTablesCommand,
    casemix::tool::AddDemoCommand,
    casemix::tool::AddGroupCommand,
    casemix::tool::AddSchemaCommand,
};

// "casemix 1.0.0 (plug-in R_3604 1.0, "Corvenna 2021-22"; interface 11;
// protocol JSON)".
std::string VersionText() {
  return std::string("casemix ") + CASEMIX_PROGRAM_VERSION + " (plug-in " + casemix::kPluginName +
         " " + std::to_string(casemix::kVersionMajor) + "." +
         std::to_string(casemix::kVersionMinor) + ", \"" + casemix::kDescription +
         "\"; interface " + std::to_string(casemix::kInterfaceVersion) + "; protocol " +
         casemix::kProtocolFormat + ")";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Tools for the casemix grouping plug-in and its reference tables", "casemix"};
  app.set_version_flag("--version", VersionText(), "Print the program's, the plug-in's and the protocol's versions");
  app.require_subcommand(1);
  int exit_code = casemix::tool::kExitSuccess;
  for (AddCommand add : kCommands) add(app, exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }
  return exit_code;
}
