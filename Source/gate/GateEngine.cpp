#include "gate/GateEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane
{

namespace
{
constexpr double kFilterDamping = 1.4;
constexpr double kFilterFloor = 0.01; // closed cutoff as a fraction of the ceiling

// floor(x) as a cycle index and x - floor(x) as the phase, bit for bit the
// same as std::floor, without a library call. Positions that are not numbers
// or do not fit an int64 give no cycle and phase 0.
inline void splitPosition(double x, std::int64_t& cycle, double& phase) noexcept
{
    if (x >= -0x1p63 && x < 0x1p63)
    {
        auto whole = static_cast<std::int64_t>(x); // truncates toward zero
        auto wholeValue = static_cast<double>(whole);
        if (wholeValue > x)
        {
            --whole;
            wholeValue -= 1.0;
        }
        cycle = whole;
        phase = x - wholeValue;
    }
    else
    {
        cycle = GateEngine::kNoCycle;
        phase = 0.0;
    }
}

// y - floor(y) for the right side's shifted phase, which stays near [0, 1).
inline double fraction(double y) noexcept
{
    std::int64_t whole = 0;
    double phase = 0.0;
    splitPosition(y, whole, phase);
    return phase;
}

inline double envelopeCoefficient(double ms, double sampleRate) noexcept
{
    const double n = ms * 0.001 * sampleRate;
    return n > 1.0 ? std::exp(-1.0 / n) : 0.36787944117144233;
}

inline float absMax(float a, float b) noexcept { return std::max(a, std::abs(b)); }
} // namespace

// Left without initialisers so that chunks of them cost nothing to declare.
struct GateEngine::FilterCoefficients
{
    double a1, a2, a3;
};

inline GateEngine::FilterCoefficients GateEngine::coefficientsFor(double g) noexcept
{
    FilterCoefficients c{};
    c.a1 = 1.0 / (1.0 + g * (g + kFilterDamping));
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
}

// One sample through the filter with integrator states s1 and s2.
inline float GateEngine::filterSample(float input, const FilterCoefficients& c, double& s1, double& s2) noexcept
{
    const double d = static_cast<double>(input) - s2;
    const double y1 = c.a1 * s1 + c.a2 * d;
    const double y2 = s2 + c.a2 * s1 + c.a3 * d;
    s1 = 2.0 * y1 - s1;
    s2 = 2.0 * y2 - s2;
    return static_cast<float>(y2);
}

// Everything process derives from its arguments before the first sample,
// and where run leaves the clock.
struct GateEngine::BlockSetup
{
    float* const* channels = nullptr;
    float* left = nullptr;  // channel 0, when there is one
    float* right = nullptr; // channel 1, when there is one
    int numChannels = 0;
    int numSamples = 0;
    double beats = 0.0; // beat position of the current sample
    double beatsPerSample = 0.0;
    double cycleLength = 4.0; // beats
    double lengthScale = 1.0;
    double attack = 0.0; // envelope coefficients
    double release = 0.0;
    double depth = 0.0;  // filter depth
    double stereo = 0.0; // right offset in grid steps
    double mix = 1.0;
    double dry = 0.0;         // 1 - mix
    int restartAt = -1;       // sample of the next restart in the block; -1 none
    int restartIndex = 0;     // its entry in restarts
    bool hostStarted = false; // the host started playing with this block
    // Phase per sample, for skipping ahead; 0 when the clock stands still or
    // runs backwards, which keeps every sample an exact step.
    double phasePerSample = 0.0;
    bool canSkip = false;
    double samplesPerPhase = 0.0;
    std::int64_t cycle = 0; // position of the last sample processed
    double phase = 0.0;
};

// What every sample carries to the next. Runs work on their own copy so that
// it lives in registers.
struct GateEngine::Running
{
    double beats;
    double envL, envR;
    float binIn, binOut;           // peaks of the current meter bin, stored when it changes
    double filterEnvL, filterEnvR; // the levels coefL and coefR were made for
    FilterCoefficients coefL, coefR;
    double left1, left2, right1, right2; // filter integrators
};

// What the last exact step decided, which the samples after it keep.
struct GateEngine::Playhead
{
    double x = 0.0; // position in cycles
    std::int64_t cycle = 0;
    double phase = 0.0;
    double phaseR = 0.0; // the right side's phase, shifted by the stereo offset
    bool open = false;   // left gate, raw
    bool openR = true;   // right gate, raw, while the stereo offset is in use
    double targetL = 1.0, targetR = 1.0;
    int bin = -1; // meter bin
    SpanCursor cursorL, cursorR;
};

GateEngine::GateEngine() { buildFilterTable(); }

GateEngine::~GateEngine()
{
    // The audio thread is stopped: relaxed is enough, nothing else touches the slots.
    delete retiredPattern.exchange(nullptr, std::memory_order_relaxed);
    delete pendingPattern.exchange(nullptr, std::memory_order_relaxed);
}

void GateEngine::prepare(double newSampleRate)
{
    if (newSampleRate > 0.0 && std::isfinite(newSampleRate) && newSampleRate != sampleRate)
    {
        sampleRate = newSampleRate;
        buildFilterTable();
    }
    envelope = {1.0, 1.0};
    gateOpen = false;
    gateChangeCount = 0;
    freeRunBeats = 0.0;
    cycleOriginBeats = 0.0;
    filterState = {};
    restartAtSample = -1;
    restartCount = 0;
    forgetCycle();
    // The count goes on from where it was: a hand-over may wait for it.
    countedIndex = kNoCycle;
    lastPosition = -std::numeric_limits<double>::infinity();
    hostWasPlaying = false;
}

void GateEngine::requestRestart(std::int32_t sample, std::int32_t lagSamples) noexcept
{
    if (sample < 0)
        return;
    if (restartCount == kMaxRestarts)
    {
        // Full: the earliest gives way; a later restart outlasts it anyway.
        std::copy(restarts.begin() + 1, restarts.end(), restarts.begin());
        --restartCount;
    }
    // After every request at the same sample or earlier, so the last one asked wins.
    int k = restartCount;
    for (; k > 0 && restarts[static_cast<std::size_t>(k - 1)].sample > sample; --k)
        restarts[static_cast<std::size_t>(k)] = restarts[static_cast<std::size_t>(k - 1)];
    restarts[static_cast<std::size_t>(k)] = Restart{sample, std::max<std::int32_t>(0, lagSamples)};
    ++restartCount;
}

std::uint64_t GateEngine::submitPattern(std::unique_ptr<const Pattern> pattern, long long fromCycle)
{
    collectGarbage();
    const std::uint64_t number = pattern ? ++handoversMade : 0;
    Handover* next = pattern ? new Handover{std::move(pattern), fromCycle, number} : nullptr;
    // Sequentially consistent exchange: releases the hand-over (pattern and
    // from-cycle together) to the audio thread and acquires the one it
    // replaces, which the audio thread never took (an exchange hands each
    // pointer to exactly one side).
    freeReplaced(pendingPattern.exchange(next, std::memory_order_seq_cst));
    // The audio thread may have taken the earlier hand-over between the
    // collection above and the exchange, filling the retired slot; while it is
    // full the new pattern is not taken, and nothing else may empty it soon
    // (without an open editor, only the next hand-over would). Once this
    // collection is done, the retired slot fills again only as the audio
    // thread takes this pattern, which empties the pending slot.
    collectGarbage();
    return number;
}

void GateEngine::freeReplaced(Handover* replaced)
{
    if (replaced == nullptr)
        return;
    // Sequentially consistent, paired with takePending: either this load sees
    // the audio thread's notice that it is reading `replaced`, or that
    // thread's check of the pending slot, which comes later, no longer finds
    // `replaced` there and leaves it alone.
    if (pendingBeingRead.load(std::memory_order_seq_cst) == replaced)
        replacedWhileRead.reset(replaced); // any earlier one is not the one being read
    else
        delete replaced;
}

void GateEngine::collectGarbage()
{
    // Acquires the audio thread's last reads of the pattern before it let go.
    delete retiredPattern.exchange(nullptr, std::memory_order_seq_cst);
    // Out of the pending slot, so never read again once the read that kept it is over.
    if (replacedWhileRead != nullptr && pendingBeingRead.load(std::memory_order_seq_cst) != replacedWhileRead.get())
        replacedWhileRead.reset();
}

void GateEngine::forgetCycle() noexcept
{
    renderedCycle = kNoCycle;
    events.clear();
    openSpanCount = 0;
}

// [audio thread] Whether the sample at cycle `index` begins a new cycle of
// the count (newCycle: a restart or a jump back begins one whatever the
// index), and if so counts it; with `realign` (and for the first cycle), the
// count then moves forward to the next value that matches the index modulo
// kCountAlignment.
bool GateEngine::countCycle(std::int64_t index, bool newCycle, bool realign) noexcept
{
    if (index == kNoCycle)
    {
        countedIndex = kNoCycle; // no position: nothing plays, nothing is counted
        return false;
    }
    const bool boundary = newCycle || index != countedIndex || cycleCount < 0;
    countedIndex = index;
    if (boundary)
        ++cycleCount;
    // Forward only, also inside a cycle (the host started where the engine's
    // own clock was): a hand-over waiting for a lower count is taken at the
    // next boundary.
    if (realign || cycleCount == 0)
        cycleCount +=
            floorMod(floorMod(index, kCountAlignment) - floorMod(cycleCount, kCountAlignment), kCountAlignment);
    return boundary;
}

// [audio thread] Takes the pending hand-over when the retired slot is free
// and it is due: one for the next opportunity at once, one for a cycle count
// only at a cycle boundary (`atBoundary`) where the count has reached it. Only this thread fills the retired slot and
// only the message thread empties it, so a slot seen empty stays empty until
// we fill it.
//
// The from-cycle is read from a hand-over the message thread may replace and
// free at any moment, so the read is announced first (pendingBeingRead) and
// the slot checked again: if it still holds the same hand-over, the message
// thread's exchange has not happened yet and its later look at the notice will
// keep the hand-over alive (see freeReplaced). The compare-exchange then takes
// exactly the hand-over whose from-cycle was read, or nothing.
void GateEngine::takePending(bool atBoundary) noexcept
{
    if (retiredPattern.load(std::memory_order_acquire) != nullptr)
        return;
    Handover* next = pendingPattern.load(std::memory_order_acquire);
    if (next == nullptr)
        return;

    Handover* taken = nullptr;
    pendingBeingRead.store(next, std::memory_order_seq_cst);
    if (pendingPattern.load(std::memory_order_seq_cst) == next)
    {
        const std::int64_t from = next->fromCycle;
        const bool due = from < 0 || (atBoundary && cycleCount >= from);
        Handover* expected = next;
        if (due && pendingPattern.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst))
            taken = next;
    }
    // Release: our read of the from-cycle happens before the message thread
    // frees the hand-over on seeing the notice gone.
    pendingBeingRead.store(nullptr, std::memory_order_release);
    if (taken == nullptr)
        return;

    // The hand-over carries the pattern we played until now back to the
    // message thread; releases our reads of it to the thread that frees it.
    livePattern.swap(taken->pattern);
    const std::uint64_t number = taken->number;
    retiredPattern.exchange(taken, std::memory_order_seq_cst);
    // Release: whoever sees the number sees the pattern playing.
    lastTaken.store(number, std::memory_order_release);
    forgetCycle();
}

// [audio thread] Called at the first sample of a block, at every cycle
// boundary of the count and whenever the cycle index differs from the
// rendered one.
void GateEngine::enterCycle(std::int64_t cycle, bool atBoundary, const GateParams& params, double lengthScale) noexcept
{
    takePending(atBoundary);
    patternLive = livePattern != nullptr && !livePattern->empty() && !params.bypass;
    if (!patternLive)
        return;
    if (cycle == renderedCycle)
    {
        // Same cycle as the last block; the length may have changed since.
        if (spanLengthScale != lengthScale)
            prepareOpenSpans(lengthScale);
        return;
    }

    events.clear();
    if (cycle != kNoCycle)
    {
        livePattern->render(cycle, events);
        applyGroove(events, cycle, params.swing, params.drift, params.driftVary);
    }
    renderedCycle = cycle;
    stereoGrid = gridOf(events);
    prepareOpenSpans(lengthScale);
}

void GateEngine::prepareOpenSpans(double lengthScale) noexcept
{
    spanLengthScale = lengthScale;
    int n = 0;
    for (std::size_t k = 0; k < events.count; ++k)
    {
        const Event& e = events.events[k];
        openSpans[static_cast<std::size_t>(n++)] = OpenSpan{e.start, e.start + e.length * lengthScale - 1e-9};
    }
    auto* first = openSpans.data();
    std::sort(first, first + n, [](const OpenSpan& a, const OpenSpan& b) { return a.start < b.start; });

    // Merge in place, in order of onset. Phase t passes the onset test of
    // an interval from the first phase theta(start) on, as t + 1e-9 rises
    // with t. Interval B joins A when A's end passes B's onset test: then
    // theta(B.start) <= A.end and the two cover [theta(A.start), max(ends))
    // without a gap (also when either is empty). Otherwise the phase A.end is
    // in neither, and every later interval begins after it.
    int merged = 0;
    for (int j = 0; j < n; ++j)
    {
        const OpenSpan s = openSpans[static_cast<std::size_t>(j)];
        if (merged > 0)
        {
            OpenSpan& last = openSpans[static_cast<std::size_t>(merged - 1)];
            if (last.end + 1e-9 >= s.start)
            {
                last.end = std::max(last.end, s.end);
                continue;
            }
            // Not joined, so every phase up to last.end fails this onset
            // test: an interval ending no later is empty. Dropping it keeps
            // the ends rising, for the cursor's binary search.
            if (s.end <= last.end)
                continue;
        }
        openSpans[static_cast<std::size_t>(merged++)] = s;
    }
    openSpanCount = merged;
}

inline bool GateEngine::isOpenAt(double phase, SpanCursor& cursor) const noexcept
{
    int j = cursor.index;
    if (j < 0 || phase < cursor.lastPhase)
    {
        // Start over: the first interval that ends after the phase.
        const OpenSpan* first = openSpans.data();
        j = static_cast<int>(
            std::partition_point(first, first + openSpanCount, [phase](const OpenSpan& s) { return phase >= s.end; })
            - first);
    }
    cursor.lastPhase = phase;
    while (j < openSpanCount && phase >= openSpans[static_cast<std::size_t>(j)].end)
        ++j;
    cursor.index = j;
    return j < openSpanCount && phase + 1e-9 >= openSpans[static_cast<std::size_t>(j)].start;
}

// The lowest phase at which the test of isOpenAt may give a different
// answer from the one it just gave, leaving the cursor where it is;
// 1 when no span is left in the cycle. Slightly low for an onset: the test
// passes from about start - 1e-9 on.
inline double GateEngine::nextChange(const SpanCursor& cursor, bool isOpen) const noexcept
{
    if (cursor.index >= openSpanCount)
        return 1.0;
    const OpenSpan& s = openSpans[static_cast<std::size_t>(cursor.index)];
    return isOpen ? s.end : s.start - 1e-9 - 1e-14;
}

inline void GateEngine::recordChange(int sample, bool open) noexcept
{
    if (gateChangeCount < kMaxGateChanges)
        gateChanges[static_cast<std::size_t>(gateChangeCount++)] = GateChange{sample, open};
}

void GateEngine::buildFilterTable()
{
    const double ceiling = std::min(0.45 * sampleRate, 20000.0);
    const double step = 1.0 / kFilterTableSize;
    for (int j = 0; j <= kFilterTableSize; ++j)
    {
        const double v = j * step;
        const double angle = std::numbers::pi * (ceiling * std::pow(kFilterFloor, v)) / sampleRate;
        const double g = std::tan(angle);
        const auto idx = static_cast<std::size_t>(j);
        filterValue[idx] = g;
        // d/dv tan(angle(v)) = (1 + g^2) * angle * ln(0.01)
        filterSlope[idx] = (1.0 + g * g) * angle * std::log(kFilterFloor) * step;
    }
}

// tan(pi * ceiling * 0.01^((1 - env) * depth) / rate) by cubic Hermite
// interpolation over 1024 steps of the closing amount, in place of a pow and
// a tan per sample; the filtered output stays within about 2e-7 of the direct
// formula's at rates from 8 to 192 kHz.
inline double GateEngine::filterG(double envelopeLevel, double depth) const noexcept
{
    const double pos = std::clamp((1.0 - envelopeLevel) * depth, 0.0, 1.0) * kFilterTableSize;
    const int j = std::min(static_cast<int>(pos), kFilterTableSize - 1);
    const double u = pos - j;
    const auto idx = static_cast<std::size_t>(j);
    const double y0 = filterValue[idx], y1 = filterValue[idx + 1];
    const double m0 = filterSlope[idx], m1 = filterSlope[idx + 1];
    const double u2 = u * u, u3 = u2 * u;
    return y0 + u * m0 + u2 * (3.0 * (y1 - y0) - 2.0 * m0 - m1) + u3 * (2.0 * (y0 - y1) + m0 + m1);
}

inline GateEngine::Running GateEngine::startRunning(const BlockSetup& setup) const noexcept
{
    Running st;
    st.beats = setup.beats;
    st.envL = envelope[0];
    st.envR = envelope[1];
    const int bin = meterBin;
    st.binIn = bin >= 0 ? inputPeak[static_cast<std::size_t>(bin)].load(std::memory_order_relaxed) : 0.0f;
    st.binOut = bin >= 0 ? outputPeak[static_cast<std::size_t>(bin)].load(std::memory_order_relaxed) : 0.0f;
    st.filterEnvL = st.filterEnvR = std::numeric_limits<double>::quiet_NaN(); // forces the first computation
    st.coefL = st.coefR = FilterCoefficients{0.0, 0.0, 0.0};
    st.left1 = filterState[0][0];
    st.left2 = filterState[0][1];
    st.right1 = filterState[1][0];
    st.right2 = filterState[1][1];
    return st;
}

// The full rule at sample i: restart, position, hand-over, the gate of each
// side, the meters, the envelopes, the gains and the filter.
template <int kChannels, bool kOffset, bool kFilter>
inline void GateEngine::exactStep(BlockSetup& setup, const GateParams& params, Running& st, Playhead& at,
                                  int i) noexcept
{
    bool newCycle = false;      // a restart or a jump back begins a cycle of the count
    bool mergedRestart = false; // a restart just after a boundary continues its cycle
    if (i == setup.restartAt)
    {
        std::int32_t lag = 0;
        int k = setup.restartIndex;
        for (; k < restartCount && restarts[static_cast<std::size_t>(k)].sample == i; ++k)
            lag = restarts[static_cast<std::size_t>(k)].lag;
        setup.restartIndex = k;
        setup.restartAt = k < restartCount ? restarts[static_cast<std::size_t>(k)].sample : -1;
        std::int64_t cycleBefore = kNoCycle;
        double phaseBefore = 0.0;
        splitPosition((st.beats - cycleOriginBeats) / setup.cycleLength, cycleBefore, phaseBefore);
        mergedRestart = cycleBefore != kNoCycle && cycleBefore == countedIndex && phaseBefore < kRestartMergePhase;
        newCycle = !mergedRestart;
        cycleOriginBeats = st.beats - lag * setup.beatsPerSample;
        forgetCycle();
    }
    at.x = (st.beats - cycleOriginBeats) / setup.cycleLength;
    splitPosition(at.x, at.cycle, at.phase);
    if (i == 0 && at.x + 1e-9 < lastPosition)
        newCycle = true; // the host jumped back: a loop or a locate
    bool atBoundary = false;
    if (mergedRestart)
        countedIndex = at.cycle;
    else
        atBoundary = countCycle(at.cycle, newCycle, i == 0 && setup.hostStarted);
    if (i == 0 || atBoundary || at.cycle != renderedCycle)
    {
        enterCycle(at.cycle, atBoundary, params, setup.lengthScale);
        at.cursorL = SpanCursor{};
        at.cursorR = SpanCursor{};
    }

    decideGates<kOffset>(setup, at, i);
    meterStep(st, at.bin, at.phase, inputPeakAt<kChannels>(setup, i));
    shapeSample<kChannels, false>(setup, st, i, at.targetL, at.targetR,
                                  st.envL < at.targetL ? setup.attack : setup.release,
                                  st.envR < at.targetR ? setup.attack : setup.release);
    if constexpr (kFilter)
    {
        followFilter(st, setup.depth);
        filterSides<kChannels>(setup, st, i, st.coefL, st.coefR);
    }
    st.beats += setup.beatsPerSample;
}

// The raw gate of each side at the playhead's phase, and their targets. The
// left side records its changes.
template <bool kOffset>
inline void GateEngine::decideGates(const BlockSetup& setup, Playhead& at, int i) noexcept
{
    at.targetL = 1.0;
    at.targetR = 1.0;
    at.phaseR = at.phase;
    at.openR = true;
    if (!patternLive)
    {
        if (at.open)
        {
            at.open = false;
            recordChange(i, false);
        }
        return;
    }

    const bool nowOpen = isOpenAt(at.phase, at.cursorL);
    if (nowOpen != at.open)
    {
        at.open = nowOpen;
        recordChange(i, nowOpen);
    }
    at.targetL = nowOpen ? 1.0 : 0.0;
    if constexpr (kOffset)
    {
        at.phaseR = fraction(at.phase - setup.stereo * stereoGrid);
        at.openR = isOpenAt(at.phaseR, at.cursorR);
        at.targetR = at.openR ? 1.0 : 0.0;
    }
    else
        at.targetR = at.targetL;
}

// The meter at an exact step: entering a new bin stores the finished one's
// peaks and starts the new one from this sample's input peak.
inline void GateEngine::meterStep(Running& st, int& bin, double phase, float peakIn) noexcept
{
    const int k = std::min(static_cast<int>(phase * kMeterBins), kMeterBins - 1);
    if (k != bin)
    {
        if (bin >= 0)
            publishBin(bin, st);
        bin = k;
        st.binIn = peakIn;
        st.binOut = 0.0f;
    }
    else
    {
        st.binIn = std::max(st.binIn, peakIn);
    }
}

inline void GateEngine::publishBin(int bin, const Running& st) noexcept
{
    // Relaxed: standalone read-outs, see the declaration.
    inputPeak[static_cast<std::size_t>(bin)].store(st.binIn, std::memory_order_relaxed);
    outputPeak[static_cast<std::size_t>(bin)].store(st.binOut, std::memory_order_relaxed);
}

// How many samples from i on are certain to keep the cycle, both gates and
// the meter bin of the exact step just made (0: none). The last sample of the
// block stays an exact step, for the published phase.
template <bool kOffset>
inline int GateEngine::safeRunLength(const BlockSetup& setup, const Running& st, const Playhead& at,
                                     int i) const noexcept
{
    if (!setup.canSkip)
        return 0;
    int limit = setup.numSamples - 1 - i;
    if (setup.restartAt >= i)
        limit = std::min(limit, setup.restartAt - i);
    if (limit <= 0)
        return 0;

    double upper = static_cast<double>(at.bin + 1) / kMeterBins; // also the cycle's end
    if (patternLive)
    {
        upper = std::min(upper, nextChange(at.cursorL, at.open));
        if constexpr (kOffset)
            upper = std::min(upper, at.phase + (std::min(1.0, nextChange(at.cursorR, at.openR)) - at.phaseR));
    }
    // Bound on how far the real phase of a later sample can run ahead of
    // phase + n * phasePerSample: the rounding of each addition to the
    // beat clock, of the division into cycles, of the phase per sample
    // and of the phase itself (generously).
    const double span = limit;
    const double beatsReach = std::abs(st.beats) + span * setup.beatsPerSample + 1.0;
    const double slack = span * (setup.phasePerSample * 1e-15 + beatsReach * 2.3e-16 / setup.cycleLength)
                         + (std::abs(at.x) + 2.0 + span * setup.phasePerSample) * 1e-15;
    // Sample i - 1 + n is safe for every n below `room`; the factor
    // keeps the rounding of this product on the safe side.
    const double room = (upper - at.phase - slack) * setup.samplesPerPhase * (1.0 - 1e-12);
    if (!(room > 1.0))
        return 0;
    return room > span ? limit : static_cast<int>(std::ceil(room)) - 1;
}

// Samples i .. i + count - 1 with nothing but the envelopes moving.
// An envelope moves toward its target without crossing it (its coefficients
// lie in (0, 1]), so the choice between attack and release made at the first
// sample holds for the whole run; once an envelope reaches its target, either
// coefficient leaves it there.
template <int kChannels, bool kShared>
inline void GateEngine::runSteady(const BlockSetup& setup, Running& outer, int i, int count, double targetL,
                                  double targetR) noexcept
{
    Running r = outer;
    const double coefficientL = r.envL < targetL ? setup.attack : setup.release;
    const double coefficientR = r.envR < targetR ? setup.attack : setup.release;
    for (const int last = i + count; i < last; ++i)
    {
        r.binIn = std::max(r.binIn, inputPeakAt<kChannels>(setup, i));
        shapeSample<kChannels, kShared>(setup, r, i, targetL, targetR, coefficientL, coefficientR);
        r.beats += setup.beatsPerSample;
    }
    outer = r;
}

// The same with the filter. Each sample's filter runs a few samples after its
// gain and coefficients, so that the envelope's recursion, the table work and
// the filters' recursions overlap instead of waiting on one another. Each
// value is the one the sample-by-sample order gives; only the order of
// independent work differs. Kept out of line: in a function of its own the
// loop keeps its state in registers.
template <int kChannels, bool kShared>
[[gnu::noinline]] void GateEngine::runSteadyFiltered(const BlockSetup& setup, Running& outer, int i, int count,
                                                     double targetL, double targetR) const noexcept
{
    Running r = outer;
    const double coefficientL = r.envL < targetL ? setup.attack : setup.release;
    const double coefficientR = r.envR < targetR ? setup.attack : setup.release;
    constexpr int kLag = 8;
    std::array<FilterCoefficients, kLag> pendingL, pendingR;
    auto produce = [&](int at) noexcept {
        r.binIn = std::max(r.binIn, inputPeakAt<kChannels>(setup, at));
        shapeSample<kChannels, kShared>(setup, r, at, targetL, targetR, coefficientL, coefficientR);
        followFilter(r, setup.depth);
        const auto slot = static_cast<std::size_t>(at % kLag);
        pendingL[slot] = r.coefL;
        pendingR[slot] = r.coefR;
        r.beats += setup.beatsPerSample;
    };
    auto consume = [&](int at) noexcept {
        const auto slot = static_cast<std::size_t>(at % kLag);
        filterSides<kChannels>(setup, r, at, pendingL[slot], pendingR[slot]);
    };
    const int last = i + count;
    const int lead = std::min(count, kLag);
    for (int j = i; j < i + lead; ++j)
        produce(j);
    for (int j = i + lead; j < last; ++j)
    {
        consume(j - kLag); // frees the slot produce(j) fills
        produce(j);
    }
    for (int j = last - lead; j < last; ++j)
        consume(j);
    outer = r;
}

// The largest absolute input value of sample i over all channels.
template <int kChannels>
inline float GateEngine::inputPeakAt(const BlockSetup& setup, int i) noexcept
{
    float peak = 0.0f;
    if constexpr (kChannels >= 1)
        peak = std::abs(setup.left[i]);
    if constexpr (kChannels >= 2)
        peak = absMax(peak, setup.right[i]);
    if constexpr (kChannels >= 3)
        for (int ch = 2; ch < setup.numChannels; ++ch)
            peak = absMax(peak, setup.channels[ch][i]);
    return peak;
}

// Envelopes, gains and output meter of sample i, with the envelope
// coefficients chosen for each side. With kShared the two sides have equal
// envelopes, targets and coefficients, so the right side's results are the
// left side's.
template <int kChannels, bool kShared>
inline void GateEngine::shapeSample(const BlockSetup& setup, Running& r, int i, double targetL, double targetR,
                                    double coefficientL, double coefficientR) noexcept
{
    r.envL = targetL + coefficientL * (r.envL - targetL);
    if constexpr (kShared)
        r.envR = r.envL;
    else
        r.envR = targetR + coefficientR * (r.envR - targetR);

    const double mix = setup.mix, dry = setup.dry;
    const auto gainL = static_cast<float>(mix * r.envL + dry);
    float peakOut = 0.0f;
    if constexpr (kChannels >= 1)
    {
        setup.left[i] *= gainL;
        peakOut = std::abs(setup.left[i]);
    }
    if constexpr (kChannels >= 2)
    {
        setup.right[i] *= kShared ? gainL : static_cast<float>(mix * r.envR + dry);
        peakOut = absMax(peakOut, setup.right[i]);
    }
    if constexpr (kChannels >= 3)
        for (int ch = 2; ch < setup.numChannels; ++ch)
        {
            setup.channels[ch][i] *= gainL;
            peakOut = absMax(peakOut, setup.channels[ch][i]);
        }
    r.binOut = std::max(r.binOut, peakOut);
}

// The filter coefficients of each side for the current envelope levels,
// computed again only when a level moved.
inline void GateEngine::followFilter(Running& r, double depth) const noexcept
{
    const double levelL = r.envL, levelR = r.envR;
    if (levelL != r.filterEnvL)
    {
        r.filterEnvL = levelL;
        r.coefL = coefficientsFor(filterG(levelL, depth));
    }
    if (levelR == levelL)
    {
        r.filterEnvR = levelL;
        r.coefR = r.coefL;
    }
    else if (levelR != r.filterEnvR)
    {
        r.filterEnvR = levelR;
        r.coefR = coefficientsFor(filterG(levelR, depth));
    }
}

// Sample i of channel 0 through the left filter and of channel 1 through the
// right one; further channels are not filtered.
template <int kChannels>
inline void GateEngine::filterSides(const BlockSetup& setup, Running& r, int i, const FilterCoefficients& left,
                                    const FilterCoefficients& right) noexcept
{
    if constexpr (kChannels >= 1)
        setup.left[i] = filterSample(setup.left[i], left, r.left1, r.left2);
    if constexpr (kChannels >= 2)
        setup.right[i] = filterSample(setup.right[i], right, r.right1, r.right2);
}

// One block. Every sample follows the same rule, but the rule's decisions
// (cycle, gate of each side, meter bin) are computed exactly only at some
// samples: after each such exact step the loop works out how many of the
// following samples are certain to keep all of them, and runs those with
// only the envelopes, gains, meters and filter. The phase moves by a known
// amount per sample, so the distance to the next open-span edge, meter bin or
// cycle end, less a bound on the rounding of the beat clock, tells how far
// is safe. The results are those of an exact step at every sample.
//
// The one difference is where nothing depends on the phase: with no pattern
// playing, a pattern handed over mid-block is looked for at exact steps
// rather than at every sample, which a message thread cannot tell apart.
template <int kChannels, bool kOffset, bool kFilter>
void GateEngine::run(BlockSetup& setup, const GateParams& params) noexcept
{
    Running st = startRunning(setup);
    Playhead at;
    at.open = gateOpen;
    at.bin = meterBin;
    at.cycle = setup.cycle;
    at.phase = setup.phase;

    int i = 0;
    while (i < setup.numSamples)
    {
        exactStep<kChannels, kOffset, kFilter>(setup, params, st, at, i);
        ++i;
        const int count = safeRunLength<kOffset>(setup, st, at, i);
        if (count <= 0)
            continue;
        const bool shared = !kOffset && st.envL == st.envR;
        if constexpr (kFilter)
        {
            if (shared)
                runSteadyFiltered<kChannels, true>(setup, st, i, count, at.targetL, at.targetR);
            else
                runSteadyFiltered<kChannels, false>(setup, st, i, count, at.targetL, at.targetR);
        }
        else if (shared)
            runSteady<kChannels, true>(setup, st, i, count, at.targetL, at.targetR);
        else
            runSteady<kChannels, false>(setup, st, i, count, at.targetL, at.targetR);
        i += count;
    }

    if (at.bin >= 0)
        publishBin(at.bin, st);
    lastPosition = at.x;
    meterBin = at.bin;
    envelope = {st.envL, st.envR};
    gateOpen = at.open;
    filterState = {std::array<double, 2>{st.left1, st.left2}, std::array<double, 2>{st.right1, st.right2}};
    setup.beats = st.beats;
    setup.cycle = at.cycle;
    setup.phase = at.phase;
}

void GateEngine::process(float* const* channels, int numChannels, int numSamples, const Transport& transport,
                         const GateParams& params) noexcept
{
    BlockSetup setup;
    if (transport.isPlaying)
        freeRunBeats = transport.ppq;
    setup.hostStarted = transport.isPlaying && !hostWasPlaying;
    hostWasPlaying = transport.isPlaying;
    setup.beats = freeRunBeats;
    setup.beatsPerSample = transport.bpm / 60.0 / sampleRate;
    if (!std::isfinite(setup.beatsPerSample))
        setup.beatsPerSample = 0.0; // a tempo that is not a number holds the clock
    setup.cycleLength = params.cycleBeats >= 0.001 ? params.cycleBeats : 0.001;
    setup.lengthScale = params.length >= 0.01 ? std::min(1.0, params.length) : 0.01;
    setup.attack = envelopeCoefficient(params.attackMs, sampleRate);
    setup.release = envelopeCoefficient(params.releaseMs, sampleRate);
    setup.depth = params.filter > 0.0 ? std::min(params.filter, 1.0) : 0.0;
    setup.stereo = std::clamp(std::isnan(params.stereo) ? 0.0 : params.stereo, -1.0, 1.0);
    setup.mix = params.mix > 0.0 ? std::min(params.mix, 1.0) : 0.0;
    setup.dry = 1.0 - setup.mix;
    if (restartAtSample >= 0)
        requestRestart(restartAtSample, 0);
    restartAtSample = -1;
    while (restartCount > 0 && restarts[static_cast<std::size_t>(restartCount - 1)].sample >= numSamples)
        --restartCount; // beyond the block
    setup.restartAt = restartCount > 0 ? restarts[0].sample : -1;
    gateChangeCount = 0;
    setup.phasePerSample = setup.beatsPerSample / setup.cycleLength;
    setup.canSkip = setup.phasePerSample > 0.0 && std::isfinite(1.0 / setup.phasePerSample);
    setup.samplesPerPhase = setup.canSkip ? 1.0 / setup.phasePerSample : 0.0;

    if (numChannels < 0)
        numChannels = 0;
    setup.channels = channels;
    setup.left = numChannels >= 1 ? channels[0] : nullptr;
    setup.right = numChannels >= 2 ? channels[1] : nullptr;
    setup.numChannels = numChannels;
    setup.numSamples = numSamples;
    const bool filterOn = setup.depth > 0.0 && numChannels >= 1;
    const bool offsetOn = setup.stereo != 0.0 && numChannels >= 2;

    if (numSamples > 0)
    {
        switch (numChannels)
        {
        case 0: run<0, false, false>(setup, params); break;
        case 1:
            if (filterOn)
                run<1, false, true>(setup, params);
            else
                run<1, false, false>(setup, params);
            break;
        case 2:
            if (offsetOn)
            {
                if (filterOn)
                    run<2, true, true>(setup, params);
                else
                    run<2, true, false>(setup, params);
            }
            else if (filterOn)
                run<2, false, true>(setup, params);
            else
                run<2, false, false>(setup, params);
            break;
        default:
            if (offsetOn)
            {
                if (filterOn)
                    run<3, true, true>(setup, params);
                else
                    run<3, true, false>(setup, params);
            }
            else if (filterOn)
                run<3, false, true>(setup, params);
            else
                run<3, false, false>(setup, params);
            break;
        }
        // Relaxed: standalone read-outs, see the declaration.
        lastPhase.store(setup.phase, std::memory_order_relaxed);
        lastCycle.store(setup.cycle, std::memory_order_relaxed);
        lastCycleCount.store(cycleCount, std::memory_order_relaxed);
    }

    restartCount = 0;
    // Where the engine's own clock goes on from, also when the host stops
    // after this block (the clock does not step back to the block's start).
    freeRunBeats = setup.beats;
    if (!std::isfinite(freeRunBeats))
        freeRunBeats = 0.0; // a bad host position must not stop the clock for good
    patternActive.store(!params.bypass && livePattern != nullptr && !livePattern->empty(), std::memory_order_relaxed);
}

} // namespace orvane
