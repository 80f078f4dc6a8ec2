// Two threads on one engine, as in the plug-in: the message thread submits
// and collects thousands of patterns and reads the published values while
// the audio thread processes blocks. Run under ThreadSanitizer by the test
// script; the live count of patterns catches leaks and double frees.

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

} // namespace
