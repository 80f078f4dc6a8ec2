// The processor's programs: the factory presets as a host lists and applies
// them, and never from a thread that plays the processor's blocks.

#include "plugin/VarnelProcessor.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
juce::MemoryBlock stateOf(VarnelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// prepareToPlay on the calling thread, as a host's message thread calls it.
void prepare(VarnelProcessor& processor)
{
    processor.setPlayConfigDetails(2, 2, 48000.0, 512);
    processor.prepareToPlay(48000.0, 512);
}

// Plays one block on the calling thread, as a host's audio thread does.
void playOneBlock(VarnelProcessor& processor)
{
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
}

TEST(Programs, AreTheFactoryPresetsInMenuOrderNamedByCategory)
{
    VarnelProcessor processor;
    const auto& presets = factoryPresets();
    ASSERT_EQ(processor.getNumPrograms(), 67);
    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        const auto& preset = presets[static_cast<std::size_t>(i)];
        EXPECT_EQ(processor.getProgramName(i), preset.category + ": " + preset.name);
    }
    EXPECT_EQ(processor.getProgramName(0), "Pulse: Four on the floor");
    EXPECT_EQ(processor.getProgramName(54), "Weird: Heartbeat");
    EXPECT_EQ(processor.getProgramName(55), "Accents: Trance crescendo");
    EXPECT_EQ(processor.getProgramName(-1), "");
    EXPECT_EQ(processor.getProgramName(67), "");
    EXPECT_EQ(processor.getCurrentProgram(), 0);
}

// Each program leaves the state exactly as applying its preset does (the
// other parameters untouched), the replaced text as the one undo step.
TEST(Programs, ApplyThePresetAsTheMenuDoesWithOneUndoStep)
{
    VarnelProcessor byProgram;
    VarnelProcessor byPreset;
    for (auto* processor : {&byProgram, &byPreset})
    {
        testsupport::setParameter(processor->parameters, "trigger", 2.0f);
        testsupport::setParameter(processor->parameters, "stereo", -0.4f);
    }
    const auto& presets = factoryPresets();
    for (int i = 0; i < byProgram.getNumPrograms(); ++i)
    {
        SCOPED_TRACE(byProgram.getProgramName(i));
        const auto before = byProgram.getPatternText();
        const auto undoSteps = byProgram.undoHistory.size();
        const auto changes = byProgram.changeCount;
        byProgram.setCurrentProgram(i);
        byPreset.applyPreset(presets[static_cast<std::size_t>(i)]);

        EXPECT_EQ(stateOf(byProgram), stateOf(byPreset));
        EXPECT_EQ(byProgram.getCurrentProgram(), i);
        EXPECT_GT(byProgram.changeCount, changes) << "an open editor reloads its field";
        if (before == presets[static_cast<std::size_t>(i)].pattern)
        {
            EXPECT_EQ(byProgram.undoHistory.size(), undoSteps);
        }
        else
        {
            ASSERT_FALSE(byProgram.undoHistory.empty());
            EXPECT_EQ(byProgram.undoHistory.back(), before);
            EXPECT_EQ(byProgram.undoHistory.size(), std::min(undoSteps + 1, VarnelProcessor::kUndoLimit));
        }
    }
    // More programs than the history holds: the first texts have made way.
    ASSERT_GT(static_cast<std::size_t>(byProgram.getNumPrograms()), VarnelProcessor::kUndoLimit);
    EXPECT_EQ(byProgram.undoHistory.size(), VarnelProcessor::kUndoLimit);
    EXPECT_NE(byProgram.undoHistory.front(), "x ~ x [x x]");
    EXPECT_EQ(byProgram.rawValue(params::trigger), 2.0f);
}

TEST(Programs, OutOfRangeOrFromAnAudioThreadChangeNothing)
{
    VarnelProcessor processor;
    const auto initial = stateOf(processor);
    processor.setCurrentProgram(-1);
    processor.setCurrentProgram(67);
    EXPECT_EQ(stateOf(processor), initial);

    // A host prepares and plays a few blocks on its message thread (to
    // measure the latency), then plays on three workers in turn, each of
    // which tries a program change once all have played: none may apply it.
    prepare(processor);
    playOneBlock(processor);
    std::atomic<int> played{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 3; ++worker)
        workers.emplace_back([&, worker] {
            while (played.load() < worker)
                std::this_thread::yield();
            playOneBlock(processor);
            for (played.fetch_add(1); played.load() < 3;)
                std::this_thread::yield();
            processor.setCurrentProgram(38);
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(stateOf(processor), initial);
    EXPECT_TRUE(processor.undoHistory.empty());
    EXPECT_EQ(processor.getCurrentProgram(), 0);

    // The message thread may, although it played a block: it prepared.
    processor.setCurrentProgram(38);
    EXPECT_EQ(processor.getPatternText(), "<x ~ x [~ x]>");
    EXPECT_EQ(processor.getCurrentProgram(), 38);
}
} // namespace
