#pragma once

// Where the host's transport stands at the start of each block: its tempo,
// its position in quarter notes and whether it plays.
//
// Hosts do not all say the same things, or say them every block:
// - some send a position only when the transport changes (a start, a stop, a
//   locate, a tempo change) and nothing in the blocks between: the last one
//   is carried forward, advancing by each block while the host plays;
// - some send a position without an absolute beat (an LV2 host may send its
//   sample time, tempo, bar and time signature but no beat, and the LV2
//   wrapper then gives no quarter-note position): the beat is worked out from
//   the sample time and the tempo, kept inside the bar the host names.

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

class HostClock
{
public:
    struct BlockTime
    {
        bool hostTempo = false; // false: the host gave no usable tempo; use the manual one
        double bpm = 120.0;
        double ppq = 0.0; // quarter notes at the block's first sample
        bool playing = false;
    };

    // [before the audio thread runs, or on it] The rate the block lengths are
    // counted in. Keeps the last position: a host that prepares again sends
    // a new one when its transport moves.
    void prepare(double sampleRate) noexcept;

    // [audio thread] The time of a block of numSamples, from what the play
    // head says now (head may be null) or, when it says nothing, from the
    // last thing it said. Allocates nothing.
    BlockTime next(const juce::AudioPlayHead* head, int numSamples) noexcept;

    // The beat worked out from a position that has no quarter-note position:
    // from its sample time (or time in seconds) at the tempo bpm, inside the
    // bar given by its bar count and time signature when it has them. Nothing
    // when the position says neither where it is in time nor in which bar.
    static std::optional<double> beatsWithoutPpq(const juce::AudioPlayHead::PositionInfo& position, double bpm,
                                                 double sampleRate) noexcept;

private:
    double sampleRate = 44100.0;
    BlockTime last;
    bool advances = false; // last.ppq is a real position that moves on while playing
};
