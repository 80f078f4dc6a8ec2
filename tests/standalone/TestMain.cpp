// Runs the standalone application's in-process tests with the framework's GUI
// initialised and a home folder of its own (the processor reads user presets
// from it).

#include "support/TestHome.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    const testsupport::TemporaryHome home("varnel-standalone-home");
    // No audio device, whatever the machine has: ALSA reads an empty
    // configuration and JACK looks for a server nobody runs.
    const auto alsa = home.folder.getChildFile("alsa.conf");
    alsa.create();
    setenv("ALSA_CONFIG_PATH", alsa.getFullPathName().toRawUTF8(), 1);
    setenv("JACK_DEFAULT_SERVER", "varnel-standalone-tests-none", 1);

    testsupport::allowDesktopWindows();
    return testsupport::runAllTestsWithFramework(argc, argv);
}
