// Evolution on the cycle boundary: the timer mutates the pattern text ahead of
// a boundary that is due to evolve, hands the result to the engine to start
// exactly at that boundary, and writes it into the state once the engine has
// taken it. Boundaries are counted by the engine's cycle count, which rises at
// every boundary heard, also where the host loops, locates back or a trigger
// restarts the cycle.

#include "plugin/VarnelProcessor.h"

#include "mutate/Mutate.h"
#include "pattern/Parser.h"

#include <algorithm>
#include <cstdint>

void VarnelProcessor::timerCallback()
{
    const juce::ScopedLock lock(messageLock);

    // Frees what the audio thread let go of. The engine takes a new pattern
    // only while its retired slot is empty, and the audio thread can fill it
    // just after a hand-over's own collection; without an open editor (whose
    // timer also collects) the new pattern would then wait for the next
    // hand-over.
    engine.collectGarbage();
    // A trigger choice made since the last tick changes the latency.
    updateLatency();

    const int every = params::evolveCycles[static_cast<std::size_t>(params::choiceOf(rawValues, params::evolve))];
    const bool waiting = pendingEvolveCycle >= 0;

    // Commit first: an evolution the engine has taken is being heard, so the
    // state follows it even when Evolve was just switched off.
    if (waiting && engine.lastTaken.load(std::memory_order_acquire) >= pendingEvolveHandover)
    {
        pushUndo(getPatternText());
        // Straight into the state: the engine already plays this pattern, and
        // handing it over again would only re-render the cycle.
        parameters.state.setProperty("pattern", pendingEvolveText, nullptr);
        if (auto result = orvane::parse(pendingEvolveText.toStdString(), gateOptions()); result.ok)
            adoptParsed(std::move(result.pattern));
        pendingEvolveCycle = -1;
        ++changeCount;
        return;
    }

    if (every <= 0)
    {
        // Off while an evolution waits for its boundary: it will not be
        // committed, so it must not be heard either, or the sound and the
        // saved text would disagree.
        if (waiting)
            withdrawEvolution();
        return;
    }

    // One evolution at a time; it is taken at the next boundary the engine
    // crosses whose count has reached its own.
    if (waiting || !engine.patternActive.load(std::memory_order_relaxed))
        return;
    const std::int64_t count = engine.lastCycleCount.load(std::memory_order_relaxed);
    const std::int64_t next = count + 1;
    if (count < 0 || next % every != 0)
        return;

    // A pattern handed over but not taken yet (a text that has just arrived)
    // would be replaced by the evolution and never heard, and the old pattern
    // would play on until the boundary; the next tick tries again.
    if (engine.pendingPattern.load(std::memory_order_seq_cst) != nullptr)
        return;

    const auto text = getPatternText().toStdString();
    const auto seed = nextMutationSeed();
    // The main line evolves; the definitions, which MIDI slots play as they
    // were written, stay.
    orvane::MutateOptions options;
    for (const auto& definition : orvane::layoutOf(text).definitions)
        options.locked.push_back(definition.name);
    const auto candidate = orvane::mutate(text, seed, orvane::Intent::SurpriseMe, options);
    if (candidate == text)
        return; // nothing fitted; the next tick tries another seed
    auto result = orvane::parse(candidate, gateOptions());
    if (!result.ok)
        return;
    pendingEvolveHandover =
        engine.submitPattern(std::make_unique<const orvane::Pattern>(std::move(result.pattern)), next);
    pendingEvolveText = juce::String::fromUTF8(candidate.c_str(), static_cast<int>(candidate.size()));
    pendingEvolveCycle = next;
}

void VarnelProcessor::setTickedByEditor(bool ticked)
{
    editorsTicking = std::max(editorsTicking + (ticked ? 1 : -1), 0);
    if (ticker != nullptr)
        ticker->rest(editorsTicking > 0);
}

void VarnelProcessor::withdrawEvolution()
{
    // The new hand-over replaces the waiting one. Should the engine have taken
    // the evolution in this very instant, this pattern follows from its next
    // block.
    if (currentPattern != nullptr)
        engine.submitPattern(std::make_unique<const orvane::Pattern>(*currentPattern), -1);
    else
        engine.submitPattern(nullptr, -1);
    pendingEvolveCycle = -1;
}
