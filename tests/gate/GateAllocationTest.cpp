// The audio path allocates and frees nothing: the global allocation
// functions are replaced in this program to count every call made while
// process runs, over a table of patterns, settings and message-thread events
// between blocks (hand-overs, garbage collection, restarts); and the onset
// detector's.

#include "GateTestSupport.h"
#include "gate/OnsetDetector.h"
#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace
{
using namespace gatetest;

struct Case
{
    const char* name;
    NodePtr root; // null: an empty pattern
    GateParams params;
    int channels = 2;
};

GateParams settings(double cycleBeats, double stereo, double filter, double swing = 0.0, double drift = 0.0,
                    bool bypass = false)
{
    GateParams p;
    p.cycleBeats = cycleBeats;
    p.length = 0.5;
    p.stereo = stereo;
    p.filter = filter;
    p.swing = swing;
    p.drift = drift;
    p.driftVary = drift > 0.0;
    p.bypass = bypass;
    return p;
}

TEST(GateEngineAllocation, ProcessNeverAllocatesOrFrees)
{
    const std::vector<Case> cases{
        {"default pattern", defaultPattern(), settings(0.5, 0.0, 0.0)},
        {"x*16, stereo and filter", times(hit(), 16), settings(0.5, 0.5, 1.0)},
        {"overflowing sink with groove", times(hit(), 1500), settings(0.5, -0.3, 0.6, 0.8, 1.0)},
        {"a cycle every few samples", defaultPattern(), settings(0.0001, 1.0, 1.0, 0.5, 0.5)},
        {"bypass", defaultPattern(), settings(0.5, 0.5, 1.0, 0.0, 0.0, true)},
        {"empty pattern", nullptr, settings(0.5, 0.5, 1.0)},
        {"mono", stack({times(hit(), 3), times(hit(), 4)}), settings(0.25, 0.5, 1.0), 1},
        {"three channels", times(hit(), 7), settings(0.25, 0.5, 1.0), 3},
        {"levels, lengths and ties over layers", parsed("[x. x:2 x& ~ x^0.3, x*5?, ramp(20, 110, x*700)]"),
         [] {
             GateParams p = settings(0.5, 0.4, 0.7, 0.3, 0.4);
             p.dynamics = 1.0;
             return p;
         }()},
    };
    for (const Case& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        GateEngine engine;
        engine.prepare(48000.0);
        std::vector<std::vector<float>> buf(static_cast<std::size_t>(tc.channels), std::vector<float>(512));
        auto ptrs = pointersTo(buf);
        Transport transport;
        transport.isPlaying = true;

        long counted = 0;
        for (int block = 0; block < 64; ++block)
        {
            // Message-thread work between blocks, not counted.
            if (block % 16 == 0)
                engine.submitPattern(patternOf(tc.root), -1);
            if (block % 16 == 5)
                engine.submitPattern(patternOf(times(hit(), 1 + block)), engine.lastCycle.load() + 1);
            if (block % 4 == 3)
                engine.collectGarbage();
            if (block % 8 == 2)
                engine.restartAtSample = 300;
            if (block == 40)
                transport.isPlaying = false; // switch to the engine's own clock
            fillNoise(buf, static_cast<unsigned>(block));
            transport.ppq = block * 512 * (transport.bpm / 60.0 / 48000.0);

            const auto count = testsupport::countAllocations([&] {
                if (block % 8 == 6)
                    for (int k = 0; k < GateEngine::kMaxRestarts + 3; ++k)
                        engine.requestRestart(20 * k, 1000 * k); // past the capacity, a few past the block
                engine.process(ptrs.data(), tc.channels, 512, transport, tc.params);
            });
            ASSERT_EQ(count.allocations, 0) << "block " << block;
            ASSERT_EQ(count.frees, 0) << "block " << block;
            ++counted;
        }
        EXPECT_EQ(counted, 64);
    }
}

// The onset detector, on bursts, noise and silence in blocks of every size.
TEST(OnsetDetectorAllocation, ProcessNeverAllocatesOrFrees)
{
    OnsetDetector detector;
    detector.prepare(44100.0);
    std::vector<std::vector<float>> buf(3, std::vector<float>(4096));
    auto ptrs = pointersTo(buf);
    std::vector<Onset> out(8);
    int found = 0;
    for (int block = 0; block < 200; ++block)
    {
        const int n = 1 + (block * 397) % 4096;
        fillNoise(buf, static_cast<unsigned>(block));
        const float gain = block % 10 == 0 ? 1.0f : block % 10 < 5 ? 0.01f : 0.0f; // a burst, a tail, silence
        for (auto& ch : buf)
            for (float& x : ch)
                x *= gain;
        const int channels = 1 + block % 3;
        const auto count = testsupport::countAllocations([&] {
            found += detector.process(ptrs.data(), channels, n, out);
            if (block == 150)
                detector.reset();
        });
        ASSERT_EQ(count.allocations, 0) << "block " << block;
        ASSERT_EQ(count.frees, 0) << "block " << block;
    }
    EXPECT_GT(found, 5); // it did find the bursts
}

// The counter itself works: plain, array, over-aligned and nothrow forms are
// seen, and only on the thread that counts.
TEST(GateEngineAllocation, CounterSeesAllocations)
{
    struct alignas(64) Wide
    {
        float lanes[16];
    };
    // Seen through a volatile pointer, so the compiler cannot drop a pair.
    void* volatile seen = nullptr;
    const auto count = testsupport::countAllocations([&] {
        auto* vector = new std::vector<int>(100);
        seen = vector;
        delete vector;
        auto* array = new int[3];
        seen = array;
        delete[] array;
        auto* wide = new Wide;
        seen = wide;
        delete wide;
        auto* quiet = new (std::nothrow) int(1);
        seen = quiet;
        delete quiet;
    });
    EXPECT_EQ(count.allocations, 5);
    EXPECT_EQ(count.frees, 5);

    // Another thread allocating while this one counts is not counted.
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!go.load())
            std::this_thread::yield();
        auto* p = new int(2);
        seen = p;
        delete p;
        done.store(true);
    });
    const auto elsewhere = testsupport::countAllocations([&] {
        go.store(true);
        while (!done.load())
            std::this_thread::yield();
    });
    other.join();
    EXPECT_EQ(elsewhere.allocations, 0);
    EXPECT_EQ(elsewhere.frees, 0);
}

} // namespace
