// The casemix command-line program as a function: its subcommands, each
// added from its own file, parsed from the arguments. main() calls it; so do
// test programs that install a fault hook first (batch/fault_point.h).
#ifndef CASEMIX_TOOLS_CASEMIX_PROGRAM_H_
#define CASEMIX_TOOLS_CASEMIX_PROGRAM_H_

namespace casemix::tool {

// Runs the program on `argv`; returns its exit status.
int RunProgram(int argc, char** argv);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_PROGRAM_H_
