// The processor's programs: the factory presets, as hosts list them (a VST3's
// program list, the LV2 bundle's presets, which the build writes from these
// names) and apply them.

#include "plugin/VarnelProcessor.h"

int VarnelProcessor::getNumPrograms() { return static_cast<int>(factoryPresets().size()); }

const juce::String VarnelProcessor::getProgramName(int index)
{
    const auto& presets = factoryPresets();
    if (!juce::isPositiveAndBelow(index, presets.size()))
        return {};
    const auto& preset = presets[static_cast<std::size_t>(index)];
    return preset.category + ": " + preset.name;
}

int VarnelProcessor::getCurrentProgram() { return currentProgram.load(std::memory_order_relaxed); }

void VarnelProcessor::setCurrentProgram(int index)
{
    const auto& presets = factoryPresets();
    if (!juce::isPositiveAndBelow(index, presets.size()) || audioThreads.isCurrent())
        return;
    const auto& preset = presets[static_cast<std::size_t>(index)];
    // An LV2 host calls this on a thread of its own, as it does the state calls.
    const juce::ScopedLock lock(messageLock);
    const auto before = getPatternText();
    applyPreset(preset);
    if (before != preset.pattern)
        pushUndo(before);
    currentProgram.store(index, std::memory_order_relaxed);
    // The text changed from outside the editor: an open one reloads its field.
    ++changeCount;
}
