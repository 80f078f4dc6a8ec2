#pragma once

// The `varnel` tool's commands that need the plug-in: `render` (the processor
// offline over a file or an audition sound) and `presets` (the factory and
// user presets by category). Each takes the arguments after its own name and
// returns the process's exit code: 0 done, 1 a pattern that does not parse,
// 2 any other bad input.

#include "pattern/Parser.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace varnelcli
{

int render(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int presets(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The parse options the plug-in uses (for `varnel events --gate`).
const orvane::ParseOptions& gateParseOptions();

} // namespace varnelcli
