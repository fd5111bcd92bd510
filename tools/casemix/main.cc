// The casemix command-line program (program.h).
#include "program.h"

int main(int argc, char** argv) { return casemix::tool::RunProgram(argc, argv); }
