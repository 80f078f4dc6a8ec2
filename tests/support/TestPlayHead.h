#pragma once

// A host's play head whose answers the test sets, for tests that run the
// processor in-process or host the built bundles.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <optional>

namespace testsupport
{

// With hasPosition false it answers "no position", as an LV2 host does between
// its time messages; an unset bpm or ppq is left out of the position. With a
// sample rate (and both bpm and ppq) it also gives what a full host gives: a
// 4/4 time signature, the time in samples and seconds, the bar.
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;
    std::optional<double> bpm;
    std::optional<double> ppq;
    bool playing = false;
    double sampleRate = 0.0;

    // Playing at `tempo` from `position` (in quarter notes).
    void plays(double tempo, double position)
    {
        bpm = tempo;
        ppq = position;
        playing = true;
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm(*bpm);
        if (ppq)
            info.setPpqPosition(*ppq);
        info.setIsPlaying(playing);
        if (sampleRate > 0.0 && bpm && ppq)
        {
            const double seconds = *ppq * 60.0 / *bpm;
            info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
            info.setTimeInSamples(static_cast<juce::int64>(std::llround(seconds * sampleRate)));
            info.setTimeInSeconds(seconds);
            info.setBarCount(static_cast<juce::int64>(*ppq / 4.0));
            info.setPpqPositionOfLastBarStart(std::floor(*ppq / 4.0) * 4.0);
        }
        return info;
    }
};

// Sets a parameter to a value in its own units, as a host's automation would.
inline void setParameter(juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    auto* parameter = tree.getParameter(id);
    jassert(parameter != nullptr);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

} // namespace testsupport
