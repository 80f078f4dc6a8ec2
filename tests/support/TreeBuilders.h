#pragma once

// Pattern trees built straight from the core nodes, without the parser: one
// short function per node, named after its notation.

#include "pattern/Nodes.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace testsupport
{
using orvane::NodePtr;

// «x», or a hit of one note.
inline NodePtr hit(std::int32_t note = 0)
{
    return std::make_shared<orvane::HitNode>(std::vector<std::int32_t>{note}, -1);
}
inline NodePtr chord(std::vector<std::int32_t> notes, std::int32_t lane = -1)
{
    return std::make_shared<orvane::HitNode>(std::move(notes), lane);
}
// «~»
inline NodePtr rest() { return std::make_shared<orvane::RestNode>(); }

// «a b c»: steps of equal weight.
inline NodePtr seq(std::vector<NodePtr> nodes)
{
    std::vector<orvane::Step> steps;
    for (NodePtr& n : nodes)
        steps.push_back(orvane::Step{std::move(n), 1.0});
    return std::make_shared<orvane::SeqNode>(std::move(steps));
}

// «a@2 b»: steps with their weights.
inline NodePtr weighted(const std::vector<std::pair<NodePtr, double>>& nodes)
{
    std::vector<orvane::Step> steps;
    for (const auto& [n, w] : nodes)
        steps.push_back(orvane::Step{n, w});
    return std::make_shared<orvane::SeqNode>(std::move(steps));
}

// `count` copies of a node in one sequence: «x*16» for a hit.
inline NodePtr times(const NodePtr& node, int count)
{
    return seq(std::vector<NodePtr>(static_cast<std::size_t>(count), node));
}

inline NodePtr stack(std::vector<NodePtr> layers) { return std::make_shared<orvane::StackNode>(std::move(layers)); }
inline NodePtr alt(std::vector<NodePtr> nodes) { return std::make_shared<orvane::AltNode>(std::move(nodes)); }
inline NodePtr fast(NodePtr n, double f) { return std::make_shared<orvane::FastNode>(std::move(n), f); }
inline NodePtr slow(NodePtr n, std::int64_t m) { return std::make_shared<orvane::SlowNode>(std::move(n), m); }
inline NodePtr rev(NodePtr n) { return std::make_shared<orvane::RevNode>(std::move(n)); }
inline NodePtr arp(NodePtr n, std::int32_t mode, std::int32_t count = 0)
{
    return std::make_shared<orvane::ArpNode>(std::move(n), static_cast<orvane::ArpNode::Mode>(mode), count);
}
inline NodePtr shape(NodePtr n, double level, double velocity = -1.0, double length = 1.0, bool legato = false)
{
    return std::make_shared<orvane::ShapeNode>(std::move(n), level, velocity, length, legato);
}

} // namespace testsupport
