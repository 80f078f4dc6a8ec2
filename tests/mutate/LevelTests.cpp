// The level intent, Accent: what it changes (level modifiers of one to three
// hits, in place), what that does to the sound, and where it finds nothing.

#include "mutate/Mutate.h"
#include "mutate/Words.h"
#include "pattern/Parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace orvane;
using namespace orvane::mutation;

namespace
{

// The text with every '^' (and its number) and every level '.' taken out; a
// '.' before a digit is a decimal point and stays.
std::string withoutLevels(std::string_view text)
{
    auto isNumberChar = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    std::string out;
    for (std::size_t i = 0; i < text.size();)
    {
        if (text[i] == '^')
        {
            std::size_t end = i + 1;
            while (end < text.size() && isNumberChar(text[end]))
                ++end;
            if (end > i + 1 && text[end - 1] == '.')
                --end;
            i = end;
            continue;
        }
        const bool decimalPoint = text[i] == '.' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
        if (text[i] != '.' || decimalPoint)
            out += text[i];
        ++i;
    }
    return out;
}

// How many '^' and level '.' modifiers the text has.
std::size_t levelCount(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '^' || (text[i] == '.' && !(i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')))
            ++count;
    return count;
}

std::vector<std::string> wordsOf(std::string_view text)
{
    std::istringstream in{std::string(text)};
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::vector<Event> eventsOf(const Pattern& pattern, long long cycle)
{
    EventSink sink;
    pattern.render(cycle, sink);
    return {sink.events.begin(), sink.events.begin() + static_cast<std::ptrdiff_t>(sink.count)};
}

// How the result's levels compare with the input's over the first cycles:
// each onset where it stays must stay, and one level or more changes.
struct LevelChange
{
    bool sameOnsets = true;
    bool louder = false;
    bool softer = false;
};

LevelChange compareLevels(std::string_view input, std::string_view result)
{
    const ParseResult in = parse(input, wordLanes());
    const ParseResult out = parse(result, wordLanes());
    LevelChange change;
    const long n = std::clamp<long>(std::max(in.pattern.period(), out.pattern.period()), 1, 8);
    for (long cycle = 0; cycle < n; ++cycle)
    {
        const auto before = eventsOf(in.pattern, cycle);
        const auto after = eventsOf(out.pattern, cycle);
        if (before.size() != after.size())
        {
            change.sameOnsets = false;
            continue;
        }
        for (std::size_t i = 0; i < before.size(); ++i)
        {
            change.sameOnsets = change.sameOnsets && std::abs(before[i].start - after[i].start) < kTimeEpsilon
                                && std::abs(before[i].length - after[i].length) < kTimeEpsilon;
            change.louder = change.louder || after[i].velocity > before[i].velocity + kTimeEpsilon;
            change.softer = change.softer || after[i].velocity < before[i].velocity - kTimeEpsilon;
        }
    }
    return change;
}

} // namespace

TEST(Accent, ChangesTheLevelsOfOneToThreeHitsAndNothingElse)
{
    const char* const texts[] = {
        "x",
        "x x x x",
        "x ~ x^0.5 x.",
        "x^100 ~ x^60 x",
        "kick  ~ snare\t[kick kick]",
        "x& x& x ~",
        "x:0.5 x:0.5 x:2 ~",
        "x(3,8)",
        "x? x?^0.5 x x?0.3",
        "x^.5 x^ x^1",
        "x*2. x!3 x@2",
        "every(4, rev, x ~ x x)",
        "<x [x x]> x*2",
        "// intro\nx ~ x x\n// outro",
        "a = x x\n  a ~   a",
    };
    for (const char* text : texts)
        for (unsigned seed = 0; seed < 20; ++seed)
        {
            const std::string result = mutate(text, seed, Intent::Accent, {});
            SCOPED_TRACE(std::string(text) + " -> " + result);
            ASSERT_NE(result, text);
            EXPECT_EQ(mutate(text, seed, Intent::Accent, {}), result);
            ASSERT_TRUE(parse(result, wordLanes()).ok);

            // Every byte outside the level modifiers stays, spaces, comments and lines included.
            EXPECT_EQ(withoutLevels(result), withoutLevels(text));
            const auto before = wordsOf(text);
            const auto after = wordsOf(result);
            ASSERT_EQ(before.size(), after.size());
            std::size_t changedWords = 0;
            for (std::size_t k = 0; k < before.size(); ++k)
                changedWords += before[k] != after[k] ? 1 : 0;
            EXPECT_GE(changedWords, 1u);
            EXPECT_LE(changedWords, 3u);

            const LevelChange change = compareLevels(text, result);
            EXPECT_TRUE(change.sameOnsets);
            EXPECT_TRUE(change.louder || change.softer);
        }
}

TEST(Accent, RaisesLowersMovesAndRemovesLevels)
{
    // Fixed cases: the same seed keeps giving the same accents.
    const struct
    {
        const char* text;
        unsigned seed;
        const char* result;
    } cases[] = {
        {"x x x x", 3, "x^ x x x^"},
        {"x x x x", 8, "x x^0.5 x x"},
        {"x x x x", 0, "x. x. x. x"},
        {"x ~ x^0.5 x.", 3, "x ~ x^0.8 x^0.8"},
        {"x ~ x^0.5 x.", 7, "x ~ x^0.5 x"},
        {"x^100 ~ x^60 x", 4, "x^100 ~ x^75 x"},
        {"x^100 ~ x^60 x", 6, "x^127 ~ x^60 x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mutate(c.text, c.seed, Intent::Accent, {}), c.result) << c.text << " " << c.seed;

    // Over the seeds, levels go up and down, and modifiers go away.
    bool louder = false, softer = false, removed = false;
    const std::string text = "x ~ x^0.5 x. x^";
    for (unsigned seed = 0; seed < 40; ++seed)
    {
        const std::string result = mutate(text, seed, Intent::Accent, {});
        const LevelChange change = compareLevels(text, result);
        louder = louder || change.louder;
        softer = softer || change.softer;
        removed = removed || levelCount(result) < levelCount(text);
    }
    EXPECT_TRUE(louder);
    EXPECT_TRUE(softer);
    EXPECT_TRUE(removed);
}

TEST(Accent, LeavesLockedDefinitionsAndUnchangedPiecesAsWritten)
{
    const std::string text = "// drums\na = x x\n\nb = x ~\n  a b // tail\nb a";
    MutateOptions locked;
    locked.locked = {"a"};
    for (unsigned seed = 0; seed < 20; ++seed)
    {
        const std::string result = mutate(text, seed, Intent::Accent, locked);
        SCOPED_TRACE(result);
        ASSERT_NE(result, text);
        EXPECT_EQ(withoutLevels(result), withoutLevels(text));
        EXPECT_EQ(result.rfind("// drums\na = x x\n\nb = ", 0), 0u);
        // The line with a comment is kept as it is, like every kept line.
        EXPECT_NE(result.find("\n  a b // tail\n"), std::string::npos);
    }
}
