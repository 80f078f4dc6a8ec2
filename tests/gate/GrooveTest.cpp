/*
 * Checks how applyGroove moves, shortens and rescales the events of a rendered cycle, and how
 * gridOf picks the step size it works on. Each test renders a small pattern into a sink, lets
 * applyGroove change that sink in place, and compares it with a copy taken before or with onsets
 * worked out again as k divided by the number of hits. Starts and lengths are fractions of one
 * cycle, so 1.0 is its end.
 */
#include "GateTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace gatetest;

EventSink render(const NodePtr& root, long long cycle = 0)
{
    EventSink sink;
    Pattern(root).render(cycle, sink);
    return sink;
}

TEST(Groove, NothingToDoLeavesEventsAlone)
{
    GrooveTemplate accented;
    accented.accent[0] = 0.5;
    EventSink sink = render(times(hit(), 8));
    // A velocity unlike its neighbours', so that a call resetting velocities to one common value
    // would show.
    sink.events[3].velocity = 0.3;
    const EventSink before = sink;
    applyGroove(sink, 2, accented, 0.0, 0.0, true); // no swing, no drift
    applyGroove(sink, 2, -0.5, -0.5, false);        // negative values count as none
    const double nan = std::numeric_limits<double>::quiet_NaN();
    applyGroove(sink, 2, nan, nan, true); // so do values that are not numbers
    GrooveTemplate flat;
    // Runs at full amount, unlike the calls above: zero timing adds nothing and an accent of 1
    // multiplies by one, so exact equality must still hold.
    flat.timing = {};
    flat.accent.fill(1.0);
    applyGroove(sink, 2, flat, 1.0, 0.0, false); // a template that changes nothing
    for (std::size_t k = 0; k < sink.count; ++k)
    {
        EXPECT_EQ(sink.events[k].start, before.events[k].start);
        EXPECT_EQ(sink.events[k].length, before.events[k].length);
        EXPECT_EQ(sink.events[k].velocity, before.events[k].velocity);
    }
}

TEST(Groove, SwingDelaysOddGridSteps)
{
    struct Row
    {
        int hits;
        double swing;
        double shift; // of the odd steps
    };
    // A full swing delays by half a grid step: 1/16 for eighths, and 0.5 * 1/32 = 1/64 for
    // sixteenths at half swing. Quarters sit on steps 0, 2, 4 and 6 of the 1/8 grid, so none is
    // odd and that row's shift is never added.
    for (const Row& row : {Row{8, 1.0, 1.0 / 16}, Row{16, 0.5, 1.0 / 64}, Row{4, 1.0, 1.0 / 16}})
    {
        SCOPED_TRACE(row.hits);
        EventSink sink = render(times(hit(), row.hits));
        applyGroove(sink, 0, row.swing, 0.0, false);
        const double step = 1.0 / row.hits;
        const double grid = std::min(step, 1.0 / 8);
        for (std::size_t k = 0; k < sink.count; ++k)
        {
            const double onset = static_cast<double>(k) * step;
            const bool odd = std::llround(onset / grid) % 2 == 1;
            const double start = onset + (odd ? row.shift : 0.0);
            EXPECT_DOUBLE_EQ(sink.events[k].start, start) << k;
            // Lengths are cut where they would pass the end of the cycle.
            EXPECT_DOUBLE_EQ(sink.events[k].length, std::min(step, 1.0 - start)) << k;
        }
    }
}

TEST(Groove, GridFollowsTheShortestEvent)
{
    struct Row
    {
        NodePtr root;
        double grid;
    };
    const std::vector<Row> rows{
        {times(hit(), 4), 1.0 / 8}, // quarters and longer: 1/8
        {times(hit(), 1), 1.0 / 8},       {times(hit(), 16), 1.0 / 16},
        {times(hit(), 32), 1.0 / 32},     {times(hit(), 128), 1.0 / 64}, // shorter than 1/64: still 1/64
        {seq({rest(), rest()}), 1.0 / 8},                                // no events
    };
    for (const Row& row : rows)
        EXPECT_EQ(gridOf(render(row.root)), row.grid);
}

TEST(Groove, OffGridEventsOnlyDrift)
{
    // Triplets: the middle and last sit off the 1/8 grid (1/3, 2/3).
    EventSink sink = render(seq({hit(), hit(), hit()}));
    const EventSink before = sink;
    // Rounding alone would not do: 1/3 is 2.67 steps of 1/8 and 2/3 is 5.33, whose nearest steps,
    // 3 and 5, are both odd. Drift is 0, so the starts must match exactly.
    applyGroove(sink, 0, 1.0, 0.0, false);
    for (std::size_t k = 0; k < sink.count; ++k)
        EXPECT_EQ(sink.events[k].start, before.events[k].start);
}

TEST(Groove, DriftIsBoundedHeldOrRerolled)
{
    const NodePtr root = times(hit(), 16);
    auto shifted = [&](long long cycle, bool vary) {
        EventSink sink = render(root, cycle);
        applyGroove(sink, cycle, 0.0, 1.0, vary);
        return sink;
    };
    const EventSink held3 = shifted(3, false), held4 = shifted(4, false);
    const EventSink vary3 = shifted(3, true), vary3again = shifted(3, true), vary4 = shifted(4, true);
    bool anyMoved = false, cyclesDiffer = false;
    for (std::size_t k = 0; k < 16; ++k)
    {
        const double onset = static_cast<double>(k) / 16;
        // Full drift stays within 0.08 of a 1/16 step, or 0.005 of the cycle; the tiny extra
        // absorbs rounding.
        EXPECT_LE(std::abs(held3.events[k].start - onset), 0.08 / 16 + 1e-15);
        EXPECT_EQ(held3.events[k].start, held4.events[k].start);
        EXPECT_EQ(vary3.events[k].start, vary3again.events[k].start);
        // Without this, a drift that did nothing would pass the bound and the held comparison.
        anyMoved = anyMoved || held3.events[k].start != onset;
        cyclesDiffer = cyclesDiffer || vary3.events[k].start != vary4.events[k].start;
    }
    EXPECT_TRUE(anyMoved);
    EXPECT_TRUE(cyclesDiffer);
    // An event never leaves the cycle: the first cannot start before 0.
    EXPECT_GE(held3.events[0].start, 0.0);
}

TEST(Groove, AccentsScaleAndClampVelocity)
{
    GrooveTemplate groove;
    groove.grid = 0.25;
    groove.steps = 3; // steps of a quarter: template index n mod 3
    groove.timing = {};
    // Hits 0 to 3 take accents 0, 1.5, 4 and 0 again; the results are held to 0.02 to 2.0.
    groove.accent = {0.0, 1.5, 4.0};
    EventSink sink = render(times(hit(), 4));
    sink.events[1].velocity = 0.0;
    applyGroove(sink, 0, groove, 1.0, 0.0, false);
    EXPECT_EQ(sink.events[0].velocity, 0.02); // accent 0: clamped up
    EXPECT_EQ(sink.events[1].velocity, 0.02); // velocity 0 leaves at the floor
    EXPECT_EQ(sink.events[2].velocity, 2.0);  // accent 4: clamped down
    EXPECT_EQ(sink.events[3].velocity, 0.02); // index 3 mod 3 = 0
    EXPECT_EQ(sink.events[2].start, 0.5);     // no timing, no shift
}

TEST(Groove, LateEventsStayInsideTheCycle)
{
    GrooveTemplate groove;
    groove.steps = 2;
    groove.timing = {0.0, 5.0}; // far beyond a grid step
    EventSink sink = render(times(hit(), 8));
    // The negative cycle must still give the last hit, at 7/8, the late timing entry: it is held
    // at 1.0, which leaves no length.
    applyGroove(sink, -7, groove, 1.0, 0.0, false);
    for (std::size_t k = 0; k < sink.count; ++k)
    {
        EXPECT_LE(sink.events[k].start, 1.0);
        EXPECT_GE(sink.events[k].length, 0.0);
        EXPECT_LE(sink.events[k].start + sink.events[k].length, 1.0);
    }
    EXPECT_EQ(sink.events[7].start, 1.0);
    EXPECT_EQ(sink.events[7].length, 0.0);
}

} // namespace
