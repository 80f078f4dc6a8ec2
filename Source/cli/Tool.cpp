/*
 * Runs one command of the tool and returns its exit code. A table pairs each command's name with a
 * function that sets up its options on a CLI11 subcommand and hands back a runner. The arguments
 * are parsed once against all of them, then the chosen command's runner does the work on the two
 * streams. Command-line mistakes end as one line on the error stream and code 2.
 */
#include "cli/Tool.h"

#include "cli/Command.h"

#include <algorithm>
#include <ostream>
#include <string_view>

namespace varnel::cli
{
namespace
{

struct Entry
{
    const char* name;
    const char* summary;
    DefineCommand define;
};

// Without VARNEL_WITH_JUCE the last two entries are absent, so `varnel render` is then an unknown
// command and returns 2.
constexpr Entry kCommands[] = {
    {"events", "Print the events of a pattern's cycles, one JSON line per cycle", defineEvents},
    {"period", "Print a pattern's period bound and the cycles after which it repeats", definePeriod},
    {"mutate", "Print a pattern changed by the mutation engine", defineMutate},
#ifdef VARNEL_WITH_JUCE
    {"render", "Run the plug-in offline over an audio file or its audition sound", defineRender},
    {"presets", "List the factory and user presets by category", definePresets},
#endif
};

constexpr const char* kFooter = "`varnel COMMAND --help` or `varnel help COMMAND` shows a command's options.\n"
                                "Exit codes: 0 success, 1 the pattern did not parse, 2 a usage error,\n"
                                "3 mutate found nothing that fits.";

// "help" is tested apart because it has no entry in the table.
bool isCommand(std::string_view name)
{
    return name == "help"
           || std::any_of(std::begin(kCommands), std::end(kCommands), [&](const Entry& e) { return name == e.name; });
}

} // namespace

// Both ends are allowed. An empty string tells CLI11 the value passed; with 1 to 8, "9" gives
// "needs a whole number from 1 to 8, not '9'".
CLI::Validator wholeNumber(long long min, long long max)
{
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) {
            long long value = 0;
            if (CLI::detail::lexical_cast(text, value) && value >= min && value <= max)
                return std::string();
            return "needs a whole number from " + range + ", not '" + text + "'";
        },
        range);
}

int runTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    CLI::App tool("varnel: pattern tools for the Varnel rhythmic gate", "varnel");
    tool.footer(kFooter);
    tool.set_version_flag("--version", std::string("varnel ") + VARNEL_VERSION, "Print the version and exit");
    // None is allowed so that the parser accepts a line without a command; at most one means a
    // single runner can be due.
    tool.require_subcommand(0, 1);

    std::vector<std::pair<CLI::App*, Runner>> commands;
    for (const Entry& entry : kCommands)
    {
        CLI::App* command = tool.add_subcommand(entry.name, entry.summary);
        commands.emplace_back(command, entry.define(*command));
    }
    CLI::App* help = tool.add_subcommand("help", "Show this help, or with COMMAND that command's help");
    // CLI11 keeps a reference to this and fills it during the parse, so it must outlive that call.
    std::string topic;
    help->add_option("COMMAND", topic, "A command's name");

    if (args.empty())
    {
        err << "varnel: missing command; try 'varnel --help'\n";
        return 2;
    }
    // A leading dash goes on to the parser, which handles options such as --version.
    if (!args.front().starts_with("-") && !isCommand(args.front()))
    {
        err << "varnel: unknown command '" << args.front() << "'; try 'varnel --help'\n";
        return 2;
    }

    // The name the messages start with: the tool's, or the chosen command's.
    const auto culprit = [&] {
        const auto chosen = tool.get_subcommands();
        return chosen.empty() ? std::string("varnel") : "varnel " + chosen.front()->get_name();
    };

    // The help and version exceptions derive from ParseError, so their handlers must come first or
    // both would end as errors with code 2.
    try
    {
        std::vector<std::string> reversed(args.rbegin(), args.rend()); // CLI11 reads from the back
        tool.parse(reversed);
    }
    catch (const CLI::CallForHelp& call)
    {
        return tool.exit(call, out, err);
    }
    catch (const CLI::CallForVersion& call)
    {
        return tool.exit(call, out, err);
    }
    catch (const CLI::ParseError& error)
    {
        err << culprit() << ": " << error.what() << "; try '" << culprit() << " --help'\n";
        return 2;
    }

    if (help->parsed())
    {
        if (topic.empty())
        {
            // Calls the formatter directly, since tool.help() would pass on to the chosen
            // subcommand, here "help" itself.
            out << tool.get_formatter()->make_help(&tool, "varnel", CLI::AppFormatMode::Normal);
            return 0;
        }
        for (const auto& [command, runner] : commands)
            if (command->get_name() == topic)
            {
                out << command->help("varnel");
                return 0;
            }
        err << "varnel help: unknown command '" << topic << "'; try 'varnel --help'\n";
        return 2;
    }

    for (const auto& [command, runner] : commands)
    {
        if (!command->parsed())
            continue;
        // Only UsageError is turned into a message here; other exceptions reach the caller.
        try
        {
            return runner(out, err);
        }
        catch (const UsageError& error)
        {
            err << culprit() << ": " << error.what() << "\n";
            return 2;
        }
    }
    // Reached when the parse succeeds but chooses no command.
    err << "varnel: missing command; try 'varnel --help'\n";
    return 2;
}

} // namespace varnel::cli
