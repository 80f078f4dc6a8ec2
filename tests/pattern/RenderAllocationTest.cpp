// Rendering runs on the audio thread, so it must never allocate. This file
// replaces the global allocation functions of the pattern test program with
// counting ones, and is the only place in it that does.

#include "pattern/Nodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// GCC mistakes the pairing of these replacements for a mismatch once inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace orvane;

namespace
{

NodePtr hit(std::int32_t note) { return std::make_shared<HitNode>(std::vector<std::int32_t>{note}, -1); }

NodePtr seq(std::vector<NodePtr> nodes)
{
    std::vector<Step> steps;
    for (NodePtr& n : nodes)
        steps.push_back(Step{std::move(n), 1.0});
    return std::make_shared<SeqNode>(std::move(steps));
}

} // namespace

TEST(RenderAllocation, EveryNodeRendersWithoutAllocating)
{
    const NodePtr chord = std::make_shared<HitNode>(std::vector<std::int32_t>{60, 64, 67, 71}, 2);
    const DegreeHook degreeOf = [](int note) { return note; };
    const DegreeHook noteAt = [](int degree) { return degree; };

    std::vector<NodePtr> arps;
    for (std::int32_t mode = 0; mode < 12; ++mode)
        arps.push_back(std::make_shared<ArpNode>(chord, mode, 6));
    const NodePtr arpeggios = seq(arps);

    const NodePtr phrase = seq({
        std::make_shared<ChoiceNode>(std::vector<NodePtr>{hit(1), hit(2)}),
        std::make_shared<AltNode>(std::vector<NodePtr>{hit(3), std::make_shared<RestNode>()}),
        std::make_shared<FastNode>(hit(4), 2.5),
        std::make_shared<SlowNode>(seq({hit(5), hit(6), hit(7)}), 3),
        std::make_shared<ProbNode>(hit(8), 0.5),
        std::make_shared<EuclidNode>(hit(9), EuclidNode::euclid(3, 8, 1)),
        std::make_shared<ShapeNode>(hit(10), 0.5, -1.0, 2.0, true),
        std::make_shared<ArpNode>(std::make_shared<ArpNode>(arpeggios, 1, 0), 0, 0),
    });
    const NodePtr verbs = std::make_shared<StackNode>(std::vector<NodePtr>{
        std::make_shared<RevNode>(phrase),
        std::make_shared<ShiftNode>(phrase, 0.3),
        std::make_shared<LaneNode>(phrase, LaneNode::Mode::Transpose, 2, degreeOf, noteAt),
        std::make_shared<LaneNode>(phrase, LaneNode::Mode::Invert, 0, degreeOf, noteAt),
        std::make_shared<IterNode>(phrase, 3),
        std::make_shared<PlyNode>(phrase, 2),
        std::make_shared<ChunkNode>(phrase, std::make_shared<RevNode>(phrase), 4),
        std::make_shared<RampNode>(phrase, 0.1, 0.9),
        std::make_shared<SwingNode>(phrase, 0.6),
        std::make_shared<AccelNode>(phrase, 2.0),
        std::make_shared<CcNode>(phrase, 7),
        std::make_shared<ChannelNode>(phrase, 3),
    });
    const Pattern pattern{verbs, 11};

    EventSink sink;
    for (long long cycle = -3; cycle < 5; ++cycle)
    {
        sink.clear();
        const long before = allocations.load();
        pattern.render(cycle, sink);
        EXPECT_EQ(allocations.load(), before) << "cycle " << cycle;
        EXPECT_GT(sink.count, 100u);
    }
}
