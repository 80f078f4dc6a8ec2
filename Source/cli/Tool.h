#pragma once

// The `varnel` tool as a function: the arguments after the program's name in,
// the exit code out, everything printed on the two streams given.

#include <iosfwd>
#include <string>
#include <vector>

namespace varnel::cli
{

int runTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace varnel::cli
