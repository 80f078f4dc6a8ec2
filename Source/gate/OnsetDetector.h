#pragma once

// Onset detection for the audio trigger: finds the attacks in a live signal
// (a drum, a loop, a kick on another track) without a threshold to set, so the
// gate can restart its cycle on each of them. Adaptive: the threshold follows
// the signal's own recent novelty, and a minimum interval keeps one hit from
// restarting twice. Allocation-free after prepare; sample-accurate.
//
// How it listens: the mean of the channels is heard in two bands, its own
// energy (where kicks and basses live) and the energy of its second
// difference (the attacks' high frequencies, including a kick's beater, with
// a bass or pad under them tens of decibels further down). Each is summed
// over sub-frames of two thirds of a millisecond and frames of two of them.
// A frame's novelty in a band is the rise of its energy over the loudest
// frame of the 40 ms (signal) or 20 ms (difference) before it, less the last
// few (so that an attack spread over a few frames still counts, and a tone's
// pitch periods, each as loud as the one before, do not). An onset is
// confirmed at the end of the first frame in which a band rises past both a
// fixed floor and a multiple of that band's recent mean rise, so steady noise
// of any level and colour does not trigger; a clear rise is confirmed half a
// frame sooner, on the frame's first half. The onset's own sample is then
// found in the sub-frames of that band: the first one clearly above the level
// before the rise.

#include <array>
#include <cstdint>
#include <span>

namespace orvane
{

// One detected onset, reported in the block in which the detector became
// sure of it.
struct Onset
{
    std::int32_t sample = 0; // index within the block at which the onset was confirmed
    std::int32_t lag = 0;    // samples from the onset itself to `sample` (>= 0; may reach into earlier blocks)
};

class OnsetDetector
{
public:
    // [message thread, audio stopped] Sets the sample rate (a rate that is not
    // a positive finite number is ignored) and resets.
    void prepare(double sampleRate);

    // [audio thread] Forgets the signal heard so far.
    void reset() noexcept;

    // [audio thread] Listens to `numSamples` samples of `numChannels` channels
    // (their mix; none is silence) and writes the onsets confirmed in them,
    // in order, to `out`; returns how many were written (at most out.size()).
    // Never allocates, locks or waits.
    int process(const float* const* channels, int numChannels, int numSamples, std::span<Onset> out) noexcept;

    static constexpr int kBands = 2;         // the signal, its second difference
    static constexpr int kLanes = 8;         // independent partial sums; a sub-frame is a multiple of this
    static constexpr int kSubsPerFrame = 2;  // sub-frames per frame
    static constexpr int kSubHistory = 16;   // sub-frames remembered, a power of two
    static constexpr int kFrameHistory = 64; // frames remembered, a power of two

private:
    // Adds samples [begin, begin + count) of the block to the sub-frame being
    // filled, `count` no further than its end.
    template <int kChannels>
    void listen(const float* const* channels, int numChannels, int begin, int count) noexcept;
    // A sub-frame is complete; at a frame's end, decides whether it confirms
    // an onset. `confirmedAt` is the block index of its last sample.
    void endSubFrame(int confirmedAt, std::span<Onset> out, int& written) noexcept;
    // Half way through a frame: confirms an onset early when a band's rise is
    // already clear against the last frame's reference and threshold.
    void earlyDecision(int confirmedAt, std::span<Onset> out, int& written) noexcept;
    // Samples from the estimated onset in `band` to the end of the current
    // frame, given the band's energy before the rise.
    std::int32_t onsetLag(int band, float before) const noexcept;

    double rate = 48000.0;
    int subLength = 32;                              // samples per sub-frame
    int minIntervalFrames = 30;                      // frames between two onsets, at least
    std::array<int, kBands> referenceFrames{30, 15}; // frames each band's reference is the loudest of
    float statisticsWeight = 0.01f;                  // per-frame weight of the running mean of the rises

    // [audio thread] State of the signal heard so far.
    float previous = 0.0f;                                 // last mixed sample (mixAt: twice the mean)
    float previousSecond = 0.0f;                           // the one before it, for the second difference
    std::array<std::array<float, kLanes>, kBands> lanes{}; // partial sums of the sub-frame being filled
    int subFill = 0;                                       // samples in it
    std::int64_t subCount = 0;                             // complete sub-frames since reset
    std::int64_t frameCount = 0;                           // complete frames since reset
    std::int64_t lastOnsetFrame = 0;
    std::array<std::array<float, kSubHistory>, kBands> subEnergy{}; // mean square per sub-frame
    std::array<float, kSubHistory> subCentroid{}; // where in each sub-frame the change band's energy lies, samples
    std::array<float, kLanes> changeMoment{};     // partial sums of the change energy times its place
    std::array<std::array<float, 2 * kFrameHistory>, kBands> frameEnergy{}; // mean square per frame, twice
    std::array<float, kBands> riseMean{};      // running mean of the positive rises away from onsets, log2
    std::array<float, kBands> lastReference{}; // each band's reference at the last frame's end
    std::array<float, kBands> earlyLimit{};    // the energy (plus the floor) that confirms half way through a frame
};

} // namespace orvane
