// The casemix command-line program: one subcommand per task, each added
// from its own file through the table below.
#include <CLI/CLI.hpp>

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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Tools for the casemix grouping plug-in and its reference tables", "casemix"};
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
