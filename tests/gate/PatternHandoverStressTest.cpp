// Two threads on the hand-over: on its own, with the audio side taking
// parcels as fast as it can, and inside an engine, as in the plug-in, where
// the message thread submits and collects thousands of patterns and reads the
// published values while the audio thread processes blocks. Run under
// ThreadSanitizer by the test script; the live count of patterns catches
// leaks and double frees, and patterns that know the cycle they were handed
// over for catch a hand-over that plays a pattern before its from-cycle.

#include "GateTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace gatetest;

// A pattern that knows the cycle count it was handed over for.
class CountProbe : public CountedPattern
{
public:
    CountProbe(NodePtr rootNode, long long fromCycle) : CountedPattern(std::move(rootNode)), from(fromCycle) {}
    const long long from;
};

// The audio side calls takeIfDue without pause, with a boundary every fourth
// call and the count rising at each; the message side submits parcels due at
// once, at the next count or far ahead, and waits now and then until one is
// taken. Every parcel taken must be due, and the numbers taken only rise (a
// replaced parcel is never taken after its successor).
TEST(PatternHandoverStress, EveryParcelTakenIsDueAndNumbersOnlyRise)
{
    CountedPattern::alive = 0;
    {
        PatternHandover handover;
        std::atomic<std::int64_t> published{0};
        std::atomic<bool> stop{false};
        int early = 0, outOfOrder = 0, taken = 0; // the audio side's, read after join
        std::thread audio([&] {
            std::int64_t count = 0;
            std::uint64_t last = 0;
            for (long call = 0; !stop.load(std::memory_order_acquire); ++call)
            {
                const bool boundary = call % 4 == 0;
                if (boundary)
                    published.store(++count, std::memory_order_relaxed);
                if (!handover.takeIfDue(boundary, count))
                    continue;
                const long long from = static_cast<const CountProbe&>(*handover.live).from;
                if (from >= 0 && (!boundary || from > count))
                    ++early;
                const std::uint64_t number = handover.lastTaken.load(std::memory_order_relaxed);
                if (number <= last)
                    ++outOfOrder;
                last = number;
                ++taken;
            }
        });

        const NodePtr root = hit();
        int waitedFor = 0;
        for (int k = 0; k < 6000; ++k)
        {
            const long long now = published.load(std::memory_order_relaxed);
            const long long from = k % 3 == 0 ? -1 : k % 3 == 1 ? now + 1 : now + 1000000;
            handover.submit(std::make_unique<CountProbe>(root, from), from);
            if (k % 2 == 0)
                handover.collectGarbage();
            if (k % 16 == 0 && k % 3 != 2)
            {
                // Due at once or at the next count: only a take empties the slot.
                while (handover.pending.load() != nullptr)
                {
                    handover.collectGarbage();
                    std::this_thread::yield();
                }
                ++waitedFor;
            }
        }
        stop.store(true, std::memory_order_release);
        audio.join();

        EXPECT_EQ(early, 0);
        EXPECT_EQ(outOfOrder, 0);
        EXPECT_GE(taken, waitedFor);
    }
    EXPECT_EQ(CountedPattern::alive.load(), 0);
}

TEST(GateEngineStress, MessageThreadHandsOverWhileAudioPlays)
{
    CountedPattern::alive = 0;
    {
        GateEngine engine;
        engine.prepare(48000.0);
        // Shared subtrees, as the parser and the processor share them.
        const std::vector<NodePtr> roots{hit(), seq({hit(), rest()}), times(hit(), 16), defaultPattern(), NodePtr{}};

        std::atomic<bool> stop{false};
        std::thread audio([&] {
            std::vector<std::vector<float>> buf(2, std::vector<float>(64));
            auto ptrs = pointersTo(buf);
            GateParams params;
            params.cycleBeats = 0.01; // 240 samples: a cycle boundary every few blocks
            params.stereo = 0.5;
            params.filter = 0.5;
            Transport transport;
            // Acquire pairs with the release below only to end the loop; the
            // engine's own slots carry their own ordering.
            while (!stop.load(std::memory_order_acquire))
            {
                fillNoise(buf, 7u);
                engine.process(ptrs.data(), 2, 64, transport, params);
            }
        });

        const Pattern* last = nullptr;
        float meterSum = 0.0f;
        constexpr int kPatterns = 8000;
        long waitedFor = 0;
        for (int k = 0; k < kPatterns; ++k)
        {
            auto* pattern = new CountedPattern(roots[static_cast<std::size_t>(k) % roots.size()]);
            long long from = -1;
            if (k % 5 == 0 && k != kPatterns - 1)
                from = engine.lastCycle.load(std::memory_order_relaxed) + 1 + k % 3;
            engine.submitPattern(std::unique_ptr<const Pattern>(pattern), from);
            last = pattern;
            if (k % 3 == 0)
                engine.collectGarbage();
            meterSum += engine.inputPeak[static_cast<std::size_t>(k) % 1024].load(std::memory_order_relaxed);
            if (k % 4 == 3 && from < 0)
            {
                // Now and then wait until the audio thread has taken it, so
                // that thousands of hand-overs really happen.
                while (engine.pendingPattern.load() != nullptr)
                {
                    engine.collectGarbage();
                    std::this_thread::yield();
                }
                ++waitedFor;
            }
        }
        // The last pattern is taken once the retired slot is free.
        while (engine.pendingPattern.load() != nullptr)
        {
            engine.collectGarbage();
            std::this_thread::yield();
        }
        stop.store(true, std::memory_order_release);
        audio.join();

        EXPECT_GT(waitedFor, 1000); // each one taken by the audio thread
        EXPECT_EQ(engine.livePattern.get(), last);
        EXPECT_GE(meterSum, 0.0f);
        engine.collectGarbage();
        EXPECT_EQ(CountedPattern::alive.load(), 1); // only the one playing
    }
    EXPECT_EQ(CountedPattern::alive.load(), 0);
}

// A pattern that knows the cycle it was handed over for and notes, on the
// audio thread that renders it, whether it is ever heard before that cycle.
class ScheduledProbe : public CountedPattern
{
public:
    static inline std::atomic<int> heardEarly{0};
    static inline std::atomic<int> heard{0}; // probes rendered at least once

    ScheduledProbe(NodePtr rootNode, long long fromCycle) : CountedPattern(std::move(rootNode)), from(fromCycle) {}

    void render(long long cycle, EventSink& sink) const override
    {
        if (from >= 0 && cycle < from)
            heardEarly.fetch_add(1, std::memory_order_relaxed);
        if (!rendered.exchange(true, std::memory_order_relaxed))
            heard.fetch_add(1, std::memory_order_relaxed);
        Pattern::render(cycle, sink);
    }

    const long long from;

private:
    mutable std::atomic<bool> rendered{false};
};

// Hand-overs alternate between a pattern scheduled far ahead and one due now
// or within a few cycles, so that a from-cycle read apart from its own
// pattern would let the far one start at once. The audio thread processes
// blocks of a few samples, looking at the pending slot at every one.
TEST(GateEngineStress, NoScheduledPatternIsHeardBeforeItsCycle)
{
    CountedPattern::alive = 0;
    ScheduledProbe::heardEarly = 0;
    ScheduledProbe::heard = 0;
    {
        GateEngine engine;
        engine.prepare(48000.0);
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            std::vector<std::vector<float>> buf(2, std::vector<float>(4));
            auto ptrs = pointersTo(buf);
            GateParams params;
            params.cycleBeats = 0.004; // 96 samples: a new cycle every 24 blocks
            Transport transport;       // not playing: the engine's own clock
            while (!stop.load(std::memory_order_acquire))
                engine.process(ptrs.data(), 2, 4, transport, params);
        });

        const NodePtr root = hit();
        constexpr int kRounds = 20000;
        for (int k = 0; k < kRounds; ++k)
        {
            const long long now = engine.lastCycle.load(std::memory_order_relaxed);
            engine.submitPattern(std::make_unique<ScheduledProbe>(root, now + 1000000), now + 1000000);
            const bool waitForIt = k % 16 == 15;
            const long long from = waitForIt || k % 4 == 0 ? -1 : now + k % 3;
            engine.submitPattern(std::make_unique<ScheduledProbe>(root, from), from);
            if (waitForIt)
            {
                // Let this one be taken, so that hand-overs really happen.
                while (engine.pendingPattern.load() != nullptr)
                {
                    engine.collectGarbage();
                    std::this_thread::yield();
                }
            }
        }
        stop.store(true, std::memory_order_release);
        audio.join();

        EXPECT_EQ(ScheduledProbe::heardEarly.load(), 0);
        EXPECT_GE(ScheduledProbe::heard.load(), kRounds / 16);
    }
    EXPECT_EQ(CountedPattern::alive.load(), 0);
}

} // namespace
