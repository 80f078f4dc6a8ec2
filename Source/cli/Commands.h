#pragma once

// The commands of the `varnel` tool. Each takes its arguments (after the
// command name) and returns the process exit code: 0 success, 1 the pattern
// did not parse, 2 a usage error (unknown option, bad value, unreadable file),
// 3 mutate found no change that fits.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnel::cli
{

using Arguments = std::vector<std::string>;

// A usage error: printed as one line, exit code 2.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

int runEvents(const Arguments& args);
int runPeriod(const Arguments& args);
int runMutate(const Arguments& args);

// The value that follows the option args[i]; moves i onto it, or throws
// UsageError when the option is the last argument.
const std::string& optionValue(const Arguments& args, std::size_t& i);

// Reads a whole integer option value or throws UsageError naming the option.
long long integerOption(const std::string& option, const std::string& value);

} // namespace varnel::cli
