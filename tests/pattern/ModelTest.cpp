// The pattern model: sinks, the core nodes, periods, the random function and
// the two pattern-level analyses.

#include "pattern/Parser.h"
#include "pattern/Pattern.h"
#include "support/TreeBuilders.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

using namespace orvane;
using namespace testsupport;

// A failed parse is reported with its text and error but does not end the test, so the caller goes
// on with whatever pattern the failed result holds.
Pattern parsed(std::string_view text)
{
    const ParseResult result = parse(text, {});
    EXPECT_TRUE(result.ok) << text << ": " << result.error;
    return result.pattern;
}

TEST(Model, PatternWithoutRootIsEmpty)
{
    const Pattern empty;
    EventSink sink;
    empty.render(0, sink);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(sink.count, 0u);
    EXPECT_EQ(empty.period(), 1);
    EXPECT_EQ(empty.effectivePeriod(), 1);
}

TEST(Model, SequenceSplitsItsSpanByWeight)
{
    // [x ~ x x]: onsets at 0, 0.5 and 0.75, a quarter each, in order.
    const Pattern p{seq({hit(), rest(), hit(), hit()})};
    EventSink sink;
    p.render(0, sink);
    ASSERT_EQ(sink.count, 3u);
    const double starts[] = {0.0, 0.5, 0.75};
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_DOUBLE_EQ(sink.events[i].start, starts[i]);
        EXPECT_DOUBLE_EQ(sink.events[i].length, 0.25);
    }

    // A weight of 3 lasts three times as long as a weight of 1.
    std::vector<Step> steps{{hit(), 3.0}, {hit(), 1.0}};
    // The weights add up to 4, so the first step takes 3 / 4 of the cycle and the second starts at
    // 0.75 and lasts the remaining quarter.
    const Pattern weighted{std::make_shared<SeqNode>(std::move(steps))};
    sink.clear();
    weighted.render(0, sink);
    ASSERT_EQ(sink.count, 2u);
    EXPECT_DOUBLE_EQ(sink.events[0].length, 0.75);
    EXPECT_DOUBLE_EQ(sink.events[1].start, 0.75);
}

TEST(Model, ChordHitsShareTheirStartAndKeepTheirLane)
{
    const Pattern p{seq({std::make_shared<HitNode>(std::vector<std::int32_t>{60, 64, 67}, 2)})};
    EventSink sink;
    p.render(0, sink);
    ASSERT_EQ(sink.count, 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(sink.events[i].start, 0.0);
        EXPECT_EQ(sink.events[i].lane, 2);
    }
    EXPECT_EQ(sink.events[2].note, 67);
}

TEST(Model, CycleNumberDoesNotChangePlainPatterns)
{
    const Pattern p{seq({hit(), rest(), hit()})};
    EventSink first, other;
    p.render(0, first);
    for (long long cycle : {5LL, -3LL})
    {
        // Rendering appends to a sink, so without this clear the second pass would still hold the
        // events of the cycle before it.
        other.clear();
        p.render(cycle, other);
        ASSERT_EQ(other.count, first.count);
        for (std::size_t i = 0; i < first.count; ++i)
            EXPECT_TRUE(sameEvent(first.events[i], other.events[i]));
    }
}

TEST(Model, FullSinkKeepsTheFirstEventsAndFlagsOverflow)
{
    std::vector<NodePtr> hits(1500, hit());
    const Pattern p{seq(std::move(hits))};
    EventSink sink;
    p.render(0, sink);
    EXPECT_EQ(sink.count, kSinkCapacity);
    EXPECT_TRUE(sink.overflowed);
    // Each hit lasts 1 / 1500, so hit 1023, counted from 0, starts at 1023 / 1500. Finding it at
    // index 1023 shows that the earliest hits were kept and the later ones dropped.
    EXPECT_DOUBLE_EQ(sink.events[1023].start, 1023.0 / 1500.0);

    // Render does not clear; clear does.
    sink.clear();
    EXPECT_EQ(sink.count, 0u);
    EXPECT_FALSE(sink.overflowed);
}

TEST(Model, EmptySpanAndZeroWeightRenderNothing)
{
    EventSink sink;
    // The span is not exactly zero but 1e-10 long, so emptiness has to be judged with a tolerance
    // and not by comparing the two ends for equality.
    hit()->render(Span{0.5, 0.5 + 1e-10}, 0, 0, sink);
    std::vector<Step> zero{{hit(), 0.0}};
    SeqNode(std::move(zero)).render(Span{0, 1}, 0, 0, sink);
    EXPECT_EQ(sink.count, 0u);
}

TEST(Model, HashUnitMatchesItsDefinition)
{
    // Values computed independently from the definition of the hash.
    struct Case
    {
        std::uint32_t salt;
        std::int64_t cycle;
        double t;
        double expected;
    };
    const Case cases[] = {
        {0, 0, 0.0, 0.22686642082625186},
        {0xC0FFEE, 5, 0.25, 0.1495195297163302},
        {7, -3, 0.5, 0.8381373271718742},
        {0xFFFFFFFFu, INT64_MIN, 0.999, 0.01952100840113591},
    };
    // The comparison is exact, so even a change in the last bit of a result fails. The last row
    // takes the salt to its maximum and the cycle to its minimum.
    for (const Case& c : cases)
        EXPECT_EQ(hashUnit(c.salt, c.cycle, c.t), c.expected) << c.salt << " " << c.cycle << " " << c.t;

    for (std::uint32_t salt = 0; salt < 2000; ++salt)
    {
        // The LL suffix makes the product signed and 64 bits wide. Salt 0 gives cycle -5000; the
        // largest salt, 1999, gives cycle 15825081 and a time of 1.999, past the end of a cycle.
        const double u = hashUnit(salt, salt * 7919LL - 5000, salt * 0.001);
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
}

TEST(Model, PeriodsCombineAsCappedLeastCommonMultiples)
{
    EXPECT_EQ(lcmCapped(1, 4), 4);
    EXPECT_EQ(lcmCapped(4, 6), 12);
    EXPECT_EQ(lcmCapped(48, 5), 64); // capped, not 240
    EXPECT_EQ(parsed("[<x x x>, <x x x x>]").period(), 12);
    EXPECT_EQ(parsed("[<x x x>/16, <x x x x x>]").period(), 64); // layers of 48 and 5
    EXPECT_EQ(parsed("x ~ x").period(), 1);
}

TEST(Model, EffectivePeriodFindsTheRealRepetition)
{
    struct Case
    {
        const char* text;
        long period;
        long effective;
    };
    // In the last row <x ~>*2 plays both alternatives in each cycle and adds a period of 1, while
    // <x x x> adds 3. The structural period is therefore 3, yet its cycles sound alike, so the
    // effective one is 1.
    const Case cases[] = {
        {"<x x x x>", 4, 1},                                // four alike cycles
        {"<x ~ x ~>", 4, 2},                                // alternating
        {"<x [x x] x*3>", 3, 3},                            // all different
        {"x ~ x", 1, 1},         {"<x ~>*2 <x x x>", 3, 1}, // the doubled alternation repeats every cycle
    };
    for (const Case& c : cases)
    {
        const Pattern p = parsed(c.text);
        EXPECT_EQ(p.period(), c.period) << c.text;
        EXPECT_EQ(p.effectivePeriod(), c.effective) << c.text;
    }
}

TEST(Model, SameEventsComparesWhatSounds)
{
    // The last argument is the number of cycles compared. With 0 there is nothing to compare, so
    // even a hit and a rest count as the same.
    EXPECT_TRUE(Pattern::sameEvents(parsed("x"), parsed("~"), 0));
    EXPECT_TRUE(Pattern::sameEvents(parsed("x x"), parsed("x*2"), 4));
    EXPECT_FALSE(Pattern::sameEvents(parsed("x x"), parsed("[x, x] x"), 1));
    // One extra event in the third cycle only.
    EXPECT_FALSE(Pattern::sameEvents(parsed("<x x x>"), parsed("<x x [x, x]>"), 3));
    // Two cycles stop short of the third, the only one that differs.
    EXPECT_TRUE(Pattern::sameEvents(parsed("<x x x>"), parsed("<x x [x, x]>"), 2));
    // Legato and controller are not compared; level is.
    EXPECT_TRUE(Pattern::sameEvents(parsed("x x"), parsed("x& x"), 2));
    EXPECT_TRUE(Pattern::sameEvents(parsed("x x"), parsed("cc(7, x x)"), 2));
    EXPECT_FALSE(Pattern::sameEvents(parsed("x x"), parsed("x. x"), 1));
}

} // namespace
