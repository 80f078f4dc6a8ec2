// Two threads on one engine, as in the plug-in: the message thread submits
// and collects thousands of patterns and reads the published values while
// the audio thread processes blocks. Run under ThreadSanitizer by the test
// script; the live count of patterns catches leaks and double frees, and
// patterns that check the cycle they are rendered for catch a hand-over
// that plays a pattern before its from-cycle.

#include "GateTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace gatetest;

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
