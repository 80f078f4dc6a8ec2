// `varnel mutate`: a pattern text changed by the mutation engine.

#include "cli/Command.h"

#include "mutate/Mutate.h"

#include <cctype>
#include <cstdint>
#include <ostream>

namespace varnel::cli
{
namespace
{

// Lowers byte by byte. The cast to unsigned char is required: tolower is undefined for the
// negative values a plain char can hold for bytes above 127.
std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Compares the name, ignoring case, with each intent's own name in order of value. The names
// passed over are gathered on the way, so when none matches the error can list them all.
orvane::Intent intentNamed(const std::string& name)
{
    std::string known;
    for (int value = 0; value < orvane::kIntentCount; ++value)
    {
        const auto intent = static_cast<orvane::Intent>(value);
        if (lowered(orvane::intentName(intent)) == lowered(name))
            return intent;
        known += value == 0 ? "" : ", ";
        known += orvane::intentName(intent);
    }
    throw UsageError("unknown intent '" + name + "'; one of: " + known);
}

struct MutateOptions
{
    long long seed = 1;
    long long count = 1;
    // Taken from the engine's own name, so the default is sure to be found by intentNamed.
    std::string intent = orvane::intentName(orvane::Intent::SurpriseMe);
    std::string text;
};

} // namespace

Runner defineMutate(CLI::App& command)
{
    command.footer("Prints TEXT changed by the mutation engine, one line for each of the seeds S, S+1, ...\n"
                   "S+K-1. When nothing fits, the text is printed unchanged, \"NAME: nothing fits this\n"
                   "pattern\" goes to standard error, and the exit code is 3 (for the last seed).\n"
                   "Example: varnel mutate --intent push --count 4 \"x ~ x x\"");
    auto options = std::make_shared<MutateOptions>();
    command.add_option("TEXT", options->text, "The pattern text")->required();
    command.add_option("--seed", options->seed, "The first seed")
        ->type_name("S")
        ->check(wholeNumber(0, UINT32_MAX))
        ->capture_default_str();
    command.add_option("--count", options->count, "How many seeds, one line each")
        ->type_name("K")
        ->check(wholeNumber(1, 100000))
        ->capture_default_str();
    command
        .add_option("--intent", options->intent,
                    "Surprise me, Push, Fill, Ghost, Roll, Space, Answer, Shuffle, Accent (louder or softer hits), "
                    "or a pitch intent, in any case")
        ->type_name("NAME")
        ->capture_default_str();

    return [options](std::ostream& out, std::ostream& err) {
        // Resolved before the loop, so an unknown name throws before any line is printed.
        const orvane::Intent intent = intentNamed(options->intent);
        bool lastFitted = true;
        for (long long k = 0; k < options->count; ++k)
        {
            // Seeds wrap at 32 bits: --seed 4294967295 --count 2 uses 4294967295 and then 0.
            const auto seed = static_cast<unsigned>(static_cast<std::uint32_t>(options->seed + k));
            const std::string result = orvane::mutate(options->text, seed, intent, orvane::MutateOptions{});
            out << result << "\n";
            // A result equal to the input counts as "nothing fits". The flag is overwritten on
            // each pass, so if seeds 1 and 2 fail and 3 fits, two messages are printed and the
            // exit code is 0.
            lastFitted = result != options->text;
            if (!lastFitted)
                err << orvane::intentName(intent) << ": nothing fits this pattern\n";
        }
        out.flush();
        return lastFitted ? 0 : 3;
    };
}

} // namespace varnel::cli
