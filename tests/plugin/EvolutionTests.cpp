// Evolution on the cycle boundary, heard through processBlock. An evolving
// processor plays in lockstep with a reference processor that never evolves
// and takes each evolved text by the ordinary route (setPatternText) right
// before the block its cycle starts with: every output sample of the two must
// agree, so an evolution heard a block early or late, one that should have
// been dropped, or a text that disagrees with the sound shows up as a
// differing sample.

#include "plugin/VarnelProcessor.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kBpm = 120.0;
constexpr int kBlock = 400;         // 1/120 s
constexpr int kBlocksPerCycle = 60; // one beat at 120 bpm: 24,000 samples
constexpr int kBlocksPerTick = 3;   // the timer's 25 ms

// Choices of the "evolve" parameter.
constexpr float kOff = 0.0f;
constexpr float kEveryCycle = 1.0f;
constexpr float kEvery2 = 2.0f;
constexpr float kEvery4 = 3.0f;

// A processor on a one-beat cycle with a sharp gate, fed a constant 1 so that
// its output is the gain.
struct Player
{
    VarnelProcessor processor;
    testsupport::TestPlayHead head;
    juce::AudioBuffer<float> buffer{2, kBlock};
    juce::MidiBuffer midi;

    Player(const juce::String& text, float evolve)
    {
        head.plays(kBpm, 0.0);
        processor.setPlayHead(&head);
        processor.setPlayConfigDetails(2, 2, kRate, kBlock);
        processor.prepareToPlay(kRate, kBlock);
        set("cycle", 0.0f);
        set("attack", 0.1f);
        set("release", 1.0f);
        set("evolve", evolve);
        processor.setPatternText(text);
    }

    void set(const char* id, float value) { testsupport::setParameter(processor.parameters, id, value); }

    void play(long long block)
    {
        head.ppq = static_cast<double>(block) / kBlocksPerCycle; // one cycle is one beat
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, kBlock);
        processor.processBlock(buffer, midi);
    }
};

// The first sample of cycle `cycle` as a freshly prepared processor plays it.
float firstSampleOf(const juce::String& text, long long cycle)
{
    Player player(text, kOff);
    player.play(cycle * kBlocksPerCycle);
    return player.buffer.getSample(0, 0);
}

struct Duet
{
    Player evolving;
    Player reference;
    long long block = 0;

    Duet(const juce::String& text, float evolve, juce::int64 seed) : evolving(text, evolve), reference(text, kOff)
    {
        evolving.processor.random.setSeed(seed);
    }

    long long cycle() const { return block / kBlocksPerCycle; }

    // Plays the next block on both and ticks the evolving processor's timer
    // every 25 ms of audio, as the message thread would.
    ::testing::AssertionResult step()
    {
        auto& evolved = evolving.processor;
        if (block % kBlocksPerCycle == 0 && evolved.pendingEvolveCycle == cycle())
            reference.processor.setPatternText(evolved.pendingEvolveText);
        evolving.play(block);
        reference.play(block);
        ++block;
        if (block % kBlocksPerTick == 0)
            evolved.timerCallback();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                if (evolving.buffer.getSample(c, i) != reference.buffer.getSample(c, i))
                    return ::testing::AssertionFailure()
                           << "sample " << i << " of channel " << c << " in block " << block - 1 << " (cycle "
                           << (block - 1) / kBlocksPerCycle << "): " << evolving.buffer.getSample(c, i) << " heard, "
                           << reference.buffer.getSample(c, i) << " expected";
        return ::testing::AssertionSuccess();
    }

    // Steps until an evolution is pending.
    ::testing::AssertionResult untilPending(long long maxBlocks = 8 * kBlocksPerCycle)
    {
        while (evolving.processor.pendingEvolveCycle < 0)
        {
            if (maxBlocks-- == 0)
                return ::testing::AssertionFailure() << "no evolution was prepared";
            if (auto result = step(); !result)
                return result;
        }
        return ::testing::AssertionSuccess();
    }
};

// ---------------------------------------------------------------------------

TEST(Evolution, HeardFromTheBoundarySampleAndCommittedWithUndo)
{
    struct Case
    {
        const char* what;
        float evolve;
        int every;
        int cycles;
        juce::int64 seed;
        bool checkAudible; // each evolution changes the gate at the boundary sample
    };
    const Case cases[] = {
        // With this seed the evolutions at cycles 4, 8 and 12 each open or
        // close the gate at the boundary sample, so a pattern taken a block
        // early or late sounds different there.
        {"Every 4", kEvery4, 4, 13, 49, true},
        {"Every 2", kEvery2, 2, 7, 49, false},
        // Beyond 64 evolutions: the undo list keeps the newest 64 texts.
        {"Every cycle", kEveryCycle, 1, 70, 49, false},
    };
    const juce::String start = "[~ x] x";

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Duet duet(start, c.evolve, c.seed);
        auto& processor = duet.evolving.processor;
        std::vector<juce::String> texts{start}; // the text before each commit, then the last one
        std::vector<long long> committed;

        while (duet.block < static_cast<long long>(c.cycles) * kBlocksPerCycle + kBlocksPerTick)
        {
            const auto pendingBefore = processor.pendingEvolveCycle;
            const auto countBefore = processor.changeCount;
            ASSERT_TRUE(duet.step());

            if (processor.pendingEvolveCycle >= 0 && processor.pendingEvolveCycle != pendingBefore)
            {
                // Prepared in the cycle before an eligible boundary.
                SCOPED_TRACE(processor.pendingEvolveText);
                EXPECT_EQ(processor.pendingEvolveCycle % c.every, 0);
                EXPECT_EQ(processor.engine.lastCycleCount.load() + 1, processor.pendingEvolveCycle);
                EXPECT_NE(processor.pendingEvolveText, processor.getPatternText());
            }

            if (processor.changeCount != countBefore)
            {
                // Committed at the first tick after the engine reached the cycle.
                ASSERT_GE(pendingBefore, 0);
                EXPECT_EQ(processor.changeCount, countBefore + 1);
                EXPECT_EQ(processor.pendingEvolveCycle, -1);
                EXPECT_EQ(duet.cycle(), pendingBefore);
                EXPECT_LE(duet.block - pendingBefore * kBlocksPerCycle, kBlocksPerTick);
                committed.push_back(pendingBefore);

                const auto text = processor.getPatternText();
                EXPECT_EQ(text, duet.reference.processor.getPatternText());
                ASSERT_NE(processor.currentPattern, nullptr);
                EXPECT_TRUE(orvane::Pattern::sameEvents(*processor.currentPattern,
                                                        *duet.reference.processor.currentPattern, 4));
                if (c.checkAudible)
                {
                    EXPECT_NE(firstSampleOf(texts.back(), pendingBefore), firstSampleOf(text, pendingBefore))
                        << texts.back() << " -> " << text << " sound alike at the boundary; choose another seed";
                }

                texts.push_back(text);
                const auto kept = std::min<std::size_t>(texts.size() - 1, VarnelProcessor::kUndoLimit);
                const std::vector<juce::String> undo(texts.end() - 1 - static_cast<std::ptrdiff_t>(kept),
                                                     texts.end() - 1);
                EXPECT_EQ(processor.undoHistory, undo);
            }
        }

        std::vector<long long> boundaries;
        for (long long k = c.every; k <= c.cycles; k += c.every)
            boundaries.push_back(k);
        EXPECT_EQ(committed, boundaries);
        EXPECT_LE(processor.undoHistory.size(), VarnelProcessor::kUndoLimit);
    }
}

TEST(Evolution, SwitchedOffWhilePending)
{
    // Off before the boundary: no commit and the evolution is never heard.
    // Off once the engine has reached the boundary: it is heard, so it commits.
    for (const bool engineReachedIt : {false, true})
    {
        SCOPED_TRACE(engineReachedIt ? "off after the boundary" : "off before the boundary");
        const juce::String start = "[~ x] x";
        Duet duet(start, kEvery4, 49);
        auto& processor = duet.evolving.processor;
        ASSERT_TRUE(duet.untilPending());
        const auto evolvedText = processor.pendingEvolveText;
        const auto boundary = processor.pendingEvolveCycle;
        if (engineReachedIt)
        {
            while (duet.block <= boundary * kBlocksPerCycle) // the boundary's block, then no tick yet
                ASSERT_TRUE(duet.step());
            ASSERT_EQ(processor.pendingEvolveCycle, boundary);
        }

        duet.evolving.set("evolve", kOff);
        while (duet.block < (boundary + 2) * kBlocksPerCycle)
            ASSERT_TRUE(duet.step());

        EXPECT_EQ(processor.pendingEvolveCycle, -1);
        EXPECT_EQ(processor.getPatternText(), engineReachedIt ? evolvedText : start);
        EXPECT_EQ(processor.getPatternText(), duet.reference.processor.getPatternText());
        EXPECT_EQ(processor.changeCount, engineReachedIt ? 1 : 0);
        EXPECT_EQ(processor.undoHistory.size(), engineReachedIt ? 1u : 0u);
    }
}

TEST(Evolution, TextSetWhilePendingIsKeptAndPlayed)
{
    // A good text plays from the next block, and the timer, still in the
    // cycle before the boundary, evolves it in place of the dropped evolution.
    // A text that does not parse leaves the last good pattern playing (its
    // mutations keep the refused verb, so it is not evolved either). Neither
    // is overwritten by the evolution made from the text before.
    struct Case
    {
        const char* typed;
        bool evolvedAtTheBoundary;
    };
    const Case cases[] = {
        {"x x ~ x ~ ~ x x", true},
        {"x ~ transpose(2, x)", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        const juce::String start = "[~ x] x";
        Duet duet(start, kEvery4, 49);
        auto& processor = duet.evolving.processor;
        ASSERT_TRUE(duet.untilPending());
        const auto stale = processor.pendingEvolveText;
        const auto boundary = processor.pendingEvolveCycle;

        processor.setPatternText(c.typed);
        duet.reference.processor.setPatternText(c.typed);
        EXPECT_EQ(processor.pendingEvolveCycle, -1);

        while (duet.block < (boundary + 2) * kBlocksPerCycle)
        {
            ASSERT_TRUE(duet.step());
            ASSERT_NE(processor.getPatternText(), stale);
        }
        EXPECT_EQ(processor.getPatternText(), duet.reference.processor.getPatternText());
        if (c.evolvedAtTheBoundary)
        {
            EXPECT_EQ(processor.undoHistory, std::vector<juce::String>{c.typed});
            EXPECT_EQ(processor.changeCount, 1);
        }
        else
        {
            EXPECT_EQ(processor.getPatternText(), c.typed);
            EXPECT_TRUE(processor.undoHistory.empty());
            EXPECT_EQ(processor.changeCount, 0);
        }
    }
}

TEST(Evolution, TextArrivingRightBeforeATickIsHeardFromTheNextBlock)
{
    // The text arrives while an evolution waits and the timer ticks
    // before the engine's next block: the evolution must not take the text's
    // place in the hand-over, or the old pattern plays on until the boundary.
    const juce::String typed = "x x x ~";
    Duet duet("[~ x] x", kEveryCycle, 49);
    auto& processor = duet.evolving.processor;
    ASSERT_TRUE(duet.untilPending());
    const auto boundary = processor.pendingEvolveCycle;

    processor.setPatternText(typed);
    duet.reference.processor.setPatternText(typed);
    processor.timerCallback();
    EXPECT_EQ(processor.pendingEvolveCycle, -1);
    while (duet.block < (boundary + 2) * kBlocksPerCycle)
        ASSERT_TRUE(duet.step());
    EXPECT_EQ(processor.undoHistory.size(), 2u); // it evolved at both boundaries
    EXPECT_EQ(processor.getPatternText(), duet.reference.processor.getPatternText());
}

TEST(Evolution, NothingIsPreparedWithoutAnActivePattern)
{
    struct Case
    {
        const char* what;
        const char* text;
        bool bypass;
    };
    const Case cases[] = {
        {"bypass", "[~ x] x", true},
        {"empty pattern", "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Duet duet(c.text, kEveryCycle, 7);
        duet.evolving.set("bypass", c.bypass ? 1.0f : 0.0f);
        duet.reference.set("bypass", c.bypass ? 1.0f : 0.0f);
        auto& processor = duet.evolving.processor;
        while (duet.block < 4 * kBlocksPerCycle)
        {
            ASSERT_TRUE(duet.step());
            ASSERT_EQ(processor.pendingEvolveCycle, -1);
        }
        EXPECT_EQ(processor.getPatternText(), c.text);
        EXPECT_EQ(processor.changeCount, 0);
        EXPECT_TRUE(processor.undoHistory.empty());
    }
}

// Where the cycle index does not keep rising (a host that loops or locates
// back, a trigger that restarts the cycle just before it would end), the
// engine still counts every boundary it crosses, so Evolve goes on evolving
// at the boundaries it counts. Whatever the clock does, after every tick the
// text in the state is what the engine plays, and each evolution starts in a
// block in which the engine crossed a boundary.
TEST(Evolution, KeepsEvolvingWhereTheCycleIndexDoesNotRise)
{
    // A trigger restarts the cycle every 57 blocks, at sample 123: 95 % of a
    // cycle, so the index stays at 0.
    constexpr int kTriggerBlocks = 57;
    constexpr int kTriggerSample = 123;
    struct Clock
    {
        const char* name;
        float trigger; // "Free", "MIDI note", "Audio"
        double (*ppq)(long long block);
    };
    const Clock clocks[] = {
        {"host loops every 4 cycles", 0.0f, [](long long b) { return static_cast<double>(b % 240) / kBlocksPerCycle; }},
        {"host loops every cycle", 0.0f, [](long long b) { return static_cast<double>(b % 60) / kBlocksPerCycle; }},
        {"host locates 2.5 cycles back every 6", 0.0f,
         [](long long b) { return static_cast<double>(b) / kBlocksPerCycle - 2.5 * static_cast<double>(b / 360); }},
        {"MIDI note every cycle", 1.0f, [](long long b) { return static_cast<double>(b) / kBlocksPerCycle; }},
        {"Audio trigger every cycle", 2.0f, [](long long b) { return static_cast<double>(b) / kBlocksPerCycle; }},
    };
    struct Every
    {
        float choice;
        int cycles;
    };
    const Every everies[] = {{kEveryCycle, 1}, {kEvery4, 4}};
    constexpr long long kBlocks = 20 * kBlocksPerCycle;

    for (const auto& clock : clocks)
        for (const auto& every : everies)
        {
            SCOPED_TRACE(clock.name);
            SCOPED_TRACE("every " + std::to_string(every.cycles));
            Player player("[~ x] x ~ x", every.choice);
            auto& processor = player.processor;
            processor.random.setSeed(49);
            player.set("trigger", clock.trigger);
            processor.timerCallback(); // the trigger's latency

            int committed = 0;
            std::int64_t firstCount = 0; // the count starts at the host's cycle modulo 64
            std::uint64_t lastTaken = processor.engine.lastTaken.load();
            for (long long block = 0; block < kBlocks; ++block)
            {
                const auto countBefore = processor.engine.lastCycleCount.load();
                player.head.ppq = clock.ppq(block);
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill(player.buffer.getWritePointer(c), 0.25f, kBlock);
                player.midi.clear();
                if (block % kTriggerBlocks == 0 && block > 0)
                {
                    if (clock.trigger == 1.0f)
                        player.midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), kTriggerSample);
                    for (int c = 0; c < 2 && clock.trigger == 2.0f; ++c)
                        for (int i = 0; i < 48; ++i)
                            player.buffer.setSample(c, kTriggerSample + i,
                                                    (i % 2 == 0 ? 0.9f : -0.9f) * std::exp(-i / 12.0f));
                }
                processor.processBlock(player.buffer, player.midi);
                if (block == 0)
                    firstCount = processor.engine.lastCycleCount.load();

                const auto taken = processor.engine.lastTaken.load();
                if (taken != lastTaken && processor.pendingEvolveCycle >= 0 && taken == processor.pendingEvolveHandover)
                {
                    // The evolution started in this block: at a boundary of the count.
                    EXPECT_GT(processor.engine.lastCycleCount.load(), countBefore) << "block " << block;
                }
                lastTaken = taken;

                if ((block + 1) % kBlocksPerTick == 0)
                {
                    const auto changesBefore = processor.changeCount;
                    processor.timerCallback();
                    committed += processor.changeCount - changesBefore;
                    const auto text =
                        orvane::parse(processor.getPatternText().toStdString(), VarnelProcessor::gateOptions());
                    ASSERT_TRUE(text.ok);
                    ASSERT_NE(processor.engine.livePattern, nullptr);
                    ASSERT_TRUE(orvane::Pattern::sameEvents(text.pattern, *processor.engine.livePattern, 4))
                        << "block " << block << ": the text " << processor.getPatternText() << " is not what plays";
                }
            }
            // At least one evolution every `every` boundaries heard, but for
            // the first and the last.
            const auto boundaries = processor.engine.lastCycleCount.load() - firstCount;
            EXPECT_GE(boundaries, 19);
            EXPECT_GE(committed, boundaries / every.cycles - 2);
            EXPECT_LE(committed, boundaries / every.cycles + 1);
        }
}
} // namespace

namespace
{
// Evolve rewrites the main line only: the definitions that MIDI slots play
// come through every evolution as they were written.
TEST(Evolution, KeepsTheDefinitionsThatSlotsPlay)
{
    const juce::String definitions = "verse = x ~ x x ~ x x ~\nfill = [x x. x x.]*4\nstop_once = ~";
    Player player("x ~ x x ~ x ~ x\n" + definitions, kEveryCycle);
    player.processor.random.setSeed(11);
    int evolutions = 0;
    juce::String last = player.processor.getPatternText();
    for (long long block = 0; block < 12 * kBlocksPerCycle; ++block)
    {
        player.play(block);
        if ((block + 1) % kBlocksPerTick == 0)
            player.processor.timerCallback();
        const auto text = player.processor.getPatternText();
        if (text != last)
        {
            ++evolutions;
            EXPECT_TRUE(text.contains(definitions)) << text;
            last = text;
        }
    }
    EXPECT_GE(evolutions, 4);
    ASSERT_NE(player.processor.currentPattern, nullptr);
    EXPECT_EQ(player.processor.currentPattern->slotCount(), 3);
}
} // namespace
