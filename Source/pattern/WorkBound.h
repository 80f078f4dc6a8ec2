#pragma once

// Work bound
// ----------
// The audio thread renders a whole cycle inside one audio callback, so no text
// may ask for unbounded work. While building the tree the parser estimates, for
// every node, an upper bound of what one render of it costs: `work` counts node
// renders plus the events that transforming nodes walk over, `events` bounds the
// events one render appends (never more than a sink holds), `depth` is the
// height of the subtree. A text whose cycle would cost more than kMaxCycleWork
// units, or whose tree is deeper than kMaxNodeDepth, is refused at the construct
// that tipped it; brackets and verb calls nest at most kMaxNesting deep, which
// keeps the parser's own recursion small. Every accepted text renders exactly.
//
// Used by the parser and the verb table only; message thread.

#include "pattern/Pattern.h"

#include <algorithm>
#include <vector>

namespace orvane::parsing
{

inline constexpr double kSinkEvents = static_cast<double>(kSinkCapacity);

struct Cost
{
    double work = 1.0;   // node renders and event visits in one render
    double events = 0.0; // events one render appends, at most a sink's worth
    int depth = 1;       // height of the subtree
};

// A node with its estimated cost.
struct Built
{
    NodePtr node;
    Cost cost;
};

inline double capEvents(double events) { return std::min(events, kSinkEvents); }

// Cost of a node that renders its child once and walks the child's new events `passes` times.
inline Cost wrapCost(const Cost& child, double passes = 1.0)
{
    return Cost{1.0 + child.work + passes * child.events, child.events, child.depth + 1};
}

// Cost of a node that renders one of its children: the dearest.
inline Cost choiceCost(const std::vector<Cost>& costs)
{
    Cost cost{1.0, 0.0, 1};
    double work = 0.0;
    for (const Cost& c : costs)
    {
        work = std::max(work, c.work);
        cost.events = std::max(cost.events, c.events);
        cost.depth = std::max(cost.depth, c.depth + 1);
    }
    cost.work += work;
    return cost;
}

// Cost of a node that renders all of its children.
inline Cost layerCost(const std::vector<Cost>& costs)
{
    Cost cost{1.0, 0.0, 1};
    for (const Cost& c : costs)
    {
        cost.work += c.work;
        cost.events = capEvents(cost.events + c.events);
        cost.depth = std::max(cost.depth, c.depth + 1);
    }
    return cost;
}

} // namespace orvane::parsing
