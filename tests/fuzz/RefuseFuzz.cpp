// Bytes -> a --refuse file -> the tool's reader, then the whole `events`
// command with that file.
// Properties: the reader either gives its word-to-sentence table or throws the
// tool's usage error naming the file, nothing else; the command then exits 0
// or 1 (2 for a file the reader refused) and every line it prints is JSON; a
// word the file refuses with a sentence fails at the word.

#include "FuzzCheck.h"

#include "cli/Command.h"
#include "cli/JsonText.h"
#include "cli/Tool.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include <unistd.h>

using fuzzcheck::require;

namespace
{

std::string refuseFile;

bool isPlainWord(const std::string& word)
{
    return !word.empty() && word.size() <= 24
           && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Every printed line is a JSON object.
void checkLines(const std::string& printed)
{
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
        require(nlohmann::json::accept(line), "every line the command prints is JSON");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("varnel-fuzz-refuse-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(folder);
    refuseFile = (folder / "refuse.json").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    require(fuzzcheck::writeInPlace(refuseFile.c_str(), data, size), "the --refuse file is written");

    bool readable = true;
    std::string text = "x ~ x";
    bool mustFail = false;
    try
    {
        for (const auto& [word, sentence] : varnel::cli::readRefusals(refuseFile))
            if (isPlainWord(word) && !sentence.empty())
            {
                text = word + " x";
                mustFail = true;
                break;
            }
    }
    catch (const varnel::cli::UsageError& error)
    {
        readable = false;
        require(std::string_view(error.what()).find(refuseFile) != std::string_view::npos,
                "a refused --refuse file is named in the message");
    }

    std::ostringstream out, err;
    const int code = varnel::cli::runTool({"events", "--refuse", refuseFile, text}, out, err);
    checkLines(out.str());
    if (!readable)
    {
        require(code == 2 && !err.str().empty(), "an unreadable --refuse file is a usage error");
        return 0;
    }
    if (mustFail)
    {
        require(code == 1, "a refused word fails the parse");
        const auto line = nlohmann::json::parse(out.str());
        require(line.value("position", -1) == 0, "the refusal points at the word");
    }
    else
    {
        require(code == 0 || code == 1, "a readable --refuse file runs the command");
    }
    return 0;
}
