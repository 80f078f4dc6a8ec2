#pragma once

// Small JSON helpers for the command-line tool: writing numbers and strings,
// and reading a document into a plain value tree. The tool builds without the
// plug-in framework, so it carries its own minimal reader.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::cli
{

// Shortest text that reads back as exactly the same double.
std::string jsonNumber(double value);

// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);

struct JsonValue
{
    enum class Kind
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    };

    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object;

    const JsonValue* member(const std::string& name) const;
};

// Parses a whole document; on failure returns nothing and sets `error`.
std::optional<JsonValue> parseJson(std::string_view text, std::string& error);

} // namespace varnel::cli
