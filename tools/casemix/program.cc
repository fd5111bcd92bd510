/*
 * Builds the command-line app, lets each entry of kCommands register its subcommand, and parses
 * the arguments. The chosen command runs inside the parse and leaves its outcome in the one exit
 * code they all share.
 */
#include "program.h"

#include <string>

#include <CLI/CLI.hpp>

#include "batch/run_manifest.h"
#include "compare_command.h"
#include "demo_command.h"
#include "explain_command.h"
#include "group_command.h"
#include "schema_command.h"
#include "serve_command.h"
#include "tables_command.h"
#include "plugin/plugin_identity.h"
#include "verify_command.h"

namespace casemix::tool {
namespace {

using AddCommand = void (*)(CLI::App& app, int& exit_code);

// A new command needs an entry here with the AddCommand signature; the help lists subcommands in
// this order.
constexpr AddCommand kCommands[] = {
    AddTablesCommand,
    AddDemoCommand,
    AddGroupCommand,
    AddCompareCommand,
    AddExplainCommand,
    AddSchemaCommand,
    AddVerifyCommand,
    AddServeCommand,
};

// "casemix 1.0.0 (plug-in R_3604 1.0, "Corvenna 2021-22"; interface 11;
// protocol JSON)".
std::string VersionText() {
  return std::string("casemix ") + batch::ProgramVersion() + " (plug-in " + kPluginName + " " +
         batch::PluginVersion() + ", \"" + kDescription + "\"; interface " +
         std::to_string(kInterfaceVersion) + "; protocol " + kProtocolFormat + ")";
}

}  // namespace

int RunProgram(int argc, char** argv) {
  CLI::App app{"Tools for the casemix grouping plug-in and its reference tables", "casemix"};
  app.set_version_flag("--version", VersionText(),
                       "Print the program's, the plug-in's and the protocol's versions");
  app.require_subcommand(1);
  int exit_code = kExitSuccess;
  // Commands keep a reference to exit_code, so it must stay in scope until parsing is over.
  for (AddCommand add : kCommands) add(app, exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version also arrive here as exceptions; exit() prints their text and returns 0,
    // and a nonzero code for real parse errors.
    return app.exit(error);
  }
  return exit_code;
}

}  // namespace casemix::tool
