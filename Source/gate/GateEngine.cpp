#include "gate/GateEngine.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

namespace
{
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
    double dynamics = 0.0;
    double attack = 0.0; // envelope coefficients
    double release = 0.0;
    double depth = 0.0;  // filter depth
    double stereo = 0.0; // right offset in grid steps
    double mix = 1.0;
    double dry = 0.0;         // 1 - mix
    int nextRestart = -1;     // sample of the next restart in the block; -1 none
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
    float binIn, binOut; // peaks of the current meter bin, stored when it changes
    ClosingFilter::Tuning tuning;
    ClosingFilter::Integrators integrators;
};

// What the last exact step decided, which the samples after it keep.
struct GateEngine::Playhead
{
    double position = 0.0; // in cycles
    std::int64_t cycle = 0;
    double phase = 0.0;
    double phaseR = 0.0; // the right side's phase, shifted by the stereo offset
    bool open = false;   // left gate, raw
    bool openR = true;   // right gate, raw, while the stereo offset is in use
    double targetL = 1.0, targetR = 1.0;
    int bin = -1; // meter bin
    SpanCursor cursorL, cursorR;
};

GateEngine::GateEngine() = default;

void GateEngine::prepare(double newSampleRate)
{
    if (newSampleRate > 0.0 && std::isfinite(newSampleRate) && newSampleRate != sampleRate)
    {
        sampleRate = newSampleRate;
        filter.setSampleRate(sampleRate);
    }
    envelope = {1.0, 1.0};
    gateOpen = false;
    gateChangeCount = 0;
    freeRunBeats = 0.0;
    cycleOriginBeats = 0.0;
    filter.reset();
    soundingNote = -std::numeric_limits<double>::infinity();
    restartKeepsNote = false;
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
    addRestart(Restart{sample, std::max<std::int32_t>(0, lagSamples), kKeepSlot});
}

void GateEngine::requestSlot(std::int32_t sample, int slotIndex) noexcept
{
    addRestart(Restart{sample, 0, slotIndex < 0 ? -1 : slotIndex});
}

void GateEngine::addRestart(Restart restart) noexcept
{
    const std::int32_t sample = restart.sample;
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
    restarts[static_cast<std::size_t>(k)] = restart;
    ++restartCount;
}

void GateEngine::forgetCycle() noexcept
{
    renderedCycle = kNoCycle;
    events.clear();
    shape.prepare(events, 1.0, 0.0);
}

// ---------------------------------------------------------------------------
// The clock

// [audio thread] The clock at sample i: the restarts asked for this sample,
// the position in cycles with its cycle and phase, and the cycle count.
// Returns whether the sample is a cycle boundary of the count.
inline bool GateEngine::clockStep(BlockSetup& setup, double beats, Playhead& head, int i) noexcept
{
    bool newCycle = false;       // a restart or a jump back begins a cycle of the count
    bool continuesCycle = false; // a restart just after a boundary continues its cycle
    if (i == setup.nextRestart)
    {
        continuesCycle = restartCycle(setup, beats, i);
        newCycle = !continuesCycle;
    }
    head.position = (beats - cycleOriginBeats) / setup.cycleLength;
    splitPosition(head.position, head.cycle, head.phase);
    if (i == 0 && head.position + 1e-9 < lastPosition)
        newCycle = true; // the host jumped back: a loop or a locate
    if (continuesCycle)
    {
        countedIndex = head.cycle;
        return false;
    }
    return countCycle(head.cycle, newCycle, i == 0 && setup.hostStarted);
}

// [audio thread] Cycle 0 starts again at sample i, which is at `beats`, less
// the lag of the last restart asked for this sample; the block moves on to
// its next restart. True when the restart comes less than
// kRestartMergePhase after a boundary of the counted cycle, and so
// continues that cycle of the count.
inline bool GateEngine::restartCycle(BlockSetup& setup, double beats, int i) noexcept
{
    std::int32_t lag = 0;
    int k = setup.restartIndex;
    for (; k < restartCount && restarts[static_cast<std::size_t>(k)].sample == i; ++k)
    {
        const Restart& r = restarts[static_cast<std::size_t>(k)];
        lag = r.lag;
        if (r.slot != kKeepSlot)
            slot = r.slot;
    }
    setup.restartIndex = k;
    setup.nextRestart = k < restartCount ? restarts[static_cast<std::size_t>(k)].sample : -1;
    std::int64_t cycleBefore = kNoCycle;
    double phaseBefore = 0.0;
    splitPosition((beats - cycleOriginBeats) / setup.cycleLength, cycleBefore, phaseBefore);
    const bool continuesCycle =
        cycleBefore != kNoCycle && cycleBefore == countedIndex && phaseBefore < kRestartMergePhase;
    // Just after a cycle's start the hit heard is most likely the one the
    // restart lands on again: its note goes on rather than sounding twice.
    restartKeepsNote = phaseBefore < kRestartMergePhase;
    cycleOriginBeats = beats - lag * setup.beatsPerSample;
    forgetCycle();
    return continuesCycle;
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

// ---------------------------------------------------------------------------
// The hand-over and the cycle's shape

// [audio thread] Called at the first sample of a block, at every cycle
// boundary of the count and whenever the cycle index differs from the
// rendered one: takes a hand-over that is due, then renders the cycle.
void GateEngine::enterCycle(std::int64_t cycle, bool atBoundary, const GateParams& params,
                            const BlockSetup& setup) noexcept
{
    bool keepNote = restartKeepsNote;
    restartKeepsNote = false;
    if (handover.takeIfDue(atBoundary, cycleCount))
    {
        forgetCycle();
        keepNote = false;
    }
    const Pattern* pattern = handover.live.get();
    patternLive = pattern != nullptr && !pattern->empty() && !params.bypass;
    if (!patternLive)
        return;
    if (cycle == renderedCycle)
    {
        // Same cycle as the last block; the length or dynamics may have
        // changed since. The note sounding goes on.
        if (shapeLengthScale != setup.lengthScale || shapeDynamics != setup.dynamics)
            prepareShape(setup);
        return;
    }

    events.clear();
    if (cycle != kNoCycle)
    {
        pattern->renderSlot(slot, cycle, events);
        applyGroove(events, cycle, params.swing, params.drift, params.driftVary);
    }
    renderedCycle = cycle;
    stereoGrid = gridOf(events);
    if (!keepNote) // a cycle rendered anew: any hit heard is a new note
        soundingNote = -std::numeric_limits<double>::infinity();
    prepareShape(setup);
}

void GateEngine::prepareShape(const BlockSetup& setup) noexcept
{
    shapeLengthScale = setup.lengthScale;
    shapeDynamics = setup.dynamics;
    shape.prepare(events, setup.lengthScale, setup.dynamics);
}

inline bool GateEngine::isOpenAt(double phase, SpanCursor& cursor) const noexcept
{
    int j = cursor.index;
    if (j < 0 || phase < cursor.lastPhase)
    {
        // Start over: the first span that ends after the phase.
        j = static_cast<int>(
            std::partition_point(shape.begin(), shape.end(), [phase](const ShapedSpan& s) { return phase >= s.end; })
            - shape.begin());
    }
    cursor.lastPhase = phase;
    const int count = shape.size();
    while (j < count && phase >= shape[j].end)
        ++j;
    cursor.index = j;
    return j < count && phase + 1e-9 >= shape[j].start;
}

// The lowest phase at which the test of isOpenAt may give a different
// answer from the one it just gave, leaving the cursor where it is;
// 1 when no span is left in the cycle. Slightly low for an onset: the test
// passes from about start - 1e-9 on.
inline double GateEngine::nextChange(const SpanCursor& cursor, bool isOpen) const noexcept
{
    if (cursor.index >= shape.size())
        return 1.0;
    const ShapedSpan& s = shape[cursor.index];
    return isOpen ? s.end : s.start - 1e-9 - 1e-14;
}

inline void GateEngine::recordChange(int sample, bool open, std::uint8_t velocity) noexcept
{
    if (gateChangeCount < kMaxGateChanges)
        gateChanges[static_cast<std::size_t>(gateChangeCount++)] = GateChange{sample, open, velocity};
}

// ---------------------------------------------------------------------------
// The samples

inline GateEngine::Running GateEngine::startRunning(const BlockSetup& setup) const noexcept
{
    Running running;
    running.beats = setup.beats;
    running.envL = envelope[0];
    running.envR = envelope[1];
    const int bin = meterBin;
    running.binIn = bin >= 0 ? inputPeak[static_cast<std::size_t>(bin)].load(std::memory_order_relaxed) : 0.0f;
    running.binOut = bin >= 0 ? outputPeak[static_cast<std::size_t>(bin)].load(std::memory_order_relaxed) : 0.0f;
    running.tuning = ClosingFilter::untuned();
    running.integrators = filter.integrators;
    return running;
}

// The full rule at sample i: the clock, the hand-over and the cycle's render
// when a cycle starts, the gate of each side, the envelopes and gains, the
// filter and the meters.
template <int kChannels, bool kOffset, bool kFilter>
inline void GateEngine::exactStep(BlockSetup& setup, const GateParams& params, Running& running, Playhead& head,
                                  int i) noexcept
{
    const bool atBoundary = clockStep(setup, running.beats, head, i);
    if (i == 0 || atBoundary || head.cycle != renderedCycle)
    {
        enterCycle(head.cycle, atBoundary, params, setup);
        head.cursorL = SpanCursor{};
        head.cursorR = SpanCursor{};
    }

    decideGates<kOffset>(setup, head, i);
    const float peakIn = inputPeakAt<kChannels>(setup, i);
    const float peakOut = shapeSample<kChannels, false>(setup, running, i, head.targetL, head.targetR,
                                                        running.envL < head.targetL ? setup.attack : setup.release,
                                                        running.envR < head.targetR ? setup.attack : setup.release);
    if constexpr (kFilter)
    {
        running.tuning = filter.retuned(running.tuning, running.envL, running.envR, setup.depth);
        ClosingFilter::filterSides<kChannels>(setup.left, setup.right, i, running.integrators, running.tuning.left,
                                              running.tuning.right);
    }
    meterStep(running, head.bin, head.phase, peakIn, peakOut);
    running.beats += setup.beatsPerSample;
}

// The raw gate of each side at the playhead's phase, and their targets. The
// left side records its changes.
template <bool kOffset>
inline void GateEngine::decideGates(const BlockSetup& setup, Playhead& head, int i) noexcept
{
    head.targetL = 1.0;
    head.targetR = 1.0;
    head.phaseR = head.phase;
    head.openR = true;
    if (!patternLive)
    {
        if (head.open)
        {
            head.open = false;
            recordChange(i, false);
        }
        soundingNote = -std::numeric_limits<double>::infinity();
        return;
    }

    const bool nowOpen = isOpenAt(head.phase, head.cursorL);
    if (nowOpen)
    {
        // A note begins where the gate opens and where a later note is heard;
        // falling back to a hit still sounding goes on with the note.
        const ShapedSpan& span = shape[head.cursorL.index];
        if (!head.open || span.noteOnset > soundingNote)
        {
            recordChange(i, true, span.velocity);
            soundingNote = span.noteOnset;
        }
        head.targetL = span.level;
    }
    else
    {
        if (head.open)
            recordChange(i, false);
        soundingNote = -std::numeric_limits<double>::infinity();
        head.targetL = 0.0;
    }
    head.open = nowOpen;
    if constexpr (kOffset)
    {
        head.phaseR = fraction(head.phase - setup.stereo * stereoGrid);
        head.openR = isOpenAt(head.phaseR, head.cursorR);
        head.targetR = head.openR ? shape[head.cursorR.index].level : 0.0;
    }
    else
        head.targetR = head.targetL;
}

// The meter at an exact step: entering a new bin stores the finished one's
// peaks and starts the new one from this sample's peaks.
inline void GateEngine::meterStep(Running& running, int& bin, double phase, float peakIn, float peakOut) noexcept
{
    const int k = std::min(static_cast<int>(phase * kMeterBins), kMeterBins - 1);
    if (k != bin)
    {
        if (bin >= 0)
            publishBin(bin, running);
        bin = k;
        running.binIn = peakIn;
        running.binOut = 0.0f;
    }
    else
    {
        running.binIn = std::max(running.binIn, peakIn);
    }
    running.binOut = std::max(running.binOut, peakOut);
}

inline void GateEngine::publishBin(int bin, const Running& running) noexcept
{
    // Relaxed: standalone read-outs, see the declaration.
    inputPeak[static_cast<std::size_t>(bin)].store(running.binIn, std::memory_order_relaxed);
    outputPeak[static_cast<std::size_t>(bin)].store(running.binOut, std::memory_order_relaxed);
}

// How many samples from i on are certain to keep the cycle, both gates and
// the meter bin of the exact step just made (0: none). The last sample of the
// block stays an exact step, for the published phase.
template <bool kOffset>
inline int GateEngine::safeRunLength(const BlockSetup& setup, const Running& running, const Playhead& head,
                                     int i) const noexcept
{
    if (!setup.canSkip)
        return 0;
    int limit = setup.numSamples - 1 - i;
    if (setup.nextRestart >= i)
        limit = std::min(limit, setup.nextRestart - i);
    if (limit <= 0)
        return 0;

    double upper = static_cast<double>(head.bin + 1) / kMeterBins; // also the cycle's end
    if (patternLive)
    {
        upper = std::min(upper, nextChange(head.cursorL, head.open));
        if constexpr (kOffset)
            upper = std::min(upper, head.phase + (std::min(1.0, nextChange(head.cursorR, head.openR)) - head.phaseR));
    }
    // Bound on how far the real phase of a later sample can run ahead of
    // phase + n * phasePerSample: the rounding of each addition to the
    // beat clock, of the division into cycles, of the phase per sample
    // and of the phase itself (generously).
    const double span = limit;
    const double beatsReach = std::abs(running.beats) + span * setup.beatsPerSample + 1.0;
    const double slack = span * (setup.phasePerSample * 1e-15 + beatsReach * 2.3e-16 / setup.cycleLength)
                         + (std::abs(head.position) + 2.0 + span * setup.phasePerSample) * 1e-15;
    // Sample i - 1 + n is safe for every n below `room`; the factor
    // keeps the rounding of this product on the safe side.
    const double room = (upper - head.phase - slack) * setup.samplesPerPhase * (1.0 - 1e-12);
    if (!(room > 1.0))
        return 0;
    return room > span ? limit : static_cast<int>(std::ceil(room)) - 1;
}

// Samples i .. i + count - 1 with nothing but the envelopes, gains and meters
// moving. An envelope moves toward its target without crossing it (its
// coefficients lie in (0, 1]), so the choice between attack and release made
// at the first sample holds for the whole run; once an envelope reaches its
// target, either coefficient leaves it there.
template <int kChannels, bool kSidesAlike>
inline void GateEngine::runSteady(const BlockSetup& setup, Running& outer, int i, int count, double targetL,
                                  double targetR) noexcept
{
    Running running = outer;
    const double coefficientL = running.envL < targetL ? setup.attack : setup.release;
    const double coefficientR = running.envR < targetR ? setup.attack : setup.release;
    for (const int last = i + count; i < last; ++i)
    {
        running.binIn = std::max(running.binIn, inputPeakAt<kChannels>(setup, i));
        running.binOut = std::max(running.binOut, shapeSample<kChannels, kSidesAlike>(
                                                      setup, running, i, targetL, targetR, coefficientL, coefficientR));
        running.beats += setup.beatsPerSample;
    }
    outer = running;
}

// The same with the filter. Each sample's filter runs a few samples after its
// gain and coefficients, so that the envelope's recursion, the table work and
// the filters' recursions overlap instead of waiting on one another. Each
// value is the one the sample-by-sample order gives; only the order of
// independent work differs. Kept out of line: in a function of its own the
// loop keeps its state in registers.
template <int kChannels, bool kSidesAlike>
[[gnu::noinline]] void GateEngine::runSteadyFiltered(const BlockSetup& setup, Running& outer, int i, int count,
                                                     double targetL, double targetR) const noexcept
{
    Running running = outer;
    const double coefficientL = running.envL < targetL ? setup.attack : setup.release;
    const double coefficientR = running.envR < targetR ? setup.attack : setup.release;
    constexpr int kLag = 8;
    std::array<ClosingFilter::Coefficients, kLag> pendingL, pendingR;
    auto produce = [&](int sample) noexcept {
        running.binIn = std::max(running.binIn, inputPeakAt<kChannels>(setup, sample));
        running.binOut =
            std::max(running.binOut, shapeSample<kChannels, kSidesAlike>(setup, running, sample, targetL, targetR,
                                                                         coefficientL, coefficientR));
        running.tuning = filter.retuned(running.tuning, running.envL, running.envR, setup.depth);
        const auto slot = static_cast<std::size_t>(sample % kLag);
        pendingL[slot] = running.tuning.left;
        pendingR[slot] = running.tuning.right;
        running.beats += setup.beatsPerSample;
    };
    auto consume = [&](int sample) noexcept {
        const auto slot = static_cast<std::size_t>(sample % kLag);
        ClosingFilter::filterSides<kChannels>(setup.left, setup.right, sample, running.integrators, pendingL[slot],
                                              pendingR[slot]);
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
    outer = running;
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

// Envelopes and gains of sample i, with the envelope coefficients chosen for
// each side; returns the largest absolute output value over all channels.
// With kSidesAlike the two sides have equal envelopes, targets and
// coefficients, so the right side's results are the left side's.
template <int kChannels, bool kSidesAlike>
inline float GateEngine::shapeSample(const BlockSetup& setup, Running& running, int i, double targetL, double targetR,
                                     double coefficientL, double coefficientR) noexcept
{
    running.envL = targetL + coefficientL * (running.envL - targetL);
    if constexpr (kSidesAlike)
        running.envR = running.envL;
    else
        running.envR = targetR + coefficientR * (running.envR - targetR);

    const double mix = setup.mix, dry = setup.dry;
    const auto gainL = static_cast<float>(mix * running.envL + dry);
    float peakOut = 0.0f;
    if constexpr (kChannels >= 1)
    {
        setup.left[i] *= gainL;
        peakOut = std::abs(setup.left[i]);
    }
    if constexpr (kChannels >= 2)
    {
        setup.right[i] *= kSidesAlike ? gainL : static_cast<float>(mix * running.envR + dry);
        peakOut = absMax(peakOut, setup.right[i]);
    }
    if constexpr (kChannels >= 3)
        for (int ch = 2; ch < setup.numChannels; ++ch)
        {
            setup.channels[ch][i] *= gainL;
            peakOut = absMax(peakOut, setup.channels[ch][i]);
        }
    return peakOut;
}

// ---------------------------------------------------------------------------
// The block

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
    Running running = startRunning(setup);
    Playhead head;
    head.open = gateOpen;
    head.bin = meterBin;
    head.cycle = setup.cycle;
    head.phase = setup.phase;

    int i = 0;
    while (i < setup.numSamples)
    {
        exactStep<kChannels, kOffset, kFilter>(setup, params, running, head, i);
        ++i;
        const int count = safeRunLength<kOffset>(setup, running, head, i);
        if (count <= 0)
            continue;
        const bool sidesAlike = !kOffset && running.envL == running.envR;
        if constexpr (kFilter)
        {
            if (sidesAlike)
                runSteadyFiltered<kChannels, true>(setup, running, i, count, head.targetL, head.targetR);
            else
                runSteadyFiltered<kChannels, false>(setup, running, i, count, head.targetL, head.targetR);
        }
        else if (sidesAlike)
            runSteady<kChannels, true>(setup, running, i, count, head.targetL, head.targetR);
        else
            runSteady<kChannels, false>(setup, running, i, count, head.targetL, head.targetR);
        i += count;
    }

    if (head.bin >= 0)
        publishBin(head.bin, running);
    lastPosition = head.position;
    meterBin = head.bin;
    envelope = {running.envL, running.envR};
    gateOpen = head.open;
    filter.integrators = running.integrators;
    setup.beats = running.beats;
    setup.cycle = head.cycle;
    setup.phase = head.phase;
}

// The instance of run for a channel count (3: more than two), stereo offset
// and filter.
template <int kChannels>
void GateEngine::runLayout(BlockSetup& setup, const GateParams& params, bool offsetOn, bool filterOn) noexcept
{
    if constexpr (kChannels >= 2)
        if (offsetOn)
        {
            if (filterOn)
                run<kChannels, true, true>(setup, params);
            else
                run<kChannels, true, false>(setup, params);
            return;
        }
    if constexpr (kChannels >= 1)
        if (filterOn)
        {
            run<kChannels, false, true>(setup, params);
            return;
        }
    run<kChannels, false, false>(setup, params);
}

// The block's settings, clamped, and its clock: where it starts, how fast it
// runs and the restarts inside it.
GateEngine::BlockSetup GateEngine::startBlock(float* const* channels, int numChannels, int numSamples,
                                              const Transport& transport, const GateParams& params) noexcept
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
    setup.dynamics = params.dynamics > 0.0 ? std::min(params.dynamics, 1.0) : 0.0;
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
    setup.nextRestart = restartCount > 0 ? restarts[0].sample : -1;
    setup.phasePerSample = setup.beatsPerSample / setup.cycleLength;
    setup.canSkip = setup.phasePerSample > 0.0 && std::isfinite(1.0 / setup.phasePerSample);
    setup.samplesPerPhase = setup.canSkip ? 1.0 / setup.phasePerSample : 0.0;

    setup.channels = channels;
    setup.left = numChannels >= 1 ? channels[0] : nullptr;
    setup.right = numChannels >= 2 ? channels[1] : nullptr;
    setup.numChannels = std::max(numChannels, 0);
    setup.numSamples = numSamples;
    return setup;
}

void GateEngine::process(float* const* channels, int numChannels, int numSamples, const Transport& transport,
                         const GateParams& params) noexcept
{
    BlockSetup setup = startBlock(channels, numChannels, numSamples, transport, params);
    gateChangeCount = 0;
    if (numSamples > 0)
    {
        const bool filterOn = setup.depth > 0.0 && setup.numChannels >= 1;
        const bool offsetOn = setup.stereo != 0.0 && setup.numChannels >= 2;
        switch (setup.numChannels)
        {
        case 0: runLayout<0>(setup, params, offsetOn, filterOn); break;
        case 1: runLayout<1>(setup, params, offsetOn, filterOn); break;
        case 2: runLayout<2>(setup, params, offsetOn, filterOn); break;
        default: runLayout<3>(setup, params, offsetOn, filterOn); break;
        }
        // Relaxed: standalone read-outs, see the declaration.
        lastPhase.store(setup.phase, std::memory_order_relaxed);
        lastCycle.store(setup.cycle, std::memory_order_relaxed);
        lastCycleCount.store(cycleCount, std::memory_order_relaxed);
        const Pattern* playing = handover.live.get();
        lastSlot.store(playing != nullptr && slot < playing->slotCount() ? slot : -1, std::memory_order_relaxed);
    }

    restartCount = 0;
    // Where the engine's own clock goes on from, also when the host stops
    // after this block (the clock does not step back to the block's start).
    freeRunBeats = setup.beats;
    if (!std::isfinite(freeRunBeats))
        freeRunBeats = 0.0; // a bad host position must not stop the clock for good
    const Pattern* pattern = handover.live.get();
    patternActive.store(!params.bypass && pattern != nullptr && !pattern->empty(), std::memory_order_relaxed);
}

} // namespace orvane
