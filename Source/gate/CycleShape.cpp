#include "gate/CycleShape.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

namespace
{
// Hits starting within this of each other start together.
constexpr double kTogether = 1e-9;
// The open test's shift: a phase t is past an edge x once t + 1e-9 >= x.
constexpr double kEdge = 1e-9;
} // namespace

double hitLevel(const Event& e, double dynamics) noexcept
{
    const double level = 1.0 - dynamics * (1.0 - std::min(1.0, e.velocity));
    return level >= 0.0 ? std::min(level, 1.0) : (level < 0.0 ? 0.0 : 1.0); // not a number: full
}

std::uint8_t hitVelocity(const Event& e, double dynamics) noexcept
{
    const double own = e.fixedVelocity ? e.velocity * 127.0 : 100.0 * e.velocity;
    const double sent = 100.0 + dynamics * (own - 100.0);
    if (!(sent >= 0.5))
        return sent < 0.5 ? 1 : 100; // not a number: as a plain hit
    // Rounded half up, as std::round rounds a positive number, without the call.
    return static_cast<std::uint8_t>(std::min(sent + 0.5, 127.0));
}

CycleShape::CycleShape(std::size_t capacity)
    : hits(capacity), runs(capacity), points(2 * capacity), heap(capacity), spans(3 * capacity)
{
}

void CycleShape::prepare(const EventSink& events, double lengthScale, double dynamics) noexcept
{
    collectHits(events, lengthScale, dynamics);
    if (!followOneAnother())
    {
        mergeOpenRuns();
        splitRunsByLevel();
    }
}

// The common case, in one pass: when no two hits overlap or start together
// and none is empty, the hit heard anywhere is the one whose span it is.
// Gives the spans the general sweep gives (a hit joining the one before it
// across a gap below the open test's reach starts where its onset test
// passes, and the one before reaches it). False, with nothing done, when the
// hits do not qualify.
bool CycleShape::followOneAnother() noexcept
{
    for (std::size_t k = 0; k < hitCount; ++k)
    {
        const Hit& h = hits[k];
        if (!(h.end > h.start) || (k > 0 && !(hits[k - 1].end <= h.start && h.start - hits[k - 1].start > kTogether)))
            return false;
    }
    count = 0;
    for (std::size_t k = 0; k < hitCount; ++k)
    {
        const Hit& h = hits[k];
        const double end = h.end - kEdge;
        if (count > 0)
        {
            ShapedSpan& last = spans[static_cast<std::size_t>(count - 1)];
            if (last.end + kEdge >= h.start) // joins the run before
            {
                last.end = h.start - kEdge;
                if (last.level == h.level && last.noteOnset == h.noteOnset)
                {
                    last.end = end;
                    continue;
                }
                spans[static_cast<std::size_t>(count++)] = ShapedSpan{
                    .start = last.end, .end = end, .level = h.level, .noteOnset = h.noteOnset, .velocity = h.velocity};
                continue;
            }
        }
        spans[static_cast<std::size_t>(count++)] = ShapedSpan{
            .start = h.start, .end = end, .level = h.level, .noteOnset = h.noteOnset, .velocity = h.velocity};
    }
    return true;
}

// The hits sorted by start, with their ends, groups, levels and notes.
void CycleShape::collectHits(const EventSink& events, double lengthScale, double dynamics) noexcept
{
    const bool shaped = dynamics > 0.0;
    hitCount = std::min(events.count, hits.size());
    for (std::size_t k = 0; k < hitCount; ++k)
    {
        const Event& e = events.events[k];
        Hit& h = hits[k];
        h.start = e.start;
        // Unshaped, the end is the flat gate's, computed in the same order.
        h.end =
            shaped ? std::min(1.0, e.start + e.length * lengthScale * e.lengthScale) : e.start + e.length * lengthScale;
        h.level = hitLevel(e, dynamics);
        h.velocity = hitVelocity(e, dynamics);
        h.legato = shaped && e.legato;
    }
    const auto first = hits.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(hitCount);
    const auto byStart = [](const Hit& a, const Hit& b) { return a.start < b.start; };
    if (!std::is_sorted(first, last, byStart)) // most renders come in order
        std::sort(first, last, byStart);

    // Groups of hits that start together: one start, one velocity (the
    // highest), one note. A tie in a group carries its note into the next.
    std::size_t groupBegin = 0;
    double tiedNote = -1.0; // the note a tie in the group before carries; below 0: none
    while (groupBegin < hitCount)
    {
        const double start = hits[groupBegin].start;
        std::size_t groupEnd = groupBegin;
        std::uint8_t velocity = 0;
        bool tied = false;
        while (groupEnd < hitCount && hits[groupEnd].start - start <= kTogether)
        {
            velocity = std::max(velocity, hits[groupEnd].velocity);
            tied = tied || hits[groupEnd].legato;
            ++groupEnd;
        }
        const double nextStart = groupEnd < hitCount ? hits[groupEnd].start : 1.0;
        const double note = tiedNote >= 0.0 ? tiedNote : start;
        for (std::size_t k = groupBegin; k < groupEnd; ++k)
        {
            Hit& h = hits[k];
            h.groupStart = start;
            h.noteOnset = note;
            h.velocity = velocity;
            if (h.legato)
                h.end = std::max(h.start, nextStart);
        }
        tiedNote = tied && groupEnd < hitCount ? note : -1.0;
        groupBegin = groupEnd;
    }
}

// The open runs: the union of every hit's open test, merged in order of
// onset. Phase t passes the onset test of a hit from the first phase
// theta(start) on, as t + 1e-9 rises with t. Hit B joins run A when A's end
// passes B's onset test: then theta(B.start) <= A.end and the two cover
// [theta(A.start), max(ends)) without a gap (also when either is empty).
// Otherwise the phase A.end is in neither, and every later hit begins after
// it.
void CycleShape::mergeOpenRuns() noexcept
{
    runCount = 0;
    for (std::size_t k = 0; k < hitCount; ++k)
    {
        const ShapedSpan s{.start = hits[k].start, .end = hits[k].end - kEdge};
        if (runCount > 0)
        {
            ShapedSpan& last = runs[runCount - 1];
            if (last.end + kEdge >= s.start)
            {
                last.end = std::max(last.end, s.end);
                continue;
            }
            // Not joined, so every phase up to last.end fails this onset
            // test: a hit ending no later is empty. Dropping it keeps the
            // ends rising, for a cursor's binary search.
            if (s.end <= last.end)
                continue;
        }
        runs[runCount++] = s;
    }
}

// Each run split where the hit heard changes: at every start and end of a
// hit inside it. The hit heard in a piece is found at the piece's middle,
// sweeping the pieces in order with a heap of the hits begun so far (latest
// onset, then highest level, on top); hits that have ended leave the heap
// when they reach its top.
void CycleShape::splitRunsByLevel() noexcept
{
    std::size_t pointCount = 0;
    for (std::size_t k = 0; k < hitCount; ++k)
    {
        points[pointCount++] = hits[k].start - kEdge;
        points[pointCount++] = hits[k].end - kEdge;
    }
    std::sort(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(pointCount));

    auto heardFirst = [this](std::uint32_t a, std::uint32_t b) {
        const Hit& x = hits[a];
        const Hit& y = hits[b];
        return x.groupStart < y.groupStart || (x.groupStart == y.groupStart && x.level < y.level);
    };
    std::size_t heapSize = 0;
    std::size_t nextHit = 0;
    std::size_t point = 0;
    count = 0;
    for (std::size_t r = 0; r < runCount; ++r)
    {
        const ShapedSpan run = runs[r];
        double from = run.start - kEdge;
        bool firstPiece = true;
        while (from < run.end)
        {
            while (point < pointCount && points[point] <= from)
                ++point;
            const double to = point < pointCount && points[point] < run.end ? points[point++] : run.end;
            const double middle = from + 0.5 * (to - from);
            while (nextHit < hitCount && hits[nextHit].start - kEdge <= middle)
            {
                heap[heapSize++] = static_cast<std::uint32_t>(nextHit++);
                std::push_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(heapSize), heardFirst);
            }
            while (heapSize > 0 && hits[heap[0]].end - kEdge <= middle)
                std::pop_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(heapSize--), heardFirst);

            if (heapSize > 0)
            {
                const Hit& heard = hits[heap[0]];
                ShapedSpan* last = count > 0 ? &spans[static_cast<std::size_t>(count - 1)] : nullptr;
                if (!firstPiece && last != nullptr && last->level == heard.level && last->noteOnset == heard.noteOnset)
                    last->end = to;
                else
                    spans[static_cast<std::size_t>(count++)] = ShapedSpan{.start = firstPiece ? run.start : from,
                                                                          .end = to,
                                                                          .level = heard.level,
                                                                          .noteOnset = heard.noteOnset,
                                                                          .velocity = heard.velocity};
                firstPiece = false;
            }
            else if (!firstPiece)
            {
                spans[static_cast<std::size_t>(count - 1)].end = to; // a rounding sliver: the piece before goes on
            }
            from = to;
        }
        if (firstPiece) // nothing heard in the whole run (rounding): open at full level
            spans[static_cast<std::size_t>(count++)] =
                ShapedSpan{.start = run.start, .end = run.end, .level = 1.0, .noteOnset = run.start, .velocity = 100};
    }
}

} // namespace orvane
