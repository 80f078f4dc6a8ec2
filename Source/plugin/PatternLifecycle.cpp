// The pattern text's life on the message thread: reading and writing it,
// parsing it with the gate's options, and handing good patterns to the engine.

#include "plugin/VarnelProcessor.h"

#include "VarnelAssets.h"

#include <climits>
#include <map>
#include <string>

juce::String VarnelProcessor::getPatternText() const
{
    const juce::ScopedLock lock(messageLock);
    return parameters.state.getProperty("pattern").toString();
}

void VarnelProcessor::setPatternText(const juce::String& text)
{
    const juce::ScopedLock lock(messageLock);
    if (text != getPatternText())
        redoHistory.clear();
    parameters.state.setProperty("pattern", text, nullptr);
    applyPatternFromState();
}

void VarnelProcessor::replacePatternText(const juce::String& text, bool undoable)
{
    const juce::ScopedLock lock(messageLock);
    const auto before = getPatternText();
    if (undoable && before != text)
        pushUndo(before);
    setPatternText(text);
    ++changeCount;
}

void VarnelProcessor::pushUndo(const juce::String& replacedText)
{
    const juce::ScopedLock lock(messageLock);
    undoHistory.push_back(replacedText);
    while (undoHistory.size() > kUndoLimit)
        undoHistory.erase(undoHistory.begin());
    redoHistory.clear();
}

void VarnelProcessor::commitTextGesture(const juce::String& textBefore)
{
    const juce::ScopedLock lock(messageLock);
    if (getPatternText() == textBefore)
        return;
    pushUndo(textBefore);
    ++changeCount;
}

bool VarnelProcessor::undo()
{
    const juce::ScopedLock lock(messageLock);
    if (undoHistory.empty())
        return false;
    const auto text = undoHistory.back();
    undoHistory.pop_back();
    const auto replaced = getPatternText();
    auto redo = std::move(redoHistory); // kept through setPatternText
    setPatternText(text);
    redoHistory = std::move(redo);
    redoHistory.push_back(replaced);
    ++changeCount;
    return true;
}

bool VarnelProcessor::redo()
{
    const juce::ScopedLock lock(messageLock);
    if (redoHistory.empty())
        return false;
    const auto text = redoHistory.back();
    redoHistory.pop_back();
    undoHistory.push_back(getPatternText());
    auto redo = std::move(redoHistory);
    setPatternText(text);
    redoHistory = std::move(redo);
    ++changeCount;
    return true;
}

std::uint32_t VarnelProcessor::nextMutationSeed()
{
    const juce::ScopedLock lock(messageLock);
    return static_cast<std::uint32_t>(random.nextInt());
}

VarnelProcessor::PatternStatus VarnelProcessor::patternStatus() const
{
    const juce::ScopedLock lock(messageLock);
    return {getPatternText(),     lastError,     errorPosition, changeCount, !undoHistory.empty(),
            !redoHistory.empty(), currentPattern};
}

std::shared_ptr<const orvane::Pattern> VarnelProcessor::lastGoodPattern() const
{
    const juce::ScopedLock lock(messageLock);
    return currentPattern;
}

void VarnelProcessor::adoptParsed(orvane::Pattern pattern)
{
    lastError = {};
    errorPosition = -1;
    currentPattern = std::make_shared<const orvane::Pattern>(std::move(pattern));
}

void VarnelProcessor::applyPatternFromState()
{
    const juce::ScopedLock lock(messageLock);
    // A text that arrives (typed, a preset, a restored state) while an
    // evolution waits for its cycle supersedes it: the evolution was made from
    // the old text, and committing it later would overwrite the new one.
    const bool supersedesEvolution = pendingEvolveCycle >= 0;
    pendingEvolveCycle = -1;

    const auto text = getPatternText().toStdString();
    auto result = orvane::parse(text, gateOptions());
    if (result.ok)
    {
        // Also takes the engine's hand-over slot from a waiting evolution.
        slotsInText.store(result.pattern.slotCount(), std::memory_order_release);
        engine.submitPattern(std::make_unique<const orvane::Pattern>(result.pattern), -1);
        adoptParsed(std::move(result.pattern));
    }
    else
    {
        lastError = juce::String::fromUTF8(result.error.c_str());
        errorPosition = static_cast<int>(std::min<std::size_t>(result.errorPos, INT_MAX));
        // Nothing new was handed over, so the waiting evolution would still
        // play at its cycle; the last good pattern goes on instead.
        if (supersedesEvolution)
            withdrawEvolution();
    }
}

const orvane::ParseOptions& VarnelProcessor::gateOptions()
{
    static const orvane::ParseOptions options = [] {
        // Verb name -> the sentence that refuses it, from the embedded vocabulary.
        auto sentences = std::make_shared<std::map<std::string, std::string, std::less<>>>();
        const auto vocabulary =
            juce::JSON::parse(juce::String::fromUTF8(VarnelAssets::vocabulary_json, VarnelAssets::vocabulary_jsonSize));
        if (auto* refuse = vocabulary.getProperty("refuse", {}).getDynamicObject())
            for (const auto& entry : refuse->getProperties())
                (*sentences)[entry.name.toString().toStdString()] = entry.value.toString().toStdString();

        orvane::ParseOptions result;
        result.refuse = [sentences](std::string_view name) -> std::string {
            const auto found = sentences->find(name);
            return found == sentences->end() ? std::string() : found->second;
        };
        return result;
    }();
    return options;
}
