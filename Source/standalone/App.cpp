// The desktop application: settings, the standalone host in its window, the
// diagnostic line and the virtual MIDI output port.

#include "standalone/StandaloneParts.h"
#include "standalone/Window.h"

#include <csignal>
#include <cstdio>

namespace
{

using namespace orvane::standalone;

// Puts the virtual port back as the player's MIDI output after each device
// start (the host sets the default output there, often none), unless a
// default output is chosen. The device manager announces every start.
class PortKeeper : private juce::ChangeListener
{
public:
    PortKeeper(juce::StandalonePluginHolder& holderToUse, juce::MidiOutput& portToKeep)
        : holder(holderToUse), port(portToKeep)
    {
        holder.deviceManager.addChangeListener(this);
    }
    ~PortKeeper() override { holder.deviceManager.removeChangeListener(this); }

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override
    {
        if (holder.deviceManager.getCurrentAudioDevice() == nullptr)
            return;
        if (reattachPort(holder.deviceManager.getDefaultMidiOutput() != nullptr, true))
            holder.player.setMidiOutput(&port); // takes the player's lock
    }

    juce::StandalonePluginHolder& holder;
    juce::MidiOutput& port;
};

// The framework ends the message loop on SIGINT (Ctrl-C), and shutdown then
// saves the state; SIGTERM takes the same road.
void terminateAsInterrupt(int) { std::raise(SIGINT); }

class App : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Varnel"; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        std::signal(SIGTERM, terminateAsInterrupt);
        appProperties.setStorageParameters(settingsOptions());
        auto& settings = *appProperties.getUserSettings();

        // The window builds the host (processor, device, restored state);
        // it shows only once the port is settled.
        window = std::make_unique<Window>(settings);
        auto& holder = window->holder();

        if (diagnosticWanted())
        {
            const auto line = diagnosticLine(holder.deviceManager.getCurrentAudioDevice());
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
        }

        if (holder.processor->producesMidi())
        {
            midiOutput = juce::MidiOutput::createNewDevice(kPortName);
            if (midiOutput != nullptr)
            {
                midiOutput->startBackgroundThread();
                midiPortName() = kPortName;
                holder.player.setMidiOutput(midiOutput.get());
                portKeeper = std::make_unique<PortKeeper>(holder, *midiOutput);
            }
            else if (auto* fallback = holder.deviceManager.getDefaultMidiOutput())
            {
                midiPortName() = fallback->getName();
            }
        }

        window->onCloseRequest = [this] { systemRequestedQuit(); };
        window->setVisible(true);
    }

    void shutdown() override
    {
        if (window != nullptr)
        {
            // Ctrl-C and SIGTERM end the program without a quit request.
            window->holder().savePluginState();
            portKeeper.reset();
            window->holder().player.setMidiOutput(nullptr);
        }
        window.reset();
        midiOutput.reset();
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->holder().savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<Window> window;
    std::unique_ptr<juce::MidiOutput> midiOutput;
    std::unique_ptr<PortKeeper> portKeeper;
};

} // namespace

START_JUCE_APPLICATION(App)
