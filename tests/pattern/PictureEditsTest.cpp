// The picture's edits: hit test, hover links, toggles and levels, all on the
// text itself.

#include "pattern/PictureEdits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace orvane;

namespace
{

std::vector<Event> stepsOf(std::string_view text, long long cycle)
{
    const ParseResult result = parse(text, {});
    EXPECT_TRUE(result.ok) << text << ": " << result.error;
    StepSink sink;
    result.pattern.renderSteps(cycle, sink);
    return {sink.steps().begin(), sink.steps().end()};
}

// The onsets of the hits of a cycle, each once, in time order.
std::vector<double> hitOnsets(std::string_view text, long long cycle)
{
    std::vector<double> onsets;
    for (const Event& e : stepsOf(text, cycle))
        if (e.kind == StepKind::Hit)
            onsets.push_back(e.start);
    std::sort(onsets.begin(), onsets.end());
    onsets.erase(
        std::unique(onsets.begin(), onsets.end(), [](double a, double b) { return std::abs(a - b) <= kTimeEpsilon; }),
        onsets.end());
    return onsets;
}

bool near(double a, double b) { return std::abs(a - b) <= 1e-9; }

} // namespace

TEST(PictureHitTest, FindsTheStepUnderAPhaseRightAtTheCellEdges)
{
    struct Case
    {
        const char* text;
        double phase;
        int step; // -1: none
    };
    const double tiny = 1e-12; // well inside the time tolerance
    const std::vector<Case> cases = {
        {"x ~ x x", 0.0, 0},         {"x ~ x x", 0.25, 1}, // a cell starts where the one before ends
        {"x ~ x x", 0.25 - tiny, 1},                       // rounding below an edge belongs to the cell after it
        {"x ~ x x", 0.25 - 1e-6, 0},                       // but a real place before the edge does not
        {"x ~ x x", 0.5, 2},         {"x ~ x x", 1.0 - 1e-6, 3}, {"x ~ x x", 1.0, -1},
        {"x ~ x x", -0.01, -1},      {"x _ ~ ~", 0.25, 1}, // the hold, not the hit it lengthens
        {"x _ ~ ~", 0.2, 0},         {"[x, ~ x]", 0.0, 0}, // a hit before a rest starting with it
        {"[x, ~ x]", 0.6, 2},                              // the cell starting last
        {"x(3,8)", 0.125, 1},                              // an empty step of a Euclidean rhythm
        {"[~ ~ ~ ~]*256", 0.5, 512},                       // a cycle of 1024 steps
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.phase));
        const std::vector<Event> steps = stepsOf(c.text, 0);
        const std::optional<std::size_t> found = stepAt(steps, c.phase);
        const std::optional<std::size_t> expected =
            c.step < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(c.step));
        EXPECT_EQ(found, expected);
    }
}

TEST(PictureHover, LinksStepsAndWordsBothWays)
{
    //                  0123456789012345678
    const std::string text = "a = x*2 ~\nbd a _ ~";
    const std::vector<Event> steps = stepsOf(text, 0);
    auto wordOfStep = [&](std::size_t i) {
        const TextRange r = textOf(steps[i]);
        return text.substr(r.begin, r.end - r.begin) + "@" + std::to_string(r.begin);
    };
    auto wordsAt = [&](std::size_t caret) {
        std::vector<std::string> words;
        for (std::size_t i : stepsAt(steps, caret))
            words.push_back(wordOfStep(i));
        return words;
    };
    // The steps, in render order: bd, a's x x ~, the hold, the rest.
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(wordOfStep(0), "bd@10");
    EXPECT_EQ(wordOfStep(1), "x@4"); // a defined name's step links into the definition
    EXPECT_EQ(wordOfStep(3), "~@8");
    EXPECT_EQ(wordOfStep(4), "_@15");
    EXPECT_EQ(wordOfStep(5), "~@17");

    using Words = std::vector<std::string>;
    EXPECT_EQ(wordsAt(4), (Words{"x@4", "x@4"})); // both steps of «x*2»
    EXPECT_EQ(wordsAt(5), (Words{"x@4", "x@4"})); // a caret just after the word
    EXPECT_EQ(wordsAt(11), (Words{"bd@10"}));
    EXPECT_EQ(wordsAt(15), (Words{"_@15"}));
    EXPECT_EQ(wordsAt(3), Words{});  // on a space
    EXPECT_EQ(wordsAt(13), Words{}); // on the name of the definition's use
}

TEST(PictureToggle, OneClickChangesOneStep)
{
    struct Case
    {
        const char* text;
        long long cycle;
        double phase; // of the clicked step
        const char* expected;
        bool oneStep; // the hits change at the clicked onset only
    };
    const std::vector<Case> cases = {
        // Plain sequences, groups and layers.
        {"x ~ x x", 0, 0.5, "x ~ ~ x", true},
        {"bd ~ sn", 0, 0.4, "bd sn sn", true}, // the nearest word of the sequence
        {"x [~ ~]", 0, 0.6, "x [x ~]", true},  // none in the group: «x»
        {"bd [~ sn]", 0, 0.6, "bd [sn sn]", true},
        {"[bd, ~ sn]", 0, 0.1, "[~, ~ sn]", true},
        {"[bd, sn ~]", 0, 0.6, "[bd, sn sn]", true},
        // A repeat is written out first.
        {"x*4", 0, 0.5, "[x x ~ x]", true},
        {"x!3", 0, 0.8, "x x ~", true},
        {"x(3,8)", 0, 0.0, "[~ ~ ~ x ~ ~ x ~]", true},
        {"x(3,8)", 0, 0.2, "[x x ~ x ~ ~ x ~]", true},
        {"x(3,8,2)", 0, 0.0, "[x x ~ ~ x ~ x ~]", true},
        {"x( 3, 8, 7 ) ~", 0, 0.01, "[x x ~ ~ x ~ ~ x] ~", true},
        {"x^0.5*4@3 ~", 0, 0.2, "[x^0.5 ~ x^0.5 x^0.5]@3 ~", true},
        {"x@2!2 ~", 0, 0.5, "x@2 ~@2 ~", true},
        {"~!2 hh", 0, 0.1, "hh ~ hh", true},
        {"[x ~]*2 x", 0, 0.3, "[~ ~]*2 x", false}, // shared by both copies: the word itself
        // A hold belongs to the step it lengthens.
        {"x _ ~ x", 0, 0.3, "~ _ ~ x", true},
        {"x*2 _ ~", 0, 0.5, "[x ~] _ ~", true},
        // Words whose cycles differ change themselves, with their modifiers kept.
        {"every(2, rev, x*2 ~)", 0, 0.75, "every(2, rev, ~*2 ~)", false},
        {"every(4, rev, x ~ x x ~ ~ x ~)", 1, 0.0, "every(4, rev, ~ ~ x x ~ ~ x ~)", true},
        {"rev(x ~)", 0, 0.6, "rev(~ ~)", true},
        {"<x*2 ~> y", 0, 0.1, "<~*2 ~> y", false},
        {"x*2?1 y", 0, 0.3, "~*2?1 y", false},
        {"x/2 y", 0, 0.1, "~/2 y", true},
        // Definitions: the word inside the body changes; comments and lines are kept.
        {"a = x*2 ~\nbd a", 0, 0.55, "a = [~ x] ~\nbd a", true},
        {"a = x*2 ~\nrev(a) bd", 0, 0.3, "a = ~*2 ~\nrev(a) bd", false},
        {"x ~ // kick\n  x x\t// end", 0, 0.5, "x ~ // kick\n  ~ x\t// end", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.phase));
        const std::vector<Event> steps = stepsOf(c.text, c.cycle);
        const std::optional<std::size_t> clicked = stepAt(steps, c.phase);
        ASSERT_TRUE(clicked.has_value());
        const std::optional<std::string> edited = toggleStep(c.text, steps, *clicked);
        ASSERT_TRUE(edited.has_value());
        EXPECT_EQ(*edited, c.expected);
        ASSERT_TRUE(parse(*edited, {}).ok);

        // The clicked step's onset changes from hit to none or back.
        const Event& step = steps[*clicked];
        double onset = step.start;
        if (step.kind == StepKind::Hold)
            for (const Event& e : steps)
                if (e.kind != StepKind::Hold && e.wordStart == step.wordStart && e.start <= step.start)
                    onset = e.start;
        const std::vector<double> before = hitOnsets(c.text, c.cycle);
        const std::vector<double> after = hitOnsets(*edited, c.cycle);
        auto has = [&](const std::vector<double>& onsets) {
            return std::any_of(onsets.begin(), onsets.end(), [&](double t) { return near(t, onset); });
        };
        EXPECT_NE(has(before), has(after));
        if (c.oneStep)
        {
            std::vector<double> others = after;
            std::erase_if(others, [&](double t) { return near(t, onset); });
            std::vector<double> expectedOthers = before;
            std::erase_if(expectedOthers, [&](double t) { return near(t, onset); });
            ASSERT_EQ(others.size(), expectedOthers.size());
            for (std::size_t i = 0; i < others.size(); ++i)
                EXPECT_NEAR(others[i], expectedOthers[i], 1e-9);
        }
    }
}

TEST(PictureToggle, NothingWhereNoEditFits)
{
    const std::vector<Event> steps = stepsOf("x ~ x", 0);
    EXPECT_FALSE(toggleStep("x ~ [x", steps, 0)); // a text that does not parse
    EXPECT_FALSE(toggleStep("x ~ x", steps, 3));  // no such step
    // An empty step of a Euclidean rhythm whose cycles differ.
    const std::vector<Event> varying = stepsOf("x(3,8)?1", 0);
    const auto rest =
        std::find_if(varying.begin(), varying.end(), [](const Event& e) { return e.kind == StepKind::Rest; });
    ASSERT_NE(rest, varying.end());
    EXPECT_FALSE(toggleStep("x(3,8)?1", varying, static_cast<std::size_t>(rest - varying.begin())));
}

TEST(PictureLevel, WritesOneLevelModifier)
{
    struct Case
    {
        const char* text;
        double phase; // of the step
        double level;
        const char* expected;
        double velocity; // of the hit after the edit
    };
    const std::vector<Case> cases = {
        {"x ~ x", 0.0, 0.5, "x^0.50 ~ x", 0.5},
        {"x ~ x", 0.0, 0.33, "x^0.35 ~ x", 0.35}, // on a grid of 0.05
        {"x ~ x", 0.0, 0.0, "x^0.05 ~ x", 0.05},
        {"x ~ x", 0.0, 0.98, "x ~ x", 1.0}, // full level: no modifier
        {"x. ~", 0.0, 0.3, "x^0.30 ~", 0.3},
        {"x^ ~", 0.0, 1.0, "x ~", 1.0},
        {"x^0.5:2& ~", 0.0, 0.7, "x^0.70:2& ~", 0.7},
        {"x:2^.5. ~", 0.0, 0.8, "x:2^0.80 ~", 0.8},
        {"x*2. y", 0.0, 0.25, "x*2^0.25 y", 0.25},
        {"x^100 y", 0.0, 0.5, "x^64 y", 64.0 / 127.0}, // a velocity stays a velocity
        {"x _ y", 0.4, 0.6, "x^0.60 _ y", 0.6},        // a hold: the hit it lengthens
        {"a = x ~ // k\nbd a", 0.5, 0.4, "a = x^0.40 ~ // k\nbd a", 0.4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::vector<Event> steps = stepsOf(c.text, 0);
        const std::optional<std::size_t> i = stepAt(steps, c.phase);
        ASSERT_TRUE(i.has_value());
        const std::optional<std::string> edited = setLevel(c.text, steps[*i], c.level);
        ASSERT_TRUE(edited.has_value());
        EXPECT_EQ(*edited, c.expected);
        const std::vector<Event> after = stepsOf(*edited, 0);
        const std::optional<std::size_t> j = stepAt(after, c.phase);
        ASSERT_TRUE(j.has_value());
        const Event& hit = after[after[*j].kind == StepKind::Hold ? 0 : *j];
        EXPECT_NEAR(hit.velocity, c.velocity, 1e-9);
    }

    const std::vector<Event> steps = stepsOf("x ~", 0);
    EXPECT_FALSE(setLevel("x ~", steps[1], 0.5)); // a rest has no level
    EXPECT_FALSE(setLevel("x ~ [", steps[0], 0.5));
}
