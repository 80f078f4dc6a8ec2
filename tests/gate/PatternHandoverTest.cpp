// The hand-over on one thread: when a parcel is due, what is kept and freed
// on either side, and the hand-overs' numbers. Two threads on it are in
// PatternHandoverStressTest.cpp.

#include "gate/PatternHandover.h"
#include "GateTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace gatetest;

TEST(PatternHandover, TakesAParcelOnlyWhenItIsDue)
{
    struct Row
    {
        const char* name;
        long long fromCycle;
        bool atBoundary;
        std::int64_t cycleCount;
        bool taken;
    };
    const Row rows[] = {
        {"next opportunity, inside a cycle", -1, false, 3, true},
        {"next opportunity, before any count", -1, true, -1, true},
        {"a count, never inside a cycle", 5, false, 9, false},
        {"a count not reached", 5, true, 4, false},
        {"a count reached", 5, true, 5, true},
        {"a count passed while waiting", 5, true, 8, true},
        {"count 0 at the first boundary", 0, true, 0, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PatternHandover handover;
        auto* pattern = new Pattern(hit());
        const std::uint64_t number = handover.submit(std::unique_ptr<const Pattern>(pattern), row.fromCycle);
        EXPECT_EQ(number, 1u);
        EXPECT_EQ(handover.takeIfDue(row.atBoundary, row.cycleCount), row.taken);
        EXPECT_EQ(handover.live.get(), row.taken ? pattern : nullptr);
        EXPECT_EQ(handover.lastTaken.load(), row.taken ? number : 0u);
        EXPECT_EQ(handover.pending.load() == nullptr, row.taken);
    }
}

// The pattern played until a take waits in the retired slot, which holds
// back the next parcel until the message thread collects it; the destructor
// frees what is pending, retired and playing.
TEST(PatternHandover, RetiredPatternHoldsBackTheNextUntilCollected)
{
    CountedPattern::alive = 0;
    {
        PatternHandover handover;
        auto* first = new CountedPattern(hit());
        handover.submit(std::unique_ptr<const Pattern>(first), -1);
        ASSERT_TRUE(handover.takeIfDue(false, 0));
        EXPECT_EQ(handover.retired.load()->pattern, nullptr); // nothing played before

        auto* second = new CountedPattern(rest());
        EXPECT_EQ(handover.submit(std::unique_ptr<const Pattern>(second), -1), 2u);
        ASSERT_TRUE(handover.takeIfDue(false, 0));
        EXPECT_EQ(handover.live.get(), second);
        ASSERT_NE(handover.retired.load(), nullptr);
        EXPECT_EQ(handover.retired.load()->pattern.get(), first);
        EXPECT_EQ(handover.lastTaken.load(), 2u);

        // Put straight into the slot, as submit would have collected first.
        auto* third = new CountedPattern(hit());
        handover.pending.store(new PatternHandover::Parcel{std::unique_ptr<const Pattern>(third), -1, 3});
        EXPECT_FALSE(handover.takeIfDue(true, 1));
        EXPECT_EQ(handover.live.get(), second);
        EXPECT_EQ(CountedPattern::alive.load(), 3);

        handover.collectGarbage();
        EXPECT_EQ(CountedPattern::alive.load(), 2); // the first is freed
        ASSERT_TRUE(handover.takeIfDue(false, 1));
        EXPECT_EQ(handover.live.get(), third);

        // Pending, retired and playing when the hand-over goes.
        handover.pending.store(new PatternHandover::Parcel{std::make_unique<CountedPattern>(rest()), 7, 4});
        EXPECT_EQ(CountedPattern::alive.load(), 3);
    }
    EXPECT_EQ(CountedPattern::alive.load(), 0);
}

// A parcel still waiting is freed when the next is submitted, and never
// taken; a null pattern withdraws the waiting one and leaves the playing one.
TEST(PatternHandover, NewParcelReplacesTheWaitingOne)
{
    CountedPattern::alive = 0;
    {
        PatternHandover handover;
        handover.submit(std::make_unique<CountedPattern>(hit()), 100);
        auto* now = new CountedPattern(rest());
        EXPECT_EQ(handover.submit(std::unique_ptr<const Pattern>(now), -1), 2u);
        EXPECT_EQ(CountedPattern::alive.load(), 1);
        ASSERT_TRUE(handover.takeIfDue(false, 0));
        EXPECT_EQ(handover.live.get(), now);
        EXPECT_EQ(handover.lastTaken.load(), 2u);

        EXPECT_EQ(handover.submit(std::make_unique<CountedPattern>(hit()), 100), 3u);
        EXPECT_EQ(handover.submit(nullptr, -1), 0u);
        EXPECT_EQ(handover.pending.load(), nullptr);
        EXPECT_EQ(CountedPattern::alive.load(), 1);
        EXPECT_FALSE(handover.takeIfDue(true, 200));
        EXPECT_EQ(handover.live.get(), now);
        // Numbers go on rising after a withdrawal.
        EXPECT_EQ(handover.submit(std::make_unique<CountedPattern>(hit()), -1), 4u);
    }
    EXPECT_EQ(CountedPattern::alive.load(), 0);
}

} // namespace
