// The tool in-process: help, usage errors and the --refuse file, on the
// commands every build has (and the plug-in's commands where they exist).

#include "cli/Tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace
{
// What one call of the tool leaves behind: its exit code and the full text of both streams, so a
// test can check that a message went to the right one.
struct Outcome
{
    int code = 0;
    std::string out;
    std::string err;
};

// Calls the tool without starting a process. The arguments start at the command, with no program
// name before it, and string streams stand in for stdout and stderr.
Outcome run(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    Outcome result;
    result.code = varnel::cli::runTool(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// The help tests loop over this list, so a command added here is checked in both of them. The last
// two exist only in builds with JUCE.
const std::vector<std::string> kCommands{"events", "period", "mutate",
#ifdef VARNEL_WITH_JUCE
                                         "render", "presets"
#endif
};

TEST(Tool, EveryCommandAnswersHelpWithItsOwnUsage)
{
    // The inner vectors are spelled out because a range-for cannot deduce an element type from
    // nested braces.
    for (const auto& command : kCommands)
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{command, "--help"}, std::vector<std::string>{command, "-h"},
              std::vector<std::string>{"help", command}, std::vector<std::string>{command, "--cycles", "2", "--help"}})
        {
            // Only the --cycles form has four arguments, so the size picks it out.
            if (args.size() == 4 && command != "events")
                continue; // options before --help: events has --cycles
            const Outcome r = run(args);
            EXPECT_EQ(r.code, 0) << args[0] << " " << args[1] << ": " << r.err;
            // The space after the command keeps a longer word that merely begins with it from
            // matching.
            EXPECT_NE(r.out.find("Usage: varnel " + command + " "), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
        }
    // The same text either way.
    EXPECT_EQ(run({"help", "render"}).out, run({"render", "--help"}).out);
    EXPECT_EQ(run({"help", "events"}).out, run({"events", "--help"}).out);
}

TEST(Tool, ToolHelpListsEveryCommand)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"help"}})
    {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find("Usage: varnel "), std::string::npos) << r.out;
        // Two spaces before and one after match a row of the command list, not a mention inside a
        // sentence.
        for (const auto& command : kCommands)
            EXPECT_NE(r.out.find("  " + command + " "), std::string::npos) << command << " missing from\n" << r.out;
        EXPECT_NE(r.out.find("Exit codes"), std::string::npos);
    }
}

// The first line help2man reads for the manual page: the name and version.
TEST(Tool, VersionIsOneLineWithTheProjectsVersion)
{
    const Outcome r = run({"--version"});
    EXPECT_EQ(r.code, 0);
    // Compared whole, so an extra line or a missing newline fails too.
    EXPECT_EQ(r.out, std::string("varnel ") + VARNEL_VERSION + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_NE(run({"--help"}).out.find("--version"), std::string::npos);
}

TEST(Tool, UsageErrorsAreOneLineNamingTheCulpritAndExitTwo)
{
    // Each culprit is a piece of text the message must contain: the bad value, the option or the
    // missing argument. An option is checked per command: --cycles suits events but is an error
    // for period.
    const struct
    {
        std::vector<std::string> args;
        const char* culprit;
    } cases[] = {
        {{}, "missing command"},
        {{"frobnicate"}, "frobnicate"},
        {{"help", "frobnicate"}, "frobnicate"},
        {{"events"}, "TEXT"},
        {{"events", "--loud", "x"}, "--loud"},
        {{"events", "--cycles", "two", "x"}, "two"},
        {{"events", "--cycles", "-1", "x"}, "--cycles"},
        {{"events", "x", "y"}, "y"},
        {{"events", "--groove", "0.5,0.2", "x"}, "--groove"},
        {{"events", "--groove", "0.5,0.2,2", "x"}, "VARY"},
        {{"period", "--cycles", "2", "x"}, "--cycles"},
        {{"mutate", "--count", "0", "x"}, "--count"},
        {{"mutate", "--intent", "sideways", "x"}, "sideways"},
    };
    for (const auto& c : cases)
    {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.culprit;
        EXPECT_NE(r.err.find(c.culprit), std::string::npos) << r.err;
        // Exactly one newline means that the message is a single line and is ended.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// --refuse reads standard JSON and nothing else.
TEST(Tool, RefuseFileMustBeJson)
{
    // The random number keeps test runs going on at the same time from overwriting each other's
    // file.
    const auto file =
        std::filesystem::temp_directory_path() / ("varnel-refuse-" + std::to_string(std::random_device{}()) + ".json");
    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before the tool opens it. Opening truncates, so each case replaces the one before.
    const auto events = [&](const std::string& json) {
        std::ofstream(file, std::ios::binary) << json;
        return run({"events", "--refuse", file.string(), "x ramp(1, 2, x)"});
    };

    const Outcome good = events(R"({"refuse": {"ramp": "no \"ramps\" here \u00e9"}, "n": [-0.5e3, true, null]})");
    // 1 means the file was read and the pattern refused; a file that cannot be used gives 2, as in
    // the cases below.
    EXPECT_EQ(good.code, 1) << good.err;
    EXPECT_EQ(good.out, "{\"error\": \"no \\\"ramps\\\" here \u00e9\", \"position\": 2}\n");

    // Where a row has a good refusal for ramp, the fault comes elsewhere, so the reader must check
    // the whole file. The last three rows are valid JSON of the wrong shape.
    const struct
    {
        const char* json;
        const char* problem;
    } refused[] = {
        {R"({"refuse": {"ramp": "no"}, "n": inf})", "not valid JSON"},
        {R"({"refuse": {"ramp": "no"}, "n": .5})", "not valid JSON"},
        {R"({"refuse": {"ramp": "no"}, "n": 01})", "not valid JSON"},
        {R"({"refuse": {"ramp": "no"}, "n": --5})", "not valid JSON"},
        {R"({"refuse": {"ramp": "no"}, "n": 1.})", "not valid JSON"},
        {R"({"refuse": {"ramp": "no"},})", "not valid JSON"},
        {R"({"refuse": {"ramp": "no"}} x)", "not valid JSON"},
        {R"({"refuse": {"ramp": "no"}, "n": 9999e9999999})", "number overflow"},
        {R"({"refuse": {"ramp": "no
"}})",
         "not valid JSON"},
        {R"(["refuse"])", "no \"refuse\" object"},
        {R"({"refuse": ["ramp"]})", "no \"refuse\" object"},
        {R"({"refuse": {"ramp": 1}})", "the sentence for 'ramp' is not a string"},
    };
    for (const auto& c : refused)
    {
        const Outcome r = events(c.json);
        EXPECT_EQ(r.code, 2) << c.json;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << c.json << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // EXPECT checks carry on after a failure, so a failed case still reaches this clean-up.
    std::filesystem::remove(file);
}
} // namespace
