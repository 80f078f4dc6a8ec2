// Bytes -> VarnelProcessor::setStateInformation, then getStateInformation and
// a restore of that into a second processor.
// Properties: no crash; every parameter's raw value is finite and inside its
// range; a pattern is always playing; the second saved state is the same
// bytes as the first.
// Both processors live for the whole run. Each input starts them from the
// state a new processor saves, restored from that block, so no input's result
// depends on the inputs before it.

#include "FuzzCheck.h"

#include "plugin/VarnelProcessor.h"
#include "support/TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <limits>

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

void restore(VarnelProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

// Made once and never destroyed: at exit the framework's own statics may
// already be gone.
struct Rig
{
    juce::ScopedJuceInitialiser_GUI framework;
    VarnelProcessor first;
    VarnelProcessor second;
    // What a new processor saves.
    const juce::MemoryBlock startState = savedState(first);

    // Puts `processor` back into the state it had when it was made.
    void reset(VarnelProcessor& processor) const
    {
        restore(processor, startState);
        processor.changeCount = 0;
    }
};

Rig* rig = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The processor owns a timer and reads the user presets of its home.
    static const testsupport::TemporaryHome home("varnel-fuzz-state");
    rig = new Rig();
    // The reset reaches the state it was taken from.
    for (auto* processor : {&rig->first, &rig->second})
    {
        rig->reset(*processor);
        require(savedState(*processor) == rig->startState, "a reset processor saves the state of a new one");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return -1;

    auto& first = rig->first;
    auto& second = rig->second;
    rig->reset(first);
    rig->reset(second);

    first.setStateInformation(data, static_cast<int>(size));
    checkParameters(first);
    const juce::MemoryBlock once = savedState(first);

    restore(second, once);
    checkParameters(second);
    const juce::MemoryBlock twice = savedState(second);

    if (twice != once)
    {
        // Both states, for the report.
        for (const auto* block : {&once, &twice})
            if (const auto xml =
                    juce::AudioProcessor::getXmlFromBinary(block->getData(), static_cast<int>(block->getSize())))
                std::fprintf(stderr, "%s\n", xml->toString().toRawUTF8());
        require(false, "a saved state restores to the same state");
    }
    require(second.getPatternText() == first.getPatternText(), "a saved state restores the same text");
    return 0;
}
