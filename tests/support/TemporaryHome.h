#pragma once

// A home folder of its own for a program that runs the framework's code
// (test programs and fuzz targets).

#include <juce_core/juce_core.h>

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

} // namespace testsupport
