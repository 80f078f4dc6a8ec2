#include "plugin/Params.h"

#include <cmath>

namespace params
{
namespace
{
int rounded(float value) noexcept { return static_cast<int>(std::lround(value)); }
} // namespace

const juce::StringArray cycleNames{"1 beat", "2 beats", "1 bar", "2 bars", "4 bars"};
const juce::StringArray auditionNames{"Input", "Pad", "Noise"};
const juce::StringArray syncNames{"Host", "Manual"};
const juce::StringArray evolveNames{"Off", "Every cycle", "Every 2", "Every 4", "Every 8", "Every 16"};
const juce::StringArray triggerNames{"Free", "MIDI note"};

juce::String msLabel(float value, int)
{
    if (value < 10.0f)
        return juce::String(value, 1) + " ms";
    return juce::String(rounded(value)) + " ms";
}

juce::String pctLabel(float value, int) { return juce::String(rounded(value * 100.0f)) + " %"; }

juce::String stereoLabel(float value, int)
{
    const int n = rounded(value * 100.0f);
    if (n == 0)
        return "centre";
    if (n > 0)
        return "R +" + juce::String(n) + " %";
    return "L +" + juce::String(-n) + " %";
}

juce::String tempoLabel(float value, int)
{
    const float whole = std::round(value);
    if (std::abs(value - whole) < 0.05f)
        return juce::String(rounded(whole)) + " bpm";
    return juce::String(value, 1) + " bpm";
}

int choiceIndex(float raw, int last) noexcept
{
    if (!(raw > 0.0f)) // also NaN
        return 0;
    if (raw >= static_cast<float>(last))
        return last;
    return rounded(raw);
}

} // namespace params
