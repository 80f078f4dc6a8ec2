#pragma once

// The gate engine: turns the rendered events of a pattern into a per-sample
// gain on an audio buffer, with attack and release smoothing, a dry/wet mix,
// a stereo offset of the right channel and a low-pass filter that closes with
// the gate (ClosingFilter). Patterns arrive from the message thread through
// the lock-free PatternHandover; the audio thread only moves pointers, so it
// never allocates, frees or waits. Each sample goes through the same steps:
// the clock (restarts, position, cycle count), the hand-over at a cycle's
// start, the gate's decision, the envelopes' shape, the filter and the meters.

#include "gate/ClosingFilter.h"
#include "gate/CycleShape.h"
#include "gate/Groove.h"
#include "gate/PatternHandover.h"
#include "pattern/Pattern.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace orvane
{

// Where the host is, filled for every block by the processor.
struct Transport
{
    double bpm = 120.0;     // beats per minute
    double ppq = 0.0;       // host position in beats at the first sample of the block
    bool isPlaying = false; // true: follow ppq; false: run the engine's own clock
};

// The gate's settings for one block, filled by the processor. Values outside
// their ranges are clamped; values that are not numbers fall back to a safe
// setting (see GateEngine::process).
struct GateParams
{
    double attackMs = 2.0;   // opening time constant
    double releaseMs = 20.0; // closing time constant
    double length = 1.0;     // open fraction of each event, [0.01, 1]
    double mix = 1.0;        // dry/wet of the gain, [0, 1]
    double cycleBeats = 4.0; // beats per pattern cycle, at least 0.001
    double swing = 0.0;      // groove swing, [0, 1]
    double drift = 0.0;      // groove drift, [0, 1]
    bool driftVary = false;  // re-roll the drift every cycle
    bool bypass = false;     // gate held open
    double stereo = 0.0;     // right-channel offset in grid steps, [-1, 1]
    double filter = 0.0;     // depth of the closing low-pass, [0, 1]; 0 is off
    double dynamics = 0.0;   // how much of each hit's level, length and tie is heard, [0, 1]; 0: a flat gate
};

// One change of the gate within a block: it closes, or a note begins (the
// gate opens, or a new hit is heard while it is open).
struct GateChange
{
    std::int32_t sample = 0;   // index within the block
    bool open = false;         // true: a note begins here; false: the gate closes
    std::uint8_t velocity = 0; // the note's MIDI velocity, 1..127, when one begins
};

class GateEngine
{
public:
    static constexpr std::int64_t kNoCycle = std::numeric_limits<std::int64_t>::min();
    static constexpr int kMaxGateChanges = 256;
    static constexpr int kMeterBins = 1024;

    // [message thread] Allocates the event storage; no pattern plays yet.
    GateEngine();
    // [message thread, audio stopped] Frees every pattern the engine holds.
    ~GateEngine() = default;

    GateEngine(const GateEngine&) = delete;
    GateEngine& operator=(const GateEngine&) = delete;

    // [message thread, audio stopped] Sets the sample rate and resets the
    // clock, envelopes (open), filters, restart and rendered cycle. Patterns
    // and meters are kept. A rate that is not a positive finite number is
    // ignored (the previous rate stays).
    void prepare(double newSampleRate);

    // [message thread] Hands a pattern to the audio thread. With a negative
    // `fromCycle` it starts at the next opportunity (a block start or a cycle
    // boundary); otherwise at the first cycle boundary the clock crosses at
    // which the cycle count (see cycleCount) is at least `fromCycle`, never
    // inside a cycle. The pattern and its from-cycle are published together,
    // so the audio thread never sees one without the other. A pattern still
    // waiting from an earlier call is freed here (or, while the audio thread
    // is reading its from-cycle, by the next call of this or
    // collectGarbage); so is a retired one, also one retired while this call
    // runs, so the new pattern never waits for a collection that may not
    // come. A null pattern withdraws a waiting one and leaves the playing one
    // alone. Returns the hand-over's number (rising from 1; 0 for a null
    // pattern), which lastTaken reports once the audio thread has taken it.
    std::uint64_t submitPattern(std::unique_ptr<const Pattern> pattern, long long fromCycle)
    {
        return handover.submit(std::move(pattern), fromCycle);
    }

    // [message thread] Frees the pattern the audio thread has stopped playing.
    void collectGarbage() { handover.collectGarbage(); }

    // [audio thread] Gates `numChannels` channels of `numSamples` samples in
    // place. Never allocates, frees, locks or waits. Settings that are not
    // numbers cannot corrupt the output or stop the clock: a length, mix or
    // filter depth that is not a number counts as its lowest setting, a
    // stereo offset as none, a cycle length as 0.001 beats, a tempo as a
    // clock that stands still; a position that is not a number or beyond the
    // range of cycle numbers keeps the gate closed, and a free-running clock
    // that would become one starts again from beat 0.
    void process(float* const* channels, int numChannels, int numSamples, const Transport& transport,
                 const GateParams& params) noexcept;

    // [audio thread, before process] Asks the coming block to restart the
    // cycle at its sample `sample`, with the phase running on as if the
    // restart had happened `lagSamples` earlier (the onset a detector found a
    // few samples before it was sure): cycle 0 starts at the beat of `sample`
    // minus the lag at the block's tempo, on the host's clock or the engine's
    // own. Several may be asked for one block, each re-anchoring the cycle
    // from its sample on; requests at the same sample keep the last one's
    // lag. Requests outside the block or at a negative sample are ignored, a
    // negative lag counts as none. Beyond kMaxRestarts requests in one block
    // the earliest are dropped. A restartAtSample set for the block counts
    // as one more request with no lag.
    void requestRestart(std::int32_t sample, std::int32_t lagSamples) noexcept;
    static constexpr int kMaxRestarts = 32;

    // [audio thread, before process] Asks the coming block to play slot
    // `slotIndex` of the pattern (a definition, see Pattern::slots; -1: the
    // main line) from its sample `sample` on, restarting the cycle there as
    // requestRestart does with no lag. The slot stays until another is asked
    // for; while the playing pattern does not have it, the main line plays.
    void requestSlot(std::int32_t sample, int slotIndex) noexcept;
    static constexpr int kKeepSlot = -2; // a restart that leaves the slot as it is

    // Cycle counts are aligned to the host's cycle index modulo this many
    // cycles whenever the host starts playing, so that counting "every n
    // cycles" for any n dividing it falls on the host's bars.
    static constexpr std::int64_t kCountAlignment = 64;
    // A restart less than this fraction of a cycle after a boundary does not
    // begin another cycle of the count: a trigger that lands just after the
    // bar line would otherwise count the same bar twice.
    static constexpr double kRestartMergePhase = 1.0 / 32.0;

    // --- The hand-over of patterns, and its slots, playing pattern and
    // number of the last hand-over taken under the names the processor and
    // the tests read them by.
    using Handover = PatternHandover::Parcel;
    PatternHandover handover;
    std::atomic<Handover*>& pendingPattern = handover.pending;
    std::atomic<Handover*>& retiredPattern = handover.retired;
    std::unique_ptr<const Pattern>& livePattern = handover.live;
    std::atomic<std::uint64_t>& lastTaken = handover.lastTaken;

    // --- Audio-thread state. The processor sets restartAtSample before
    // process (-1: no restart) and reads gateChanges right after it.
    std::int32_t restartAtSample = -1;
    int slot = -1; // the slot playing; -1: the main line
    double cycleOriginBeats = 0.0;
    EventSink events{kSinkCapacity};
    std::int64_t renderedCycle = kNoCycle;
    double sampleRate = 44100.0;
    std::array<double, 2> envelope{1.0, 1.0}; // left, right; 0 closed .. 1 open
    bool gateOpen = false;                    // last raw state of the left gate
    std::array<GateChange, kMaxGateChanges> gateChanges{};
    std::int32_t gateChangeCount = 0;

    // --- Read-outs for the message thread. Stored relaxed on the audio thread
    // and loaded relaxed by readers: each value stands alone, and a reader
    // accepts values one block old or from two different blocks.
    std::array<std::atomic<float>, kMeterBins> inputPeak{};
    std::array<std::atomic<float>, kMeterBins> outputPeak{}; // gated, before the filter
    std::int32_t meterBin = -1;
    double freeRunBeats = 0.0;
    std::atomic<double> lastPhase{0.0};
    std::atomic<std::int64_t> lastCycle{0};
    std::atomic<bool> patternActive{false};
    std::atomic<int> lastSlot{-1}; // the slot heard at the last sample processed; -1: the main line
    // The cycle count at the last sample processed; -1 before the first.
    std::atomic<std::int64_t> lastCycleCount{-1};

    // --- The cycle count. [audio thread] Unlike the cycle index, which
    // follows the host's position (and so repeats in a loop, or restarts at 0
    // with every trigger), the count rises by one at every cycle boundary the
    // clock crosses: a new index, a jump back (a loop, a locate) or a
    // restart. It starts at the first cycle's index modulo kCountAlignment
    // and, each time the host starts
    // playing, moves forward to the next count that matches the host's cycle
    // index modulo kCountAlignment. It never goes back and is kept across
    // prepare, so a hand-over waiting for a count is always reached.
    std::int64_t cycleCount = -1;
    std::int64_t countedIndex = kNoCycle; // the index of the counted cycle; kNoCycle: none yet
    double lastPosition = -std::numeric_limits<double>::infinity(); // in cycles, at the last sample processed
    bool hostWasPlaying = false;

private:
    // A cursor into the cycle's shaped spans for phases that mostly rise; a negative
    // index means not placed yet.
    struct SpanCursor
    {
        int index = -1;
        double lastPhase = 0.0;
    };

    struct BlockSetup;
    struct Running;
    struct Playhead;

    BlockSetup startBlock(float* const* channels, int numChannels, int numSamples, const Transport& transport,
                          const GateParams& params) noexcept;
    template <int kChannels>
    void runLayout(BlockSetup& setup, const GateParams& params, bool offsetOn, bool filterOn) noexcept;

    void forgetCycle() noexcept;
    bool clockStep(BlockSetup& setup, double beats, Playhead& head, int i) noexcept;
    bool restartCycle(BlockSetup& setup, double beats, int i) noexcept;
    bool countCycle(std::int64_t index, bool newCycle, bool realign) noexcept;
    void enterCycle(std::int64_t cycle, bool atBoundary, const GateParams& params, const BlockSetup& setup) noexcept;
    void prepareShape(const BlockSetup& setup) noexcept;
    bool isOpenAt(double phase, SpanCursor& cursor) const noexcept;
    double nextChange(const SpanCursor& cursor, bool isOpen) const noexcept;
    void recordChange(int sample, bool open, std::uint8_t velocity = 0) noexcept;

    // [audio thread] One block, instantiated per channel layout (0 to 2
    // channels, or 3 for more), stereo offset in use and filter running. It
    // alternates an exact step at one sample (exactStep: clockStep,
    // enterCycle, decideGates, shapeSample, the filter, meterStep) with the
    // run of samples after it that keep every decision (safeRunLength), in
    // which only the envelopes, gains, filter and meters move (runSteady and
    // runSteadyFiltered).
    template <int kChannels, bool kOffset, bool kFilter>
    void run(BlockSetup& setup, const GateParams& params) noexcept;
    Running startRunning(const BlockSetup& setup) const noexcept;
    template <int kChannels, bool kOffset, bool kFilter>
    void exactStep(BlockSetup& setup, const GateParams& params, Running& running, Playhead& head, int i) noexcept;
    template <bool kOffset>
    void decideGates(const BlockSetup& setup, Playhead& head, int i) noexcept;
    void meterStep(Running& running, int& bin, double phase, float peakIn, float peakOut) noexcept;
    void publishBin(int bin, const Running& running) noexcept;
    template <bool kOffset>
    int safeRunLength(const BlockSetup& setup, const Running& running, const Playhead& head, int i) const noexcept;
    template <int kChannels, bool kSidesAlike>
    static void runSteady(const BlockSetup& setup, Running& outer, int i, int count, double targetL,
                          double targetR) noexcept;
    template <int kChannels, bool kSidesAlike>
    void runSteadyFiltered(const BlockSetup& setup, Running& outer, int i, int count, double targetL,
                           double targetR) const noexcept;
    template <int kChannels>
    static float inputPeakAt(const BlockSetup& setup, int i) noexcept;
    template <int kChannels, bool kSidesAlike>
    static float shapeSample(const BlockSetup& setup, Running& running, int i, double targetL, double targetR,
                             double coefficientL, double coefficientR) noexcept;

    // The restarts asked for the coming block, sorted by sample. [audio thread]
    struct Restart
    {
        std::int32_t sample = 0;
        std::int32_t lag = 0;
        int slot = kKeepSlot;
    };
    void addRestart(Restart restart) noexcept;
    std::array<Restart, kMaxRestarts> restarts{};
    int restartCount = 0;

    // The open stretches of the rendered cycle with their levels and notes.
    CycleShape shape{kSinkCapacity};
    double shapeLengthScale = -1.0; // the length scale and dynamics the shape was prepared with
    double shapeDynamics = -1.0;
    // The onset of the note sounding on the left side; -infinity when none
    // or the cycle was rendered anew, so that any hit heard next is a note.
    double soundingNote = -std::numeric_limits<double>::infinity();
    bool restartKeepsNote = false; // a restart just after a cycle's start: its render keeps the note
    double stereoGrid = 0.125;     // grid of the rendered cycle, for the stereo offset
    bool patternLive = false;      // a non-empty pattern is playing and the gate is not bypassed

    ClosingFilter filter{sampleRate};
};

} // namespace orvane
