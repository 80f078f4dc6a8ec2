#pragma once

// The JSON the tool reads and writes: numbers and strings for its output
// lines, and the refusal sentences of a `--refuse` file.

#include <map>
#include <string>
#include <string_view>

namespace varnel::cli
{

// Shortest text that reads back as exactly the same double ("0", "0.25").
std::string jsonNumber(double value);

// A JSON string literal, quotes included; bytes that are not UTF-8 become
// U+FFFD.
std::string jsonString(std::string_view text);

// The sentences of a vocabulary file, {"refuse": {"transpose": "…", …}}: word to
// sentence. Throws UsageError naming the file when it cannot be read, is not
// JSON, or has no such object of strings.
std::map<std::string, std::string> readRefusals(const std::string& path);

} // namespace varnel::cli
