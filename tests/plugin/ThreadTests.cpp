// One processor, two threads, as a host runs it: the audio thread plays
// blocks through processBlock with a play head while this thread, as the
// message thread, types good and bad pattern texts, ticks the evolution timer
// with Evolve on, loads presets, switches Evolve off and on and saves and
// restores the state. Built under ThreadSanitizer by the test command, so a
// data race between the two fails the run.
//
// What is heard is checked by tagging every pattern with its gate signature
// (its events over four cycles). The message thread records, in order, every
// pattern it hands over and when (in blocks played): each good text, each
// evolution the timer schedules, each committed evolution, and the last good
// pattern again wherever a waiting evolution must be dropped. The audio
// thread logs the signature of each new pattern the engine plays and the
// block it starts in. Afterwards every pattern heard must be due, in order,
// and none may start or go on playing two blocks after an immediate
// hand-over superseded it: a bad text's pattern, an evolution heard after it
// was dropped, an old pattern coming back or a new one held back fails the
// test, and so does a final sound that differs from the final text.
//
// The two threads share nothing but the processor and three relaxed atomics
// (which give TSan no ordering), so no test-side synchronisation can hide a
// race in the processor.

#include "plugin/VarnelProcessor.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kBpm = 240.0;
constexpr int kBlock = 500;
constexpr int kBlocksPerCycle = 24; // one beat at 240 bpm: 12,000 samples
constexpr int kOperations = 3000;

// Choices of the "evolve" parameter.
constexpr float kEvolveOff = 0.0f;
constexpr float kEveryCycle = 1.0f;

// The gate signature of a pattern: its events' times, lengths and levels over
// four cycles, hashed (FNV-1a). Null and empty patterns get tags of their own.
// [any thread] Allocates nothing: `sink` is the caller's.
std::uint64_t gateSignature(const orvane::Pattern* pattern, orvane::EventSink& sink)
{
    if (pattern == nullptr)
        return 1;
    if (pattern->empty())
        return 2;
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](std::int64_t value) {
        hash ^= static_cast<std::uint64_t>(value);
        hash *= 1099511628211ull;
    };
    for (long long cycle = 0; cycle < 4; ++cycle)
    {
        sink.clear();
        pattern->render(cycle, sink);
        mix(static_cast<std::int64_t>(sink.count));
        for (std::size_t i = 0; i < sink.count; ++i)
        {
            const auto& event = sink.events[i];
            mix(std::llround(event.start * 1e6));
            mix(std::llround(event.length * 1e6));
            mix(std::llround(event.velocity * 1e6));
        }
    }
    return hash;
}

// The signature of a text as the gate would play it; empty when the gate
// refuses the text. [message thread]
std::optional<std::uint64_t> signatureOfText(const juce::String& text)
{
    const auto result = orvane::parse(text.toStdString(), VarnelProcessor::gateOptions());
    if (!result.ok)
        return std::nullopt;
    orvane::EventSink sink;
    return gateSignature(&result.pattern, sink);
}

// A pattern the audio thread started to play: its signature and the block
// (counted from 0) after which it was seen.
struct Heard
{
    std::uint64_t signature = 0;
    long long block = 0;
};

// A pattern the message thread handed to the engine. An immediate one plays
// from the next block and supersedes every earlier one; an evolution waits
// for its cycle and supersedes nothing.
struct Due
{
    std::uint64_t signature = 0;
    long long since = 0; // blocks played before it was handed over
    long long block = 0; // blocks played once it had been handed over
    bool immediate = true;
    int op = 0;              // the message thread's operation that handed it over
    long long deadline = -1; // must be playing from kHandoverBlocks after this block; -1: no deadline
};

// The engine takes a hand-over at the start of a block; the block playing
// while it is handed over may still have started before it.
constexpr long long kHandoverBlocks = 2;

// The engine takes a hand-over only while its retired slot is empty, and the
// audio thread may fill that slot just after a hand-over's own collection.
// The next collection (a timer tick, another hand-over, the editor's timer)
// empties it, so an immediate hand-over is due to play from the first
// collection made by a later operation: `collections` holds, in order, the
// operations that collected and the blocks played by then.
void setDeadlines(std::vector<Due>& due, const std::vector<std::pair<int, long long>>& collections)
{
    for (auto& d : due)
    {
        if (!d.immediate)
            continue;
        const auto later =
            std::find_if(collections.begin(), collections.end(), [&d](const auto& c) { return c.first > d.op; });
        d.deadline = later == collections.end() ? -1 : std::max(d.block, later->second);
    }
}

// The index of the first pattern heard that was not due, or heard.size().
// Each pattern heard must match a due one, in order (a pattern may be
// skipped when the next one replaced it in time), handed over before it was
// heard; and kHandoverBlocks after an immediate pattern was handed over,
// nothing due before it may be heard: neither may a pattern start then, nor
// go on playing. Repeats of the same signature count once. `lastBlock` is
// the last block played.
std::size_t firstNotDue(const std::vector<Heard>& heard, const std::vector<Due>& due, long long lastBlock)
{
    // The last immediate hand-over the engine must have taken by `block`.
    const auto lastTakenBy = [&due](long long block) {
        std::size_t last = 0;
        for (std::size_t k = 0; k < due.size(); ++k)
            if (due[k].immediate && due[k].deadline >= 0 && due[k].deadline + kHandoverBlocks < block)
                last = k;
        return last;
    };
    // The first due pattern from `from` on with the signature, handed over
    // before `block`; due.size() when there is none.
    const auto find = [&due](std::size_t from, std::uint64_t signature, long long block) {
        while (from < due.size() && (due[from].signature != signature || due[from].since > block))
            ++from;
        return from;
    };
    std::size_t at = 0;
    for (std::size_t i = 0; i < heard.size(); ++i)
    {
        const auto signature = heard[i].signature;
        if (i > 0 && signature == heard[i - 1].signature)
            continue;
        std::size_t end = i + 1;
        while (end < heard.size() && heard[end].signature == signature)
            ++end;
        const long long first = heard[i].block;
        const long long last = end < heard.size() ? heard[end].block - 1 : lastBlock;

        at = find(std::max(at, lastTakenBy(first)), signature, first);
        if (at == due.size())
            return i;
        const auto stillDue = lastTakenBy(last);
        if (stillDue > at)
        {
            at = find(stillDue, signature, last);
            if (at == due.size())
                return i;
        }
    }
    return heard.size();
}

// The audio side: a play head, buffers and the log, used only by the thread
// that plays.
struct AudioSide
{
    VarnelProcessor& processor;
    testsupport::TestPlayHead head;
    juce::AudioBuffer<float> buffer{2, kBlock};
    juce::MidiBuffer midi;
    orvane::EventSink sink;
    std::vector<Heard> heard; // reserved: appending never allocates
    bool heardOverflowed = false;
    const orvane::Pattern* lastLive = nullptr;
    long long block = 0;

    explicit AudioSide(VarnelProcessor& p) : processor(p)
    {
        head.plays(kBpm, 0.0);
        midi.ensureSize(4096);
        heard.reserve(1 << 16);
    }

    // [message thread, before the audio thread starts] Prepares the processor
    // to play from this play head on a one-beat cycle, Evolve every cycle.
    void prepareEvolvingEveryCycle()
    {
        processor.setPlayConfigDetails(2, 2, kRate, kBlock);
        processor.prepareToPlay(kRate, kBlock);
        testsupport::setParameter(processor.parameters, "cycle", 0.0f); // one beat
        testsupport::setParameter(processor.parameters, "evolve", kEveryCycle);
        processor.setPlayHead(&head);
    }

    // [audio thread] One block, then the signature of the engine's pattern
    // when it changed. A new pattern is allocated while the one it replaces
    // still lives, so a change always shows as a new address.
    void play()
    {
        head.ppq = static_cast<double>(block++) * kBlock * kBpm / 60.0 / kRate;
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, kBlock);
        midi.clear();
        processor.processBlock(buffer, midi);
        const auto* live = processor.engine.livePattern.get();
        if (live != lastLive || block == 1)
        {
            lastLive = live;
            if (heard.size() < heard.capacity())
                heard.push_back({gateSignature(live, sink), block - 1});
            else
                heardOverflowed = true;
        }
    }
};

// Texts the gate plays, each with a gate signature of its own, and texts it
// refuses.
const char* const kGood[] = {"x ~ x [x x]",   "x*4",    "x(3,8)",    "x ~ ~ x", "[x x x] ~", "x x ~ x ~ x x ~",
                             "<x ~ x ~> x*2", "x(5,8)", "x? x x? x", "x@3 x",   "~ x ~ x",   "[x ~ x, ~ x ~ x ~]"};
const char* const kBad[] = {"x ~ [x", "x(3,", "transpose(2, x x)", "x ~ ]", "x*", "every(, rev, x)"};

TEST(TwoThreads, WhatIsHeardIsTheLastGoodPatternOrAScheduledEvolution)
{
    VarnelProcessor processor;
    AudioSide audio(processor);
    audio.prepareEvolvingEveryCycle();

    for (const auto* text : kBad)
        ASSERT_FALSE(signatureOfText(text).has_value()) << text;

    // What the engine may take, in order, and the model of the text the
    // processor must end with.
    std::vector<Due> due;
    juce::String lastGood = processor.getPatternText();
    due.push_back({*signatureOfText(lastGood), 0, 0, true, -1});
    std::vector<std::pair<int, long long>> collections;
    bool evolutionWaiting = false;
    int evolutionsScheduled = 0;
    int evolutionsCommitted = 0;

    // The audio thread plays while the message thread works, up to the
    // number of blocks the message thread allows for each of its operations
    // (so the two keep pace, whatever the machine's load). The counters are
    // relaxed: they order nothing between the threads.
    std::atomic<long long> blocksPlayed{0};
    std::atomic<long long> blocksAllowed{0};
    std::atomic<bool> stop{false};
    std::thread audioThread([&] {
        while (!stop.load(std::memory_order_relaxed))
        {
            if (blocksPlayed.load(std::memory_order_relaxed) >= blocksAllowed.load(std::memory_order_relaxed))
            {
                std::this_thread::yield();
                continue;
            }
            audio.play();
            blocksPlayed.fetch_add(1, std::memory_order_relaxed);
        }
    });

    std::mt19937 rng(20251216u);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Lets the audio thread play `count` more blocks, from now on.
    const auto allowBlocks = [&](long long count) {
        blocksAllowed.store(blocksPlayed.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
    };
    const auto waitForAllowedBlocks = [&] {
        while (blocksPlayed.load(std::memory_order_relaxed) < blocksAllowed.load(std::memory_order_relaxed))
            std::this_thread::yield();
    };
    // Records a hand-over, after the call that made it, in the operation
    // that started when `opStart` blocks had been played.
    long long opStart = 0;
    int op = 0;
    bool collected = false; // the current operation collected the engine's garbage
    const auto handedOver = [&](std::uint64_t signature, bool immediate) {
        due.push_back({signature, opStart, blocksPlayed.load(std::memory_order_relaxed), immediate, op});
        collected = collected || immediate; // every hand-over collects
    };
    // A waiting evolution is dropped by this operation: the last good pattern
    // goes to the engine again.
    const auto dropEvolution = [&] {
        if (evolutionWaiting)
            handedOver(*signatureOfText(lastGood), true);
        evolutionWaiting = false;
    };
    // A text arrives (typed, a preset, a restored state).
    const auto textArrives = [&](const juce::String& text) {
        const auto signature = signatureOfText(text);
        if (signature)
        {
            handedOver(*signature, true);
            lastGood = text;
            evolutionWaiting = false;
        }
        else
        {
            dropEvolution();
        }
        EXPECT_EQ(processor.getPatternText(), text);
        EXPECT_EQ(processor.lastError.isEmpty(), signature.has_value()) << text;
    };

    struct SavedState
    {
        juce::MemoryBlock block;
        juce::String text;
    };
    std::vector<SavedState> saved;
    bool evolveOn = true;
    const auto setEvolve = [&](bool on) {
        evolveOn = on;
        testsupport::setParameter(processor.parameters, "evolve", on ? kEveryCycle : kEvolveOff);
    };

    // How often each kind of operation ran: every kind must have run.
    enum Kind
    {
        opTick,
        opType,
        opTypeBad,
        opPreset,
        opSave,
        opRestore,
        opGarbage,
        opEvolveOff,
        opCollect,
        opKinds
    };
    std::array<int, opKinds> ran{};

    for (op = 0; op < kOperations; ++op)
    {
        opStart = blocksPlayed.load(std::memory_order_relaxed);
        collected = false;
        allowBlocks(1 + pick(5));
        const int what = pick(100);
        if (what < 55)
        {
            if (!evolveOn && pick(4) == 0)
                setEvolve(true);
            // The timer's tick: schedules, commits or withdraws an evolution.
            ++ran[opTick];
            const auto cycleBefore = processor.pendingEvolveCycle;
            const auto textBefore = processor.getPatternText();
            processor.timerCallback();
            collected = true;
            const auto cycleAfter = processor.pendingEvolveCycle;
            if (cycleBefore >= 0 && cycleAfter < 0 && processor.getPatternText() != textBefore)
            {
                // Committed: the evolution is now the text, and the engine
                // has reached its cycle, so it is what plays from here on.
                EXPECT_TRUE(evolutionWaiting);
                ++evolutionsCommitted;
                lastGood = processor.getPatternText();
                handedOver(*signatureOfText(lastGood), true);
                evolutionWaiting = false;
            }
            else if (cycleBefore >= 0 && cycleAfter < 0)
            {
                EXPECT_FALSE(evolveOn); // withdrawn only when Evolve went off
                dropEvolution();
            }
            if (cycleAfter >= 0 && cycleAfter != cycleBefore)
            {
                const auto signature = signatureOfText(processor.pendingEvolveText);
                ASSERT_TRUE(signature.has_value()) << processor.pendingEvolveText;
                handedOver(*signature, false);
                evolutionWaiting = true;
                ++evolutionsScheduled;
            }
        }
        else if (what < 70)
        {
            // One to three texts in a row, as fast typing gives them: the
            // engine may take one while the next is being handed over.
            ++ran[opType];
            for (int n = 1 + pick(3); n > 0; --n)
            {
                const juce::String text = kGood[pick(static_cast<int>(std::size(kGood)))];
                processor.setPatternText(text);
                textArrives(text);
            }
        }
        else if (what < 77)
        {
            ++ran[opTypeBad];
            const juce::String text = kBad[pick(static_cast<int>(std::size(kBad)))];
            processor.setPatternText(text);
            textArrives(text);
        }
        else if (what < 82)
        {
            ++ran[opPreset];
            const auto& presets = factoryPresets();
            const auto& preset = presets[static_cast<std::size_t>(pick(static_cast<int>(presets.size())))];
            processor.applyPreset(preset);
            testsupport::setParameter(processor.parameters, "cycle", 0.0f);
            textArrives(preset.pattern);
        }
        else if (what < 88 || (what < 92 && saved.empty()))
        {
            ++ran[opSave];
            SavedState state;
            processor.getStateInformation(state.block);
            state.text = processor.getPatternText();
            saved.push_back(std::move(state));
        }
        else if (what < 92)
        {
            ++ran[opRestore];
            const auto& state = saved[static_cast<std::size_t>(pick(static_cast<int>(saved.size())))];
            processor.setStateInformation(state.block.getData(), static_cast<int>(state.block.getSize()));
            evolveOn = processor.rawValue(params::evolve) > 0.5f;
            textArrives(state.text);
        }
        else if (what < 94)
        {
            // A blob that is no state: ignored, an evolution keeps waiting.
            ++ran[opGarbage];
            const char garbage[] = "<STATE pattern=\"x\"/>";
            const auto textBefore = processor.getPatternText();
            const auto waitingBefore = processor.pendingEvolveCycle;
            processor.setStateInformation(garbage, static_cast<int>(sizeof(garbage)));
            EXPECT_EQ(processor.getPatternText(), textBefore);
            EXPECT_EQ(processor.pendingEvolveCycle, waitingBefore);
        }
        else if (what < 98)
        {
            ++ran[opEvolveOff];
            setEvolve(false); // the ticks switch it on again
        }
        else
        {
            ++ran[opCollect];
            processor.engine.collectGarbage(); // as the editor's timer does
            collected = true;
        }
        if (collected)
            collections.emplace_back(op, blocksPlayed.load(std::memory_order_relaxed));
        waitForAllowedBlocks();
    }

    // Evolve off, then a tick commits or withdraws what still waits, and the
    // engine plays on for two cycles.
    setEvolve(false);
    opStart = blocksPlayed.load(std::memory_order_relaxed);
    ++op;
    {
        const auto textBefore = processor.getPatternText();
        const bool waiting = processor.pendingEvolveCycle >= 0;
        processor.timerCallback();
        if (waiting && processor.getPatternText() != textBefore)
        {
            lastGood = processor.getPatternText();
            handedOver(*signatureOfText(lastGood), true);
        }
        else
            dropEvolution();
    }
    collections.emplace_back(op, blocksPlayed.load(std::memory_order_relaxed)); // the tick collected
    allowBlocks(4 * kBlocksPerCycle);
    waitForAllowedBlocks();
    stop.store(true, std::memory_order_relaxed);
    audioThread.join();

    EXPECT_FALSE(audio.heardOverflowed);
    const auto& heard = audio.heard;
    setDeadlines(due, collections);
    const auto notDue = firstNotDue(heard, due, audio.block - 1);
    if (notDue < heard.size())
    {
        // What was heard and handed over around the fault.
        const long long around = heard[notDue].block;
        std::ostringstream nearby;
        for (const auto& h : heard)
            if (std::llabs(h.block - around) < 50)
                nearby << "heard " << std::hex << (h.signature & 0xffff) << std::dec << " from block " << h.block
                       << "\n";
        for (const auto& d : due)
            if (std::llabs(d.block - around) < 50)
                nearby << "due " << std::hex << (d.signature & 0xffff) << std::dec << " at block " << d.block
                       << (d.immediate ? "" : " (evolution)") << "\n";
        ADD_FAILURE() << "pattern " << notDue << " of " << heard.size() << " heard, from block " << around
                      << ", was not due\n"
                      << nearby.str();
    }

    // The sound and the text agree at the end.
    EXPECT_EQ(processor.getPatternText(), lastGood);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().signature, *signatureOfText(lastGood));

    // The run did what it is meant to.
    EXPECT_GE(audio.block, kOperations);
    EXPECT_GE(evolutionsScheduled, 20);
    EXPECT_GE(evolutionsCommitted, 5);
    EXPECT_GE(heard.size(), 200u);
    for (int kind = 0; kind < opKinds; ++kind)
        EXPECT_GT(ran[static_cast<std::size_t>(kind)], 0) << "operation kind " << kind << " never ran";
    std::cout << "blocks " << audio.block << ", patterns heard " << heard.size() << ", due " << due.size()
              << ", evolutions scheduled " << evolutionsScheduled << ", committed " << evolutionsCommitted << "\n";
}

// Three threads, as a host on Linux runs the plug-in: the audio thread plays
// blocks, the message thread ticks the timer with Evolve on (every cycle),
// and the host's own thread saves and restores the state. Under
// ThreadSanitizer a race between any two fails the run; and every restored
// state is heard: its pattern plays within a few blocks of the restore (the
// timer hands no evolution over while a restored pattern waits, and nothing
// else hands patterns over here).
// MIDI slots while the text changes: the audio thread plays keys (held and
// released, then latched) and the message thread sets texts with zero to
// four definitions and clicks slots. Whatever the order, the slot heard is
// always one the playing text has, or the main line; the sanitizer build
// checks that nothing is shared without order.
TEST(TwoThreads, SlotsSwitchWhileTextsChange)
{
    VarnelProcessor processor;
    AudioSide audio(processor);
    processor.setPlayConfigDetails(2, 2, kRate, kBlock);
    processor.prepareToPlay(kRate, kBlock);
    testsupport::setParameter(processor.parameters, "cycle", 0.0f);
    testsupport::setParameter(processor.parameters, "trigger", 3.0f); // MIDI slots
    processor.setPlayHead(&audio.head);
    const char* const texts[] = {
        "~", "~\na = x ~ ~ ~ ~ ~ ~ ~", "~\na = x ~ ~ ~ ~ ~ ~ ~\nb = x x ~ ~ ~ ~ ~ ~",
        "~\na = x ~ ~ ~ ~ ~ ~ ~\nb = x x ~ ~ ~ ~ ~ ~\nc = x x x ~ ~ ~ ~ ~",
        "~\na = x ~ ~ ~ ~ ~ ~ ~\nb = x x ~ ~ ~ ~ ~ ~\nc = x x x ~ ~ ~ ~ ~\nd_once = x x x x ~ ~ ~ ~"};
    processor.setPatternText(texts[4]);

    std::atomic<bool> stop{false};
    std::atomic<int> wrongSlots{0};
    std::thread audioThread([&] {
        std::mt19937 rng(17u);
        for (long long block = 0; !stop.load(std::memory_order_relaxed); ++block)
        {
            audio.head.ppq = static_cast<double>(block) * kBlock * kBpm / 60.0 / kRate;
            audio.midi.clear();
            const int key = VarnelProcessor::kFirstSlotNote + static_cast<int>(rng() % 6);
            audio.midi.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(100)),
                                static_cast<int>(rng() % kBlock));
            audio.midi.addEvent(juce::MidiMessage::noteOff(1, key), static_cast<int>(rng() % kBlock));
            if (block == 3000)
                testsupport::setParameter(processor.parameters, "slotmode", 1.0f); // Latch
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill(audio.buffer.getWritePointer(c), 1.0f, kBlock);
            processor.processBlock(audio.buffer, audio.midi);
            const auto* live = processor.engine.livePattern.get();
            const int slot = processor.engine.lastSlot.load();
            if (slot < -1 || (live != nullptr && slot >= live->slotCount()))
                wrongSlots.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });
    std::mt19937 rng(23u);
    for (int k = 0; k < 400; ++k)
    {
        processor.setPatternText(texts[rng() % std::size(texts)]);
        if (k % 3 == 0)
            processor.slotClick.store(static_cast<int>(rng() % 4));
        processor.engine.collectGarbage();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop.store(true, std::memory_order_relaxed);
    audioThread.join();
    EXPECT_EQ(wrongSlots.load(), 0);
}

TEST(ThreeThreads, HostStateCallsRaceNeitherTheTimerNorTheAudio)
{
    VarnelProcessor processor;
    AudioSide audio(processor);
    audio.prepareEvolvingEveryCycle();

    // A saved state per good text, Evolve on in each.
    struct SavedState
    {
        juce::MemoryBlock block;
        std::uint64_t signature = 0;
    };
    std::vector<SavedState> states;
    for (const auto* text : kGood)
    {
        processor.setPatternText(text);
        SavedState state;
        processor.getStateInformation(state.block);
        state.signature = *signatureOfText(text);
        states.push_back(std::move(state));
    }

    // Relaxed counters: they order nothing between the threads.
    std::atomic<long long> blocksPlayed{0};
    std::atomic<bool> stop{false};
    std::atomic<int> ticks{0};
    std::thread audioThread([&] {
        while (!stop.load(std::memory_order_relaxed))
        {
            audio.play();
            blocksPlayed.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });

    // The host: restores a state, saves one, and lets the audio thread play
    // a few blocks before the next restore.
    struct Restore
    {
        std::uint64_t signature = 0;
        long long from = 0;  // blocks played before the restore
        long long until = 0; // blocks played before the next one
    };
    std::vector<Restore> restores;
    std::atomic<bool> hostDone{false};
    std::thread hostThread([&] {
        std::mt19937 rng(20261216u);
        for (int k = 0; k < 300; ++k)
        {
            const auto& state = states[rng() % states.size()];
            Restore restore{state.signature, blocksPlayed.load(std::memory_order_relaxed), 0};
            processor.setStateInformation(state.block.getData(), static_cast<int>(state.block.getSize()));
            juce::MemoryBlock saved;
            processor.getStateInformation(saved);
            EXPECT_GT(saved.getSize(), 0u);
            const long long target = blocksPlayed.load(std::memory_order_relaxed) + 4;
            while (blocksPlayed.load(std::memory_order_relaxed) < target)
                std::this_thread::yield();
            restore.until = blocksPlayed.load(std::memory_order_relaxed);
            restores.push_back(restore);
        }
        hostDone.store(true, std::memory_order_relaxed);
    });

    // The message thread: the timer's ticks, as fast as they come.
    while (!hostDone.load(std::memory_order_relaxed))
    {
        processor.timerCallback();
        ticks.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    hostThread.join();
    stop.store(true, std::memory_order_relaxed);
    audioThread.join();

    // Each restored pattern started playing between its restore and the next.
    ASSERT_FALSE(audio.heardOverflowed);
    int unheard = 0;
    for (const auto& restore : restores)
    {
        const bool heard = std::any_of(audio.heard.begin(), audio.heard.end(), [&restore](const Heard& h) {
            return h.signature == restore.signature && h.block >= restore.from && h.block <= restore.until;
        });
        // The same text may already be playing: then nothing new starts.
        const auto playingBefore = std::find_if(audio.heard.rbegin(), audio.heard.rend(),
                                                [&restore](const Heard& h) { return h.block < restore.from; });
        const bool alreadyPlaying =
            playingBefore != audio.heard.rend() && playingBefore->signature == restore.signature;
        if (!heard && !alreadyPlaying)
            ++unheard;
    }
    EXPECT_EQ(unheard, 0);
    EXPECT_GT(ticks.load(), 10);
}

// A host may destroy the processor on a thread of its own while the message
// thread runs its timer. Each processor here gets a long text with Evolve on
// (every cycle), so that a tick spends milliseconds mutating and parsing, and
// is destroyed while ticks come: the destruction must wait for a running tick
// (under AddressSanitizer a tick inside a destroyed processor is a use after
// free; under ThreadSanitizer, a race).
TEST(ProcessorLifetime, DestroyedOnAHostThreadWhileItsTimerTicks)
{
    juce::MemoryBlock state;
    {
        VarnelProcessor processor;
        juce::String text;
        for (int i = 0; i < 150; ++i)
            text << "[x ~ x x] x(3,8) <x ~> ";
        processor.setPatternText(text);
        testsupport::setParameter(processor.parameters, "cycle", 0.0f);
        testsupport::setParameter(processor.parameters, "evolve", kEveryCycle);
        processor.getStateInformation(state);
    }

    constexpr int kProcessors = 40;
    std::atomic<int> destroyed{0};
    std::thread host([&] {
        std::mt19937 rng(20261216u);
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        for (int k = 0; k < kProcessors; ++k)
        {
            // Made on the message thread, as hosts make plug-ins: the
            // framework's parameter tree starts its timer before it holds all
            // its parameters, so making one elsewhere races that timer. What
            // this test is about is where the processor is used and destroyed.
            std::unique_ptr<VarnelProcessor> processor(
                static_cast<VarnelProcessor*>(juce::MessageManager::getInstance()->callFunctionOnMessageThread(
                    [](void*) -> void* { return new VarnelProcessor(); }, nullptr)));
            processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            processor->setPlayConfigDetails(2, 2, kRate, kBlock);
            processor->prepareToPlay(kRate, kBlock);
            for (int block = 0; block < 4; ++block) // the pattern plays, so the ticks evolve it
            {
                buffer.clear();
                processor->processBlock(buffer, midi);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + static_cast<int>(rng() % 25)));
            processor.reset();
            destroyed.fetch_add(1, std::memory_order_relaxed);
        }
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    // This thread is the message thread: it dispatches the timers' callbacks
    // until the host is done.
    juce::MessageManager::getInstance()->runDispatchLoop();
    host.join();
    EXPECT_EQ(destroyed.load(), kProcessors);
}
} // namespace
