#pragma once

// Onset detection for the audio trigger: finds the attacks in a live signal
// (a drum, a loop, a kick on another track) without a threshold to set, so the
// gate can restart its cycle on each of them. Adaptive: the threshold follows
// the signal's own recent novelty, and a minimum interval keeps one hit from
// restarting twice. Allocation-free after prepare; sample-accurate.
//
// How it listens: the mix of the channels goes through a first difference,
// which leaves the attacks' high frequencies and takes a bass or pad under
// them down by tens of decibels. Its energy is summed over short sub-frames
// (about a third of a millisecond) and frames of four of them. The novelty of
// a frame is the rise of its log energy over that of the mean energy of a few
// frames just before it; an onset is confirmed at the end of the first frame whose rise
// passes both a fixed floor and a multiple of the recent spread of the rises
// (so steady noise of any level and kind never triggers). The onset's own
// sample is then found in the sub-frames: the first one clearly above the
// level before the rise.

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

    // Sub-frames per frame, and how many of each the detector remembers.
    static constexpr int kSubsPerFrame = 4;
    static constexpr int kSubHistory = 32;   // power of two
    static constexpr int kFrameHistory = 16; // power of two

private:
    // One frame is complete: decide whether it confirms an onset. `confirmedAt`
    // is the block index of the frame's last sample.
    bool endFrame(int confirmedAt, std::span<Onset> out, int& written) noexcept;
    // Samples from the estimated onset to the end of the current frame.
    std::int32_t onsetLag(double referenceLevel) const noexcept;

    double rate = 48000.0;
    int subLength = 16;             // samples per sub-frame
    int minIntervalFrames = 30;     // frames between two onsets, at least
    double spreadCoefficient = 0.0; // per-frame weight of the running mean of the rises

    // [audio thread] State of the signal heard so far.
    float previous = 0.0f;       // last mixed sample, for the first difference
    float subSum = 0.0f;         // energy of the sub-frame being filled
    int subFill = 0;             // samples in it
    int subInFrame = 0;          // complete sub-frames in the current frame
    std::int64_t subCount = 0;   // complete sub-frames since reset
    std::int64_t frameCount = 0; // complete frames since reset
    std::int64_t lastOnsetFrame = -1000000;
    std::array<float, kSubHistory> subEnergy{};      // mean square per sub-frame
    std::array<double, kFrameHistory> frameEnergy{}; // mean square per frame
    double riseMean = 0.0;                           // running mean of the positive rises away from onsets
};

} // namespace orvane
