#pragma once

// What the framework-based test programs do before their tests run: a home
// folder of their own and, for those that open windows, the framework's
// forgiving X error handlers.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport
{

// A temporary folder made the process's HOME (XDG_CONFIG_HOME unset), so no
// installed plug-in or user preset of the machine leaks in and no test writes
// into the user's folders. Deleted with its contents when this goes.
class TemporaryHome
{
public:
    explicit TemporaryHome(const char* prefix) : folder(juce::File::createTempFile(prefix))
    {
        folder.createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    ~TemporaryHome() { folder.deleteRecursively(); }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const juce::File folder;
};

// The framework installs its forgiving X error handlers only for a standalone
// application; without them the first harmless X error of a desktop window
// (there is no window manager under Xvfb) ends the program.
inline void allowDesktopWindows()
{
    juce::JUCEApplicationBase::createInstance = [] { return static_cast<juce::JUCEApplicationBase*>(nullptr); };
}

// Runs every test with the framework's GUI initialised on this thread.
inline int runAllTestsWithFramework(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

} // namespace testsupport
