#pragma once

// `varnel render`: the plug-in's processor run offline over an audio file or
// its audition sound, as a host playing from beat 0 would.

#include <juce_core/juce_core.h>

class VarnelProcessor;

namespace varnel::cli
{

// [message thread] Sets the parameter `name` stands for from `text` in its
// own units: a number within the range, or the text the window shows for it
// ("20 ms", "40 %", "L 40", "centre", "96 bpm"); a choice's name (any case)
// or index; on/off, 1/0, true/false for a switch. The name is the
// parameter's identifier, its name or the window's label for it ("source",
// "tempo source", "bpm"), in any case, with or without spaces. Throws
// UsageError naming the parameter and the values it takes, or for a name it
// does not know, the closest one it does.
void applySetting(VarnelProcessor& processor, const juce::String& name, const juce::String& text);

} // namespace varnel::cli
