#include "pattern/Nodes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace orvane
{

namespace
{

// Largest copy count FastNode converts to an integer; far beyond anything
// that could render in a cycle, but keeps the conversion defined.
constexpr double kMaxCopies = 4.0e18;

// Cycle arithmetic that wraps instead of overflowing: only ever reached with
// absurd cycle numbers, and then any consistent answer will do.
long long wrapMulAdd(long long a, long long b, long long c) noexcept
{
    return static_cast<long long>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b)
                                  + static_cast<std::uint64_t>(c));
}

// min(64, m × p) without overflowing for large m.
long cappedProduct(std::int64_t m, long p) noexcept
{
    if (m < 1)
        m = 1;
    if (m >= kMaxPeriod)
        return kMaxPeriod;
    return static_cast<long>(std::min<std::int64_t>(kMaxPeriod, m * p));
}

// Drops new events that begin before the span or end up with no length inside
// it, trims the rest to the span end, and packs the survivors from `first`.
void clipToSpan(Span span, std::size_t first, EventSink& sink) noexcept
{
    std::size_t out = first;
    for (std::size_t i = first; i < sink.count; ++i)
    {
        Event e = sink.events[i];
        if (e.start < span.begin - kTimeEpsilon)
            continue;
        e.length = std::min(span.end, e.start + e.length) - e.start;
        if (e.length <= kTimeEpsilon)
            continue;
        sink.events[out++] = e;
    }
    sink.count = out;
}

// Stable in-place insertion sort; the arpeggio's input is nearly sorted.
template <typename Less>
void insertionSort(Event* first, Event* last, Less less) noexcept
{
    for (Event* i = first + (first == last ? 0 : 1); i < last; ++i)
    {
        const Event moving = *i;
        Event* j = i;
        while (j > first && less(moving, *(j - 1)))
        {
            *j = *(j - 1);
            --j;
        }
        *j = moving;
    }
}

// Stable merge sort of data[0, n) with buffer[0, n) as working space: no
// allocation, and O(n log n) however the child ordered its events (a reversed
// phrase would make a plain insertion sort quadratic on the audio thread).
template <typename Less>
void mergeSort(Event* data, Event* buffer, std::size_t n, Less less) noexcept
{
    constexpr std::size_t kRun = 16;
    for (std::size_t i = 0; i < n; i += kRun)
        insertionSort(data + i, data + std::min(n, i + kRun), less);
    Event* from = data;
    Event* to = buffer;
    for (std::size_t width = kRun; width < n; width *= 2)
    {
        for (std::size_t lo = 0; lo < n; lo += 2 * width)
        {
            const std::size_t mid = std::min(n, lo + width);
            const std::size_t hi = std::min(n, lo + 2 * width);
            std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, less);
        }
        std::swap(from, to);
    }
    if (from != data)
        std::copy_n(from, n, data);
}

using ArpMode = ArpNode::Mode;

// The chord member played at step i of an arpeggio, before capping at m − 1.
// The random walk and the shuffle keep state and are handled by the caller.
long long arpIndex(ArpMode mode, long long i, long long m, std::uint32_t seed, long long cycle, double t0) noexcept
{
    const long long x = i % m;
    switch (mode)
    {
    case ArpMode::Down: return m - 1 - x;
    case ArpMode::UpDown:
    case ArpMode::DownUp:
    {
        const long long p = 2 * m - 2;
        const long long y = i % p;
        const long long upDown = y < m ? y : p - y;
        return mode == ArpMode::UpDown ? upDown : m - 1 - upDown;
    }
    case ArpMode::Random:
    {
        const double u = hashUnit(seed ^ 0xA1B2u, cycle, t0 + static_cast<double>(i) * 0.001);
        return static_cast<long long>(static_cast<double>(m) * u);
    }
    case ArpMode::OutsideIn: return (x % 2 == 0) ? x / 2 : m - 1 - (x - 1) / 2;
    case ArpMode::InsideOut:
    {
        const long long y = m - 1 - x;
        const long long h = y / 2;
        return (y % 2 == 0) ? h : m - 1 - h;
    }
    case ArpMode::Alberti:
    {
        constexpr std::array<long long, 4> figure{0, 2, 1, 2};
        return figure[static_cast<std::size_t>(i % 4)];
    }
    case ArpMode::Pedal: return (i % 2 == 0) ? 0 : ((i / 2) % (m - 1)) + 1;
    default: return x;
    }
}

// Appends the arpeggio of one chord (already sorted by note) to the sink.
void appendArpeggio(const Event* chord, long long m, ArpMode mode, std::int32_t count, std::uint32_t seed,
                    long long cycle, EventSink& sink) noexcept
{
    const double t0 = chord[0].start;
    const long long k = count >= 1 ? count : m;
    const double step = chord[0].length / static_cast<double>(k);

    constexpr long long kMaxShuffle = 32;
    std::array<long long, kMaxShuffle> perm{};
    const bool shuffled = mode == ArpMode::Shuffle && m <= kMaxShuffle;
    if (shuffled)
    {
        for (long long x = 0; x < m; ++x)
            perm[static_cast<std::size_t>(x)] = x;
        const std::uint32_t salt = (seed ^ 0x5EEDu) + static_cast<std::uint32_t>(m) * 0x9E3779B1u;
        for (long long x = m - 1; x >= 1; --x)
        {
            const double u = hashUnit(salt, 0, t0 + static_cast<double>(x) * 0.017);
            const long long other = static_cast<long long>(static_cast<double>(x + 1) * u) % (x + 1);
            std::swap(perm[static_cast<std::size_t>(x)], perm[static_cast<std::size_t>(other)]);
        }
        bool identity = true;
        for (long long x = 0; x < m && identity; ++x)
            identity = perm[static_cast<std::size_t>(x)] == x;
        if (identity)
            for (long long x = 0; x < m; ++x)
                perm[static_cast<std::size_t>(x)] = (x + 1) % m;
    }

    long long walk = 0; // position of the random walk at step i
    for (long long i = 0; i < k; ++i)
    {
        long long j;
        if (mode == ArpMode::Walk)
            j = walk;
        else if (shuffled)
            j = perm[static_cast<std::size_t>(i % m)];
        else
            j = arpIndex(mode, i, m, seed, cycle, t0);
        j = std::clamp<long long>(j, 0, m - 1);

        Event e = chord[j];
        e.start = t0 + static_cast<double>(i) * step;
        e.length = step;
        sink.push(e);

        if (mode == ArpMode::Walk)
        {
            const double u = hashUnit(seed ^ 0x3A17u, 0, t0 + static_cast<double>(i) * 0.013);
            if (u < 0.5)
                walk = walk == 0 ? 1 : walk - 1;
            else
                walk = walk == m - 1 ? m - 2 : walk + 1;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// ChoiceNode

ChoiceNode::ChoiceNode(std::vector<NodePtr> layerList) : layers(std::move(layerList)) {}

void ChoiceNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    if (layers.empty())
        return;
    const double u = hashUnit(seed ^ 0xC0FFEEu, cycle, span.begin);
    const std::size_t last = layers.size() - 1;
    const auto index = std::min(last, static_cast<std::size_t>(static_cast<double>(layers.size()) * u));
    layers[index]->render(span, cycle, seed, sink);
}

// ---------------------------------------------------------------------------
// AltNode

AltNode::AltNode(std::vector<NodePtr> alternativeList) : alternatives(std::move(alternativeList))
{
    if (alternatives.empty())
        return;
    long p = 1;
    for (const NodePtr& alternative : alternatives)
        p = lcmCapped(p, periodOf(alternative));
    period_ = cappedProduct(static_cast<std::int64_t>(alternatives.size()), p);
}

void AltNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    if (alternatives.empty())
        return;
    const auto n = static_cast<std::int64_t>(alternatives.size());
    const std::int64_t q = floorDiv(cycle, n);
    const std::int64_t r = floorMod(cycle, n);
    alternatives[static_cast<std::size_t>(r)]->render(span, q, seed, sink);
}

// ---------------------------------------------------------------------------
// FastNode

namespace
{
// The number of child copies FastNode plays per span; 0 when none.
std::int64_t copiesFor(double factor) noexcept
{
    const double k = std::ceil(factor - kTimeEpsilon);
    if (!(k >= 1.0))
        return 0;
    return static_cast<std::int64_t>(std::min(k, kMaxCopies));
}
} // namespace

FastNode::FastNode(NodePtr childNode, double speedFactor) : child(std::move(childNode)), factor(speedFactor)
{
    const long p = periodOf(child);
    const std::int64_t k = copiesFor(factor);
    const std::int64_t d = k >= 2 ? k : 1;
    period_ = std::max<long>(1, static_cast<long>(p / std::gcd<std::int64_t, std::int64_t>(p, d)));
}

void FastNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const std::int64_t k = copiesFor(factor);
    if (k < 1)
        return;
    const double w = span.length() / factor;
    const std::size_t first = sink.count;
    for (std::int64_t i = 0; i < k; ++i)
    {
        const double begin = span.begin + static_cast<double>(i) * w;
        child->render(Span{begin, begin + w}, wrapMulAdd(cycle, k, i), seed, sink);
        // A full sink that has already dropped an event cannot change any more.
        if (sink.full() && sink.overflowed)
            break;
    }
    clipToSpan(span, first, sink);
}

// ---------------------------------------------------------------------------
// SlowNode

SlowNode::SlowNode(NodePtr childNode, std::int64_t cycleCount)
    : child(std::move(childNode)), cycles(std::max<std::int64_t>(1, cycleCount))
{
    period_ = cappedProduct(cycles, periodOf(child));
}

void SlowNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const std::int64_t q = floorDiv(cycle, cycles);
    const std::int64_t r = floorMod(cycle, cycles);
    const double length = span.length();
    const double begin = span.begin - static_cast<double>(r) * length;
    const std::size_t first = sink.count;
    child->render(Span{begin, begin + static_cast<double>(cycles) * length}, q, seed, sink);
    clipToSpan(span, first, sink);
}

// ---------------------------------------------------------------------------
// ProbNode

ProbNode::ProbNode(NodePtr childNode, double chance) : child(std::move(childNode)), probability(chance) {}

void ProbNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    if (probability > hashUnit(seed, cycle, span.begin))
        child->render(span, cycle, seed, sink);
}

// ---------------------------------------------------------------------------
// EuclidNode

EuclidNode::EuclidNode(NodePtr childNode, std::vector<bool> hitSteps, std::uint32_t start, std::uint32_t end)
    : child(std::move(childNode)), hits(std::move(hitSteps)), wordStart(start), wordEnd(end)
{
}

void EuclidNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    if (hits.empty())
        return;
    const double w = span.length() / static_cast<double>(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i)
    {
        const double begin = span.begin + static_cast<double>(i) * w;
        if (hits[i])
        {
            child->render(Span{begin, begin + w}, cycle, seed, sink);
        }
        else if (sink.withSteps)
        {
            Event e;
            e.start = begin;
            e.length = w;
            e.wordStart = wordStart;
            e.wordEnd = wordEnd;
            e.kind = StepKind::Rest;
            sink.push(e);
        }
    }
}

std::vector<bool> EuclidNode::euclid(int k, int n, long long rotation)
{
    if (n < 1)
        return {};
    k = std::clamp(k, 0, n);
    if (k == 0 || k == n)
        return std::vector<bool>(static_cast<std::size_t>(n), k == n);

    using Bits = std::vector<bool>;
    std::vector<Bits> a(static_cast<std::size_t>(k), Bits{true});
    std::vector<Bits> b(static_cast<std::size_t>(n - k), Bits{false});
    while (b.size() > 1)
    {
        const std::size_t m = std::min(a.size(), b.size());
        std::vector<Bits> joined(m);
        for (std::size_t i = 0; i < m; ++i)
        {
            joined[i] = a[i];
            joined[i].insert(joined[i].end(), b[i].begin(), b[i].end());
        }
        std::vector<Bits> rest = a.size() > m ? std::vector<Bits>(a.begin() + static_cast<std::ptrdiff_t>(m), a.end())
                                              : std::vector<Bits>(b.begin() + static_cast<std::ptrdiff_t>(m), b.end());
        a = std::move(joined);
        b = std::move(rest);
    }

    Bits pattern;
    pattern.reserve(static_cast<std::size_t>(n));
    for (const Bits& bits : a)
        pattern.insert(pattern.end(), bits.begin(), bits.end());
    for (const Bits& bits : b)
        pattern.insert(pattern.end(), bits.begin(), bits.end());

    const std::int64_t shift = floorMod(rotation, n);
    Bits hitSteps(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        hitSteps[static_cast<std::size_t>(i)] = pattern[static_cast<std::size_t>((i + shift) % n)];
    return hitSteps;
}

// ---------------------------------------------------------------------------
// ShapeNode

ShapeNode::ShapeNode(NodePtr childNode, double levelScale, double absoluteVelocity, double lengthFactor, bool isLegato)
    : child(std::move(childNode)), level(levelScale), velocity(absoluteVelocity), lengthScale(lengthFactor),
      legato(isLegato)
{
}

void ShapeNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const std::size_t first = sink.count;
    child->render(span, cycle, seed, sink);
    for (std::size_t i = first; i < sink.count; ++i)
    {
        Event& e = sink.events[i];
        if (velocity >= 0.0)
        {
            e.velocity = velocity;
            e.fixedVelocity = true;
        }
        else if (!e.fixedVelocity)
        {
            e.velocity *= level;
        }
        e.lengthScale *= lengthScale;
        if (legato)
            e.legato = true;
    }
}

// ---------------------------------------------------------------------------
// ArpNode

ArpNode::ArpNode(NodePtr childNode, Mode arpMode, std::int32_t noteCount)
    : child(std::move(childNode)), mode(arpMode), count(noteCount)
{
}

void ArpNode::render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const
{
    const std::size_t first = sink.count;
    // Chords are made of hits only: the editor's renders leave out the rests
    // and holds under an arpeggio.
    const bool withSteps = sink.withSteps;
    sink.withSteps = false;
    child->render(span, cycle, seed, sink);
    sink.withSteps = withSteps;
    const std::size_t n = sink.count - first;
    // The scratch area is sized like the events; a sink built otherwise keeps the chords.
    if (n < 2 || sink.scratch.size() < n)
        return;

    // Any arpeggio inside the child has finished with the scratch area by now.
    Event* copies = sink.scratch.data();
    std::copy_n(sink.events.begin() + static_cast<std::ptrdiff_t>(first), n, copies);
    sink.count = first;
    // The child's events now live in the scratch area, so their old slots
    // serve as the merge buffer before any output is written there.
    mergeSort(copies, sink.events.data() + first, n, [](const Event& a, const Event& b) { return a.start < b.start; });

    std::size_t g = 0;
    while (g < n)
    {
        std::size_t end = g + 1;
        while (end < n && std::abs(copies[end].start - copies[g].start) < kTimeEpsilon)
            ++end;
        const std::size_t m = end - g;
        if (m == 1)
        {
            sink.push(copies[g]);
        }
        else
        {
            insertionSort(copies + g, copies + end, [](const Event& a, const Event& b) { return a.note < b.note; });
            appendArpeggio(copies + g, static_cast<long long>(m), mode, count, seed, cycle, sink);
        }
        g = end;
    }
}

} // namespace orvane
