/*
 * Runs mutate() over ordinary, broken, oversized and random texts and mostly checks properties of
 * what comes back, since the exact result depends on the seed. A result equal to its input means
 * "no change" and usually ends the check early; a changed one is parsed again and compared with
 * the input as a pattern. expectSound() holds the rules for a text of one piece. checkAnyText()
 * also takes texts with comment or definition lines, and passes on to expectSound() when there are
 * none. Because unchanged results pass so easily, several tests also count the changes and demand
 * a minimum.
 */
#include "mutate/Mutate.h"

#include "mutate/Measures.h"
#include "mutate/Tokens.h"
#include "mutate/Words.h"
#include "pattern/Parser.h"

#include <gtest/gtest.h>

#include <set>

using namespace orvane;
using namespace orvane::mutation;

namespace
{

// These intents work on any words. The pitch intents are left out because without pitch functions
// in the options they return the text as it was.
constexpr Intent kRhythmIntents[] = {Intent::SurpriseMe, Intent::Push,  Intent::Fill,   Intent::Ghost,
                                     Intent::Roll,       Intent::Space, Intent::Answer, Intent::Shuffle};

// Each text is a single piece, with no comment, definition or line break, because expectSound()
// measures the whole result against limits meant for one piece. A new entry has to keep to that.
const char* const kCorpus[] = {
    "x ~ x [x x]",
    "x x x x",
    "~ x ~ x",
    "x*8",
    "x*32",
    "x ~ ~ x ~ ~ x ~ ~ ~ x ~ x ~ ~ ~",
    "[x x x] [x x x] [x x x] [x x x]",
    "x@3 x@3 x@2",
    "x(3,8)",
    "[x(3,7), x(4,7,3)]",
    "x ~ x x ~ x ~ [x x] x ~ x x ~ [x x] ~ x",
    "x x x [x x x x] x [x x] x*4 [x x x x x x x x]",
    "x [x ~ x] ~ [~ x] x ~ x? ~",
    "[x ~ x, ~ x ~ x ~]",
    "[x x ~ x]/2",
    "<x ~ x ~> <[x x] ~ [x x] x>",
    "<x(3,8) x(5,8) x(3,8,2) x(7,16)>",
    "[x ~ ~ ~ ~ ~ ~ ~]/4",
    "~ x _ _",
    "x",
    "[x | ~] x x?0.3",
    "every(4, rev, x ~ x x)",
    "kick ~ snare [kick kick]",
    "x!3 ~ x^0.5 x:2",
};

bool parses(std::string_view text) { return parse(text, wordLanes()).ok; }

// What every changed result of a one-piece text must satisfy.
void expectSound(std::string_view input, const std::string& result)
{
    // Giving the text back unchanged is a valid answer. Leaving here also means that in.pattern
    // below is read only after a change, and a text that does not parse is expected to come back
    // unchanged.
    if (result == input)
        return;
    const ParseResult in = parse(input, wordLanes());
    const ParseResult out = parse(result, wordLanes());
    // ASSERT leaves this helper but not the test that called it. It has to come before the checks
    // below, which read out.pattern.
    ASSERT_TRUE(out.ok) << input << " -> " << result << ": " << out.error;
    EXPECT_LE(result.size(), kMaxMutatedLength) << result;
    // Depth counts from 0 at the top level, so "[x [x x]]" with depth 2 is the deepest shape that
    // passes.
    EXPECT_LE(maxDepth(readText(result), 0), 2) << result;
    // The sink is a temporary that lives until the end of the full expression, which covers both
    // the measure() call and the read of its sounds flag.
    EXPECT_TRUE(measure(out.pattern, *std::make_unique<EventSink>(), false).sounds) << result;
    // The comparison runs over the longer of the two periods, held to 1..8. Periods 1 and 4 give
    // 4, so a change that shows only in the third cycle still counts; a period of 12 gives 8,
    // which keeps the work bounded.
    const long n = std::clamp<long>(std::max(in.pattern.period(), out.pattern.period()), 1, 8);
    EXPECT_FALSE(Pattern::sameEvents(in.pattern, out.pattern, n)) << input << " -> " << result;
}

} // namespace

TEST(Mutate, EmptyTextGivesAStartingPattern)
{
    // Twenty seeds and different intents show that the starting pattern depends on neither. Text
    // made only of blanks and tabs counts as empty.
    for (unsigned seed = 0; seed < 20; ++seed)
    {
        EXPECT_EQ(mutate("", seed, Intent::SurpriseMe, {}), "x ~ x x");
        EXPECT_EQ(mutate("  \t ", seed, Intent::Ghost, {}), "x ~ x x");
        EXPECT_EQ(mutateMain("", seed, Intent::Shuffle, {}), "x ~ x x");
    }
}

TEST(Mutate, ReturnsTheTextWhenNothingFits)
{
    struct Case
    {
        const char* text;
        // A plain int, so that the table can also hold values that name no intent, such as 17,
        // 1000 and -1.
        int intent;
    };
    const Case cases[] = {
        {"x [y", 0},          // does not parse
        {"x *2", 0},          // does not parse
        {"a = x x\nx [y", 0}, // its definition alone would mutate, the whole never parses
        {"x x x x", 8},       // a pitch intent without pitch functions
        {"c d e", 15},
        {"~ ~ ~ ~", 1},             // Push with no hit
        {"x x x x", 3},             // Ghost with no rest
        {"x ~ x", 6},               // Answer on an odd number of steps
        {"x x", 7},                 // nothing to shuffle that sounds different
        {"~ ~ ~ ~", 16},            // Accent with no hit
        {"ramp(30, 120, x*8)", 16}, // ... or with every level set by the ramp
        {"x ~ x x", 17},            // unknown intents
        {"x ~ x x", 1000},
        {"x ~ x x", -1},
        {"// only a comment", 0},
        {"a = x x // no main body, still a definition", 17},
    };
    // The text must come back character for character, with its comments and odd spacing. Ten
    // seeds are tried because a single one could miss a change by luck.
    for (const Case& c : cases)
        for (unsigned seed = 0; seed < 10; ++seed)
            EXPECT_EQ(mutate(c.text, seed, static_cast<Intent>(c.intent), {}), c.text) << c.text << " " << c.intent;
}

TEST(Mutate, IsDeterministicAndSeedsVary)
{
    for (const char* text : {"x ~ x [x x]", "kick ~ snare [kick kick]", "a = x ~\na a*2 // c"})
        for (const Intent intent : kRhythmIntents)
        {
            // Collects the different results of one text and intent, so its size tells how much
            // the seed matters.
            std::set<std::string> results;
            for (unsigned seed = 0; seed < 20; ++seed)
            {
                const std::string first = mutate(text, seed, intent, {});
                EXPECT_EQ(mutate(text, seed, intent, {}), first);
                results.insert(first);
            }
            // Variety is asked only of SurpriseMe: at least five different results from twenty
            // seeds. The other intents may have very few possible results on texts this short, so
            // for them only repeatability is checked.
            if (intent == Intent::SurpriseMe)
            {
                EXPECT_GE(results.size(), 5u) << text;
            }
        }
}

TEST(Mutate, ChangedResultsParseSoundDifferentAndStaySmall)
{
    int changed = 0, total = 0;
    for (const char* text : kCorpus)
        for (const Intent intent : kRhythmIntents)
            for (unsigned seed = 0; seed < 6; ++seed)
            {
                const std::string result = mutate(text, seed, intent, {});
                expectSound(text, result);
                ++total;
                changed += result != text ? 1 : 0;

                // A busy text never gets busier or more complex.
                const int before = complexity(readText(text), 0);
                // The rule looks at the result, not the input. A result below 17 is free to be
                // more complex than its input, but one of 17 or more must be strictly simpler:
                // going from 20 to 18 passes, from 18 to 18 or from 12 to 17 fails.
                const int after = complexity(readText(result), 0);
                if (after >= 17 && result != text)
                {
                    EXPECT_LT(after, before) << text << " -> " << result;
                }
            }
    // 24 texts, 8 intents and 6 seeds make 1152 runs, so more than 576 must change. Without this a
    // mutate() that always gave up would pass, as expectSound() accepts an unchanged text.
    EXPECT_GT(changed, total / 2);
}

TEST(Mutate, BusyTextsGetNoBusier)
{
    for (unsigned seed = 0; seed < 40; ++seed)
    {
        const std::string result = mutate("x*32", seed, Intent::Roll, {});
        if (result != "x*32")
        {
            // The bound is strict: a changed version of "x*32" must drop below 32 events per
            // cycle, and merely moving events around at the same count fails.
            EXPECT_LT(eventsPerCycle(parse(result, wordLanes()).pattern), 32) << result;
        }
    }
}

TEST(Mutate, IntentsChangeTheTextTheirWay)
{
    // Each rhythm intent on a text where its moves apply gives a change of
    // the kind it stands for (checked loosely, by what the text gains or loses).
    struct Case
    {
        const char* text;
        Intent intent;
        const char* mustContain; // in every changed result
    };
    // The marks "[~ " and "?" are not in their inputs, so the change must have added them. "x x"
    // and " " are there from the start, so those two rows check that something survives the
    // change.
    const Case cases[] = {
        {"x ~ x ~", Intent::Push, "[~ "},
        {"x ~ x ~", Intent::Ghost, "?"},
        {"x x x x", Intent::Answer, "x x"},
        {"a b c d", Intent::Shuffle, " "},
    };
    for (const Case& c : cases)
    {
        int changed = 0;
        for (unsigned seed = 0; seed < 20; ++seed)
        {
            const std::string result = mutate(c.text, seed, c.intent, {});
            if (result == c.text)
                continue;
            ++changed;
            EXPECT_NE(result.find(c.mustContain), std::string::npos) << c.text << " -> " << result;
        }
        // At least 11 of the 20 seeds must change the text; otherwise the loop could skip each
        // result and check nothing.
        EXPECT_GT(changed, 10) << c.text;
    }

    // Shuffle only reorders: the same words come back.
    for (unsigned seed = 0; seed < 20; ++seed)
    {
        // wordsUsed() leaves out rests, so "a b c ~" gives three words wherever the rest has
        // moved. Sorting removes the order, and what remains shows whether a word was lost,
        // doubled or replaced.
        std::vector<std::string> words = wordsUsed(mutate("a b c ~", seed, Intent::Shuffle, {}));
        std::sort(words.begin(), words.end());
        EXPECT_EQ(words, (std::vector<std::string>{"a", "b", "c"}));
    }
}

TEST(Mutate, KeepsCommentAndDefinitionLines)
{
    // Without comments or definitions a text of two lines is one piece.
    for (unsigned seed = 0; seed < 10; ++seed)
    {
        const std::string result = mutate("x ~\nx x", seed, Intent::SurpriseMe, {});
        if (result != "x ~\nx x")
        {
            // A changed piece is written anew from its tokens with single blanks between steps, so
            // the line break that only separated two steps is gone. Only an unchanged text keeps
            // it.
            EXPECT_EQ(result.find('\n'), std::string::npos) << result;
        }
    }

    for (unsigned seed = 0; seed < 10; ++seed)
    {
        const std::string result = mutate("// intro\nx ~ x x", seed, Intent::SurpriseMe, {});
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // "starts with" test.
        ASSERT_EQ(result.rfind("// intro\n", 0), 0u) << result;
        // "// intro\n" is 9 characters long, so the rest is the main body alone. It is checked as
        // a one-piece text, and here each of the ten seeds has to change it.
        const std::string body = result.substr(9);
        EXPECT_EQ(body.find('\n'), std::string::npos);
        EXPECT_NE(body, "x ~ x x");
        expectSound("x ~ x x", body);
    }

    // One piece changes, never both; locked definitions stay.
    const std::string text = "a = x x\na ~ a";
    std::set<std::string> changedPieces;
    for (unsigned seed = 0; seed < 30; ++seed)
    {
        const std::string result = mutate(text, seed, Intent::SurpriseMe, {});
        ASSERT_NE(result, text);
        EXPECT_TRUE(parses(result)) << result;
        const auto newline = result.find('\n');
        ASSERT_NE(newline, std::string::npos);
        // The first line break divides the two pieces, since the definition is one line. The
        // result is already known to differ from the text, so at least one flag is true, and
        // requiring unequal flags rules out that both pieces changed.
        const bool definitionChanged = result.substr(0, newline) != "a = x x";
        const bool bodyChanged = result.substr(newline + 1) != "a ~ a";
        EXPECT_NE(definitionChanged, bodyChanged) << result;
        changedPieces.insert(definitionChanged ? "definition" : "body");

        MutateOptions locked;
        // With "a" locked only the main body is left to change. The check covers just the
        // definition line, so any body is accepted.
        locked.locked = {"a"};
        const std::string kept = mutate(text, seed, Intent::SurpriseMe, locked);
        EXPECT_EQ(kept.rfind("a = x x\n", 0), 0u) << kept;
    }
    // Thirty seeds must reach both the definition and the body, which shows that the choice of
    // piece is really drawn.
    EXPECT_EQ(changedPieces.size(), 2u);

    // Locking every definition of a text without a main body leaves nothing.
    MutateOptions all;
    all.locked = {"a"};
    EXPECT_EQ(mutate("a = x x", 3, Intent::SurpriseMe, all), "a = x x");
}

TEST(Mutate, PitchIntentsGoThroughTheCallersFunctions)
{
    static const std::string notes = "cdefgab";
    MutateOptions options;
    // Pitches are positions in the scale, c = 0 up to b = 6. Longer words and other letters give
    // kNotAPitch, which is how "x" and "kick" stay out of pitch moves.
    options.pitchOf = [](std::string_view word) {
        return word.size() == 1 && notes.find(word[0]) != std::string::npos ? static_cast<int>(notes.find(word[0]))
                                                                            : kNotAPitch;
    };
    // An empty string means there is no word that many steps away. The first letter is looked up
    // without a check, so the word must be one that pitchOf accepts.
    options.shiftPitch = [](std::string_view word, int steps) -> std::string {
        const int at = static_cast<int>(notes.find(word[0])) + steps;
        return at < 0 || at >= 7 ? std::string() : std::string(1, notes[static_cast<std::size_t>(at)]);
    };
    EXPECT_EQ(mutate("c d e ~", 1, Intent::Retrograde, options), "e d c ~");
    EXPECT_EQ(mutate("c d c", 1, Intent::Invert, options), "d c d");
    EXPECT_EQ(mutate("x ~ x", 1, Intent::Invert, options), "x ~ x"); // no pitch word

    // Surprise me with pitch words mixes rhythm and pitch steps.
    std::set<std::string> words;
    for (unsigned seed = 0; seed < 40; ++seed)
    {
        const std::string result = mutate("c e g e", seed, Intent::SurpriseMe, options);
        expectSound("c e g e", result);
        for (const std::string& w : wordsUsed(result))
            words.insert(w);
    }
    // The input has three different words, so a fourth must have come in from the scale or
    // elsewhere within the 40 seeds.
    EXPECT_GT(words.size(), 3u);
}

TEST(Mutate, AReferenceBoundsTheResult)
{
    MutateOptions options;
    // The reference is also the input of each call, so the text starts at the centre of its own
    // bounds and a single step must not leave them.
    options.reference = "kick ~ snare ~ kick kick snare ~";
    for (unsigned seed = 0; seed < 30; ++seed)
        for (const Intent intent : kRhythmIntents)
        {
            const std::string result = mutate(options.reference, seed, intent, options);
            if (result == options.reference)
                continue;
            const ParseResult parsed = parse(result, wordLanes());
            ASSERT_TRUE(parsed.ok) << result;
            // The bounds are built again from the same options, outside mutate(), and tested on
            // both the text and its parsed pattern. That is why the parse has to succeed first.
            EXPECT_TRUE(withinBounds(makeBounds(options), result, parsed.pattern, options)) << result;
        }

    // A definition is bounded by the reference's definition of the same name.
    MutateOptions byName;
    byName.reference = "a = kick snare\na a";
    byName.locked = {};
    for (unsigned seed = 0; seed < 20; ++seed)
    {
        const std::string result = mutate("a = kick snare\na a", seed, Intent::Space, byName);
        const std::vector<std::string> used = wordsUsed(result);
        // "snare" stands only in the definition of "a", so a step that thins out that definition
        // could lose the word altogether. Unchanged results pass through the same check.
        EXPECT_NE(std::find(used.begin(), used.end(), "snare"), used.end()) << result;
    }
}

TEST(Mutate, HostileTextsReturnPromptlyAndUnharmed)
{
    // These are short texts that stand for huge patterns, very deep nesting, and calls or brackets
    // that never close. "[[x*64]*64]*64*64" alone would be 64^4, or 16777216, events if written
    // out in full.
    std::vector<std::string> texts = {
        "x!1000000000",         "x*1000000000",
        std::string(5000, '['), std::string(5000, '[') + "x" + std::string(5000, ']'),
        "[[x*64]*64]*64*64",    "x/1000000000",
        "x(64,64)*64",          std::string(10000, 'x'),
        "x?0.5.......",         "x(((((",
        "every(every(every(",   "))))]]]>>>,,|",
        "x\r\n~\r\n",
    };
    std::string steps;
    // One round adds 10 characters, so the loop stops at exactly 10000. The cut below keeps that
    // length even if the repeated steps are edited.
    while (steps.size() < 10000)
        steps += "x ~ [x x] ";
    texts.push_back(steps.substr(0, 10000));
    std::string doubling = "a = x x\n";
    // Each definition plays the one before it twice: "a" has 2 hits, "b" 4, and "z" would have
    // 2^26. In ASCII the 29 names run on past 'z' up to '~', so the last ones are not letters.
    for (char name = 'b'; name < 'b' + 29; ++name)
        doubling += std::string(1, name) + " = " + std::string(1, static_cast<char>(name - 1)) + " "
                    + std::string(1, static_cast<char>(name - 1)) + "\n";
    texts.push_back(doubling);
    // Here and in the next text the main body uses none of the names, so the body is tiny while
    // the definitions before it still double.
    texts.push_back(doubling + "~");
    texts.push_back(doubling + "x ~ ~ ~");
    std::string many;
    for (int k = 0; k < 1000; ++k)
        many += "// c\n";
    texts.push_back(many + "x ~");

    for (const std::string& text : texts)
        for (const int intent : {0, 1, 3, 5, 6, 7, 12, 16, 99})
            for (unsigned seed = 0; seed < 3; ++seed)
            {
                std::string result;
                ASSERT_NO_THROW(result = mutate(text, seed, static_cast<Intent>(intent), {}));
                if (result == text)
                    continue;
                EXPECT_TRUE(parses(result)) << text.substr(0, 40);
                // Only the body is held to the length limit. The thousand comment lines of one
                // text are kept as they are and would otherwise count against it.
                const Split split = splitText(result);
                EXPECT_LE(split.body.size(), kMaxMutatedLength) << text.substr(0, 40);
            }
}

namespace
{

void checkAnyText(const std::string& text, unsigned seed, Intent intent)
{
    std::string result;
    ASSERT_NO_THROW(result = mutate(text, seed, intent, {})) << text;
    // Called before the early return and with its result dropped, so that it also meets texts that
    // do not parse; it only has to return without throwing.
    ASSERT_NO_THROW(wordsUsed(text));
    if (result == text)
        return;
    EXPECT_TRUE(parses(result)) << text << " -> " << result;
    EXPECT_LE(splitText(result).body.size(), kMaxMutatedLength);
    // expectSound() measures the whole result as one piece, so it applies only when no comment or
    // definition line was kept.
    if (splitText(text).kept.empty())
        expectSound(text, result);
}

} // namespace

TEST(Mutate, ScrambledTextsNeverBreakTheRules)
{
    // Texts made of the language's own characters in random order: most do
    // not parse, some do in odd ways. Whatever comes back must hold.
    static const std::string alphabet = "xxxxkk~~__[[]]<<>>,|!*?@().:^%&=/  \n0123456789";
    const std::vector<std::string> pieces = {"rev(", "every(2, rev, ", "off(0.25, ", "x(3,8)", "// c\n", "a = ", "a "};
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    Rng rng(2024);
    for (int k = 0; k < 400; ++k)
    {
        std::string text;
        // The length is 1 to 40, but it is a lower bound. The last addition may be a whole piece,
        // so a text at 39 can still grow by the 14 characters of "every(2, rev, " to 53.
        const std::uint32_t length = 1 + rng.below(40);
        while (text.size() < length)
        {
            if (rng.below(8) == 0)
                text += pieces[rng.below(static_cast<std::uint32_t>(pieces.size()))];
            else
                text += alphabet[rng.below(static_cast<std::uint32_t>(alphabet.size()))];
        }
        // Draws 0 to 8, which is the eight rhythm intents plus one pitch intent that has no pitch
        // functions to work with here.
        const auto intent = static_cast<Intent>(rng.below(9));
        checkAnyText(text, k, intent);
    }

    // Steps of the language in random groupings: these mostly parse.
    const std::vector<std::string> steps = {"x",
                                            "~",
                                            "_",
                                            "k*2",
                                            "x?",
                                            "x(3,8)",
                                            "s@2",
                                            "x!2",
                                            "x/2",
                                            "x:0.5.",
                                            "x^0.5",
                                            "rev(x ~)",
                                            "[x, ~ s]",
                                            "[x | ~]",
                                            "<x ~ k>",
                                            "every(2, rev, x ~ x)",
                                            "off(0.25, x)",
                                            "[x x]*2",
                                            "~!3"};
    int parsed = 0;
    for (int k = 0; k < 400; ++k)
    {
        std::string text;
        const std::uint32_t count = 1 + rng.below(9);
        for (std::uint32_t n = 0; n < count; ++n)
        {
            std::string step = steps[rng.below(static_cast<std::uint32_t>(steps.size()))];
            // Out of 0..5, a 0 puts the step in brackets with a second one, as in "[x? k*2]", a 1
            // alternates it with a rest, as in "<x? ~>", and the other four leave it bare.
            const std::uint32_t wrap = rng.below(6);
            if (wrap == 0)
                step = "[" + step + " " + steps[rng.below(static_cast<std::uint32_t>(steps.size()))] + "]";
            else if (wrap == 1)
                step = "<" + step + " ~>";
            text += (n > 0 ? " " : "") + step;
        }
        parsed += parses(text) ? 1 : 0;
        checkAnyText(text, k, static_cast<Intent>(rng.below(9)));
    }
    // Texts that do not parse come back unchanged and test little, so more than 300 of the 400
    // must parse for this half to mean something.
    EXPECT_GT(parsed, 300);
}

TEST(Mutate, AChangedPieceMustLeaveTheWholeTextParsing)
{
    // Fourteen doubling definitions sit just under the parser's work limit:
    // most growth of an early definition pushes the whole text over it, even
    // though the piece alone is fine. Such results are passed over.
    const std::string names = "abcdefghijklmn";
    std::string text = "a = x x\n";
    // The hits double from 2 in "a" to 2^14 = 16384 in "n". One more step in "a" alone would make
    // that 3 * 2^13 = 24576, which is why a small early change weighs so much.
    for (std::size_t k = 1; k < names.size(); ++k)
        text += std::string(1, names[k]) + " = " + names[k - 1] + " " + names[k - 1] + "\n";
    text += "n";
    // If the text itself did not parse, mutate() would hand it back each time and the loop would
    // check nothing.
    ASSERT_TRUE(parses(text));
    int changed = 0;
    for (unsigned seed = 0; seed < 40; ++seed)
    {
        const std::string result = mutate(text, seed, Intent::SurpriseMe, {});
        if (result == text)
            continue;
        ++changed;
        EXPECT_TRUE(parses(result)) << result;
    }
    // Passing over a result that breaks the whole text must not mean giving up: more than half of
    // the 40 seeds still have to find a change that fits.
    EXPECT_GT(changed, 20);
}
