/*
 * Renders a pattern tree into a sink of events and compares what patterns play from cycle to
 * cycle. A pattern hands [0, 1) to its root; sequences cut their span among their steps, stacks
 * pass it whole to each layer, and hits and rests append events to the sink. Cycle and seed travel
 * down these nodes unchanged. Rendering only appends, so a sink must be cleared before it is
 * reused for another cycle. Sequences and stacks fold their children's periods once, at
 * construction, and the analyses use the result to decide how many cycles to render.
 */
#include "pattern/Pattern.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace orvane
{

bool sameEvent(const Event& a, const Event& b) noexcept
{
    return std::abs(a.start - b.start) <= kTimeEpsilon && std::abs(a.length - b.length) <= kTimeEpsilon
           && std::abs(a.velocity - b.velocity) <= kTimeEpsilon
           && std::abs(a.lengthScale - b.lengthScale) <= kTimeEpsilon && a.note == b.note
           && a.fixedVelocity == b.fixedVelocity && a.channel == b.channel;
}

// Mixes salt, cycle and time in unsigned arithmetic, where wrapping is well defined, so negative
// cycles are fine. The time enters by its bit pattern: two times that differ by less than
// kTimeEpsilon still give unrelated numbers.
double hashUnit(std::uint32_t salt, std::int64_t cycle, double t) noexcept
{
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = static_cast<std::uint64_t>(salt) * k;
    h ^= static_cast<std::uint64_t>(cycle) + k + (h << 6) + (h >> 2);
    h ^= std::bit_cast<std::uint64_t>(t) + k + (h << 6) + (h >> 2);
    std::uint64_t z = h + k;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Keeps the top 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53
    // and never 1.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

long lcmCapped(long r, long p) noexcept
{
    // A period of 0 would turn the whole fold into 0.
    if (p < 1)
        p = 1;
    // Dividing before multiplying keeps the product small: 6 and 4 give 6 / 2 * 4 = 12, while 48
    // and 36 give 144, capped to 64. A capped result need not be a multiple of the periods folded
    // in.
    return std::min<long>(kMaxPeriod, (r / std::gcd(r, p)) * p);
}

// ---------------------------------------------------------------------------

void Pattern::render(long long cycle, EventSink& sink) const
{
    if (root)
        root->render(Span{0.0, 1.0}, cycle, seed, sink);
}

void Pattern::renderSlot(int slot, long long cycle, EventSink& sink) const
{
    if (slot < 0 || slot >= slotCount())
    {
        render(cycle, sink);
        return;
    }
    const PatternSlot& s = slots[static_cast<std::size_t>(slot)];
    // A slot without a root stays silent; it does not fall back to the main line.
    if (s.root && (!s.once || cycle == 0))
        s.root->render(Span{0.0, 1.0}, cycle, seed, sink);
}

void Pattern::renderSteps(long long cycle, StepSink& sink, int slot) const
{
    sink.clear();
    renderSlot(slot, cycle, sink);
}

long Pattern::period() const { return root ? root->period() : 1; }

// Tries the divisors of period() in ascending order, so the first that fits is the shortest. With
// p = 4 and cycles A B A B, j = 1 fails at cycle 1, then j = 2 matches 2 with 0 and 3 with 1.
long Pattern::effectivePeriod() const
{
    const long p = period();
    if (!root || p <= 1)
        return 1;

    // Render each cycle once and keep only its events.
    std::vector<std::vector<Event>> cycles(static_cast<std::size_t>(p));
    EventSink sink;
    for (long c = 0; c < p; ++c)
    {
        sink.clear();
        render(c, sink);
        // Copies only the first count events; those behind them are left over from earlier cycles.
        cycles[static_cast<std::size_t>(c)].assign(sink.events.begin(),
                                                   sink.events.begin() + static_cast<std::ptrdiff_t>(sink.count));
    }

    auto sameCycle = [&](long x, long y) {
        const std::vector<Event>& a = cycles[static_cast<std::size_t>(x)];
        const std::vector<Event>& b = cycles[static_cast<std::size_t>(y)];
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameEvent);
    };

    for (long j = 1; j < p; ++j)
    {
        // A length that does not divide p cannot repeat: A B C A passes for j = 3, but cycle 4 is
        // A again where B would be due.
        if (p % j != 0)
            continue;
        bool repeats = true;
        for (long k = j; k < p && repeats; ++k)
            repeats = sameCycle(k, k % j);
        if (repeats)
            return j;
    }
    return p;
}

bool Pattern::sameEvents(const Pattern& a, const Pattern& b, long long cycles)
{
    if (cycles < 1)
        return true;
    EventSink first, second;
    for (long long i = 0; i < cycles; ++i)
    {
        first.clear();
        second.clear();
        a.render(i, first);
        b.render(i, second);
        if (first.count != second.count)
            return false;
        // Compares by position, so the same events appended in another order count as different.
        for (std::size_t k = 0; k < first.count; ++k)
            if (!sameEvent(first.events[k], second.events[k]))
                return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

void RestNode::render(Span span, long long, std::uint32_t, EventSink& sink) const
{
    if (!sink.withSteps || span.isEmpty())
        return;
    Event e;
    e.start = span.begin;
    e.length = span.length();
    e.wordStart = at;
    e.wordEnd = at + 1;
    e.kind = StepKind::Rest;
    sink.push(e);
}

HitNode::HitNode(std::vector<std::int32_t> noteList, std::int32_t laneIndex, std::uint32_t start, std::uint32_t end)
    : notes(std::move(noteList)), lane(laneIndex), wordStart(start), wordEnd(end)
{
    // A word without notes still makes one event, with note 0.
    if (notes.empty())
        notes.push_back(0);
}

void HitNode::render(Span span, long long, std::uint32_t, EventSink& sink) const
{
    if (span.isEmpty())
        return;
    Event e;
    e.start = span.begin;
    e.length = span.length();
    e.lane = lane;
    e.wordStart = wordStart;
    e.wordEnd = wordEnd;
    // The notes of a word share one start and length, as a chord.
    for (std::int32_t note : notes)
    {
        e.note = note;
        sink.push(e);
    }
}

SeqNode::SeqNode(std::vector<Step> stepList, std::vector<StepHold> holdList)
    : steps(std::move(stepList)), holds(std::move(holdList))
{
    for (const Step& s : steps)
    {
        totalWeight += s.weight;
        period_ = lcmCapped(period_, periodOf(s.node));
    }
}

void SeqNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    if (steps.empty() || totalWeight <= 0.0)
        return;
    if (sink.withSteps && !holds.empty())
    {
        renderWithHolds(span, cycle, seed, sink);
        return;
    }
    const double length = span.length();
    double a = 0.0;
    for (const Step& s : steps)
    {
        // Weights 1, 2, 1 over [0, 1) give [0, 0.25), [0.25, 0.75) and [0.75, 1). Both edges come
        // from the running sum a, so neighbouring steps meet without a gap.
        const Span inner{span.begin + (a / totalWeight) * length, span.begin + ((a + s.weight) / totalWeight) * length};
        s.node->render(inner, cycle, seed, sink);
        a += s.weight;
    }
}

// Uses the same spans as render, so the hits keep their full length and the holds are added on top
// of them.
void SeqNode::renderWithHolds(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const double length = span.length();
    double a = 0.0;
    std::size_t h = 0; // the next hold
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        const Step& s = steps[i];
        const Span inner{span.begin + (a / totalWeight) * length, span.begin + ((a + s.weight) / totalWeight) * length};
        const std::size_t first = sink.count;
        s.node->render(inner, cycle, seed, sink);
        a += s.weight;

        // Takes the run of holds [h, end) belonging to step i. This relies on holds being sorted
        // by step, since h never moves back.
        std::size_t end = h;
        while (end < holds.size() && holds[end].step == i)
            ++end;
        // Each hold added 1 to the weight: they are the step's last units.
        const double unit = length / totalWeight;
        // For «x _ _ y» the first step weighs 3 of 4 and spans [0, 0.75); its two holds start at
        // 0.25 and 0.5, each 0.25 long.
        double begin = inner.end - static_cast<double>(end - h) * unit;
        for (; h < end; ++h, begin += unit)
        {
            // A hold carries the word of the step it lengthens: the last one
            // the step rendered (none when, say, a chance dropped it).
            Event e = sink.count > first ? sink.events[sink.count - 1] : Event{};
            if (sink.count == first)
            {
                e.wordStart = holds[h].at;
                e.wordEnd = holds[h].at + 1;
            }
            e.start = begin;
            e.length = unit;
            e.kind = StepKind::Hold;
            e.holdAt = holds[h].at;
            sink.push(e);
        }
    }
}

long SeqNode::period() const { return period_; }

StackNode::StackNode(std::vector<NodePtr> layerList) : layers(std::move(layerList))
{
    for (const NodePtr& layer : layers)
        period_ = lcmCapped(period_, periodOf(layer));
}

void StackNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    // Events arrive layer by layer, so the sink is not sorted by start time.
    for (const NodePtr& layer : layers)
        layer->render(span, cycle, seed, sink);
}

long StackNode::period() const { return period_; }

} // namespace orvane
