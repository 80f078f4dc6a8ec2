#pragma once

// What the framework-based test programs do before their tests run: a home
// folder of their own and, for those that open windows, the framework's
// forgiving X error handlers.

#include "support/TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace testsupport
{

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
