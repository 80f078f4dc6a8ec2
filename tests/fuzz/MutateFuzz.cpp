// Pattern text + seed + intent -> mutate. The input's first byte is the
// intent (low four bits, and the top bit as its fifth, which reaches Accent)
// and three switches (pitch functions, the text as its own reference, its
// first definition locked), the next four the seed, the rest the text.
// Properties: a changed result parses, also with the gate's options when the
// input did; the changed piece is at most 96 characters and nests at most two
// deep; a locked definition keeps its body; the same call gives the same
// answer.

#include "FuzzCheck.h"

#include "mutate/Mutate.h"
#include "mutate/Tokens.h"
#include "pattern/Parser.h"
#include "plugin/VarnelProcessor.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

using fuzzcheck::require;

namespace
{

// Toy pitch words: "n" and a note number 0..127.
int pitchOf(std::string_view word)
{
    if (word.size() < 2 || word.size() > 4 || word[0] != 'n')
        return orvane::kNotAPitch;
    int value = 0;
    const auto [end, error] = std::from_chars(word.data() + 1, word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value < 0 || value > 127)
        return orvane::kNotAPitch;
    return value;
}

std::string shiftPitch(std::string_view word, int steps)
{
    const int pitch = pitchOf(word);
    if (pitch == orvane::kNotAPitch || pitch + steps < 0 || pitch + steps > 127)
        return {};
    return "n" + std::to_string(pitch + steps);
}

// The body of definition `name`, or nothing.
std::string_view bodyOf(std::string_view text, const std::string& name)
{
    for (const auto& d : orvane::layoutOf(text).definitions)
        if (d.name == name)
            return text.substr(d.bodyStart, d.end - d.bodyStart);
    return {};
}

bool withinLimits(std::string_view piece)
{
    return piece.size() <= orvane::kMaxMutatedLength
           && orvane::mutation::maxDepth(orvane::mutation::readText(piece), 0) <= 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return -1;
    const auto intent = static_cast<orvane::Intent>((data[0] & 0x0f) | ((data[0] & 0x80) >> 3));
    const bool withPitch = (data[0] & 0x10) != 0;
    const bool selfReference = (data[0] & 0x20) != 0;
    const bool lockFirst = (data[0] & 0x40) != 0;
    unsigned seed = 0;
    std::memcpy(&seed, data + 1, sizeof seed);
    const std::string_view text = fuzzcheck::textOf(data + 5, size - 5);

    orvane::MutateOptions options;
    if (withPitch)
    {
        options.pitchOf = pitchOf;
        options.shiftPitch = shiftPitch;
    }
    if (selfReference)
        options.reference = std::string(text);
    std::string locked;
    if (lockFirst)
    {
        const auto layout = orvane::layoutOf(text);
        if (!layout.definitions.empty())
            locked = layout.definitions.front().name;
        options.locked.push_back(locked);
    }

    const std::string result = orvane::mutate(text, seed, intent, options);
    if ((data[1] & 0x07) == 0)
        require(orvane::mutate(text, seed, intent, options) == result, "the same call gives the same answer");
    if (result == text)
        return 0;

    const auto& gate = VarnelProcessor::gateOptions();
    require(orvane::parse(result, {}).ok, "a changed result parses");
    if (orvane::parse(text, gate).ok && !orvane::parse(result, gate).ok)
    {
        const auto error = orvane::parse(result, gate);
        std::fprintf(stderr, "error at %zu: %s\nresult: \"", error.errorPos, error.error.c_str());
        std::fwrite(result.data(), 1, result.size(), stderr);
        std::fprintf(stderr, "\"\n");
        require(false, "a changed result parses with the gate's options when the input did");
    }

    if (!locked.empty())
        require(bodyOf(result, locked) == bodyOf(text, locked), "a locked definition keeps its body");

    // The limits hold for the piece that changed: the whole text when it
    // has no comment or definition, else the target that differs.
    if (orvane::mutation::splitText(text).kept.empty())
    {
        require(withinLimits(result), "a mutated text keeps the length and depth limits");
        return 0;
    }
    const auto before = orvane::targetsOf(text, {});
    for (const auto& target : orvane::targetsOf(result, {}))
    {
        const bool unchanged = std::any_of(before.begin(), before.end(), [&](const orvane::Target& t) {
            return t.name == target.name && t.text == target.text;
        });
        if (!unchanged)
            require(withinLimits(target.text), "a mutated piece keeps the length and depth limits");
    }
    return 0;
}
