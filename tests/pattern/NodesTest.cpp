/*
 * Builds small node trees by hand, without the parser, and checks the events they give in chosen
 * cycles and the periods they report. A tree goes through render(), which plays one cycle into a
 * fresh sink and returns the events as a vector; expectTimes and notesOf then compare times and
 * notes, and checkTimings does this for whole tables. Events are compared in stored order, not
 * sorted by time, so the order in which a node emits or rewrites its events is part of what is
 * tested. Tests that fill a sink on purpose use their own, because render() treats overflow as a
 * failure. Times are fractions of a cycle, and many cases use negative cycles to pin down floored
 * division.
 */
#include "pattern/Nodes.h"
#include "support/TreeBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

using namespace orvane;
using namespace testsupport;

namespace
{

// A node of the given period that renders a plain hit in cycle 0.
NodePtr ofPeriod(std::int64_t p) { return slow(hit(), p); }

// ---------------------------------------------------------------------------
// Rendering and checking

std::vector<Event> render(const NodePtr& root, long long cycle, std::uint32_t seed = 0)
{
    EventSink sink;
    Pattern{root, seed}.render(cycle, sink);
    EXPECT_FALSE(sink.overflowed);
    // Only the first count entries were written by this render, so the copy stops there and not at
    // the end of the sink's storage.
    return {sink.events.begin(), sink.events.begin() + static_cast<std::ptrdiff_t>(sink.count)};
}

// An expected onset and length, both as fractions of the whole cycle even when the node under test
// sits inside a step.
struct Times
{
    double start;
    double length;
};

void expectTimes(const std::vector<Event>& events, const std::vector<Times>& expected)
{
    // A size mismatch leaves only this helper, not the calling test. It has to come before the
    // loop, which indexes both vectors by the same i.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE("event " + std::to_string(i));
        // A tolerance is needed because values such as 1 / 3 and 2 / 3 have no exact binary form
        // and depend on how a node computes them.
        EXPECT_NEAR(events[i].start, expected[i].start, 1e-9);
        EXPECT_NEAR(events[i].length, expected[i].length, 1e-9);
    }
}

std::vector<std::int32_t> notesOf(const std::vector<Event>& events)
{
    std::vector<std::int32_t> notes;
    for (const Event& e : events)
        notes.push_back(e.note);
    return notes;
}

// One row of a timing table: a tree, a cycle and the events it must give, in
// stored order.
struct TimingCase
{
    const char* label;
    NodePtr root;
    long long cycle;
    std::vector<Times> expected;
};

void checkTimings(const std::vector<TimingCase>& cases)
{
    for (const TimingCase& c : cases)
    {
        // The trace names the row and cycle, which the failures inside expectTimes could not tell
        // by themselves.
        SCOPED_TRACE(std::string(c.label) + " cycle " + std::to_string(c.cycle));
        expectTimes(render(c.root, c.cycle), c.expected);
    }
}

constexpr double third = 1.0 / 3.0;

} // namespace

// ---------------------------------------------------------------------------
// Choice, alternation, probability

TEST(ChoiceNode, SameCycleAndSeedAlwaysChooseAlikeAndCyclesVary)
{
    // The first alternative gives one event and the second two, so the event count alone tells
    // which one was chosen.
    const NodePtr choice = std::make_shared<ChoiceNode>(std::vector<NodePtr>{hit(1), seq({hit(2), hit(2)})});
    std::set<std::size_t> counts;
    for (long long c = -8; c < 24; ++c)
    {
        const auto first = render(choice, c, 7);
        const auto again = render(choice, c, 7);
        ASSERT_EQ(first.size(), again.size());
        counts.insert(first.size());
    }
    // Both counts must turn up within the 32 cycles. A choice that ignored the cycle would leave a
    // single value in the set.
    EXPECT_EQ(counts, (std::set<std::size_t>{1, 2}));
}

TEST(ChoiceNode, TwoPlacesInACycleDecideIndependently)
{
    const NodePtr choice = std::make_shared<ChoiceNode>(std::vector<NodePtr>{hit(1), hit(2)});
    // The same node object fills both steps. Cycle and seed are equal too, so the two uses differ
    // only in where their spans start, and that position has to enter the decision.
    const NodePtr root = seq({choice, choice});
    int differing = 0;
    for (long long c = 0; c < 32; ++c)
    {
        const auto notes = notesOf(render(root, c));
        ASSERT_EQ(notes.size(), 2u);
        differing += notes[0] != notes[1];
    }
    // A count of 0 would mean that both places share one decision, and 32 that the second is
    // always the opposite of the first. Independent decisions fall in between.
    EXPECT_GT(differing, 0);
    EXPECT_LT(differing, 32);
}

TEST(ChoiceNode, NoLayersRenderNothing)
{
    EXPECT_TRUE(render(std::make_shared<ChoiceNode>(std::vector<NodePtr>{}), 0).empty());
}

TEST(AltNode, PicksByFlooredCycleIncludingNegativeCycles)
{
    // With two alternatives, cycle -1 must map to index 1. The % operator of C++ gives -1 for -1 %
    // 2, so the remainder has to be brought into the range 0 to 1 before it is used as an index.
    const NodePtr root = alt({hit(), rest()});
    for (long long c : {0LL, 2LL, -2LL, -4LL})
        EXPECT_EQ(render(root, c).size(), 1u) << "cycle " << c;
    for (long long c : {1LL, -1LL, 3LL, -3LL})
        EXPECT_TRUE(render(root, c).empty()) << "cycle " << c;
    EXPECT_TRUE(render(alt({}), 0).empty());
}

// The child is rendered with the floored quotient of the cycle by the number of alternatives.
// Cycles 1 and 3 give the inner alternation 0 and 1, so it plays 1 and then 2. Cycles -3 and -1
// give it -2 and -1, again 1 and then 2. If the raw cycle were passed on, the inner node would see
// only odd numbers and stay on its second alternative.
TEST(AltNode, ChosenAlternativeKeepsItsOwnCycleCounter)
{
    // <x <a b>>: a on cycles 1, 5, 9 and b on 3, 7, 11.
    const NodePtr root = alt({hit(9), alt({hit(1), hit(2)})});
    std::vector<std::int32_t> notes;
    for (long long c = -4; c < 12; ++c)
        notes.push_back(render(root, c).at(0).note);
    EXPECT_EQ(notes, (std::vector<std::int32_t>{9, 1, 9, 2, 9, 1, 9, 2, 9, 1, 9, 2, 9, 1, 9, 2}));
}

TEST(AltNode, InsideFastAdvancesOncePerCopy)
{
    // <a b>*2 plays a then b in every cycle.
    const NodePtr root = fast(alt({hit(1), hit(2)}), 2.0);
    // The two copies of cycle c play the child's cycles 2c and 2c + 1, an even and an odd one, so
    // both alternatives sound in order. For c = -1 these are -2 and -1.
    for (long long c : {0LL, 1LL, -1LL, 5LL})
        EXPECT_EQ(notesOf(render(root, c)), (std::vector<std::int32_t>{1, 2})) << "cycle " << c;
}

TEST(ProbNode, ZeroNeverOneAlwaysHalfDeterministic)
{
    const NodePtr never = std::make_shared<ProbNode>(hit(), 0.0);
    const NodePtr always = std::make_shared<ProbNode>(hit(), 1.0);
    const NodePtr half = std::make_shared<ProbNode>(hit(), 0.5);
    int played = 0;
    for (long long c = -16; c < 48; ++c)
    {
        EXPECT_TRUE(render(never, c).empty());
        EXPECT_EQ(render(always, c).size(), 1u);
        const std::size_t n = render(half, c, 3).size();
        EXPECT_EQ(render(half, c, 3).size(), n);
        played += static_cast<int>(n);
    }
    // About 32 of the 64 cycles are expected to play. The bounds are wide, and as the outcome is
    // fixed by cycle and seed, the test cannot pass on one run and fail on the next.
    EXPECT_GT(played, 10);
    EXPECT_LT(played, 54);
}

// ---------------------------------------------------------------------------
// Fast and slow

TEST(FastNode, CopiesAreClippedToTheSpan)
{
    // A copy lasts 1 / factor of the span. With 1.5 that is 2 / 3, so the second copy starts at 2
    // / 3 and is cut to 1 / 3. With 0.5 a copy is two spans long: a single hit is cut to 1, and of
    // [x x] the second hit would start at 1 and falls away. The factor 2 + 1e-12 must not produce
    // a third copy for the tiny remainder.
    checkTimings({
        {"x*2", fast(hit(), 2.0), 0, {{0.0, 0.5}, {0.5, 0.5}}},
        {"x*1.5 cuts the second copy", fast(hit(), 1.5), 0, {{0.0, 2 * third}, {2 * third, third}}},
        {"x*0.5 fills the step", fast(hit(), 0.5), 0, {{0.0, 1.0}}},
        {"[x x]*0.5 keeps the first half", fast(seq({hit(), hit()}), 0.5), 3, {{0.0, 1.0}}},
        {"x*3 inside a step",
         seq({rest(), fast(hit(), 3.0)}),
         0,
         {{0.5, 1.0 / 6}, {2.0 / 3, 1.0 / 6}, {5.0 / 6, 1.0 / 6}}},
        {"x*2.000000000001 counts as 2", fast(hit(), 2.0 + 1e-12), 0, {{0.0, 0.5}, {0.5, 0.5}}},
    });
}

TEST(FastNode, NonPositiveOrNaNFactorRendersNothing)
{
    EXPECT_TRUE(render(fast(hit(), 0.0), 0).empty());
    EXPECT_TRUE(render(fast(hit(), -2.0), 0).empty());
    // Every ordered comparison with NaN is false, so a guard written only as factor <= 0 would let
    // it through.
    EXPECT_TRUE(render(fast(hit(), std::nan("")), 0).empty());
}

TEST(FastNode, OverflowKeepsTheFirstEvents)
{
    // This test needs its own sink, since the render() helper reports an overflow as a failure.
    EventSink sink;
    Pattern{fast(hit(), 2000.0)}.render(0, sink);
    EXPECT_EQ(sink.count, sink.capacity());
    EXPECT_TRUE(sink.overflowed);
    // A copy lasts 1 / 2000, so the copy kept at index 1023 starts at 1023 / 2000.
    EXPECT_NEAR(sink.events[1023].start, 1023.0 / 2000.0, 1e-12);
}

TEST(SlowNode, ShowsOneSliceOfTheStretchedChildPerCycle)
{
    // Over two cycles each hit of [x x x] lasts 2 / 3, with onsets at 0, 2 / 3 and 4 / 3. Cycle 0
    // shows the part from 0 to 1, so the second hit is cut to 1 / 3. Cycle 1 shows 1 to 2: the
    // second hit began earlier and is left out whole, and the third appears at 4 / 3 - 1 = 1 / 3.
    // Cycles -2 and -1 show the first and second part again.
    checkTimings({
        {"x/2", slow(hit(), 2), 0, {{0.0, 1.0}}},
        {"x/2", slow(hit(), 2), 1, {}},
        {"x/2", slow(hit(), 2), -1, {}},
        {"x/2", slow(hit(), 2), -2, {{0.0, 1.0}}},
        {"[x x x]/2 cuts the event crossing the cycle end",
         slow(seq({hit(), hit(), hit()}), 2),
         0,
         {{0.0, 2 * third}, {2 * third, third}}},
        {"[x x x]/2 drops that event whole in the next cycle",
         slow(seq({hit(), hit(), hit()}), 2),
         1,
         {{third, 2 * third}}},
        {"x/2 inside a step", seq({slow(hit(), 2), hit()}), 2, {{0.0, 0.5}, {0.5, 0.5}}},
    });
}

TEST(SlowNode, AlternatesTheHalvesOfAGroup)
{
    // Stretched by 2, each hit fills one cycle exactly, so the note tells which half is shown. The
    // odd cycle -1 must give the second half.
    const NodePtr root = slow(seq({hit(1), hit(2)}), 2);
    for (long long c : {0LL, 2LL, -2LL})
        EXPECT_EQ(notesOf(render(root, c)), (std::vector<std::int32_t>{1})) << "cycle " << c;
    for (long long c : {1LL, 3LL, -1LL})
        EXPECT_EQ(notesOf(render(root, c)), (std::vector<std::int32_t>{2})) << "cycle " << c;
}

TEST(CycleCounters, AltAndSlowReachTheEndsOfTheCycleRange)
{
    // -2^63 is 4 modulo 6 and 2^63 - 1 is 1: the sixth alternative and slice
    // counters of the lowest and highest cycles.
    const NodePtr six = alt({hit(0), hit(1), hit(2), hit(3), hit(4), hit(5)});
    const NodePtr slowSix = slow(seq({hit(0), hit(1), hit(2), hit(3), hit(4), hit(5)}), 6);
    struct Case
    {
        long long cycle;
        std::int32_t note;
    };
    // At these limits, adding to or subtracting from the cycle before the division can overflow a
    // signed 64-bit integer. Cycle -7 checks an ordinary negative value: -7 is 5 modulo 6.
    for (const Case c : {Case{INT64_MIN, 4}, Case{INT64_MAX, 1}, Case{INT64_MIN + 1, 5}, Case{-7, 5}})
    {
        EXPECT_EQ(notesOf(render(six, c.cycle)), (std::vector<std::int32_t>{c.note})) << c.cycle;
        const auto events = render(slowSix, c.cycle);
        ASSERT_EQ(events.size(), 1u) << c.cycle;
        EXPECT_EQ(events[0].note, c.note) << c.cycle;
        // Six hits stretched over six cycles fill one cycle each, so a slice is a single event
        // from 0 to 1. Doubles near 2^63 lie at least 1024 apart, so times worked out from the raw
        // cycle number would lose their fraction; the slice index has to be reduced first.
        EXPECT_NEAR(events[0].start, 0.0, 1e-9) << c.cycle;
        EXPECT_NEAR(events[0].length, 1.0, 1e-9) << c.cycle;
    }
}

// ---------------------------------------------------------------------------
// Euclidean rhythms

TEST(EuclidNode, BuildsBjorklundStepsWithRotation)
{
    struct Row
    {
        int k, n;
        long long rotation;
        std::vector<int> hits;
    };
    // Rotation reads the row from a later place: step i takes the unrotated step i + rotation,
    // modulo n. With 3 in 8 the hits are 0, 3 and 6; a rotation of 2 moves them to 6, 1 and 4. A
    // rotation of 10 gives the same, as 10 modulo 8 is 2, and -2 moves them to 2, 5 and 0.
    const std::vector<Row> rows = {
        {3, 8, 0, {0, 3, 6}},
        {5, 8, 0, {0, 2, 3, 5, 6}},
        {3, 8, 2, {1, 4, 6}},
        {3, 8, 10, {1, 4, 6}},
        {3, 8, -2, {0, 2, 5}},
        {0, 8, 0, {}},
        {8, 8, 3, {0, 1, 2, 3, 4, 5, 6, 7}},
        {1, 1, 0, {0}},
        {2, 5, 0, {0, 2}},
        {4, 12, 0, {0, 3, 6, 9}},
        {7, 8, 0, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Row& row : rows)
    {
        const std::vector<bool> steps = EuclidNode::euclid(row.k, row.n, row.rotation);
        // The row has n entries even when k is 0; the rests are stored as false, not left out.
        ASSERT_EQ(steps.size(), static_cast<std::size_t>(row.n));
        std::vector<int> hits;
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (steps[i])
                hits.push_back(static_cast<int>(i));
        EXPECT_EQ(hits, row.hits) << row.k << "," << row.n << "," << row.rotation;
    }
}

TEST(EuclidNode, RendersTheChildOnEachTrueStep)
{
    const auto node = [](int k, int n) {
        return std::make_shared<EuclidNode>(seq({hit(), hit()}), EuclidNode::euclid(k, n, 0));
    };
    // Four steps of 0.25 each hold the two-hit child, so every hit lasts 0.125. The last step is
    // false and leaves 0.75 to 1 silent.
    checkTimings({
        {"[x x](3,4)",
         node(3, 4),
         0,
         {{0.0, 0.125}, {0.125, 0.125}, {0.25, 0.125}, {0.375, 0.125}, {0.5, 0.125}, {0.625, 0.125}}},
        {"[x x](0,8)", node(0, 8), 0, {}},
    });
}

// ---------------------------------------------------------------------------
// Shape

TEST(ShapeNode, LevelScalesUnlessVelocityIsFixed)
{
    // x^0.5^: both levels are collected into one node.
    const auto level = render(shape(hit(), 0.5 * 1.25), 0);
    // A plain hit starts with velocity 1, so after one level the velocity equals that level.
    EXPECT_DOUBLE_EQ(level.at(0).velocity, 0.625);
    EXPECT_FALSE(level.at(0).fixedVelocity);

    // x^100. : the velocity wins and the level is ignored.
    const auto velocity = render(shape(hit(), 0.5, 100.0 / 127.0), 0);
    EXPECT_DOUBLE_EQ(velocity.at(0).velocity, 100.0 / 127.0);
    EXPECT_TRUE(velocity.at(0).fixedVelocity);

    // An outer level leaves a fixed velocity alone; an outer velocity replaces it.
    EXPECT_DOUBLE_EQ(render(shape(shape(hit(), 1.0, 0.8), 0.5), 0).at(0).velocity, 0.8);
    EXPECT_DOUBLE_EQ(render(shape(shape(hit(), 1.0, 0.8), 1.0, 0.3), 0).at(0).velocity, 0.3);
    // Levels multiply from the inside out: 1 * 0.5 * 0.5 = 0.25.
    EXPECT_DOUBLE_EQ(render(shape(shape(hit(), 0.5), 0.5), 0).at(0).velocity, 0.25);
}

TEST(ShapeNode, LengthMultipliesAndLegatoSticks)
{
    // The arguments after the node are level, velocity, length and legato; a velocity of -1 means
    // none is set. The lengths multiply to 0.5 * 3 = 1.5, and the outer false does not take back
    // the inner legato.
    const auto events = render(shape(shape(hit(), 1.0, -1.0, 0.5, true), 1.0, -1.0, 3.0, false), 0);
    EXPECT_DOUBLE_EQ(events.at(0).lengthScale, 1.5);
    EXPECT_TRUE(events.at(0).legato);
    // The length factor is kept in its own field, so the event's length in the cycle stays
    // untouched.
    EXPECT_DOUBLE_EQ(events.at(0).length, 1.0);
}

TEST(ShapeNode, TouchesOnlyItsOwnEvents)
{
    // Both steps write to the same sink. The shape must change only the events that its child
    // added, starting from the sink's count before the child was rendered, or the first hit would
    // be scaled as well.
    const auto events = render(seq({hit(), shape(hit(), 0.5, -1.0, 2.0, true)}), 0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events[0].velocity, 1.0);
    EXPECT_DOUBLE_EQ(events[0].lengthScale, 1.0);
    EXPECT_FALSE(events[0].legato);
    EXPECT_DOUBLE_EQ(events[1].velocity, 0.5);
}

// ---------------------------------------------------------------------------
// Arpeggio

TEST(ArpNode, SpreadsAChordOverItsStep)
{
    // [x, x, x]% with notes given out of order: played upwards.
    const auto events = render(arp(chord({64, 60, 67}), 0), 0);
    // Without a count the step is divided by the number of chord members, here 3.
    expectTimes(events, {{0.0, third}, {third, third}, {2 * third, third}});
    EXPECT_EQ(notesOf(events), (std::vector<std::int32_t>{60, 64, 67}));

    // A count of 8 divides the step into eight slots of 0.125, and the two notes are used over and
    // over to fill them.
    expectTimes(render(arp(chord({1, 2}), 0, 8), 0), {{0.0, 0.125},
                                                      {0.125, 0.125},
                                                      {0.25, 0.125},
                                                      {0.375, 0.125},
                                                      {0.5, 0.125},
                                                      {0.625, 0.125},
                                                      {0.75, 0.125},
                                                      {0.875, 0.125}});
}

TEST(ArpNode, SingleHitsAndSeparateOnsetsStayAsTheyAre)
{
    const auto single = render(shape(arp(hit(5), 0), 1.0, -1.0, 1.0, true), 0);
    expectTimes(single, {{0.0, 1.0}});
    EXPECT_TRUE(single[0].legato);

    // Onsets are sorted by start; the chord at 0.5 is spread over its own step only.
    const auto mixed = render(arp(stack({seq({rest(), chord({3, 1})}), seq({hit(7), rest()})}), 0), 0);
    // The first layer stores its chord before the second layer stores note 7, although 7 sounds
    // earlier. The result starts with 7, so the onsets are sorted before they are spread. The
    // chord's two notes then share the step of 0.5, each lasting 0.25.
    expectTimes(mixed, {{0.0, 0.5}, {0.5, 0.25}, {0.75, 0.25}});
    EXPECT_EQ(notesOf(mixed), (std::vector<std::int32_t>{7, 1, 3}));
}

TEST(ArpNode, EqualNotesKeepTheirRenderOrder)
{
    // Both sorts are stable: members with the same start and note stay in order.
    const auto events = render(arp(stack({shape(hit(5), 0.5), hit(5), shape(hit(5), 0.25)}), 0), 0);
    // The three events differ only in velocity, and 0.5, 1, 0.25 is neither rising nor falling, so
    // any reordering of equal notes would show.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_DOUBLE_EQ(events[0].velocity, 0.5);
    EXPECT_DOUBLE_EQ(events[1].velocity, 1.0);
    EXPECT_DOUBLE_EQ(events[2].velocity, 0.25);
}

TEST(ArpNode, ModesPickChordMembers)
{
    struct Row
    {
        std::int32_t mode;
        std::int32_t size;
        std::int32_t count;
        std::vector<std::int32_t> indices;
    };
    // Up and down does not repeat its end notes: with 3 members it runs 0, 1, 2, 1 and starts
    // again after 4 slots. Inside out is outside in read backwards, so {0, 3, 1, 2} becomes {2, 1,
    // 3, 0}. The pedal returns to member 0 before each of the others, which makes 2 * (size - 1)
    // slots: 4 for three members and 6 for four. When the count exceeds the round, the round
    // begins again.
    const std::vector<Row> rows = {
        {0, 3, 5, {0, 1, 2, 0, 1}},    // up
        {5, 3, 4, {0, 1, 2, 0}},       // plays like up
        {1, 3, 4, {2, 1, 0, 2}},       // down
        {2, 3, 6, {0, 1, 2, 1, 0, 1}}, // up and down
        {3, 3, 5, {2, 1, 0, 1, 2}},    // down and up
        {6, 4, 4, {0, 3, 1, 2}},       // outside in
        {7, 4, 4, {2, 1, 3, 0}},       // inside out
        {8, 3, 5, {0, 2, 1, 2, 0}},    // Alberti
        {8, 2, 4, {0, 1, 1, 1}},       // Alberti, index 2 capped
        {9, 3, 6, {0, 1, 0, 2, 0, 1}}, // pedal
        {9, 4, 8, {0, 1, 0, 2, 0, 3, 0, 1}},
        {6, 5, 5, {0, 4, 1, 3, 2}},
        {7, 5, 5, {2, 3, 1, 4, 0}},
    };
    for (const Row& row : rows)
    {
        std::vector<std::int32_t> notes;
        for (std::int32_t i = 0; i < row.size; ++i)
            notes.push_back(row.size - 1 - i); // reversed, so the note is the index after sorting
        const auto events = render(arp(chord(notes), row.mode, row.count), 0);
        EXPECT_EQ(notesOf(events), row.indices) << "mode " << row.mode << ", chord of " << row.size;
    }
}

TEST(ArpNode, RandomModesAreDeterministicAndInRange)
{
    const NodePtr chord5 = chord({0, 1, 2, 3, 4});
    for (std::int32_t mode : {4, 10, 11})
    {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // The second render uses the same cycle 3 and seed 9, so it has to give the same notes in
        // the same order.
        const auto first = notesOf(render(arp(chord5, mode, 16), 3, 9));
        EXPECT_EQ(first, notesOf(render(arp(chord5, mode, 16), 3, 9)));
        ASSERT_EQ(first.size(), 16u);
        for (std::int32_t j : first)
            EXPECT_TRUE(j >= 0 && j < 5);
    }

    // The walk moves one member at a time, bouncing at the ends.
    const auto walk = notesOf(render(arp(chord5, 10, 32), 0));
    // The walk begins at the lowest member. With 5 members and 32 slots it is long enough to meet
    // an end, where staying on the same member would give a difference of 0 and fail.
    EXPECT_EQ(walk[0], 0);
    for (std::size_t i = 1; i < walk.size(); ++i)
        EXPECT_EQ(std::abs(walk[i] - walk[i - 1]), 1) << "step " << i;

    // The walk and the shuffle repeat every cycle; the shuffle is a true
    // permutation and never the plain order.
    EXPECT_EQ(walk, notesOf(render(arp(chord5, 10, 32), 7)));
    for (std::uint32_t seed = 0; seed < 20; ++seed)
    {
        // Ten slots over five members hold the shuffled order twice, which lets the second half be
        // compared with the first. Five distinct values in the first half prove that no member is
        // missing or doubled.
        const auto shuffle = notesOf(render(arp(chord5, 11, 10), 0, seed));
        EXPECT_EQ(shuffle, notesOf(render(arp(chord5, 11, 10), -3, seed)));
        const std::vector<std::int32_t> once(shuffle.begin(), shuffle.begin() + 5);
        EXPECT_EQ(std::vector<std::int32_t>(shuffle.begin() + 5, shuffle.end()), once);
        EXPECT_NE(once, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(std::set<std::int32_t>(once.begin(), once.end()).size(), 5u);
    }

    // Random mode changes with the cycle.
    std::set<std::vector<std::int32_t>> seen;
    // Only the cycle changes here, as the seed stays at its default of 0. One differing order in
    // eight cycles is enough.
    for (long long c = 0; c < 8; ++c)
        seen.insert(notesOf(render(arp(chord5, 4, 8), c)));
    EXPECT_GT(seen.size(), 1u);
}

TEST(ArpNode, NestedArpeggiosShareTheScratchArea)
{
    // The inner arpeggio finishes before the outer one copies its child's events.
    const NodePtr root = arp(seq({arp(chord({2, 1}), 0), chord({4, 3})}), 1);
    // The inner arpeggio plays 1 at 0 and 2 at 0.25. The outer one finds these as single onsets
    // and leaves them alone, and spreads only the chord at 0.5, downwards because of mode 1: 4,
    // then 3. If the outer one put its events into the scratch area before rendering its child,
    // the inner one would overwrite them.
    const auto events = render(root, 0);
    expectTimes(events, {{0.0, 0.25}, {0.25, 0.25}, {0.5, 0.25}, {0.75, 0.25}});
    EXPECT_EQ(notesOf(events), (std::vector<std::int32_t>{1, 2, 4, 3}));
}

TEST(ArpNode, FullSinkDropsTheRest)
{
    EventSink sink(4);
    Pattern{arp(chord({1, 2}), 0, 64)}.render(0, sink);
    EXPECT_EQ(sink.count, 4u);
    EXPECT_TRUE(sink.overflowed);
    // The sink is full, so the whole of its storage holds events and can be read from begin to
    // end.
    EXPECT_EQ(notesOf({sink.events.begin(), sink.events.end()}), (std::vector<std::int32_t>{1, 2, 1, 2}));
}

// ---------------------------------------------------------------------------
// Verbs

TEST(VerbNodes, MoveEventsInTime)
{
    // Reversing maps an event to 1 - start - length. The hits at 0, 0.6 and 0.8, each 0.2 long,
    // move to 0.8, 0.2 and 0 and are not sorted again afterwards.
    const NodePtr fiveSteps = seq({hit(), rest(), rest(), hit(), hit()});
    const NodePtr fourOne = seq({hit(), rest(), rest(), rest()});
    // The distance d is a fraction of the node's own span. In the step from 0.5 to 1, a shift of
    // 0.75 moves the hit at 0.75 by 0.375 to 1.125, which wraps by the step's length to 0.625. An
    // event that starts inside the span but runs past its end is cut and not wrapped.
    const auto shift = [](NodePtr n, double d) { return std::make_shared<ShiftNode>(std::move(n), d); };
    // In cycle c the child is moved later by c modulo parts, divided by parts. With 4 parts cycle
    // 1 moves it by 0.25, cycle 4 by nothing and cycle -1 by 0.75.
    const auto iter = [](NodePtr n, std::int32_t parts) { return std::make_shared<IterNode>(std::move(n), parts); };
    checkTimings({
        {"rev keeps the stored order", rev(fiveSteps), 0, {{0.8, 0.2}, {0.2, 0.2}, {0.0, 0.2}}},
        {"rev inside a step", seq({rev(seq({hit(), rest()})), rest()}), 0, {{0.25, 0.25}}},
        {"shift 0.125", shift(fourOne, 0.125), 0, {{0.125, 0.25}}},
        {"shift cuts at the span end", shift(seq({hit(), rest()}), 0.75), 0, {{0.75, 0.25}}},
        {"shift wraps", shift(seq({rest(), hit()}), 0.75), 0, {{0.25, 0.5}}},
        {"shift wraps inside a step", seq({rest(), shift(seq({rest(), hit()}), 0.75)}), 0, {{0.625, 0.25}}},
        {"iter cycle 0", iter(fourOne, 4), 0, {{0.0, 0.25}}},
        {"iter cycle 1", iter(fourOne, 4), 1, {{0.25, 0.25}}},
        {"iter cycle 3", iter(fourOne, 4), 3, {{0.75, 0.25}}},
        {"iter cycle 4", iter(fourOne, 4), 4, {{0.0, 0.25}}},
        {"iter cycle -1", iter(fourOne, 4), -1, {{0.75, 0.25}}},
        {"iter wraps the tail", iter(seq({hit(), hit()}), 2), 1, {{0.5, 0.5}, {0.0, 0.5}}},
    });
}

TEST(VerbNodes, OffStacksTheShiftedCopy)
{
    const NodePtr pattern = seq({hit(), rest(), rest(), rest()});
    const NodePtr off = stack({pattern, std::make_shared<ShiftNode>(rev(pattern), 0.125)});
    // The reversed hit lies at 0.75, the shift takes it to 0.875, and the span end cuts it from
    // 0.25 to 0.125.
    expectTimes(render(off, 0), {{0.0, 0.25}, {0.875, 0.125}});
}

TEST(VerbNodes, EveryAndPalindromeAreAlternations)
{
    // every(4, rev, <x y>): the inner alternation advances every fourth cycle.
    const NodePtr inner = alt({seq({hit(1), rest()}), seq({hit(2), rest()})});
    // The same inner object stands in all four places and gets the cycle divided by 4, rounded
    // down: cycles 0 to 3 play its first alternative and 4 to 7 its second. Only cycles 0 and 4
    // are reversed, which moves the half-cycle hit from 0 to 0.5.
    const NodePtr every = alt({rev(inner), inner, inner, inner});
    std::vector<double> starts;
    std::vector<std::int32_t> notes;
    for (long long c = 0; c < 8; ++c)
    {
        const auto events = render(every, c);
        ASSERT_EQ(events.size(), 1u);
        starts.push_back(events[0].start);
        notes.push_back(events[0].note);
    }
    EXPECT_EQ(notes, (std::vector<std::int32_t>{1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(starts, (std::vector<double>{0.5, 0, 0, 0, 0.5, 0, 0, 0}));
    // Four alternatives, each with an inner period of 2, repeat after 4 * 2 = 8 cycles.
    EXPECT_EQ(every->period(), 8);

    const NodePtr forwards = seq({hit(), rest(), rest()});
    const NodePtr palindrome = alt({forwards, rev(forwards)});
    expectTimes(render(palindrome, 0), {{0.0, third}});
    expectTimes(render(palindrome, 1), {{2 * third, third}});
}

TEST(PlyNode, RepeatsEachEventWithCopiesAfterTheChildsEvents)
{
    const auto ply = [](std::int32_t times, NodePtr n) { return std::make_shared<PlyNode>(std::move(n), times); };
    checkTimings({
        {"ply(3, x ~)", ply(3, seq({hit(), rest()})), 0, {{0.0, 1.0 / 6}, {1.0 / 6, 1.0 / 6}, {2.0 / 6, 1.0 / 6}}},
        {"ply(1, x ~)", ply(1, seq({hit(), rest()})), 0, {{0.0, 0.5}}},
    });
    const auto events = render(ply(2, seq({hit(1), hit(2)})), 0);
    // The child's events are shortened in place to half their length, and the second copies follow
    // after both of them. The stored order is therefore 0, 0.5, 0.25, 0.75 and not the order in
    // time.
    expectTimes(events, {{0.0, 0.25}, {0.5, 0.25}, {0.25, 0.25}, {0.75, 0.25}});
    EXPECT_EQ(notesOf(events), (std::vector<std::int32_t>{1, 2, 1, 2}));
}

TEST(ChunkNode, ChangedPatternPlaysInsideTheMovingWindow)
{
    const NodePtr plain = seq({hit(1), hit(2), hit(3), hit(4)});
    // In each cycle one of the 4 equal windows plays the second pattern and the rest of the span
    // plays the first. The window index is the cycle modulo 4.
    const NodePtr chunk = std::make_shared<ChunkNode>(plain, rev(plain), 4);

    // Cycle 1: plain outside [0.25, 0.5), reversed inside it.
    auto events = render(chunk, 1);
    // Reversed, the notes run 4, 3, 2, 1, so the window from 0.25 to 0.5 takes note 3. The plain
    // pattern gives up note 2 there, and the events of the window are stored after the plain ones.
    EXPECT_EQ(notesOf(events), (std::vector<std::int32_t>{1, 3, 4, 3}));
    expectTimes(events, {{0.0, 0.25}, {0.5, 0.25}, {0.75, 0.25}, {0.25, 0.25}});

    // Cycle -1 uses the last window.
    events = render(chunk, -1);
    EXPECT_EQ(notesOf(events), (std::vector<std::int32_t>{1, 2, 3, 1}));
    EXPECT_NEAR(events[3].start, 0.75, 1e-12);

    // Cycle 4 is back at the first window: plain 1 is left out and the reversed pattern adds its
    // first note, 4.
    EXPECT_EQ(notesOf(render(chunk, 4)), (std::vector<std::int32_t>{2, 3, 4, 4}));
}

TEST(RampNode, SetsFixedVelocitiesAlongTheSpan)
{
    const NodePtr ramp = std::make_shared<RampNode>(fast(hit(), 4.0), 1.0 / 127, 1.0);
    // The second tree puts a level of 0.5 around the ramp. The velocities must not change, since
    // the ramp marks them as fixed.
    for (const NodePtr& root : {ramp, shape(ramp, 0.5)})
    {
        const auto events = render(root, 0);
        ASSERT_EQ(events.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
        {
            const double x = 0.25 * static_cast<double>(i);
            EXPECT_NEAR(events[i].velocity, 1.0 / 127 + x * (126.0 / 127), 1e-12);
            EXPECT_TRUE(events[i].fixedVelocity);
        }
    }
    // Inside a step the ramp runs over that step.
    const auto inStep = render(seq({rest(), std::make_shared<RampNode>(fast(hit(), 2.0), 0.2, 0.6)}), 0);
    ASSERT_EQ(inStep.size(), 2u);
    // The two onsets lie at 0 and at half of the step, giving 0.2 and 0.2 + 0.5 * 0.4 = 0.4.
    // Measured over the whole cycle, the first hit would already be at 0.4.
    EXPECT_NEAR(inStep[0].velocity, 0.2, 1e-12);
    EXPECT_NEAR(inStep[1].velocity, 0.4, 1e-12);
}

TEST(SwingNode, DelaysOffBeatsOfTheFinestGrid)
{
    const auto swing = [](double amount, NodePtr n) { return std::make_shared<SwingNode>(std::move(n), amount); };
    const auto starts = [](const std::vector<Event>& events) {
        std::vector<double> s;
        for (const Event& e : events)
            s.push_back(e.start);
        return s;
    };
    // An off-beat moves by amount * grid / 2. Four hits give a grid of 0.25, so at full swing 0.25
    // becomes 0.375 and 0.75 becomes 0.875; half the amount moves them by 0.0625. All of these are
    // exact binary fractions, which allows the comparison without a tolerance.
    EXPECT_EQ(starts(render(swing(1.0, fast(hit(), 4.0)), 0)), (std::vector<double>{0.0, 0.375, 0.5, 0.875}));
    EXPECT_EQ(starts(render(swing(0.5, fast(hit(), 4.0)), 0)), (std::vector<double>{0.0, 0.3125, 0.5, 0.8125}));
    EXPECT_EQ(starts(render(swing(0.0, fast(hit(), 4.0)), 0)), (std::vector<double>{0.0, 0.25, 0.5, 0.75}));
    // The grid is the shortest event: only the hit at 0.75 is an off-beat.
    EXPECT_EQ(starts(render(swing(1.0, seq({hit(), seq({hit(), hit()})})), 0)), (std::vector<double>{0.0, 0.5, 0.875}));
    // A single event has no off-beat, and lengths never change.
    EXPECT_EQ(starts(render(swing(1.0, seq({rest(), hit()})), 0)), (std::vector<double>{0.5}));
    // The second hit is moved to 0.75 and keeps its length of 0.5, so it reaches past the end of
    // the span to 1.25.
    expectTimes(render(swing(1.0, fast(hit(), 2.0)), 0), {{0.0, 0.5}, {0.75, 0.5}});
}

TEST(AccelNode, WarpsOnsetsKeepingTheSpanEnds)
{
    const auto accel = [](double f) { return std::make_shared<AccelNode>(fast(hit(), 8.0), f); };

    // A factor of 1 makes q = 1, where the formula used below would be 0 / 0, so the unwarped case
    // is checked separately.
    const auto plain = render(accel(1.0), 0);
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_DOUBLE_EQ(plain[i].start, 0.125 * static_cast<double>(i));

    for (double f : {2.0, 0.5})
    {
        SCOPED_TRACE("factor " + std::to_string(f));
        const auto events = render(accel(f), 0);
        ASSERT_EQ(events.size(), 8u);
        EXPECT_NEAR(events[0].start, 0.0, 1e-12);
        EXPECT_NEAR(events[7].start + events[7].length, 1.0, 1e-12);
        for (std::size_t i = 1; i < 8; ++i)
        {
            // Each event must end where the next one starts, so the length has to be warped
            // together with the onset.
            EXPECT_NEAR(events[i].start, events[i - 1].start + events[i - 1].length, 1e-12);
            if (f > 1.0)
                EXPECT_LT(events[i].length, events[i - 1].length);
            else
                EXPECT_GT(events[i].length, events[i - 1].length);
        }
        // The middle onset: w(0.5) = (q^0.5 - 1) / (q - 1) with q = 1 / f.
        const double q = 1.0 / f;
        // For f = 2 the middle onset moves from 0.5 to about 0.586 and for f = 0.5 to about 0.414.
        // A larger factor therefore leaves less room for the later events.
        EXPECT_NEAR(events[4].start, (std::sqrt(q) - 1.0) / (q - 1.0), 1e-12);
    }
}

TEST(LaneNode, TransposesAndInvertsAlongTheScale)
{
    // Even notes form the scale, degree = note / 2; odd notes are off it.
    const DegreeHook degreeOf = [](int note) { return note % 2 == 0 ? note / 2 : kOffScale; };
    const DegreeHook noteAt = [](int degree) { return degree * 2; };
    // With hooks set to false the node gets two empty functions, which stands for having no scale
    // to move along.
    const auto lane = [&](LaneNode::Mode mode, std::int32_t steps, NodePtr n, bool hooks = true) {
        return std::make_shared<LaneNode>(std::move(n), mode, steps, hooks ? degreeOf : DegreeHook{},
                                          hooks ? noteAt : DegreeHook{});
    };
    const NodePtr melody = seq({hit(60), hit(64), hit(61), hit(62)});

    // Note 60 has degree 30, which becomes 32 and gives note 64. Note 61 has no degree and stays
    // as it is.
    EXPECT_EQ(notesOf(render(lane(LaneNode::Mode::Transpose, 2, melody), 0)),
              (std::vector<std::int32_t>{64, 68, 61, 66}));
    EXPECT_EQ(notesOf(render(lane(LaneNode::Mode::Transpose, -3, melody), 0)),
              (std::vector<std::int32_t>{54, 58, 61, 56}));
    // The melody's degrees run from 30 to 32, and inverting maps d to 30 + 32 - d. So 60 and 64
    // change places, 62 in the middle keeps its note, and 61 takes no part.
    EXPECT_EQ(notesOf(render(lane(LaneNode::Mode::Invert, 0, melody), 0)), (std::vector<std::int32_t>{64, 60, 61, 62}));
    // Without a scale the notes must pass through unchanged, and the empty hooks must not be
    // called, since calling an empty std::function throws.
    EXPECT_EQ(notesOf(render(lane(LaneNode::Mode::Transpose, 2, melody, false), 0)),
              (std::vector<std::int32_t>{60, 64, 61, 62}));
    // No note is on the scale, so there is no lowest or highest degree to mirror between, and
    // nothing may change.
    EXPECT_EQ(notesOf(render(lane(LaneNode::Mode::Invert, 0, seq({hit(61), hit(63)})), 0)),
              (std::vector<std::int32_t>{61, 63}));

    // Only the lane's own events move.
    EXPECT_EQ(notesOf(render(seq({hit(60), lane(LaneNode::Mode::Transpose, 1, hit(60))}), 0)),
              (std::vector<std::int32_t>{60, 62}));
}

TEST(VerbNodes, ControllerAndChannelMarkOnlyTheirEvents)
{
    const auto events =
        render(seq({hit(), std::make_shared<CcNode>(hit(), 74), std::make_shared<ChannelNode>(hit(), 10)}), 0);
    ASSERT_EQ(events.size(), 3u);
    // Events outside the two marking nodes keep the defaults, controller -1 and channel 0, and
    // neither node changes the field that the other one sets.
    EXPECT_EQ(events[0].controller, -1);
    EXPECT_EQ(events[0].channel, 0);
    EXPECT_EQ(events[1].controller, 74);
    EXPECT_EQ(events[1].channel, 0);
    EXPECT_EQ(events[2].controller, -1);
    EXPECT_EQ(events[2].channel, 10);
}

// ---------------------------------------------------------------------------
// Periods

TEST(NodePeriods, FollowTheirChildrenAndCap)
{
    const NodePtr p5 = ofPeriod(5);
    const NodePtr p4 = ofPeriod(4);
    // An alternation of these 32 nodes would repeat after 32 * 3 = 96 cycles, which is cut to 64.
    std::vector<NodePtr> many(32, ofPeriod(3));
    struct Row
    {
        const char* label;
        NodePtr node;
        long period;
    };
    // A fast node uses up as many child cycles per cycle as it has copies, the factor rounded up,
    // so its period is the child's divided by their greatest common divisor: 4 / 2 = 2 for factors
    // 2 and 1.5, 4 / 4 = 1 for 8, and 3 / 1 = 3 for 2 copies of period 3. Slow multiplies instead.
    // Iter and chunk take the least common multiple of their parts and their children, as in 4, 2
    // and 3 giving 12.
    const std::vector<Row> rows = {
        {"stack 48 & 5", stack({ofPeriod(48), p5}), 64},
        {"choice", std::make_shared<ChoiceNode>(std::vector<NodePtr>{p4, p5}), 1},
        {"alt of three", alt({hit(), hit(), hit()}), 3},
        {"alt of 3 with a period 2 child", alt({hit(), ofPeriod(2), hit()}), 6},
        {"alt of 32 period 3", alt(many), 64},
        {"empty alt", alt({}), 1},
        {"fast 2 of 4", fast(p4, 2.0), 2},
        {"fast 1.5 of 4", fast(p4, 1.5), 2},
        {"fast 8 of 4", fast(p4, 8.0), 1},
        {"fast 2 of 3", fast(ofPeriod(3), 2.0), 3},
        {"fast 0.5 of 4", fast(p4, 0.5), 4},
        {"slow 2 of 3", slow(ofPeriod(3), 2), 6},
        {"slow 2 of 48", slow(ofPeriod(48), 2), 64},
        {"slow huge", slow(hit(), 1LL << 40), 64},
        {"iter 4 of 3", std::make_shared<IterNode>(ofPeriod(3), 4), 12},
        {"iter 5 of 48", std::make_shared<IterNode>(ofPeriod(48), 5), 64},
        {"chunk 4 of 2 & 3", std::make_shared<ChunkNode>(ofPeriod(2), ofPeriod(3), 4), 12},
        {"chunk 16 of 48", std::make_shared<ChunkNode>(ofPeriod(48), p4, 16), 48},
        {"prob", std::make_shared<ProbNode>(p5, 0.5), 5},
        {"euclid", std::make_shared<EuclidNode>(p5, EuclidNode::euclid(3, 8, 0)), 5},
        {"shape", shape(p5, 0.5), 5},
        {"arp", arp(p5, 2), 5},
        {"rev", rev(p5), 5},
        {"shift", std::make_shared<ShiftNode>(p5, 0.25), 5},
        {"lane", std::make_shared<LaneNode>(p5, LaneNode::Mode::Invert, 0, DegreeHook{}, DegreeHook{}), 5},
        {"ply", std::make_shared<PlyNode>(p5, 3), 5},
        {"ramp", std::make_shared<RampNode>(p5, 0.1, 0.9), 5},
        {"swing", std::make_shared<SwingNode>(p5, 0.5), 5},
        {"accel", std::make_shared<AccelNode>(p5, 2.0), 5},
        {"cc", std::make_shared<CcNode>(p5, 1), 5},
        {"channel", std::make_shared<ChannelNode>(p5, 2), 5},
    };
    // The period is asked of the node directly, without rendering, so the empty hooks of the lane
    // row are never used.
    for (const Row& row : rows)
        EXPECT_EQ(row.node->period(), row.period) << row.label;
}

TEST(NodePeriods, DeepSharedTreesAnswerAtOnce)
{
    // Each level shares its child twice; recomputing periods recursively
    // would visit 2^60 nodes.
    NodePtr node = hit();
    // The period doubles with each level, reaches 64 after six and then stays at the cap. The tree
    // has only 61 distinct nodes, so it is quick to handle as long as each node works out its
    // period once.
    for (int i = 0; i < 60; ++i)
        node = alt({node, node});
    EXPECT_EQ(node->period(), 64);
    EXPECT_EQ(Pattern{node}.period(), 64);
}
