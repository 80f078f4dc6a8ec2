// Runs the editor component tests with the framework's GUI initialised and a
// home folder of its own (the processor reads user presets from it).

#include "support/TestHome.h"

int main(int argc, char** argv)
{
    const testsupport::TemporaryHome home("varnel-ui-home");
    testsupport::allowDesktopWindows();
    return testsupport::runAllTestsWithFramework(argc, argv);
}
