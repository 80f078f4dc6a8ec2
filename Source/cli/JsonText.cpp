/*
 * Turns values into JSON text for the output lines and reads the refusal file of the pattern
 * commands. The file is read whole, parsed, then checked level by level, and each failure is
 * rethrown as a UsageError that names the file, so no nlohmann exception from parsing reaches the
 * caller. The functions share no state.
 */
#include "cli/JsonText.h"

#include "cli/Command.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <sstream>

namespace varnel::cli
{

std::string jsonNumber(double value)
{
    // The library writes 0.0 for a whole double; the tool's lines keep "0".
    char buffer[64];
    // Without a format argument to_chars picks the shortest exact form, at most 24 characters for
    // a double, so the buffer cannot run out and the error code needs no check.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string jsonString(std::string_view text)
{
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::map<std::string, std::string> readRefusals(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw UsageError("cannot read --refuse file '" + path + "'");
    std::stringstream content;
    content << file.rdbuf();

    nlohmann::json document;
    try
    {
        document = nlohmann::json::parse(content.str());
    }
    catch (const nlohmann::json::parse_error& error)
    {
        throw UsageError("--refuse file '" + path + "' is not valid JSON: " + error.what());
    }
    catch (const nlohmann::json::exception& error) // a number beyond a double's range
    {
        throw UsageError("--refuse file '" + path + "' cannot be read: " + error.what());
    }
    // end() stands for both "not an object" and "no such key", so one test below covers the two.
    const auto refuse = document.is_object() ? document.find("refuse") : document.end();
    if (refuse == document.end() || !refuse->is_object())
        throw UsageError("--refuse file '" + path + "' has no \"refuse\" object");
    std::map<std::string, std::string> sentences;
    for (const auto& [word, sentence] : refuse->items())
    {
        if (!sentence.is_string())
            throw UsageError("--refuse file '" + path + "': the sentence for '" + word + "' is not a string");
        sentences[word] = sentence.get<std::string>();
    }
    return sentences;
}

} // namespace varnel::cli
