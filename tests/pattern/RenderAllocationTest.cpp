// Rendering runs on the audio thread, so it must never allocate. The pattern
// test program links the counting allocator for this test.

#include "pattern/Nodes.h"
#include "support/CountingAllocator.h"
#include "support/TreeBuilders.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace testsupport;

// One hand-built tree is rendered while allocations and frees are counted. Leaf and modifier nodes
// are gathered into a phrase, the phrase is placed under a stack of verbs, and the resulting
// pattern writes into a sink. Tree, hooks and sink are all made before counting starts, because
// building them through shared pointers and vectors allocates.
TEST(RenderAllocation, EveryNodeRendersWithoutAllocating)
{
    const NodePtr fourNotes = chord({60, 64, 67, 71}, 2);
    const DegreeHook degreeOf = [](int note) { return note; };
    const DegreeHook noteAt = [](int degree) { return degree; };

    // One arpeggio for each mode number from 0 to 11 over the same four notes, so a mode's own
    // branch in the render cannot escape the count.
    std::vector<NodePtr> arps;
    for (std::int32_t mode = 0; mode < 12; ++mode)
        arps.push_back(arp(fourNotes, mode, 6));
    const NodePtr arpeggios = seq(arps);

    const NodePtr phrase = seq({
        std::make_shared<ChoiceNode>(std::vector<NodePtr>{hit(1), hit(2)}),
        alt({hit(3), rest()}),
        fast(hit(4), 2.5),
        slow(seq({hit(5), hit(6), hit(7)}), 3),
        std::make_shared<ProbNode>(hit(8), 0.5),
        std::make_shared<EuclidNode>(hit(9), EuclidNode::euclid(3, 8, 1)),
        shape(hit(10), 0.5, -1.0, 2.0, true),
        arp(arp(arpeggios, 1, 0), 0, 0),
    });
    const NodePtr verbs = stack({
        rev(phrase),
        std::make_shared<ShiftNode>(phrase, 0.3),
        std::make_shared<LaneNode>(phrase, LaneNode::Mode::Transpose, 2, degreeOf, noteAt),
        std::make_shared<LaneNode>(phrase, LaneNode::Mode::Invert, 0, degreeOf, noteAt),
        std::make_shared<IterNode>(phrase, 3),
        std::make_shared<PlyNode>(phrase, 2),
        std::make_shared<ChunkNode>(phrase, rev(phrase), 4),
        std::make_shared<RampNode>(phrase, 0.1, 0.9),
        std::make_shared<SwingNode>(phrase, 0.6),
        std::make_shared<AccelNode>(phrase, 2.0),
        std::make_shared<CcNode>(phrase, 7),
        std::make_shared<ChannelNode>(phrase, 3),
    });
    const Pattern pattern{verbs, 11};

    EventSink sink;
    // Cycles -3 to 4, so negative cycle numbers go through the same code as zero and the positive
    // ones.
    for (long long cycle = -3; cycle < 5; ++cycle)
    {
        sink.clear();
        const auto count = countAllocations([&] { pattern.render(cycle, sink); });
        EXPECT_EQ(count.allocations, 0) << "cycle " << cycle;
        EXPECT_EQ(count.frees, 0) << "cycle " << cycle;
        // Guards the two zero counts above, which an empty render would also pass.
        EXPECT_GT(sink.count, 100u);
    }
}
