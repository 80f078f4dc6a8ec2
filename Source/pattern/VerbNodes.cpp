/*
 * Transforms the events a child pattern renders: their times, notes, velocities, controller or
 * channel. A render notes the sink's count, lets its child append, and then works only on events
 * from that index on, which leaves a sibling's earlier events alone. Ply also appends copies, and
 * chunk renders two children and keeps a part of each. Nested nodes therefore act from the inside
 * out, the outer one seeing times and values already changed. Rendering alters nothing in the
 * nodes, and events are not sorted again afterwards, so their order in the sink need not be their
 * order in time.
 */
#include "pattern/VerbNodes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace orvane
{

namespace
{
// Renders `child` and hands each event it appended to `change`.
template <typename Change>
void renderEach(const Node& child, Span span, long long cycle, std::uint32_t seed, EventSink& sink, Change change)
{
    // Must be read before the child renders, as it marks where this call's events begin.
    const std::size_t first = sink.count;
    child.render(span, cycle, seed, sink);
    for (std::size_t i = first; i < sink.count; ++i)
        change(sink.events[i]);
}
} // namespace

// ---------------------------------------------------------------------------
// RevNode

RevNode::RevNode(NodePtr childNode) : child(std::move(childNode)) {}

// The old end becomes the new start: in a span of 0 to 1, an event at 0.25 of length 0.25 moves to
// 1 - 0.5 = 0.5. The length is kept.
void RevNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    renderEach(*child, span, cycle, seed, sink,
               [span](Event& e) { e.start = (span.begin + span.end) - (e.start + e.length); });
}

// ---------------------------------------------------------------------------
// ShiftNode

ShiftNode::ShiftNode(NodePtr childNode, double shiftAmount) : child(std::move(childNode)), amount(shiftAmount) {}

void ShiftNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const std::size_t first = sink.count;
    child->render(span, cycle, seed, sink);
    const double length = span.length();
    // A span without length would make the division below meaningless and leave the wrapping loops
    // subtracting nothing for ever.
    if (length <= kTimeEpsilon)
        return;
    for (std::size_t i = first; i < sink.count; ++i)
    {
        Event& e = sink.events[i];
        double s = e.start + amount * length;
        // An infinite or undefined start could never be wrapped into the span, so that event stays
        // as it is.
        if (!std::isfinite(s))
            continue;
        // Children keep their events inside the span, so at most one wrap is
        // needed; the floor only guards against a start far outside it.
        const double turns = std::floor((s - span.begin) / length);
        // Takes off whole turns in one go, so that the loops below need only a few passes.
        if (turns > 2.0 || turns < -2.0)
            s -= turns * length;
        // A start within kTimeEpsilon of the end counts as the next beginning, so rounding does
        // not leave a sliver there. With an amount of 0.5, a start of 0.75 becomes 1.25 and then
        // 0.25.
        while (s >= span.end - kTimeEpsilon)
            s -= length;
        while (s < span.begin - kTimeEpsilon)
            s += length;
        e.start = s;
        // An event that now crosses the end is cut, not split: one at 0.25 of length 0.5, shifted
        // by 0.5, starts at 0.75 and keeps 0.25.
        e.length = std::min(e.length, span.end - s);
    }
}

// ---------------------------------------------------------------------------
// LaneNode

LaneNode::LaneNode(NodePtr childNode, Mode laneMode, std::int32_t stepCount, DegreeHook degreeHook, DegreeHook noteHook)
    : child(std::move(childNode)), mode(laneMode), steps(stepCount), degreeOf(std::move(degreeHook)),
      noteAtDegree(std::move(noteHook))
{
}

void LaneNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const std::size_t first = sink.count;
    child->render(span, cycle, seed, sink);
    // Without both hooks there is no scale to move along, and the child's notes pass unchanged.
    if (!degreeOf || !noteAtDegree)
        return;

    if (mode == Mode::Transpose)
    {
        for (std::size_t i = first; i < sink.count; ++i)
        {
            Event& e = sink.events[i];
            // Rests, holds and notes outside the scale all get kOffScale and so keep their note.
            const int d = e.kind == StepKind::Hit ? degreeOf(e.note) : kOffScale;
            if (d != kOffScale)
                e.note = noteAtDegree(d + steps);
        }
        return;
    }

    // Inverting needs the lowest and highest degree before any note changes, hence two passes. The
    // limits start crossed, and they stay crossed only when no hit lies on the scale.
    int lo = std::numeric_limits<int>::max();
    int hi = std::numeric_limits<int>::min();
    for (std::size_t i = first; i < sink.count; ++i)
    {
        if (sink.events[i].kind != StepKind::Hit)
            continue;
        const int d = degreeOf(sink.events[i].note);
        if (d == kOffScale)
            continue;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    if (lo > hi)
        return;
    for (std::size_t i = first; i < sink.count; ++i)
    {
        Event& e = sink.events[i];
        const int d = e.kind == StepKind::Hit ? degreeOf(e.note) : kOffScale;
        // Mirrors within the phrase's own range, so the lowest and highest degrees swap: 0, 1 and
        // 4 become 4, 3 and 0. The range comes from this call's events alone and can differ
        // between cycles.
        if (d != kOffScale)
            e.note = noteAtDegree(lo + hi - d);
    }
}

// ---------------------------------------------------------------------------
// IterNode

IterNode::IterNode(NodePtr childNode, std::int32_t partCount)
    : child(std::move(childNode)), parts(std::max<std::int32_t>(1, partCount))
{
    // The result repeats only when both the child and the rotation are back at their start: a
    // child of period 3 in 4 parts needs 12 cycles. It reads the member `child`, since the
    // argument has been moved from.
    period_ = lcmCapped(periodOf(child), parts);
}

void IterNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const std::size_t first = sink.count;
    child->render(span, cycle, seed, sink);
    const double length = span.length();
    if (length <= kTimeEpsilon)
        return;
    // The number of parts to move by, from 0 to parts - 1. With 4 parts, cycle 1 moves an event
    // from 0 to 0.25 and brings one at 0.75 round to 0.
    const std::int64_t k = floorMod(cycle, parts);
    const double shift = static_cast<double>(k) * length / static_cast<double>(parts);
    if (shift <= kTimeEpsilon)
        return;
    for (std::size_t i = first; i < sink.count; ++i)
    {
        Event& e = sink.events[i];
        double s = e.start + shift;
        // One wrap is enough because the shift is less than the span and children keep their
        // events inside it.
        if (s >= span.end - kTimeEpsilon)
            s -= length;
        e.start = s;
        // As in ShiftNode, an event running past the end is cut there.
        e.length = std::min(e.length, span.end - s);
    }
}

// ---------------------------------------------------------------------------
// PlyNode

PlyNode::PlyNode(NodePtr childNode, std::int32_t repeatCount) : child(std::move(childNode)), times(repeatCount) {}

void PlyNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const std::size_t first = sink.count;
    child->render(span, cycle, seed, sink);
    if (times < 2)
        return;
    // Fixed before the loop because the copies go into the same sink; testing against sink.count
    // would repeat the copies as well.
    const std::size_t last = sink.count;
    for (std::size_t i = first; i < last; ++i)
    {
        Event e = sink.events[i];
        const double t = e.length / static_cast<double>(times);
        // An event too short to divide is left whole.
        if (t <= kTimeEpsilon)
            continue;
        const double start = e.start;
        e.length = t;
        // Counts from 1 because the original, shortened below, serves as the first copy. An event
        // at 0.5 of length 0.25 played twice gives 0.5 and 0.625, each 0.125 long.
        for (std::int32_t j = 1; j < times; ++j)
        {
            e.start = start + static_cast<double>(j) * t;
            sink.push(e);
        }
        sink.events[i].length = t;
    }
}

// ---------------------------------------------------------------------------
// ChunkNode

ChunkNode::ChunkNode(NodePtr plainNode, NodePtr changedNode, std::int32_t partCount)
    : plain(std::move(plainNode)), changed(std::move(changedNode)), parts(std::max<std::int32_t>(1, partCount))
{
    // Both patterns and the position of the moving part have to come round together.
    period_ = lcmCapped(lcmCapped(periodOf(plain), periodOf(changed)), parts);
}

void ChunkNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const double length = span.length();
    if (length <= kTimeEpsilon)
        return;
    const std::int64_t k = floorMod(cycle, parts);
    // The window for this cycle: with 4 parts, cycle 1 covers 0.25 up to 0.5 of a span from 0 to
    // 1.
    const double lo = span.begin + static_cast<double>(k) * length / static_cast<double>(parts);
    const double hi = span.begin + static_cast<double>(k + 1) * length / static_cast<double>(parts);

    // Both patterns are rendered in full, so for a moment the sink holds the events of the two
    // together.
    const std::size_t first = sink.count;
    plain->render(span, cycle, seed, sink);
    const std::size_t middle = sink.count;
    changed->render(span, cycle, seed, sink);
    const std::size_t last = sink.count;

    // Packs the kept events down in place. `out` never passes `i`, so no event is overwritten
    // before it has been read.
    std::size_t out = first;
    for (std::size_t i = first; i < last; ++i)
    {
        const double s = sink.events[i].start;
        const bool inside = s >= lo - kTimeEpsilon && s < hi - kTimeEpsilon;
        // Plain events stay when they start outside the window, changed ones when they start
        // inside. Only the start decides, so a plain event that began earlier may reach into the
        // window.
        if (inside == (i >= middle))
            sink.events[out++] = sink.events[i];
    }
    sink.count = out;
}

// ---------------------------------------------------------------------------
// RampNode

RampNode::RampNode(NodePtr childNode, double fromVelocity, double toVelocity)
    : child(std::move(childNode)), from(fromVelocity), to(toVelocity)
{
}

void RampNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const double length = span.length();
    renderEach(*child, span, cycle, seed, sink, [&](Event& e) {
        // A span without length gives every event `from`. Position is taken at the start of the
        // event, so four even steps from 0.2 to 1 get 0.2, 0.4, 0.6 and 0.8, short of the final
        // value.
        const double x = length <= kTimeEpsilon ? 0.0 : std::clamp((e.start - span.begin) / length, 0.0, 1.0);
        e.velocity = from + x * (to - from);
        e.fixedVelocity = true;
    });
}

// ---------------------------------------------------------------------------
// SwingNode

SwingNode::SwingNode(NodePtr childNode, double swingAmount) : child(std::move(childNode)), amount(swingAmount) {}

void SwingNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const std::size_t first = sink.count;
    child->render(span, cycle, seed, sink);
    // With fewer than two events there is no off-beat to delay.
    if (amount <= kTimeEpsilon || sink.count - first < 2)
        return;

    // The grid is the shortest hit length, or the whole span; rests and holds
    // (the editor's renders) move with the grid but do not set it.
    double grid = span.length();
    std::size_t hitCount = 0;
    for (std::size_t i = first; i < sink.count; ++i)
    {
        if (sink.events[i].kind != StepKind::Hit)
            continue;
        ++hitCount;
        const double len = sink.events[i].length;
        if (len > kTimeEpsilon && len < grid)
            grid = len;
    }
    if (hitCount < 2 || grid <= kTimeEpsilon)
        return;

    for (std::size_t i = first; i < sink.count; ++i)
    {
        Event& e = sink.events[i];
        // The start counted in grid steps. Only odd whole numbers are off-beats; a start more than
        // 1e-6 of a step away from one, such as a triplet against an even grid, stays put.
        const double x = (e.start - span.begin) / grid;
        const double r = std::round(x);
        if (!std::isfinite(r) || std::fmod(std::abs(r), 2.0) != 1.0 || std::abs(x - r) > 1e-6)
            continue;
        // At an amount of 1 the delay is half a grid step, so with a grid of 0.25 the event at
        // 0.25 goes to 0.375. A move that would reach the end of the span is not made.
        const double moved = e.start + 0.5 * grid * amount;
        if (moved < span.end - kTimeEpsilon)
            e.start = moved;
    }
}

// ---------------------------------------------------------------------------
// AccelNode

AccelNode::AccelNode(NodePtr childNode, double accelFactor) : child(std::move(childNode)), factor(accelFactor) {}

void AccelNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const std::size_t first = sink.count;
    child->render(span, cycle, seed, sink);
    const double length = span.length();
    // A factor of 1 changes nothing, and it would make the warp divide zero by zero.
    if (length <= kTimeEpsilon || std::abs(factor - 1.0) < 1e-6)
        return;

    // w maps [0, 1] onto itself, steeper at the end for q below 1.
    const double q = 1.0 / factor;
    // With factor 4, q is 0.25 and the midpoint maps to (0.5 - 1) / (0.25 - 1), about 0.667, so
    // the second half is squeezed into the last third. The factor must be positive, as the
    // header's range has it.
    auto warp = [q](double u) { return (std::pow(q, u) - 1.0) / (q - 1.0); };
    for (std::size_t i = first; i < sink.count; ++i)
    {
        Event& e = sink.events[i];
        const double u0 = std::clamp((e.start - span.begin) / length, 0.0, 1.0);
        // The end is warped as a point of its own, not scaled as a length, so events that met
        // before still meet.
        const double u1 = std::clamp(u0 + e.length / length, 0.0, 1.0);
        const double w0 = warp(u0);
        e.start = span.begin + w0 * length;
        // The floor keeps a strongly squeezed event from ending up with no length.
        e.length = std::max((warp(u1) - w0) * length, kTimeEpsilon);
    }
}

// ---------------------------------------------------------------------------
// CcNode and ChannelNode

CcNode::CcNode(NodePtr childNode, std::int32_t controllerNumber)
    : child(std::move(childNode)), controller(controllerNumber)
{
}

void CcNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    // Set after the child has rendered, so with one cc() inside another the outer controller wins.
    renderEach(*child, span, cycle, seed, sink, [this](Event& e) { e.controller = controller; });
}

ChannelNode::ChannelNode(NodePtr childNode, std::int32_t midiChannel)
    : child(std::move(childNode)), channel(midiChannel)
{
}

void ChannelNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    // Here too the outermost channel wins, and rests and holds are marked along with hits.
    renderEach(*child, span, cycle, seed, sink, [this](Event& e) { e.channel = channel; });
}

} // namespace orvane
