/*
 * Draws the status line above the editor and carries out the choices of its two buttons. The input
 * status is cached and refreshed on device changes and before the Options menu opens, while the
 * mute state, port name and parameters are read anew for each paint. Menu results arrive later
 * through handleOption, which changes the shared mute value, opens the holder's save dialog, loads
 * a file or resets the processor.
 */
#include "standalone/TopBar.h"

#include "plugin/VarnelProcessor.h"
#include "standalone/AudioSettings.h"
#include "standalone/StandaloneParts.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

namespace orvane::standalone
{

TopBar::TopBar(juce::StandalonePluginHolder& holderToUse) : holder(holderToUse)
{
    setOpaque(true);
    // The value now shares its source with the holder's, so setting it here mutes or unmutes the
    // holder's input, and a change made elsewhere reaches this listener.
    muteValue.referTo(holder.getMuteInputValue());
    muteValue.addListener(this);
    holder.deviceManager.addChangeListener(this);
    if (auto* processor = dynamic_cast<VarnelProcessor*>(holder.processor.get()))
        for (const auto param : {params::midiOut, params::audition})
            processor->parameters.addParameterListener(params::idOf(param), this);
    // A device opened before the bar existed sends it no change message, so the first status is
    // worked out here.
    updateInputStatus();

    audioSettings.onClick = [this] { AudioSettings::show(holder); };
    options.onClick = [this] { showOptions(); };
    addAndMakeVisible(audioSettings);
    addAndMakeVisible(options);
}

TopBar::~TopBar()
{
    if (auto* processor = dynamic_cast<VarnelProcessor*>(holder.processor.get()))
        for (const auto param : {params::midiOut, params::audition})
            processor->parameters.removeParameterListener(params::idOf(param), this);
    // Comes after the parameter listeners are removed, so that no parameter callback can queue
    // another update once this one is cancelled.
    cancelPendingUpdate();
    holder.deviceManager.removeChangeListener(this);
    muteValue.removeListener(this);
}

bool TopBar::inputMuted() const { return (bool)muteValue.getValue(); }

Status TopBar::status() const
{
    const auto* defaultOutput = holder.deviceManager.getDefaultMidiOutput();
    const auto name =
        attachedOutputName(defaultOutput != nullptr ? defaultOutput->getName() : juce::String(), midiPortName());
    // MIDI out off and source 0 stand when the processor is of another type.
    BarState state{inputStatus, inputMuted(), false, 0, name};
    if (auto* processor = dynamic_cast<VarnelProcessor*>(holder.processor.get()))
    {
        state.midiOut = params::isOn(processor->rawValues, params::midiOut);
        state.source = params::choiceOf(processor->rawValues, params::audition);
    }
    return statusFor(state);
}

void TopBar::changeListenerCallback(juce::ChangeBroadcaster*) { updateInputStatus(); }

void TopBar::updateInputStatus()
{
    inputStatus = holder.processor != nullptr
                  && standalone::showsInputStatus(*holder.processor, holder.deviceManager.getCurrentAudioDevice());
    repaint();
}

void TopBar::paint(juce::Graphics& g)
{
    g.fillAll(palette::ink);
    g.setColour(palette::line);
    g.fillRect(0, getHeight() - 1, getWidth(), 1);

    const auto shown = status();
    g.setColour(shown.dot);
    g.fillRect(22, getHeight() / 2 - 3, 6, 6);
    g.setColour(palette::muted);
    g.setFont(juce::Font(OrvaneLookAndFeel::kSmallTextHeight));
    g.drawText(shown.text, juce::Rectangle<int>(36, 0, juce::jmax(0, getWidth() - 22 - 36), getHeight()),
               juce::Justification::centredLeft, true);
}

void TopBar::resized()
{
    // The buttons are laid out from the right. At width 600 the area spans 22 to 578: Options
    // takes 494 to 578, a gap of 8 follows, and Audio settings takes 362 to 486.
    auto area = getLocalBounds().reduced(22, 8);
    options.setBounds(area.removeFromRight(84));
    area.removeFromRight(8);
    audioSettings.setBounds(area.removeFromRight(124));
}

void TopBar::showOptions()
{
    // The device may have changed since the bar was last painted.
    updateInputStatus();
    auto menu = optionsMenu(inputStatus, inputMuted());
    // The menu opens outside this component, so it is given the bar's look explicitly.
    menu.setLookAndFeel(&getLookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&options),
                       [safe = juce::Component::SafePointer<TopBar>(this)](int result) {
                           // The bar may be gone by the time the menu closes. A menu dismissed
                           // without a choice gives 0, which handleOption ignores.
                           if (safe != nullptr)
                               safe->handleOption(result);
                       });
}

void TopBar::handleOption(int id)
{
    switch (id)
    {
    case toggleMute: muteValue.setValue(!inputMuted()); break;
    case saveState: holder.askUserToSaveState(); break;
    case loadState: loadStateFromChosenFile(); break;
    case resetState:
        if (auto* processor = dynamic_cast<VarnelProcessor*>(holder.processor.get()))
            resetToDefaultState(*processor);
        break;
    default: break;
    }
}

void TopBar::loadStateFromChosenFile()
{
    // The holder's own dialog, except that a file holding no Varnel state gets
    // its "Error whilst loading" alert instead of being ignored.
    holder.stateFileChooser =
        std::make_unique<juce::FileChooser>(TRANS("Load a saved state"), holder.getLastFile(), "*");
    const auto mode = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    holder.stateFileChooser->launchAsync(
        mode, [safe = juce::Component::SafePointer<TopBar>(this)](const juce::FileChooser& chooser) {
            // A cancelled dialog gives an empty file, and the last used folder is then left as it
            // was.
            if (safe == nullptr || chooser.getResult() == juce::File{})
                return;
            safe->holder.setLastFile(chooser);
            safe->loadStateFrom(chooser.getResult());
        });
}

// The data is checked in full before the processor sees it, so a refused file leaves the current
// state untouched. Returns whether the state was handed over.
bool TopBar::loadStateFrom(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data) || !isVarnelState(data))
    {
        juce::AlertWindow::showMessageBoxAsync(juce::AlertWindow::WarningIcon, TRANS("Error whilst loading"),
                                               TRANS("Couldn't read from the specified file!"));
        return false;
    }
    // The cast cannot overflow: isVarnelState has already refused sizes beyond an int.
    holder.processor->setStateInformation(data.getData(), (int)data.getSize());
    return true;
}

} // namespace orvane::standalone
