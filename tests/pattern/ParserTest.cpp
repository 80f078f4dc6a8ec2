// The notation parser: what each text builds, every message with its
// position, the host hooks, definitions, and the limits that keep hostile
// texts cheap.

#include "pattern/Parser.h"

#include "data/MusicianPatterns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

namespace
{

using namespace orvane;

// Expected timing of one event, both values in cycles. A start is measured from the beginning of
// the rendered cycle, so an event in cycle 4 still lies between 0 and 1.
struct Onset
{
    double start;
    double length;
};

// Renders one cycle and hands back a plain vector. The sink is local, so the events are copied out
// before it goes away. Only the first count entries are taken, since count says how much of the
// sink's storage was filled.
std::vector<Event> render(const Pattern& p, long long cycle = 0)
{
    EventSink sink;
    p.render(cycle, sink);
    return {sink.events.begin(), sink.events.begin() + static_cast<std::ptrdiff_t>(sink.count)};
}

// With the default options no hook is set: words carry no notes or lanes and nothing is refused.
// Tests that need a host pass their own options.
ParseResult parseText(std::string_view text, const ParseOptions& options = {}) { return parse(text, options); }

// The host that refuses the note-only verbs, as the gate does.
ParseOptions refusingOptions()
{
    ParseOptions options;
    // The hook's answer is the error text itself: an empty string lets the word through, anything
    // else becomes the parse error word for word. Matching is on the whole word, so "ccx" would
    // pass.
    options.refuse = [](std::string_view word) -> std::string {
        for (const char* refused : {"transpose", "invert", "cc", "channel"})
            if (word == refused)
                return std::string("no ") + refused + " here";
        return {};
    };
    return options;
}

// ---------------------------------------------------------------------------
// What parses, and the events it renders.

TEST(Parser, TextsWithoutStepsParseToAnEmptyPattern)
{
    // Nothing to play is a success, not an error: the root stays null. The last text counts too,
    // because a definition alone adds no main step.
    for (const char* text : {"", "   \t\n ", "// only a comment", "// x\n  // y", "riff = x\n"})
    {
        const ParseResult r = parseText(text);
        EXPECT_TRUE(r.ok) << text << ": " << r.error;
        EXPECT_EQ(r.pattern.root, nullptr) << text;
        EXPECT_EQ(r.errorPos, 0u);
        EXPECT_TRUE(r.error.empty());
    }
}

// Expected onsets are listed in the order the sink receives them, which is not always time order.
// rev(x ~ ~ x x) walks the phrase from its first step, so the hit that lands at 0.8 comes first
// and the one at 0 last.
TEST(Parser, RendersTheOnsetsOfEachConstruct)
{
    struct Case
    {
        const char* text;
        long long cycle;
        std::vector<Onset> onsets;
    };
    // Steps share the cycle by weight: in x@3 x the weights are 3 and 1, giving 0.75 and 0.25. The
    // off() rows show two edge rules. In off(0.75, x ~) the copy starts at 0.75 and is cut from
    // 0.5 to 0.25 at the cycle end. In off(0.75, ~ x) the copy would start at 1.25, so it wraps to
    // 0.25 and keeps its full length. With rev, the hit at 0 first moves to 0.75, then shifts by
    // 0.5 and wraps to 0.25.
    const Case cases[] = {
        {"x ~ x [x x]", 0, {{0, 0.25}, {0.5, 0.25}, {0.75, 0.125}, {0.875, 0.125}}},
        {"x _ x ~", 0, {{0, 0.5}, {0.5, 0.25}}},
        {"x _ _ ~", 0, {{0, 0.75}}},
        {"x!3 ~", 0, {{0, 0.25}, {0.25, 0.25}, {0.5, 0.25}}},
        {"x!! ~", 0, {{0, 0.25}, {0.25, 0.25}, {0.5, 0.25}}},
        {"x@3 x", 0, {{0, 0.75}, {0.75, 0.25}}},
        {"x@2@3 x", 0, {{0, 0.75}, {0.75, 0.25}}}, // '@' replaces, it does not multiply
        {"x // hat", 0, {{0, 1}}},
        {"// x", 0, {}},
        {"x*2.", 0, {{0, 0.5}, {0.5, 0.5}}},
        {"x(3,8)", 0, {{0, 0.125}, {0.375, 0.125}, {0.75, 0.125}}},
        {"x( 3 , 8 )", 0, {{0, 0.125}, {0.375, 0.125}, {0.75, 0.125}}},
        {"x(5,8,2)", 0, {{0, 0.125}, {0.125, 0.125}, {0.375, 0.125}, {0.5, 0.125}, {0.75, 0.125}}},
        {"<x ~>", 1, {}},
        {"<x ~>", -2, {{0, 1}}},
        {"[x, x x]", 0, {{0, 1}, {0, 0.5}, {0.5, 0.5}}},
        {"0.5", 0, {{0, 0.5}, {0.5, 0.5}}},             // the word 0, '.', the word 5
        {"x~x", 0, {{0, 1.0 / 3}, {2.0 / 3, 1.0 / 3}}}, // a rest needs no space around it
        {"rev(x ~ ~ x x)", 0, {{0.8, 0.2}, {0.2, 0.2}, {0, 0.2}}},
        {"rev(x x)*2", 0, {{0.25, 0.25}, {0, 0.25}, {0.75, 0.25}, {0.5, 0.25}}},
        {"every(1, rev, x ~)", 3, {{0.5, 0.5}}},
        {"palindrome(x ~ ~)", 1, {{2.0 / 3, 1.0 / 3}}},
        {"off(0.125, x ~ ~ ~)", 0, {{0, 0.25}, {0.125, 0.25}}},
        {"off(0.75, x ~)", 0, {{0, 0.5}, {0.75, 0.25}}},
        {"off(0.75, ~ x)", 0, {{0.5, 0.5}, {0.25, 0.5}}},
        {"off(0.5, rev, x ~ ~ ~)", 0, {{0, 0.25}, {0.25, 0.25}}},
        {"off(0.25,rev , x)", 0, {{0, 1}, {0.25, 0.75}}},
        {"ply(3, x ~)", 0, {{0, 1.0 / 6}, {1.0 / 6, 1.0 / 6}, {2.0 / 6, 1.0 / 6}}},
        {"iter(4, x ~ ~ ~)", 2, {{0.5, 0.25}}},
        {"iter(4, x ~ ~ ~)", 4, {{0, 0.25}}},
        {"chunk(4, rev, x x ~ ~)", 3, {{0, 0.25}, {0.25, 0.25}, {0.75, 0.25}}},
        {"swing(1, x*4)", 0, {{0, 0.25}, {0.375, 0.25}, {0.5, 0.25}, {0.875, 0.25}}},
        {"ab(3,8)", 0, {{0, 0.125}, {0.375, 0.125}, {0.75, 0.125}}},
    };
    // The cycle number matters for the verbs that change over time. chunk(4, rev, x x ~ ~) in
    // cycle 3 takes only its last quarter from the reversed phrase: the plain hits at 0 and 0.25
    // stay, and the reversed one at 0.75 joins them. iter(4, ...) is back at its unshifted form in
    // cycle 4.
    for (const Case& c : cases)
    {
        const ParseResult r = parseText(c.text);
        ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
        const std::vector<Event> events = render(r.pattern, c.cycle);
        // Must stop the test on a mismatch, because the loop below indexes the expected onsets by
        // the number of rendered events.
        ASSERT_EQ(events.size(), c.onsets.size()) << c.text << " cycle " << c.cycle;
        for (std::size_t i = 0; i < events.size(); ++i)
        {
            // The tolerance is there for steps such as 1/3 and 1/6, which binary fractions cannot
            // hold exactly.
            EXPECT_NEAR(events[i].start, c.onsets[i].start, 1e-12) << c.text << " event " << i;
            EXPECT_NEAR(events[i].length, c.onsets[i].length, 1e-12) << c.text << " event " << i;
        }
    }
}

TEST(Parser, ModifiersSetLevelVelocityLengthAndLegato)
{
    struct Case
    {
        const char* text;
        // A factor where 1 is the plain level, or a MIDI velocity divided by 127 when fixed is
        // set.
        double velocity;
        // True once an absolute MIDI velocity has been given. From then on the level modifiers
        // leave the value alone, whether they stand before the render of a ramp or after it.
        bool fixed;
        double lengthScale;
        bool legato;
    };
    // Relative levels multiply: x^0.5^ is 0.5 times 1.25, or 0.625, and two dots give 0.5 times
    // 0.5. A number above 1, such as 100, is read as a MIDI velocity instead. In the last row the
    // ramp fixes the first hit at 1/127, so the ^0.5 around it changes nothing.
    const Case cases[] = {
        {"x^", 1.25, false, 1, false},
        {"x^0.5", 0.5, false, 1, false},
        {"x^0.5^", 0.5 * 1.25, false, 1, false},
        {"x^100", 100.0 / 127, true, 1, false},
        {"x^100.", 100.0 / 127, true, 1, false}, // an absolute velocity ignores the level
        {"x.", 0.5, false, 1, false},
        {"x..", 0.25, false, 1, false},
        {"x:3", 1, false, 3, false},
        {"x@2:0.5&", 1, false, 0.5, true},
        {"ramp(1, 127, x*4)^0.5", 1.0 / 127, true, 1, false},
    };
    for (const Case& c : cases)
    {
        const ParseResult r = parseText(c.text);
        ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
        const std::vector<Event> events = render(r.pattern);
        // The checks below read the first event only, so an empty render has to end the test here.
        ASSERT_FALSE(events.empty()) << c.text;
        EXPECT_DOUBLE_EQ(events[0].velocity, c.velocity) << c.text;
        EXPECT_EQ(events[0].fixedVelocity, c.fixed) << c.text;
        EXPECT_DOUBLE_EQ(events[0].lengthScale, c.lengthScale) << c.text;
        EXPECT_EQ(events[0].legato, c.legato) << c.text;
    }
}

TEST(Parser, ProbabilitiesDefaultToAHalf)
{
    // Over many cycles «x?» keeps about half the hits, «x?0.3» about 30 %.
    const Pattern p = parseText("x? x?0.3").pattern;
    int first = 0, second = 0;
    // The two steps fill one half of the cycle each, so an event's start tells which of them it
    // came from.
    for (long long c = 0; c < 4000; ++c)
        for (const Event& e : render(p, c))
            (e.start < 0.5 ? first : second) += 1;
    // With 4000 trials the standard deviation of the share is about 0.008, so a band of 0.05 is
    // wide enough for chance and still tells 0.5 from 0.3.
    EXPECT_NEAR(first / 4000.0, 0.5, 0.05);
    EXPECT_NEAR(second / 4000.0, 0.3, 0.05);
}

TEST(Parser, ArpeggioModesAndCounts)
{
    struct Case
    {
        const char* text;
        std::size_t events;
    };
    // Without a count the mode decides how many notes are played: %ud over two notes gives 2, not
    // 4, because neither end is repeated. With a count the notes are cycled to fill it, so two
    // layers under %8 give 8 events.
    const Case cases[] = {{"[x, x, x]%", 3}, {"[x, x]%8", 8},     {"x%", 1},      {"[x, x]%ud", 2},
                          {"[x, x]%du3", 3}, {"[x, x, x]%p6", 6}, {"[x, x]%z", 3}};
    for (const Case& c : cases)
    {
        const ParseResult r = parseText(c.text);
        ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
        EXPECT_EQ(render(r.pattern).size(), c.events) << c.text;
    }
    // «%z» is an up arpeggio followed by the word z.
    EXPECT_EQ(render(parseText("[x, x]%z").pattern)[1].start, 0.25);

    // The arpeggio puts a reversed phrase back in time order, chords spread.
    const std::vector<Event> events = render(parseText("rev([x, x] x*40 [x, x])%").pattern);
    // The phrase has three steps: a chord of two, forty hits and another chord of two, so 2 + 40 +
    // 2 = 44.
    ASSERT_EQ(events.size(), 44u);
    // The comparison is strict on purpose. Reversal alone would leave the events in falling order,
    // and the two notes of a chord would share a start, so either one left as it was fails here.
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_LT(events[i - 1].start, events[i].start) << i;
}

// ---------------------------------------------------------------------------
// Definitions and hooks

TEST(Parser, DefinitionsAreSharedNodesVisibleBelowThem)
{
    // One definition is used twice, the second time under a modifier. The *2 must affect that use
    // alone: one hit from riff and two from riff*2.
    const ParseResult r = parseText("riff = x ~\nriff riff*2");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(render(r.pattern).size(), 3u);

    // The main steps see every definition wherever it stands; a body sees
    // only those above it, so «b» in the body of a is a plain hit word.
    const ParseResult below = parseText("a b\na = b ~\nb = x x x");
    ASSERT_TRUE(below.ok) << below.error;
    // The step a gives one hit, since its body holds b as a word, and the step b gives the three
    // hits of its definition.
    EXPECT_EQ(render(below.pattern).size(), 1u + 3u);

    // A name with '_' can be defined but not used: the word stops at '_'.
    const ParseResult underscore = parseText("a_b = x x x\na_b");
    ASSERT_TRUE(underscore.ok) << underscore.error;
    const std::vector<Event> events = render(underscore.pattern);
    ASSERT_EQ(events.size(), 2u); // «a», held one step longer, then «b»
    // The three slots are a, the hold and b, so a sounds for two of the three. Had the name been
    // found, there would be three events instead.
    EXPECT_DOUBLE_EQ(events[0].length, 2.0 / 3);
}

TEST(Parser, HooksGiveNotesLanesAndRefusals)
{
    ParseOptions options;
    // Each note in the list becomes an event of its own, so chord gives three events with the same
    // start.
    options.notesOf = [](std::string_view word) {
        return word == "chord" ? std::vector<int>{60, 64, 67} : std::vector<int>{};
    };
    // A lane of -1 means that the word has none, and the events of chord are expected to carry
    // that value through.
    options.laneOf = [](std::string_view word) { return word == "sn" ? 3 : -1; };
    options.refuse = [](std::string_view word) { return word == "banned" ? std::string("not here") : std::string(); };

    const ParseResult r = parseText("chord sn", options);
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<Event> events = render(r.pattern);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].note, 67);
    EXPECT_EQ(events[3].note, 0); // an empty list gives the note 0
    EXPECT_EQ(events[3].lane, 3);
    EXPECT_EQ(events[0].lane, -1);

    // The refusal points at the word, not at the start of the text, and the valid x before it does
    // not survive as a partial pattern.
    const ParseResult refused = parseText("x banned", options);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "not here");
    EXPECT_EQ(refused.errorPos, 2u);
    EXPECT_EQ(refused.pattern.root, nullptr);
}

TEST(Parser, ScaleVerbsUseTheHooksCopiedAtParseTime)
{
    // Without the degree hooks transpose still parses. It only has no scale to move along, so the
    // note stays as it was.
    const ParseResult plain = parseText("transpose(2, x)");
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(render(plain.pattern)[0].note, 0); // no scale hooks: unchanged

    Pattern pattern;
    {
        // The inner scope destroys the options before anything is rendered. The scale verbs call
        // the hooks at render time, so a pattern that kept a reference to these options would read
        // dead objects in render() below.
        ParseOptions options;
        options.notesOf = [](std::string_view w) { return std::vector<int>{w == "a" ? 60 : 64}; };
        // A made-up scale in which each degree is one semitone and degree 0 is note 60, so the
        // expected notes can be worked out by hand.
        options.degreeOf = [](int note) { return note - 60; };
        options.noteAtDegree = [](int degree) { return degree + 60; };
        const ParseResult r = parseText("transpose(-2, a b) invert(a b)", options);
        ASSERT_TRUE(r.ok) << r.error;
        pattern = r.pattern;
    } // the options are gone; the pattern keeps its copies
    const std::vector<Event> events = render(pattern);
    ASSERT_EQ(events.size(), 4u);
    // The words a and b are notes 60 and 64, degrees 0 and 4. Two steps down gives degrees -2 and
    // 2, which are notes 58 and 62.
    EXPECT_EQ(events[0].note, 58);
    EXPECT_EQ(events[1].note, 62);
    // The inversion mirrors the phrase within its own range, so 60 and 64 change places. Mirroring
    // around the first note would have given 60 and 56.
    EXPECT_EQ(events[2].note, 64);
    EXPECT_EQ(events[3].note, 60);
}

TEST(Parser, LayoutFindsDefinitionsAndComments)
{
    // Covers the awkward forms in one text: a comment after a body, an indented name, a tab before
    // '=', a comment on a line of steps, and 1a, which is no definition because a name cannot
    // begin with a digit.
    const std::string text = "riff = x ~ // two\n  b2\t= y\nx y // z\n1a = x\n";
    const TextLayout layout = layoutOf(text);
    ASSERT_EQ(layout.definitions.size(), 2u);
    EXPECT_EQ(layout.definitions[0].name, "riff");
    EXPECT_EQ(layout.definitions[0].start, 0u);
    // The body begins right after the '=', so it includes the space at 6. It ends at 11, where the
    // comment starts, and not at the end of the line.
    EXPECT_EQ(layout.definitions[0].bodyStart, 6u);
    EXPECT_EQ(layout.definitions[0].end, 11u);
    EXPECT_EQ(layout.definitions[1].name, "b2");
    EXPECT_EQ(layout.definitions[1].start, 20u);
    EXPECT_EQ(layout.definitions[1].end, 26u);
    ASSERT_EQ(layout.comments.size(), 2u);
    // Ranges are half open and leave out the newline: the first comment covers bytes 11 to 16 and
    // the line break is byte 17.
    EXPECT_EQ(layout.comments[0], (std::pair<std::size_t, std::size_t>{11u, 17u}));
    EXPECT_EQ(layout.comments[1], (std::pair<std::size_t, std::size_t>{31u, 35u}));
}

// ---------------------------------------------------------------------------
// Errors: message and byte position.

struct ErrorCase
{
    const char* text;
    std::string message;
    // Byte offset into the whole text, definitions included. An error about something that is
    // missing at the end has the length of the text as its position.
    std::size_t position;
};

// Checks each text against the full error contract: not ok, exact sentence, exact position and no
// root. The checks do not stop at a failure, so one run shows every row that differs.
void expectErrors(const std::vector<ErrorCase>& cases, const ParseOptions& options = {})
{
    for (const ErrorCase& c : cases)
    {
        const ParseResult r = parseText(c.text, options);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error, c.message) << c.text;
        EXPECT_EQ(r.errorPos, c.position) << c.text;
        EXPECT_EQ(r.pattern.root, nullptr) << c.text;
    }
}

// Has to list the same names in the same order as verbNames(), since the parser's message is
// compared with it character by character.
const std::string kVerbList =
    "rev, off, every, transpose, invert, iter, ply, chunk, palindrome, channel, cc, ramp, swing and accel";
// Ends in the bare x so that a case can add the character it is about, giving "as in x*" or "as in
// x@".
const std::string kModifierAdvice = "A modifier goes straight after the thing it changes, as in x";
const std::string kEuclidWord = "'(' after a word means Euclidean, as in x(3,8)";
// Begins with the closing quote: the case supplies the opening one together with the modifier or
// verb name, as in "expected a number after '*".
const std::string kNeedNumber = "'. A number goes straight after it, as in x*2";

TEST(ParserErrors, StructureAndCharacters)
{
    // The position names the character that cannot stand where it is. In a group that mixes ','
    // and '|' that is the second separator, since the first one was still valid. For a bracket
    // left open it is the place where the closing one was expected, which is 4 in both "[x y" and
    // "<x y)".
    expectErrors({
        {"riff = x\nriff = y", "'riff' is defined twice", 9},
        {"riff =", "'riff' is empty", 6},
        {"riff = // nothing", "'riff' is empty", 6},
        {"_ x", "'_' needs a step before it", 0},
        {"[_ x]", "'_' needs a step before it", 1},
        {"<x, y>", "',' and '|' are not allowed inside < >. Alternatives are separated by spaces, as in <bd sn>", 2},
        {"[x, y | z]",
         "a group uses ',' to layer or '|' to choose, not both. Use one or the other, as in [bd, sn] or [bd | sn]", 6},
        {"[x | y, z]",
         "a group uses ',' to layer or '|' to choose, not both. Use one or the other, as in [bd, sn] or [bd | sn]", 6},
        {"[x y", "expected ']' to close '['. Add one at the end of it", 4},
        {"<x y)", "expected '>' to close '<'. Add one at the end of it", 4},
        {"x *2", "unexpected '*'. " + kModifierAdvice + "*", 2},
        {"x ]", "unexpected ']'. There is no '[' open here. Remove it, or open one before the notes it holds", 2},
        {"x)", "unexpected ')'. There is no '(' open here. Remove it, or open one after a verb like rev(", 1},
        {"x > y", "unexpected '>'. There is no '<' open here. Remove it, or open one before the alternatives", 2},
        {"x riff = x", "unexpected '='. A name is defined at the start of its own line, as in riff = c3 e3", 7},
        {"x | y", "unexpected '|'. A '|' chooses between layers inside brackets, as in [bd | sn]", 2},
        {"x, y", "unexpected ','. A ',' layers notes inside brackets, as in [c3, e3], or separates a verb's arguments",
         1},
        {".5", "unexpected '.'. It cannot start a step", 0},
        {"rev (x)", "unexpected '('. It cannot start a step", 4},
        {"x @2", "unexpected '@'. " + kModifierAdvice + "@", 2},
    });
}

TEST(ParserErrors, ModifierNumbers)
{
    // Most of these point at the number and not at its modifier: in x!0 that is byte 2. The
    // probability check is the exception and points just past the number, byte 5 in x?1.5. A lone
    // '.' is not a number, so x*. fails like x* does.
    expectErrors({
        {"x!0", "'!' needs a whole number of 1 or more", 2},
        {"x!1.5", "'!' needs a whole number of 1 or more", 2},
        {"x*0", "'*' needs a number above zero", 2},
        {"x*", "expected a number after '*" + kNeedNumber, 2},
        {"x*.", "expected a number after '*" + kNeedNumber, 2},
        {"x*1.2.3", "bad number '1.2.3'", 2},
        {"x/0", "'/' needs a whole number of 1 or more", 2},
        {"x/2.5", "'/' needs a whole number of 1 or more", 2},
        {"x?1.5", "'?' needs a probability between 0 and 1, as in x?0.8", 5},
        {"x?.", "expected a number after '?" + kNeedNumber, 2},
        {"x@0", "'@' needs a weight above zero", 2},
        {"x:0", "':' needs a length above zero (a fraction of the step, or steps)", 2},
        {"x:65", "':' needs a length above zero (a fraction of the step, or steps)", 2},
        {"x^0", "'^' takes a level up to 1, or a MIDI velocity up to 127", 2},
        {"x^200", "'^' takes a level up to 1, or a MIDI velocity up to 127", 2},
        {"x^.", "expected a number after '^" + kNeedNumber, 2},
        {"x%0", "'%' takes 1 to 64 notes, as in c3'maj%ud8", 2},
        {"x%ud0", "'%' takes 1 to 64 notes, as in c3'maj%ud8", 2},
        {"x%65", "'%' takes 1 to 64 notes, as in c3'maj%ud8", 2},
        {"x%2.5", "'%' takes 1 to 64 notes, as in c3'maj%ud8", 2},
    });
}

TEST(ParserErrors, Euclidean)
{
    // A word before '(' can be a Euclidean rhythm or a misspelt verb, and the arguments decide the
    // message. In revv(x) the first argument is no number, so the Euclidean hint comes with the
    // nearest verb. In ofs(0.25, x) a number is followed by a pattern, so the text is judged as a
    // verb call. swng(9,8) has an invalid hit count like x(9,8), but its name is close to swing
    // and that suggestion wins. The errors about the word point at its start, even in y x*2(a).
    expectErrors({
        {"x(3)", "expected ',' inside ( ). Euclidean notation is x(3,8): hits, then steps", 3},
        {"x(3,8", "expected ')' to close ( ). Euclidean notation is x(3,8): hits, then steps", 5},
        {"x(3,8,", "expected a number after '," + kNeedNumber, 6},
        {"x(9,8)", "Euclidean hits must be between 0 and the step count", 3},
        {"x(3,65)", "Euclidean steps must be between 1 and 64", 3},
        {"x(3,0)", "Euclidean steps must be between 1 and 64", 3},
        {"x(1.5,8)", "'(' needs a whole number", 2},
        {"x(a,8)", kEuclidWord + ". To change a pattern the words are " + kVerbList, 0},
        {"y x*2(a)", kEuclidWord + ". To change a pattern the words are " + kVerbList, 2},
        {"[x](x)", kEuclidWord + ". To change a pattern the words are " + kVerbList, 0},
        {"revv(x)", kEuclidWord + ". Did you mean rev( ?", 0},
        {"rve(x)", kEuclidWord + ". Did you mean rev( ?", 0},
        {"every4(x)", kEuclidWord + ". Did you mean every( ?", 0},
        {"zz(x)", kEuclidWord + ". To change a pattern the words are " + kVerbList, 0},
        {"ofs(0.25, x)", "'ofs' is not a word that takes a pattern. Did you mean off( ?", 0},
        {"x ply2(3,x)", "'ply2' is not a word that takes a pattern. Did you mean ply( ?", 2},
        {"swng(9,8)", "'swng' is not a word that takes a pattern. Did you mean swing( ?", 0},
    });
}

TEST(ParserErrors, Verbs)
{
    // A bad argument is reported before a missing ')', as ply(0, x and channel(0, x show. Both
    // ramp range errors point at the first number, even when the second is the one out of range. A
    // minus sign must touch its number: in transpose(- 2, x) the number is expected at byte 11,
    // right after the sign.
    expectErrors({
        {"rev(x x, y)", "expected ')' to close rev(). Add one at the end of it", 7},
        {"rev(", "expected a pattern here", 4},
        {"rev( )", "expected a pattern here", 5},
        {"off(rev, x)", "expected a number after 'off" + kNeedNumber, 4},
        {"off(1, x)", "off() shifts by less than a whole cycle, as in off(0.125, c3 e3)", 4},
        {"every(4, ply, x)", "every() takes one of rev, invert or palindrome as its second argument", 9},
        {"chunk(4, every, x)", "chunk() takes one of rev, invert or palindrome as its second argument", 9},
        {"every(0, rev, x)", "every() counts 1 to 32 cycles, as in every(4, rev, c3 e3)", 6},
        {"every(33, rev, x)", "every() counts 1 to 32 cycles, as in every(4, rev, c3 e3)", 6},
        {"every(4 rev, x)", "'every' needs its arguments separated by ',', as in every(4, rev, c3 e3)", 8},
        {"chunk(17, rev, x)", "chunk() cuts the cycle into 1 to 16 parts, as in chunk(4, rev, c3 e3)", 6},
        {"ply(17, x)", "ply() repeats each hit 1 to 16 times, as in ply(2, bd sn)", 4},
        {"ply(0, x", "ply() repeats each hit 1 to 16 times, as in ply(2, bd sn)", 4},
        {"iter(33, x)", "iter() steps through a phrase over 1 to 32 cycles, as in iter(4, c3 e3)", 5},
        {"channel(0, x", "channel() takes a MIDI channel, 1 to 16, as in channel(10, bd sn)", 8},
        {"cc(128, x)", "cc() takes a controller number, 0 to 127, as in cc(1, ramp(1, 127, x*16))", 3},
        {"transpose(-65, x)", "transpose() moves by up to 64 steps of the scale, as in transpose(2, c3 e3)", 10},
        {"transpose(- 2, x)", "expected a number after 'transpose" + kNeedNumber, 11},
        {"ramp(0, 127, x)", "ramp() takes two MIDI velocities, 1 to 127, as in ramp(30, 120, x*8)", 5},
        {"ramp(1, 128, x)", "ramp() takes two MIDI velocities, 1 to 127, as in ramp(30, 120, x*8)", 5},
        {"swing(1.5, x)", "swing() takes an amount from 0 to 1, as in swing(0.6, hh*8)", 6},
        {"swing(", "expected a number after 'swing" + kNeedNumber, 6},
        {"accel(9, x)", "accel() takes a factor from 0.125 to 8, as in accel(2, x*8). Below one slows down", 6},
        {"iter(2.5, x)", "'iter' needs a whole number", 5},
        {"ply(2, x ]", "expected ')' to close ply(). Add one at the end of it", 9},
    });
}

TEST(ParserErrors, RefusedWordsAndVerbsFailWithTheirSentence)
{
    // Words are refused as plain steps as well as verbs. When one is the second argument of every
    // or chunk, the position is that inner word; for off it is the start of the off call. The
    // refusal also comes before the missing ')' of "every(4, invert, x y" is noticed.
    expectErrors(
        {
            {"x transpose", "no transpose here", 2},
            {"transpose(2, x)", "no transpose here", 0},
            {"invert(x)", "no invert here", 0},
            {"transpose(999", "no transpose here", 0}, // before its arguments are read
            {"cc(1, x)", "no cc here", 0},
            {"x channel(10, x)", "no channel here", 2},
            {"every(4, invert, x)", "no invert here", 9},
            {"chunk(2, invert, x y)", "no invert here", 9},
            {"off(0.25, invert, x)", "no invert here", 0},
            {"every(4, invert, x y", "no invert here", 9},
        },
        refusingOptions());
    // The hook must not get in the way of verbs it does not name, including every with an allowed
    // second argument.
    EXPECT_TRUE(parseText("every(4, rev, x) palindrome(x ~) ramp(30, 120, x*8)", refusingOptions()).ok);
}

TEST(ParserErrors, PositionsCountBytesAndIncludeDefinitions)
{
    // In the first text é takes two bytes and the space one, so '*' is byte 3 although it is the
    // third character. The ✓ in the last text takes three. The error inside the body of b is
    // counted from the start of the whole text: six bytes for the first line, then eight more.
    expectErrors({
        {"é *2", "unexpected '*'. " + kModifierAdvice + "*", 3},
        {"a = x\nb = ~ x*0\na b", "'*' needs a number above zero", 14},
        {"a = x\nb = rev(a", "expected ')' to close rev(). Add one at the end of it", 15},
        {"// ok\n  riff = x )",
         "unexpected ')'. There is no '(' open here. Remove it, or open one after a verb like rev(", 17},
        {"x\n✓ [y", "expected ']' to close '['. Add one at the end of it", 8},
    });
}

// ---------------------------------------------------------------------------
// Bounded work: every hostile text is refused promptly, or renders within the
// budget.

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Appends only: GCC 12 warns falsely about concatenations that start with a literal.
std::string doublingDefinitions(int lines)
{
    std::string text = "d0 = x x\n";
    for (int i = 1; i < lines; ++i)
    {
        const std::string previous = std::to_string(i - 1);
        text.append("d").append(std::to_string(i)).append(" = d").append(previous).append(" d").append(previous);
        text.append("\n");
    }
    return text.append("d").append(std::to_string(lines - 1));
}

// Eleven definitions, each the one above inside thirty brackets.
std::string deepDefinitionChain()
{
    // No body opens more than 32 brackets, which keeps each line under the limit of 64 for nesting
    // in the text. Only by following the names does the depth add up: 32 + 11 * 30 = 362 groups,
    // beyond the 256 allowed.
    std::string text = repeated("[", 32);
    text = std::string("a0 = ").append(text).append("x").append(repeated("]", 32)).append("\n");
    for (int i = 1; i < 12; ++i)
        text.append("a")
            .append(std::to_string(i))
            .append(" = ")
            .append(repeated("[", 30))
            .append("a")
            .append(std::to_string(i - 1))
            .append(repeated("]", 30))
            .append("\n");
    return text.append("a11");
}

TEST(ParserLimits, HostileTextsAreRefusedAtTheirCulprit)
{
    // There are three separate limits: the amount of rendering work, how deep groups and calls
    // nest in the text, and how deep the built pattern is, which also counts modifiers and
    // definitions.
    const std::string work =
        "this asks for too much work in one cycle (at most 65536 steps of rendering). Use fewer repeats or "
        "smaller factors, as in x*16";
    const std::string nesting =
        "groups and verb calls nest at most 64 deep. Flatten the pattern, as in [x x] instead of [[x x]]";
    const std::string depth = "too many groups, calls and modifiers inside each other (at most 256). Combine them, "
                              "as in x*4 instead of x*2*2";

    const std::string doubling = doublingDefinitions(30);
    // Verbs that render their argument twice, nested: the work doubles per level.
    const std::string nestedOff = repeated("off(0.5, ", 20) + "x*8" + repeated(")", 20);
    const std::string nestedChunk = repeated("chunk(2, rev, ", 20) + "x*8" + repeated(")", 20);
    const std::string deepGroups = repeated("[", 5000) + "x" + repeated("]", 5000);
    const std::string deepCalls = repeated("rev(", 3000) + "x" + repeated(")", 3000);
    // Modifiers open no bracket, so the nesting limit does not see them. The depth limit has to
    // catch this one, at the 256th '?'.
    const std::string manyModifiers = std::string("x").append(repeated("?", 100000));
    const std::string deepDefinitions = deepDefinitionChain();

    struct Case
    {
        std::string text;
        std::string message;
        std::size_t position;
    };
    // The position is where the total first goes over the limit. In [[x*64]*64]*64*64 the first
    // two factors make 4096 hits and the third makes 262144, so byte 11 is named and the last
    // factor is not reached. Work is counted in rendering steps, not hits: [x*30000, x*30000] has
    // 60000 hits, below 65536, and is still refused, at the group that joins the layers. The
    // doubling text fails at the second d13 in the body of d14, long before its main step.
    const std::vector<Case> cases = {
        {"x!1000000000", work, 1},
        {"x*1000000000", work, 1},
        {"x*99999999999999999999999999999999", work, 1},
        {"[[x*64]*64]*64*64", work, 11},
        {"x(64,64)*64*64", work, 11},
        {"ply(16, x*1024) x*60000", work, 17},
        {"every(32, rev, x*40000)", work, 16},
        {"[x*30000, x*30000]", work, 0},
        {"x/99999999999", "'/' stretches a step over at most 65536 cycles, as in x/4", 2},
        {nestedOff, work, 9 * 9}, // the tenth call from the outside
        {nestedChunk, work, 14 * 10},
        {"ply(16, x*4096)*20", work, 15},
        {"iter(4, x*8)(64,64)*64", work, 19},
        {doubling, work, doubling.find("d13 d13") + 4},
        {deepGroups, nesting, 64},
        {deepCalls, nesting, 64 * 4 + 3}, // the 65th call's parenthesis
        {manyModifiers, depth, 256},
        {deepDefinitions, depth, deepDefinitions.find("a8 = ") + 5 + 24}, // the group that tipped it
        {"x@" + std::string(400, '9'), "bad number '" + std::string(400, '9') + "'", 2},
    };
    for (const Case& c : cases)
    {
        // A steady clock cannot jump when the system time is changed, so the elapsed time is
        // dependable.
        const auto began = std::chrono::steady_clock::now();
        const ParseResult r = parseText(c.text);
        const auto elapsed = std::chrono::steady_clock::now() - began;
        // Some of these texts are thousands of characters long, so a failure prints only the first
        // sixty.
        EXPECT_FALSE(r.ok) << c.text.substr(0, 60);
        EXPECT_EQ(r.error, c.message) << c.text.substr(0, 60);
        EXPECT_EQ(r.errorPos, c.position) << c.text.substr(0, 60);
        // Not a benchmark: a hang would show as minutes, not milliseconds.
        EXPECT_LT(elapsed, std::chrono::seconds(5)) << c.text.substr(0, 60);
    }
}

TEST(ParserLimits, BusyButBoundedTextsStillParseAndRenderExactly)
{
    // Near the limits, but within them: accepted, and rendered in full.
    struct Case
    {
        std::string text;
        std::size_t events;
        // Set when the cycle holds more events than the sink can take. Exactly 1024 events fit
        // without it; x*4096 fills the same 1024 places and sets it.
        bool overflowed;
    };
    // Counterparts of the refused texts, kept just inside the limits. Thirty nested every calls
    // are cheap because each one renders a single version of its argument per cycle, unlike off,
    // so they give one event. The weight of 300 nines still fits in a double, while the 400 nines
    // of the test above do not and make a bad number.
    const std::vector<Case> cases = {
        {"x*1024", 1024, false},
        {"x*4096", 1024, true},
        {"[x*64]*64", 1024, true},
        {"x(64,64)*8", 512, false},
        {"x!1024", 1024, false},
        {repeated("[", 60) + "x" + repeated("]", 60), 1, false},
        {doublingDefinitions(9), 512, false},
        {"ply(16, x*16)", 256, false},
        {"ply(16, ply(16, ply(16, x*8)))", 1024, true},
        {repeated("every(2, rev, ", 30) + "x" + repeated(")", 30), 1, false},
        {repeated("iter(3, ", 40) + "x ~" + repeated(")", 40), 1, false},
        {"x@" + std::string(300, '9') + " x", 1, false}, // the light step is too short to sound
    };
    for (const Case& c : cases)
    {
        const ParseResult r = parseText(c.text);
        ASSERT_TRUE(r.ok) << c.text.substr(0, 60) << ": " << r.error;
        // Uses a sink directly instead of the render() helper, because the helper returns only the
        // events and drops the overflow flag.
        EventSink sink;
        r.pattern.render(0, sink);
        EXPECT_EQ(sink.count, c.events) << c.text.substr(0, 60);
        EXPECT_EQ(sink.overflowed, c.overflowed) << c.text.substr(0, 60);
        // Extreme weights and factors must not leave an infinity or a NaN in the timing, and an
        // event count alone would not show that.
        for (std::size_t i = 0; i < sink.count; ++i)
            ASSERT_TRUE(std::isfinite(sink.events[i].start) && std::isfinite(sink.events[i].length));
    }
}

TEST(ParserLimits, EveryPatternMusiciansWriteIsAccepted)
{
    // Parsed without hooks, so names such as c3'maj or hh are plain words here and the rows with
    // cc, channel and transpose are accepted.
    const char* const examples[] = {
        "x ~ x [x x]",
        "every(4, rev, x ~ x x ~ ~ x ~)",
        "riff = x ~ x\nriff <riff x*2> // a comment",
        "c3'maj%ud8",
        "x(3,8,2)?",
        "[x | x x]",
        "<x <a b>>",
        "x*1.5",
        "x*0.5",
        "[x x]/2",
        "x?0.5. y",
        "x@2:3",
        "x& y",
        "swing(0.6, hh*8)",
        "cc(1, ramp(1, 127, x*16))",
        "channel(10, bd sn)",
        "transpose(2, c3 e3)",
        "chunk(4, rev, c3 e3)",
        "accel(0.125, x*8)",
        "iter(32, x*32)",
        "ply(16, x*16)",
        "every(32, palindrome, x*16)",
        "off(0.125, rev, x ~ x ~)",
        "[x!3 x, x(5,8)]*4",
        "x*32 x*32",
        "[x*16]!16",
    };
    // The second parse only supplies the message: googletest evaluates the streamed part when the
    // check fails, so passing texts are parsed once.
    for (const char* text : examples)
        EXPECT_TRUE(parseText(text).ok) << text << ": " << parseText(text).error;
    // The shared texts are held to the stricter host. An entry that used transpose, invert, cc or
    // channel would fail here, even though the parser itself accepts those verbs.
    for (const char* text : varnel::testdata::kFactoryPatterns)
        EXPECT_TRUE(parseText(text, refusingOptions()).ok) << text << ": " << parseText(text).error;
    for (const char* text : varnel::testdata::kNotationExamples)
        EXPECT_TRUE(parseText(text, refusingOptions()).ok) << text << ": " << parseText(text).error;
}

// ---------------------------------------------------------------------------
// Verb table and suggestions

TEST(Verbs, TableNamesAndArities)
{
    // Fourteen names, as many as kVerbList spells out, so a new verb means changing both places
    // along with the expected messages. The check must hold before front() and back() are read.
    ASSERT_EQ(verbNames().size(), 14u);
    EXPECT_EQ(verbNames().front(), "rev");
    EXPECT_EQ(verbNames().back(), "accel");
    // The arity counts the pattern as an argument and is the largest number accepted: off has 3,
    // although off(0.125, x) leaves out the middle one. Zero means that the word is no verb, and
    // the lookup is exact, so Rev is not found.
    const std::pair<const char*, int> arities[] = {{"rev", 1},        {"off", 3},  {"every", 3}, {"invert", 1},
                                                   {"palindrome", 1}, {"ramp", 3}, {"swing", 2}, {"x", 0},
                                                   {"Rev", 0},        {"", 0}};
    for (const auto& [name, arity] : arities)
        EXPECT_EQ(verbArity(name), arity) << name;
}

TEST(Verbs, ClosestToFollowsPrefixThenDistance)
{
    struct Case
    {
        const char* word;
        const char* expected;
    };
    // A candidate that begins the word wins before any distance is measured. After that the edit
    // distance must be below 3 and below the length: rve needs two edits to become rev, and 2 is
    // below 3, so it is suggested. zz is also two edits from cc, but with a length of 2 that is
    // not below it, so nothing is offered.
    const Case cases[] = {
        {"revv", "rev"},     // prefix pass
        {"every4", "every"}, // prefix pass
        {"rve", "rev"},      // distance 2, below 3 and the length 3
        {"ofs", "off"},      // distance 1
        {"e", ""},           // one letter never gets a distance suggestion
        {"", ""},
        {"zz", ""},
        {"Rev", "rev"}, // case matters: distance 1
        {"palindrom", "palindrome"},
        {"chnk", "chunk"},
        {"iterate", "iter"}, // prefix
        {"xyzzyplugh", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(closestTo(c.word, verbNames()), c.expected) << c.word;

    // With no candidates the answer is the empty string, the same as when none is close enough.
    EXPECT_EQ(closestTo("abc", {}), "");
    // Ties keep the earlier candidate; the longest prefix wins.
    EXPECT_EQ(closestTo("abx", {"abc", "abd"}), "abc");
    // Both candidates begin the word, and the longer one is taken although it stands later in the
    // list. The rule that the earlier candidate wins is for equal matches only.
    EXPECT_EQ(closestTo("everything", {"ev", "every"}), "every");
    // A one-letter candidate is never a prefix suggestion.
    EXPECT_EQ(closestTo("xq", {"x"}), "");
}

} // namespace
