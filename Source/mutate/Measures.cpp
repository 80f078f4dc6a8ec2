/*
 * Measures rendered patterns and uses the results to decide whether a mutated candidate stays
 * close to a reference text. makeBounds takes the reference's words, verbs, density, gaps and
 * pitch contour once; withinBounds then holds a candidate's text and its rendered pattern against
 * them. Both go through measure, which renders into a sink that the caller can reuse. CycleRecord
 * separately compares patterns event by event, keeping one side's rendered cycles between calls.
 */
#include "mutate/Measures.h"

#include "mutate/Tokens.h"
#include "mutate/Words.h"
#include "pattern/Parser.h"

#include <algorithm>

namespace orvane::mutation
{

Measures measure(const Pattern& pattern, EventSink& sink, bool allCycles)
{
    Measures m;
    const long period = pattern.period();
    // The mean and `sounds` cover one period at most, while the other fields need all eight
    // cycles. With period 3 and allCycles set, 3 cycles are counted and 8 rendered. A period below
    // 1 counts none, which leaves the mean at 0.
    const long counted = period < 1 ? 0 : std::min<long>(period, kMeasuredCycles);
    const long rendered = allCycles ? kMeasuredCycles : counted;
    long total = 0;
    std::vector<double> starts;
    for (long cycle = 0; cycle < rendered; ++cycle)
    {
        sink.clear();
        pattern.render(cycle, sink);
        const std::size_t count = sink.count;
        if (cycle < counted)
        {
            total += static_cast<long>(count);
            m.sounds = m.sounds || count > 0;
        }
        if (!allCycles)
            continue;
        m.sounding[static_cast<std::size_t>(cycle)] = count > 0;
        if (count == 0)
            continue;
        starts.clear();
        for (std::size_t k = 0; k < count; ++k)
            starts.push_back(sink.events[k].start);
        std::sort(starts.begin(), starts.end());
        if (starts.front() < 1e-9)
            ++m.downbeats;
        // Starts with the gap that wraps from the last onset to the first, as if the cycle
        // repeated. Onsets 0, 0.25 and 0.5 give 0.5 here, and a single onset gives 1.
        double gap = starts.front() + 1.0 - starts.back();
        for (std::size_t k = 1; k < starts.size(); ++k)
            gap = std::max(gap, starts[k] - starts[k - 1]);
        m.worstGap = std::max(m.worstGap, gap);
    }
    // Integer division drops the remainder: 7 events over 2 cycles give 3.
    m.eventsPerCycle = counted > 0 ? static_cast<int>(total / counted) : 0;
    return m;
}

int eventsPerCycle(const Pattern& pattern)
{
    EventSink sink;
    return measure(pattern, sink, false).eventsPerCycle;
}

double worstGap(const Pattern& pattern)
{
    EventSink sink;
    return measure(pattern, sink, true).worstGap;
}

int downbeats(const Pattern& pattern)
{
    EventSink sink;
    return measure(pattern, sink, true).downbeats;
}

std::array<bool, kMeasuredCycles> soundingCycles(const Pattern& pattern)
{
    EventSink sink;
    return measure(pattern, sink, true).sounding;
}

Bounds makeBounds(const MutateOptions& options)
{
    Bounds b;
    if (options.reference.empty())
        return b;
    b.active = true;
    const std::string body = splitText(options.reference).body;
    const Seq tree = readText(body);
    // A reference with choices turns off the downbeat and gap checks in withinBounds.
    b.strict = !hasChoice(tree);

    for (std::string& word : wordsUsed(body))
    {
        // Note words are not required to survive, since pitch changes replace them; the contour
        // limits them instead.
        if (options.pitchOf && options.pitchOf(word) != kNotAPitch)
            continue;
        if (std::find(b.words.begin(), b.words.end(), word) == b.words.end())
            b.words.push_back(std::move(word));
    }

    // If the body does not parse, `events` stays 0 and `sounding` all false, so withinBounds skips
    // those two checks. Words, verbs and contour still apply.
    const ParseResult parsed = parse(body, wordLanes());
    if (parsed.ok)
    {
        EventSink sink;
        const Measures m = measure(parsed.pattern, sink, true);
        b.events = m.eventsPerCycle;
        // A dense reference still leaves room for gaps of half a cycle: a measured 0.25 becomes
        // 0.5.
        b.gap = std::max(m.worstGap, 0.5);
        b.downbeats = m.downbeats;
        b.sounding = m.sounding;
    }

    collectVerbs(tree, b.verbs);

    b.contour = contourOf(body, options);
    if (!b.contour.empty())
    {
        const auto [lo, hi] = std::minmax_element(b.contour.begin(), b.contour.end());
        b.lo = *lo;
        b.hi = *hi;
        // The margin is the reference's pitch range held to 3..7, so 60..62 allows 57..65 and
        // 48..60 allows 41..67. The subtraction is widened because two distant ints could
        // overflow.
        b.margin = static_cast<int>(std::clamp<long long>(static_cast<long long>(b.hi) - b.lo, 3, 7));
    }
    return b;
}

namespace
{

int direction(int from, int to) noexcept { return (to > from) - (to < from); }

// Compares rise, fall or level over h segments, one fewer than the shorter contour has notes,
// spreading the sample points over both. Lengths 5 and 3 give h = 2, with points 0, 2, 4 against
// 0, 1, 2. With h = 4, three matches score 0.5 and pass, two score 0 and fail. Under three notes
// there is too little shape to judge.
bool contourAgrees(const std::vector<int>& ref, const std::vector<int>& cand)
{
    if (ref.size() < 3 || cand.size() < 3)
        return true;
    const std::size_t r = ref.size(), c = cand.size();
    const std::size_t h = std::min(r, c) - 1;
    std::size_t agree = 0;
    for (std::size_t k = 0; k < h; ++k)
    {
        const int a = direction(ref[k * (r - 1) / h], ref[(k + 1) * (r - 1) / h]);
        const int b = direction(cand[k * (c - 1) / h], cand[(k + 1) * (c - 1) / h]);
        if (a == b)
            ++agree;
    }
    return 2.0 * static_cast<double>(agree) / static_cast<double>(h) - 1.0 >= 0.2;
}

} // namespace

bool withinBounds(const Bounds& bounds, std::string_view candidate, const Pattern& pattern,
                  const MutateOptions& options)
{
    if (!bounds.active)
        return true;
    EventSink sink;
    return withinBounds(bounds, candidate, pattern, options, sink);
}

// The word and verb checks need only the text, so they come before the eight cycles are rendered.
// The sink's earlier contents are lost.
bool withinBounds(const Bounds& bounds, std::string_view candidate, const Pattern& pattern,
                  const MutateOptions& options, EventSink& sink)
{
    if (!bounds.active)
        return true;

    const std::vector<std::string> used = wordsUsed(candidate);
    for (const std::string& word : bounds.words)
        if (std::find(used.begin(), used.end(), word) == used.end())
            return false;

    if (!bounds.verbs.empty())
    {
        std::vector<std::string> verbs;
        collectVerbs(readText(candidate), verbs);
        for (const std::string& verb : bounds.verbs)
            if (std::find(verbs.begin(), verbs.end(), verb) == verbs.end())
                return false;
    }

    const Measures m = measure(pattern, sink, true);
    if (bounds.events > 0)
    {
        // Density may halve or double at most: a reference mean of 8 accepts 4 to 16.
        const long long c = m.eventsPerCycle, e = bounds.events;
        if (2 * c < e || 2 * e < c)
            return false;
    }
    // This works one way only: a cycle silent in the reference may sound in the candidate.
    for (int k = 0; k < kMeasuredCycles; ++k)
        if (bounds.sounding[static_cast<std::size_t>(k)] && !m.sounding[static_cast<std::size_t>(k)])
            return false;
    if (bounds.strict && (m.downbeats < bounds.downbeats || m.worstGap > bounds.gap + 1e-9))
        return false;

    if (!bounds.contour.empty())
    {
        const std::vector<int> contour = contourOf(candidate, options);
        const long long lo = static_cast<long long>(bounds.lo) - bounds.margin;
        const long long hi = static_cast<long long>(bounds.hi) + bounds.margin;
        for (const int v : contour)
            if (v < lo || v > hi)
                return false;
        if (!contourAgrees(bounds.contour, contour))
            return false;
    }
    return true;
}

// Cycles of the kept pattern are rendered on first need and appended in order, so index k holds
// cycle k. The pattern is held by reference and must outlive the record.
bool CycleRecord::sameEvents(const Pattern& other, long cycles, EventSink& sink)
{
    for (long cycle = 0; cycle < cycles; ++cycle)
    {
        const auto index = static_cast<std::size_t>(cycle);
        while (cycles_.size() <= index)
        {
            sink.clear();
            pattern_.render(static_cast<long long>(cycles_.size()), sink);
            // Copied out because the same sink is cleared next for `other`.
            cycles_.emplace_back(sink.events.begin(), sink.events.begin() + static_cast<std::ptrdiff_t>(sink.count));
        }
        const std::vector<Event>& recorded = cycles_[index];
        sink.clear();
        other.render(cycle, sink);
        // Equal counts also keep the index into `recorded` within range below.
        if (sink.count != recorded.size())
            return false;
        for (std::size_t k = 0; k < sink.count; ++k)
            if (!sameEvent(recorded[k], sink.events[k]))
                return false;
    }
    return true;
}

} // namespace orvane::mutation
