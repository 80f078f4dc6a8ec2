#pragma once

// What every command of the `varnel` tool is: a function that declares the
// command's options and arguments on its own CLI11 subcommand (the tool's one
// option reader) and returns the runner that acts on them once they are read.
// A runner returns the process exit code: 0 success, 1 the pattern did not
// parse, 3 mutate found no change that fits; it throws UsageError for
// anything else wrong with the input (exit code 2).

#include <CLI/CLI.hpp>

#include <functional>
#include <iosfwd>
#include <stdexcept>

namespace varnel::cli
{

// A usage error: printed as one line after "varnel COMMAND: ", exit code 2.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Checks an option's value is a whole number from `min` to `max`; the
// message names the value given and the range.
CLI::Validator wholeNumber(long long min, long long max);

using Runner = std::function<int(std::ostream& out, std::ostream& err)>;
using DefineCommand = Runner (*)(CLI::App& command);

// The pattern commands on the core.
Runner defineEvents(CLI::App& command);
Runner definePeriod(CLI::App& command);
Runner defineMutate(CLI::App& command);

#ifdef VARNEL_WITH_JUCE
// The commands that run the plug-in's processor.
Runner defineRender(CLI::App& command);
Runner definePresets(CLI::App& command);
#endif

} // namespace varnel::cli
