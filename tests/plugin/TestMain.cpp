// Runs the processor tests with the framework initialised (the processor owns
// a timer) and with a home folder of its own.

#include "support/TestHome.h"

int main(int argc, char** argv)
{
    const testsupport::TemporaryHome home("varnel-home");
    return testsupport::runAllTestsWithFramework(argc, argv);
}
