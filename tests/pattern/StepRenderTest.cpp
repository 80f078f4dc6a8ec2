// The word ranges every rendered event carries, and the editor's renders of
// a cycle's steps: rests and holds beside the hits.

#include "pattern/Parser.h"

#include "data/MusicianPatterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace orvane;

namespace
{

// Pattern texts are parsed and rendered for one cycle, and the resulting events are compared with
// expected word offsets, kinds and spans. The helpers turn a text into a plain vector, through
// either the event sink or the step sink, and the first two tests check these against tables. The
// last test renders one parsed pattern through both sinks and requires the same hits in the same
// order.
Pattern parsed(std::string_view text, const ParseOptions& options = {})
{
    ParseResult result = parse(text, options);
    // A failed parse is reported without stopping, since the fatal ASSERT macros work only in
    // functions returning void.
    EXPECT_TRUE(result.ok) << text << ": " << result.error;
    return result.pattern;
}

std::vector<Event> eventsOf(std::string_view text, long long cycle)
{
    EventSink sink;
    parsed(text).render(cycle, sink);
    // Copies only the first count entries, the part of the sink's storage this render has filled.
    return {sink.events.begin(), sink.events.begin() + static_cast<std::ptrdiff_t>(sink.count)};
}

std::vector<Event> stepsOf(std::string_view text, long long cycle)
{
    StepSink sink;
    parsed(text).renderSteps(cycle, sink);
    // Reports an overflow by itself, so that a cut-off list is not mistaken for a wrong render.
    EXPECT_FALSE(sink.overflowed);
    return {sink.steps().begin(), sink.steps().end()};
}

} // namespace

TEST(WordRanges, EachHitCarriesTheOffsetOfItsWord)
{
    struct Case
    {
        const char* text;
        long long cycle;
        // Rests give no entry: "x ~ bd x" yields 0, 4 and 7, with nothing for the rest at 2.
        // Repeats give their word's offset again, so x!3 yields 0 three times.
        std::vector<std::uint32_t> wordStarts; // of the events in time order
    };
    const std::vector<Case> cases = {
        {"x ~ bd x", 0, {0, 4, 7}},
        {"x^0.5 [y z]*2 w:2&", 0, {0, 7, 9, 7, 9, 14}},
        {"x(3,8) ~", 0, {0, 0, 0}},
        {"x!3 y", 0, {0, 0, 0, 4}},
        {"<x y> z", 1, {3, 6}},
        {"every(2, rev, x ~ y)", 0, {18, 14}},
        {"every(2, rev, x ~ y)", 1, {14, 18}},
        {"off(0.25, x) y", 0, {10, 10, 13}},
        // A defined name's hits point into its definition's body.
        {"a = x ~ yy\n// a comment\nb = a zz\nb q a", 0, {4, 8, 30, 35, 4, 8}},
        {"[x | yy]", 0, {}}, // one of the two: only the ranges are checked
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<Event> events = eventsOf(c.text, c.cycle);
        // Events arrive in render order, which rev leaves out of time order. In every(2, rev, x ~
        // y) on cycle 0, y moves to the front, so 18 comes before 14. The stable sort keeps events
        // with equal starts in the order they were rendered.
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.start < b.start; });
        const std::string_view text = c.text;
        std::vector<std::uint32_t> starts;
        for (const Event& e : events)
        {
            // The range is one whole word.
            ASSERT_LT(e.wordStart, e.wordEnd);
            // This must be a fatal check, because the loop below indexes the text up to wordEnd.
            ASSERT_LE(e.wordEnd, text.size());
            for (std::uint32_t i = e.wordStart; i < e.wordEnd; ++i)
                EXPECT_TRUE(notation::isWordChar(text[i]));
            // wordEnd is exclusive: bd in "x ~ bd x" has the range 4 to 6. The characters on both
            // sides must not be word characters, or the range would be only part of a word. The
            // tests for the text's end and start come first, so neither index leaves the text.
            EXPECT_TRUE(e.wordEnd == text.size() || !notation::isWordChar(text[e.wordEnd]));
            EXPECT_TRUE(e.wordStart == 0 || !notation::isWordChar(text[e.wordStart - 1]));
            starts.push_back(e.wordStart);
        }
        // An empty list means that the offsets depend on a choice, so only the range checks above
        // apply.
        if (!c.wordStarts.empty())
        {
            EXPECT_EQ(starts, c.wordStarts);
        }
    }
}

TEST(StepRender, ReportsRestsAndHoldsWithTheirRangesAndSpans)
{
    constexpr StepKind H = StepKind::Hit;
    constexpr StepKind R = StepKind::Rest;
    constexpr StepKind L = StepKind::Hold;
    struct Step
    {
        StepKind kind;
        double start;
        // A hit's length includes its holds, and each hold is also a step of its own. In "x ~ x _"
        // the second x starts at 0.5 and lasts 0.5, while its hold covers 0.75 to 1.
        double length;
        std::uint32_t wordStart;
        // Offset of the hold sign itself, 0 for hits and rests. A hold's wordStart is that of the
        // word it lengthens, so the last step of "x ~ x _" has wordStart 4 and holdAt 6.
        std::uint32_t holdAt;
    };
    struct Case
    {
        const char* text;
        std::vector<Step> steps; // in render order
    };
    const double e = 1.0 / 8.0;
    // Under rev, a step at s of length l moves to 1 - s - l. In rev(x _ ~) the hit spans 0 to 2/3
    // and moves to 1/3, the hold from 1/3 to 2/3 stays in place, and the rest moves from 2/3 to 0.
    // The steps are still listed in the order of the text.
    const std::vector<Case> cases = {
        {"x ~ x _", {{H, 0, 0.25, 0, 0}, {R, 0.25, 0.25, 2, 0}, {H, 0.5, 0.5, 4, 0}, {L, 0.75, 0.25, 4, 6}}},
        // The empty steps of a Euclidean rhythm are rests of its word.
        {"x(3,8)",
         {{H, 0, e, 0, 0},
          {R, e, e, 0, 0},
          {R, 2 * e, e, 0, 0},
          {H, 3 * e, e, 0, 0},
          {R, 4 * e, e, 0, 0},
          {R, 5 * e, e, 0, 0},
          {H, 6 * e, e, 0, 0},
          {R, 7 * e, e, 0, 0}}},
        // A hold of a rest belongs to the rest.
        {"[x ~]*2 ~ _",
         {{H, 0, 1.0 / 12, 1, 0},
          {R, 1.0 / 12, 1.0 / 12, 3, 0},
          {H, 1.0 / 6, 1.0 / 12, 1, 0},
          {R, 0.25, 1.0 / 12, 3, 0},
          {R, 1.0 / 3, 2.0 / 3, 8, 0},
          {L, 2.0 / 3, 1.0 / 3, 8, 10}}},
        // Rests and holds move with the hits.
        {"rev(x _ ~)", {{H, 1.0 / 3, 2.0 / 3, 4, 0}, {L, 1.0 / 3, 1.0 / 3, 4, 6}, {R, 0, 1.0 / 3, 8, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::vector<Event> steps = stepsOf(c.text, 0);
        // Fatal, since the loop indexes both lists with the same i. No sorting is done here, so
        // render order is checked too.
        ASSERT_EQ(steps.size(), c.steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i)
        {
            SCOPED_TRACE("step " + std::to_string(i));
            EXPECT_EQ(steps[i].kind, c.steps[i].kind);
            EXPECT_NEAR(steps[i].start, c.steps[i].start, 1e-9);
            EXPECT_NEAR(steps[i].length, c.steps[i].length, 1e-9);
            EXPECT_EQ(steps[i].wordStart, c.steps[i].wordStart);
            EXPECT_EQ(steps[i].holdAt, c.steps[i].holdAt);
        }
    }
}

// The editor's picture shows what plays: the hits of renderSteps are render's
// events, also where rests sit beside hits under swing, arpeggios and the
// scale verbs, which look at their children's events.
TEST(StepRender, HitsAreTheEventsRenderGives)
{
    std::vector<std::string> texts(std::begin(varnel::testdata::kFactoryPatterns),
                                   std::end(varnel::testdata::kFactoryPatterns));
    texts.insert(texts.end(), std::begin(varnel::testdata::kNotationExamples),
                 std::end(varnel::testdata::kNotationExamples));
    texts.insert(texts.end(), {"swing(0.5, x ~ x ~ ~ x _ x)", "[c3, ~ e3 ~, g3]%ud4 ~", "invert(c3 ~ e3 _ g3)",
                               "transpose(2, [c3 ~]*2 d3)", "x? ~ [x ~ x]?0.7 _ ~", "chunk(4, rev, x ~ x _ ~ x)"});
    ParseOptions options;
    // Each word gets one note, made from its length: a word of one character gives 41, one of two
    // gives 42.
    options.notesOf = [](std::string_view word) { return std::vector<int>{static_cast<int>(word.size()) + 40}; };
    // Even notes are on the scale and odd ones off it, so the scale verbs can meet both cases. The
    // next hook is the inverse for even notes: 42 has degree 21, and degree 21 gives 42 again.
    options.degreeOf = [](int note) { return note % 2 == 0 ? note / 2 : kOffScale; };
    options.noteAtDegree = [](int degree) { return degree * 2; };
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text);
        const ParseResult result = parse(text, options);
        ASSERT_TRUE(result.ok) << result.error;
        // Several cycles are compared because alternations and every() can give different events
        // from one cycle to the next.
        for (long long cycle = 0; cycle < 4; ++cycle)
        {
            EventSink events;
            result.pattern.render(cycle, events);
            StepSink steps;
            // The same pattern and cycle as above, so chance modifiers such as x? must decide
            // alike in both renders, or the hit counts would differ.
            result.pattern.renderSteps(cycle, steps);
            std::vector<Event> hits;
            for (const Event& e : steps.steps())
                if (e.kind == StepKind::Hit)
                    hits.push_back(e);
            // Rests and holds have been filtered out, so the hits must match in number before they
            // can be compared index by index.
            ASSERT_EQ(hits.size(), events.count) << "cycle " << cycle;
            for (std::size_t i = 0; i < hits.size(); ++i)
            {
                EXPECT_TRUE(sameEvent(hits[i], events.events[i])) << "cycle " << cycle << " event " << i;
                EXPECT_EQ(hits[i].wordStart, events.events[i].wordStart);
            }
        }
    }
}
