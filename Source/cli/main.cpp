// varnel: the command-line tool on the pattern core (and, in plug-in builds,
// on the plug-in's processor).

#include "cli/Tool.h"

#include <iostream>

int main(int argc, char** argv) { return varnel::cli::runTool({argv + 1, argv + argc}, std::cout, std::cerr); }
