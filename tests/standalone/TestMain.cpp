// Runs the standalone application's in-process tests with the framework's GUI initialised and a
// home folder of its own (the processor reads user presets from it).

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
juce::JUCEApplicationBase* noApplication() { return nullptr; }
} // namespace

int main(int argc, char** argv)
{
    const auto home = juce::File::createTempFile("varnel-standalone-home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    // No audio device, whatever the machine has: ALSA reads an empty
    // configuration and JACK looks for a server nobody runs.
    const auto alsa = home.getChildFile("alsa.conf");
    alsa.create();
    setenv("ALSA_CONFIG_PATH", alsa.getFullPathName().toRawUTF8(), 1);
    setenv("JACK_DEFAULT_SERVER", "varnel-standalone-tests-none", 1);

    // The framework installs its forgiving X error handlers only for a
    // standalone application; without them the first harmless X error of a
    // desktop window (there is no window manager under Xvfb) ends the program.
    juce::JUCEApplicationBase::createInstance = &noApplication;

    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
