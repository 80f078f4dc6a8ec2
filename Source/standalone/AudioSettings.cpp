/*
 * Builds the audio device dialog and opens it without blocking. The static show() reads channel
 * counts from the processor's first input and output bus and hands them to the selector as upper
 * limits; the dialog window owns the component from then on.
 */
#include "standalone/AudioSettings.h"

#include "ui/Palette.h"

namespace orvane::standalone
{

AudioSettings::AudioSettings(juce::AudioDeviceManager& devices, int maxInputs, int maxOutputs)
    : selector(devices, 0, maxInputs, 0, maxOutputs, true, false, true, false)
{
    setLookAndFeel(&lookAndFeel);
    setOpaque(true);
    addAndMakeVisible(selector);
    // The button looks up its dialog at click time, so the component also works with no dialog
    // around it: the click then does nothing.
    close.onClick = [this] {
        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->exitModalState(0);
    };
    addAndMakeVisible(close);
    setSize(520, 440);
}

// The look and feel is a member and goes before the base class does, so the base must drop its
// pointer first.
AudioSettings::~AudioSettings() { setLookAndFeel(nullptr); }

void AudioSettings::paint(juce::Graphics& g)
{
    g.fillAll(palette::ink);
    // Apart from the window behind it where no title bar frames it.
    g.setColour(palette::line);
    g.drawRect(getLocalBounds(), 1);
}

void AudioSettings::resized()
{
    auto area = getLocalBounds().reduced(16);
    close.setBounds(area.removeFromBottom(32).removeFromRight(100));
    area.removeFromBottom(12);
    selector.setBounds(area);
}

void AudioSettings::show(juce::StandalonePluginHolder& holder)
{
    // A missing processor or bus leaves its maximum at 0; a stereo default layout gives 2.
    int inputs = 0, outputs = 0;
    if (holder.processor != nullptr)
    {
        if (auto* bus = holder.processor->getBus(true, 0))
            inputs = bus->getDefaultLayout().size();
        if (auto* bus = holder.processor->getBus(false, 0))
            outputs = bus->getDefaultLayout().size();
    }
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(new AudioSettings(holder.deviceManager, inputs, outputs));
    options.dialogTitle = kTitle;
    options.dialogBackgroundColour = palette::ink;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

} // namespace orvane::standalone
