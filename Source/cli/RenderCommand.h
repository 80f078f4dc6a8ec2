#pragma once

// `varnel render`: the plug-in's processor run offline over an audio file or
// its audition sound, as a host playing from beat 0 would.

#include <juce_core/juce_core.h>

class VarnelProcessor;

namespace varnel::cli
{

// [message thread] Sets parameter `id` from `text` in its own units: a number
// within the range, a choice's name (any case) or index, or on/off, 1/0,
// true/false for a switch. Throws UsageError naming the parameter and the
// values it takes.
void applySetting(VarnelProcessor& processor, const juce::String& id, const juce::String& text);

} // namespace varnel::cli
