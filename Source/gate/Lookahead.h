#pragma once

// The audio trigger's look-ahead. The gated audio runs a few milliseconds
// behind what the onset detector hears, so that a restart the detector is
// sure of only some samples after a hit still lands on the hit's own sample
// in the output. The processor delays the main input by latency() samples and
// reports that delay to the host, which compensates for it; a restart
// confirmed later than the look-ahead lands at its confirmation, with the
// phase running on as if it had been on time.
//
// Allocation-free: the delay line is a fixed member, long enough for the
// look-ahead at 384 kHz.

#include "gate/OnsetDetector.h"

#include <array>
#include <cstdint>
#include <span>

namespace orvane
{

class Lookahead
{
public:
    static constexpr double kSeconds = 0.005;
    static constexpr int kMaxChannels = 2;
    static constexpr int kMaxSamples = 1920; // kSeconds at 384 kHz
    static constexpr int kMaxPending = 4;    // restarts waiting for a later block (onsets are 40 ms apart)

    // The look-ahead in samples at `sampleRate`: kSeconds, at least one
    // sample, at most kMaxSamples (a rate that is not a positive finite
    // number gives one sample).
    static int samplesAt(double sampleRate) noexcept;

    // [message thread, audio stopped] Sets the rate and resets.
    void prepare(double sampleRate) noexcept;

    // The delay, in samples.
    int latency() const noexcept { return length; }

    // [audio thread] Empties the delay line (silence comes out first) and
    // forgets the restarts still waiting.
    void reset() noexcept;

    // [audio thread] Delays the first kMaxChannels channels of the block in
    // place by latency() samples, across blocks of any size.
    void delay(float* const* channels, int numChannels, int numSamples) noexcept;

    // [audio thread] Turns the onsets the detector confirmed in a block of
    // the input (`heard`, each at its sample of the block with its lag) into
    // restarts of the same block of the delayed output, written to `out`:
    // an onset the output has not reached yet restarts exactly where it
    // arrives (with no lag; in a later block when it arrives there), one
    // confirmed later than the look-ahead at its confirmation with the lag
    // left over. Restarts held over from earlier blocks come first. Returns
    // how many were written (at most out.size()); call once per block, with
    // the block's own length.
    int plan(std::span<const Onset> heard, int numSamples, std::span<Onset> out) noexcept;

private:
    int length = 240;
    int writeIndex = 0;
    // The line, oldest sample at writeIndex; a block at least as long as the
    // line leaves the next one in the other of the two, which then takes over.
    std::array<std::array<std::array<float, kMaxSamples>, kMaxChannels>, 2> lines{};
    std::size_t current = 0;
    // Restarts due in later blocks, as samples from the start of the next block.
    std::array<std::int32_t, kMaxPending> pending{};
    int pendingCount = 0;
};

} // namespace orvane
