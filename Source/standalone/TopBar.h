#pragma once

// The bar above the editor: the input's or the MIDI output's status, and the
// "Audio settings" and "Options" buttons. [message thread]

#include "standalone/Holder.h"
#include "standalone/StandaloneParts.h"

namespace orvane::standalone
{

class TopBar : public juce::Component,
               private juce::Value::Listener,
               private juce::ChangeListener,
               private juce::AudioProcessorValueTreeState::Listener,
               private juce::AsyncUpdater
{
public:
    explicit TopBar(juce::StandalonePluginHolder& holder);
    ~TopBar() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The input status shows while the processor takes input and the open
    // device has an active input channel; re-read on every device change.
    bool showsInputStatus() const { return inputStatus; }
    bool inputMuted() const;
    // The status as painted now.
    Status status() const;
    // Runs an Options result (MenuId).
    void handleOption(int id);
    // Loads the plug-in state saved in `file`; a file that cannot be read or
    // holds no Varnel state gets the holder's "Error whilst loading" alert
    // and changes nothing. True when the state was loaded.
    bool loadStateFrom(const juce::File& file);
    // The buttons, for tests.
    juce::TextButton& settingsButton() { return audioSettings; }
    juce::TextButton& optionsButton() { return options; }

private:
    void valueChanged(juce::Value&) override { repaint(); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    // MIDI out and Source change what the status says; their changes may
    // come on any thread, the repaint follows on the message thread.
    void parameterChanged(const juce::String&, float) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { repaint(); }
    void updateInputStatus();
    void showOptions();
    void loadStateFromChosenFile();

    juce::StandalonePluginHolder& holder;
    bool inputStatus = false;
    juce::Value muteValue;
    juce::TextButton audioSettings{"Audio settings"};
    juce::TextButton options{"Options"};
};

} // namespace orvane::standalone
