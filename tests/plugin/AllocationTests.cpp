// The audio path allocates and frees nothing: this test program counts every
// call to the global allocation functions, and the count must not move while
// processBlock runs.

#include "plugin/VarnelProcessor.h"
#include "support/CountingAllocator.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

namespace
{
// The trigger as its normalised value: "MIDI note" (with notes in the blocks)
// or "Audio" (with hits on the main input, then on the side-chain, so the
// detector listens to each in turn).
class AudioPath : public ::testing::TestWithParam<float>
{
};

TEST_P(AudioPath, ProcessBlockAllocatesNothing)
{
    const float trigger = GetParam();
    VarnelProcessor processor;
    processor.setPatternText("x [x x] ~ x(3,8) <x ~>");
    testsupport::TestPlayHead head;
    head.plays(137.0, 0.0);
    processor.setPlayHead(&head);
    processor.setPlayConfigDetails(2, 2, 48000.0, 256);
    processor.getBus(true, VarnelProcessor::kSideChainBus)->enable();
    processor.prepareToPlay(48000.0, 256);
    for (const auto& [id, value] : {std::pair{"midiout", 1.0f},
                                    {"audition", 0.5f},
                                    {"trigger", trigger},
                                    {"filter", 0.5f},
                                    {"stereo", 0.7f},
                                    {"swing", 0.3f},
                                    {"drift", 0.2f}})
        processor.parameters.getParameter(id)->setValueNotifyingHost(value);

    juce::AudioBuffer<float> buffer(4, 256); // main input, then the side-chain
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    const auto note = juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100));

    // The first block takes the pattern; the following ones must not allocate.
    processor.processBlock(buffer, midi);
    long allocations = 0;
    long frees = 0;
    for (int block = 0; block < 400; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block % 7 == 0)
        {
            midi.addEvent(note, block % 256);
            const int channel = block < 200 ? 0 : 2;
            for (int i = 0; i < 16; ++i)
                buffer.setSample(channel + i % 2, (block + i) % 256, i % 2 == 0 ? 0.8f : -0.8f);
        }
        head.hasPosition = block % 5 != 0;
        head.ppq = block * 256 * 137.0 / 60.0 / 48000.0;
        const auto count = testsupport::countAllocations([&] { processor.processBlock(buffer, midi); });
        allocations += count.allocations;
        frees += count.frees;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    EXPECT_NE(processor.getParameters()[12]->getValue(), 0.0f); // the pad played
    if (trigger == 1.0f)
    {
        EXPECT_EQ(processor.listening.load(), VarnelProcessor::Listening::sideChain);
    }
}

INSTANTIATE_TEST_SUITE_P(Triggers, AudioPath, ::testing::Values(0.5f, 1.0f),
                         [](const auto& row) { return std::string(row.param == 1.0f ? "Audio" : "MidiNote"); });
} // namespace
