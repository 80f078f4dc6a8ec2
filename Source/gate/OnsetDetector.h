#pragma once

// Onset detection for the audio trigger: finds the attacks in a live signal
// (a drum, a loop, a kick on another track) without a threshold to set, so the
// gate can restart its cycle on each of them. Adaptive: the threshold follows
// the signal's own recent novelty, and a minimum interval keeps one hit from
// restarting twice. Allocation-free after prepare; sample-accurate.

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
};

} // namespace orvane
