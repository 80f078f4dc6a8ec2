/*
 * Checks the steps that deal in words and pitches: finding a word for a new hit, listing the words
 * of a text, and moving pitch words. Pitch tests go through pitchStep(), which reads a fresh tree,
 * applies one intent with a seeded Rng and writes the tree back. Intents without a random choice
 * are compared with one text, the others with the full set of texts seen over many seeds. Where a
 * call should draw no random number, two generators with the same seed are compared afterwards.
 */
#include "mutate/Words.h"

#include <gtest/gtest.h>

#include <set>

using namespace orvane;
using namespace orvane::mutation;

namespace
{

// A seven-note scale c..b with pitches 0..6; moving off either end fails.
MutateOptions scale()
{
    static const std::string notes = "cdefgab";
    MutateOptions options;
    options.pitchOf = [](std::string_view word) {
        if (word.size() != 1 || notes.find(word[0]) == std::string::npos)
            return kNotAPitch;
        return static_cast<int>(notes.find(word[0]));
    };
    // An empty result says that the move leaves the scale, and the pitch intents have to cope with
    // it: from "b", one step up gives nothing.
    options.shiftPitch = [](std::string_view word, int steps) -> std::string {
        const auto at = static_cast<int>(notes.find(word[0])) + steps;
        if (at < 0 || at >= static_cast<int>(notes.size()))
            return {};
        return std::string(1, notes[static_cast<std::size_t>(at)]);
    };
    return options;
}

struct Pitched
{
    bool changed = false;
    std::string text;
};

Pitched pitchStep(std::string_view text, Intent intent, std::uint32_t seed, const MutateOptions& options)
{
    Seq tree = readText(text);
    Rng rng(seed);
    // applyPitch() changes the tree in place, so the text is written only after it has run.
    const bool changed = applyPitch(tree, intent, rng, options);
    return {changed, written(tree)};
}

std::set<std::string> pitchOutcomes(std::string_view text, Intent intent)
{
    std::set<std::string> seen;
    // 200 seeds are meant to bring up each possible outcome, since callers compare the whole set:
    // an outcome that is missing fails just like one too many.
    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        const Pitched p = pitchStep(text, intent, seed, scale());
        if (p.changed)
            seen.insert(p.text);
        else
            EXPECT_EQ(p.text, written(readText(text))) << "an unchanged step left a trace";
    }
    return seen;
}

} // namespace

TEST(Words, WordNearLooksLeftThenRightThenAtTheVocabulary)
{
    struct Case
    {
        const char* text;
        std::size_t index;
        std::vector<std::string> vocab;
        const char* expected;
    };
    // The search begins at the index itself, so index 3 gives "snare" and not the "kick" to its
    // left. Words inside a group are not looked at, which leaves "~ [a b] ~" to the vocabulary,
    // and to "x" when that is empty.
    const Case cases[] = {
        {"kick ~ ~ snare", 1, {}, "kick"},  {"kick ~ ~ snare", 3, {}, "snare"}, {"~ ~ snare", 0, {}, "snare"},
        {"~ [a b] _ ~", 0, {"tom"}, "tom"}, {"~ [a b] ~", 0, {}, "x"},
    };
    for (const Case& c : cases)
    {
        Rng rng(3);
        EXPECT_EQ(wordNear(readText(c.text), c.index, Vocab{c.vocab}, rng), c.expected) << c.text;
    }

    // Only the vocabulary case draws.
    Rng a(8), b(8);
    wordNear(readText("x ~"), 1, Vocab{{"y"}}, a);
    // Both generators started from the same seed, so their next values agree only if wordNear()
    // drew nothing.
    EXPECT_EQ(a.next(), b.next());
}

TEST(Words, WordsUsedSkipsCommentsAndIncludesDefinitionNames)
{
    EXPECT_EQ(wordsUsed("x ~ [snare x] // hat"), (std::vector<std::string>{"x", "snare", "x"}));
    EXPECT_EQ(wordsUsed("a = x x\na ~"), (std::vector<std::string>{"a", "x", "x", "a"}));
    EXPECT_EQ(wordsUsed("every(2, rev, <k s>) // x y\n~ h?"), (std::vector<std::string>{"k", "s", "h"}));
    // The comment becomes blanks of the same length, so positions in the played text still match
    // the original.
    EXPECT_EQ(playedText("x // y\nz"), "x     \nz");
}

TEST(Words, ContourNeedsAPitchFunction)
{
    EXPECT_TRUE(contourOf("c d e", MutateOptions{}).empty());
    // c, e, g and d give 0, 2, 4 and 1. The "x" has no pitch and the "a" stands in a comment, so
    // neither adds a value.
    EXPECT_EQ(contourOf("c x [e g] ~ // a\nd", scale()), (std::vector<int>{0, 2, 4, 1}));

    // Without pitch functions every pitch intent changes nothing and draws nothing.
    for (int intent = 8; intent < 16; ++intent)
    {
        Seq tree = readText("c d e");
        Rng rng(1), untouched(1);
        EXPECT_FALSE(applyPitch(tree, static_cast<Intent>(intent), rng, MutateOptions{}));
        EXPECT_EQ(rng.next(), untouched.next());
    }
}

TEST(Words, PitchIntentsWithFixedResults)
{
    struct Case
    {
        const char* text;
        Intent intent;
        const char* expected; // nullptr: no change
    };
    // Words move but modifiers stay in place: "c [d e?]" reversed is "e [d c?]". Smooth halves a
    // leap by moving the second word, so 0 4 becomes 0 2. Turning "c c" gives the same text, which
    // counts as no change.
    const Case cases[] = {
        {"c d e ~", Intent::Retrograde, "e d c ~"},
        {"c [d e?]", Intent::Retrograde, "e [d c?]"},
        {"c d c", Intent::Invert, "d c d"},
        {"c g", Intent::Smooth, "c e"},
        {"g c", Intent::Smooth, "g e"},
        {"c d", Intent::Smooth, nullptr}, // no leap of 2 or more
        {"c", Intent::Retrograde, nullptr},
        {"c c", Intent::Turn, nullptr},
        {"c d e", Intent::Sequence, nullptr}, // fewer than four
        {"x y", Intent::Transpose, nullptr},  // no pitch word
    };
    for (const Case& c : cases)
    {
        const Pitched p = pitchStep(c.text, c.intent, 1, scale());
        EXPECT_EQ(p.changed, c.expected != nullptr) << c.text;
        EXPECT_EQ(p.text, c.expected ? c.expected : c.text) << c.text;
    }
}

TEST(Words, PitchIntentsThatDraw)
{
    struct Case
    {
        const char* text;
        Intent intent;
        std::set<std::string> expected;
    };
    // A move off the scale leaves its word alone. In "c d e f", repeating "c d" one step down
    // moves only the "d", giving "c d e c". For "d g", pitches 1 and 4, the outcomes fit shifts of
    // up to three steps either way on one word or both.
    const Case cases[] = {
        {"c d e", Intent::Turn, {"d e c", "e c d"}},
        {"c d e f", Intent::Sequence, {"c d d e", "c d e c"}},
        {"c e", Intent::Ornament, {"[c d] e"}},
        {"e c?", Intent::Ornament, {"[e d] c?"}},
        {"c*2", Intent::Harmonise, {"[c, e]*2", "[c, a]*2"}},
        {"d g",
         Intent::Transpose,
         {"e g", "f g", "g g", "c g", "e a", "f b", "c f", "d e", "d d", "d a", "d b", "d f"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pitchOutcomes(c.text, c.intent), c.expected) << c.text;
}
