#include "plugin/HostClock.h"

#include <algorithm>
#include <cmath>

namespace
{
// A host tempo the gate can run on.
bool usableTempo(double bpm) noexcept { return std::isfinite(bpm) && bpm > 0.0; }

// How far (in quarter notes) a sample time may stray outside the bar the host
// names and still count as inside it: rounding of the tempo, which the LV2
// wrapper passes as a float, over a long timeline.
constexpr double kBarSlack = 1.0 / 64.0;
} // namespace

void HostClock::prepare(double rate) noexcept
{
    if (std::isfinite(rate) && rate > 0.0)
        sampleRate = rate;
}

std::optional<double> HostClock::beatsWithoutPpq(const juce::AudioPlayHead::PositionInfo& position, double bpm,
                                                 double rate) noexcept
{
    std::optional<double> fromTime;
    if (const auto samples = position.getTimeInSamples())
        fromTime = static_cast<double>(*samples) / rate * bpm / 60.0;
    else if (const auto seconds = position.getTimeInSeconds())
        fromTime = *seconds * bpm / 60.0;
    if (fromTime && !std::isfinite(*fromTime))
        fromTime.reset();

    const auto bar = position.getBarCount();
    const auto signature = position.getTimeSignature();
    if (!bar || !signature || signature->numerator <= 0 || signature->denominator <= 0)
        return fromTime;

    // The host's bar wins. The sample time places the beat inside it when the
    // tempo was the same all the way from the start; when it was not, the
    // sample time says nothing about the bar, and its first beat is the best
    // guess (a host sends a new position at a tempo change, on its bar line).
    const double barLength = signature->numerator * 4.0 / signature->denominator;
    const double barStart = static_cast<double>(*bar) * barLength;
    if (fromTime && *fromTime >= barStart - kBarSlack && *fromTime <= barStart + barLength + kBarSlack)
        return std::clamp(*fromTime, barStart, barStart + barLength);
    return barStart;
}

HostClock::BlockTime HostClock::next(const juce::AudioPlayHead* head, int numSamples) noexcept
{
    if (head == nullptr)
    {
        last.hostTempo = false;
    }
    else if (const auto position = head->getPosition())
    {
        // A new position: everything is taken from it afresh.
        const auto bpm = position->getBpm();
        last.hostTempo = bpm.hasValue() && usableTempo(*bpm);
        if (last.hostTempo)
        {
            last.bpm = *bpm;
            last.playing = position->getIsPlaying();
            std::optional<double> beats;
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite(*ppq))
                beats = *ppq;
            else
                beats = beatsWithoutPpq(*position, *bpm, sampleRate);
            advances = beats.has_value();
            // No place in time at all: the cycle starts again with every block.
            last.ppq = beats.value_or(0.0);
        }
    }

    const BlockTime now = last;
    if (last.hostTempo && last.playing && advances && numSamples > 0)
        last.ppq += static_cast<double>(numSamples) * last.bpm / 60.0 / sampleRate;
    return now;
}
