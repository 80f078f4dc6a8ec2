#pragma once

// The "Audio settings" dialog: the device manager's selector in the
// maker's look, with a Close button. [message thread]

#include "standalone/Holder.h"
#include "ui/LookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace orvane::standalone
{

class AudioSettings : public juce::Component
{
public:
    static constexpr const char* kTitle = "Audio settings";

    AudioSettings(juce::AudioDeviceManager& devices, int maxInputs, int maxOutputs);
    ~AudioSettings() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Opens the dialog for the holder's devices and its processor's buses.
    static void show(juce::StandalonePluginHolder& holder);

    juce::TextButton& closeButton() { return close; }

private:
    OrvaneLookAndFeel lookAndFeel; // first made, last gone: the children use it
    juce::AudioDeviceSelectorComponent selector;
    juce::TextButton close{"Close"};
};

} // namespace orvane::standalone
