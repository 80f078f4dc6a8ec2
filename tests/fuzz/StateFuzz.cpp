// Bytes -> VarnelProcessor::setStateInformation of a fresh processor, then
// getStateInformation and a restore of that into a second processor.
// Properties: no crash; every parameter's raw value is finite and inside its
// range; a pattern is always playing; the second saved state is the same
// bytes as the first.

#include "FuzzCheck.h"

#include "plugin/VarnelProcessor.h"
#include "support/TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <memory>

using fuzzcheck::require;

namespace
{

void checkParameters(VarnelProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        require(ranged != nullptr, "every parameter has a range");
        const float raw = *processor.parameters.getRawParameterValue(ranged->getParameterID());
        const auto& range = ranged->getNormalisableRange();
        require(std::isfinite(raw), "a restored parameter is finite");
        require(raw >= range.start && raw <= range.end, "a restored parameter lies inside its range");
    }
    require(processor.currentPattern != nullptr, "a pattern is always playing");
}

juce::MemoryBlock savedState(VarnelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The processor owns a timer and reads the user presets of its home.
    static const testsupport::TemporaryHome home("varnel-fuzz-state");
    // Never shut down: at exit the framework's own statics may already be gone.
    static const auto* framework = new juce::ScopedJuceInitialiser_GUI();
    (void)framework;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return -1;

    const auto first = std::make_unique<VarnelProcessor>();
    first->setStateInformation(data, static_cast<int>(size));
    checkParameters(*first);
    const juce::MemoryBlock once = savedState(*first);

    const auto second = std::make_unique<VarnelProcessor>();
    second->setStateInformation(once.getData(), static_cast<int>(once.getSize()));
    checkParameters(*second);
    const juce::MemoryBlock twice = savedState(*second);

    if (twice != once)
    {
        // Both states, for the report.
        for (const auto* block : {&once, &twice})
            if (const auto xml =
                    juce::AudioProcessor::getXmlFromBinary(block->getData(), static_cast<int>(block->getSize())))
                std::fprintf(stderr, "%s\n", xml->toString().toRawUTF8());
        require(false, "a saved state restores to the same state");
    }
    require(second->getPatternText() == first->getPatternText(), "a saved state restores the same text");
    return 0;
}
