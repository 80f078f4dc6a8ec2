// The audio path allocates and frees nothing: the global allocation
// functions are replaced in this program to count every call made while
// process runs, over a table of patterns, settings and message-thread events
// between blocks (hand-overs, garbage collection, restarts).

#include "GateTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{
// Counted only while `counting` is set, by the thread that set it (the test
// is single-threaded, so relaxed order is enough).
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> frees{0};

void* allocate(std::size_t size, std::size_t alignment = 0)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                    : std::malloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void release(void* p) noexcept
{
    if (p != nullptr && counting.load(std::memory_order_relaxed))
        frees.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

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

            allocations = 0;
            frees = 0;
            counting.store(true, std::memory_order_relaxed);
            engine.process(ptrs.data(), tc.channels, 512, transport, tc.params);
            counting.store(false, std::memory_order_relaxed);
            ASSERT_EQ(allocations.load(), 0) << "block " << block;
            ASSERT_EQ(frees.load(), 0) << "block " << block;
            ++counted;
        }
        EXPECT_EQ(counted, 64);
    }
}

// The counter itself works: a vector's growth is seen.
TEST(GateEngineAllocation, CounterSeesAllocations)
{
    allocations = 0;
    frees = 0;
    counting.store(true, std::memory_order_relaxed);
    auto* v = new std::vector<int>(100);
    delete v;
    counting.store(false, std::memory_order_relaxed);
    EXPECT_EQ(allocations.load(), 2);
    EXPECT_EQ(frees.load(), 2);
}

} // namespace
