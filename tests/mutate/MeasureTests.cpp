#include "mutate/Measures.h"

#include "mutate/Words.h"
#include "pattern/Parser.h"

#include <gtest/gtest.h>

#include <charconv>

using namespace orvane;
using namespace orvane::mutation;

namespace
{

Pattern parsed(std::string_view text)
{
    ParseResult r = parse(text, wordLanes());
    EXPECT_TRUE(r.ok) << text << ": " << r.error;
    return r.pattern;
}

bool within(const MutateOptions& options, std::string_view candidate)
{
    return withinBounds(makeBounds(options), candidate, parsed(candidate), options);
}

MutateOptions referenced(std::string reference)
{
    MutateOptions options;
    options.reference = std::move(reference);
    return options;
}

// Words "p<n>" have pitch n.
MutateOptions numbered(std::string reference)
{
    MutateOptions options = referenced(std::move(reference));
    options.pitchOf = [](std::string_view word) {
        int value = 0;
        if (word.size() < 2 || word[0] != 'p'
            || std::from_chars(word.data() + 1, word.data() + word.size(), value).ptr != word.data() + word.size())
            return kNotAPitch;
        return value;
    };
    return options;
}

} // namespace

TEST(Measures, OfRenderedPatterns)
{
    struct Case
    {
        const char* text;
        int events;
        double gap;
        int downbeats;
    };
    const Case cases[] = {
        {"x x x x", 4, 0.25, 8}, {"<x [x x]>", 1, 1.0, 8}, {"~ ~", 0, 0.0, 0}, {"x ~ ~ ~", 1, 1.0, 8},
        {"~ x ~ x", 2, 0.5, 0},  {"<x ~>", 0, 1.0, 4},     {"~ x", 1, 1.0, 0}, {"x", 1, 1.0, 8},
    };
    for (const Case& c : cases)
    {
        const Pattern p = parsed(c.text);
        EXPECT_EQ(eventsPerCycle(p), c.events) << c.text;
        EXPECT_DOUBLE_EQ(worstGap(p), c.gap) << c.text;
        EXPECT_EQ(downbeats(p), c.downbeats) << c.text;
    }
    const auto sounding = soundingCycles(parsed("<x ~ ~ x>"));
    EXPECT_EQ(sounding, (std::array<bool, 8>{true, false, false, true, true, false, false, true}));
}

TEST(Measures, BoundsKeepTheReferenceCharacter)
{
    struct Case
    {
        const char* reference;
        const char* candidate;
        bool within;
    };
    const Case cases[] = {
        {"", "~ ~ ~ x", true},
        {"x ~ x ~ x ~ x ~", "x ~ ~ ~ ~ ~ ~ ~", false}, // density: 1 is below half of 4
        {"x ~ x ~ x ~ x ~", "x x x x x x x x", true},  // exactly twice
        {"x ~ x ~ x ~ x ~", "x*16", false},            // more than twice
        {"x ~ x ~ x ~ x ~", "~ x ~ x ~ x ~ x", false}, // downbeats
        {"x x", "~ x", false},                         // downbeats
        {"[x | ~] x", "~ x", true},                    // a choice lifts downbeats and gaps
        {"x x x x", "x ~ x ~", true},                  // the allowed gap is raised to 0.5
        {"x x x x", "x x ~ ~", false},                 // a gap of 0.75
        {"x ~ x ~", "x ~ ~ x", false},                 // a gap of 0.75
        {"<x x> x", "<x ~> x", false},                 // a gap of 1 in odd cycles
        {"kick ~ snare ~", "kick ~ kick ~", false},    // lost a word
        {"kick ~ snare ~ // hat", "kick snare kick ~", true},
        {"rev(x ~ x ~)", "x ~ x ~", false}, // lost a verb
        {"rev(x ~ x ~)", "rev(x x x ~)", true},
        {"a = x x\na ~ a", "x ~ x", false}, // the body «a ~ a» uses the word a
    };
    for (const Case& c : cases)
        EXPECT_EQ(within(referenced(c.reference), c.candidate), c.within) << c.reference << " / " << c.candidate;

    // A sounding cycle of the reference must still sound.
    EXPECT_FALSE(within(referenced("<x x ~ ~>"), "<x ~ ~ ~>"));
    EXPECT_TRUE(within(referenced("<x ~ ~ ~>"), "<x x ~ ~>"));
}

TEST(Measures, BoundsOnPitchWords)
{
    struct Case
    {
        const char* candidate;
        bool within;
    };
    // Reference contour 0 1 2 3: range 0..3, margin 3.
    const Case cases[] = {
        {"p0 p1 p2 p6", true},   {"p0 p1 p2 p7", false},                          // above the range plus margin
        {"p-3 p1 p2 p3", true},  {"p-4 p1 p2 p3", false}, {"p3 p2 p1 p0", false}, // every direction disagrees
        {"p0 p1 p1 p2", true},                                                    // two of three agree
        {"p0 p0 p0 p1", false},                                                   // one of three
        {"p0 p1", true},                                                          // too short to compare
        {"x p0 p1 p2 p3", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(within(numbered("p0 p1 p2 p3"), c.candidate), c.within) << c.candidate;

    // Notes are not kept as words; other words are.
    EXPECT_TRUE(within(numbered("kick p0 p1"), "kick p2 p1"));
    EXPECT_FALSE(within(numbered("kick p0 p1"), "p0 p0 p1"));
}
