#include "cli/Commands.h"

#include "mutate/Mutate.h"

#include <cctype>
#include <cstdint>
#include <iostream>

namespace varnel::cli
{
namespace
{

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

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

} // namespace

int runMutate(const Arguments& args)
{
    long long seed = 1;
    long long count = 1;
    orvane::Intent intent = orvane::Intent::SurpriseMe;
    std::string text;
    bool haveText = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        auto valueOf = [&]() -> const std::string& { return optionValue(args, i); };
        if (arg == "--seed")
        {
            seed = integerOption(arg, valueOf());
            if (seed < 0 || seed > UINT32_MAX)
                throw UsageError("--seed must be between 0 and 4294967295");
        }
        else if (arg == "--count")
        {
            count = integerOption(arg, valueOf());
            if (count < 1 || count > 100000)
                throw UsageError("--count must be between 1 and 100000");
        }
        else if (arg == "--intent")
            intent = intentNamed(valueOf());
        else if (arg.size() > 1 && arg.starts_with("--"))
            throw UsageError("unknown option '" + arg + "'");
        else if (!haveText)
        {
            text = arg;
            haveText = true;
        }
        else
            throw UsageError("expected one pattern text, got another argument '" + arg + "'");
    }
    if (!haveText)
        throw UsageError("missing the pattern text");

    bool lastFitted = true;
    for (long long k = 0; k < count; ++k)
    {
        const auto thisSeed = static_cast<unsigned>(static_cast<std::uint32_t>(seed + k));
        const std::string result = orvane::mutate(text, thisSeed, intent, orvane::MutateOptions{});
        std::cout << result << "\n";
        lastFitted = result != text;
        if (!lastFitted)
            std::cerr << orvane::intentName(intent) << ": nothing fits this pattern\n";
    }
    std::cout.flush();
    return lastFitted ? 0 : 3;
}

} // namespace varnel::cli
