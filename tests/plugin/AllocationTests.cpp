// The audio path allocates and frees nothing: this test program counts every
// call to the global allocation functions, and the count must not move while
// processBlock runs.

#include "plugin/VarnelProcessor.h"
#include "support/CountingAllocator.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The trigger: "MIDI note" (with notes in the blocks), "Audio" (with hits on
// the main input, then on the side-chain, so the detector listens to each in
// turn), with the side-chain bus or without it (then the audio runs through
// the look-ahead's delay line), or "MIDI slots" (keys pressed and released,
// held and latched, and clicks from the editor). Every tenth block the host
// bypasses the processor.
struct Path
{
    const char* name;
    params::Trigger trigger;
    bool sideChainBus;
};

class AudioPath : public ::testing::TestWithParam<Path>
{
};

TEST_P(AudioPath, ProcessBlockAllocatesNothing)
{
    const auto path = GetParam();
    VarnelProcessor processor;
    processor.setPatternText("x [x x] ~ x(3,8) <x ~>\nfill = x*8\nstop_once = x ~\ncut = x. x&");
    testsupport::TestPlayHead head;
    head.plays(137.0, 0.0);
    processor.setPlayHead(&head);
    processor.setPlayConfigDetails(2, 2, 48000.0, 256);
    if (path.sideChainBus)
        processor.getBus(true, VarnelProcessor::kSideChainBus)->enable();
    for (const auto& [id, value] : {std::pair{"midiout", 1.0f},
                                    {"audition", 0.5f},
                                    {"filter", 0.5f},
                                    {"stereo", 0.7f},
                                    {"swing", 0.3f},
                                    {"drift", 0.2f}})
        processor.parameters.getParameter(id)->setValueNotifyingHost(value);
    testsupport::setParameter(processor.parameters, "trigger", static_cast<float>(path.trigger));
    processor.prepareToPlay(48000.0, 256);
    const bool slots = path.trigger == params::Trigger::midiSlots;
    const bool lookingAhead = path.trigger == params::Trigger::audio && !path.sideChainBus;
    EXPECT_EQ(processor.getLatencySamples() > 0, lookingAhead);

    const int channels = path.sideChainBus ? 4 : 2; // main input, then the side-chain
    juce::AudioBuffer<float> buffer(channels, 256);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    const auto note = juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100));

    // The first block takes the pattern; the following ones must not allocate.
    processor.processBlock(buffer, midi);
    long allocations = 0;
    long frees = 0;
    float loudest = 0.0f; // of the output: the pad sounds through the gate
    for (int block = 0; block < 400; ++block)
    {
        buffer.clear();
        midi.clear();
        if (slots)
        {
            // Keys of the three slots and one beyond, pressed and released
            // across blocks, in Hold for the first half and then in Latch.
            const int key = VarnelProcessor::kFirstSlotNote + block % 4;
            midi.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(90)), block % 256);
            midi.addEvent(juce::MidiMessage::noteOff(1, key - 1), (block * 7) % 256);
            if (block == 200)
                testsupport::setParameter(processor.parameters, "slotmode", 1.0f);
            if (block % 13 == 0)
                processor.slotClick.store(block % 3);
        }
        else if (block % 7 == 0)
        {
            midi.addEvent(note, block % 256);
            const int channel = block < 200 || !path.sideChainBus ? 0 : 2;
            for (int i = 0; i < 16; ++i)
                buffer.setSample(channel + i % 2, (block + i) % 256, i % 2 == 0 ? 0.8f : -0.8f);
        }
        head.hasPosition = block % 5 != 0;
        head.ppq = block * 256 * 137.0 / 60.0 / 48000.0;
        const bool bypassed = block % 10 == 9;
        const auto count = testsupport::countAllocations([&] {
            if (bypassed)
                processor.processBlockBypassed(buffer, midi);
            else
                processor.processBlock(buffer, midi);
        });
        allocations += count.allocations;
        frees += count.frees;
        if (!bypassed)
            loudest = std::max(loudest, buffer.getMagnitude(0, 0, 256));
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    EXPECT_GT(loudest, 0.05f); // the pad played
    if (path.trigger == params::Trigger::audio)
    {
        EXPECT_EQ(processor.listening.load(),
                  path.sideChainBus ? VarnelProcessor::Listening::sideChain : VarnelProcessor::Listening::input);
    }
}

INSTANTIATE_TEST_SUITE_P(Triggers, AudioPath,
                         ::testing::Values(Path{"MidiNote", params::Trigger::midiNote, true},
                                           Path{"AudioWithSideChain", params::Trigger::audio, true},
                                           Path{"AudioWithLookahead", params::Trigger::audio, false},
                                           Path{"MidiSlots", params::Trigger::midiSlots, false}),
                         [](const auto& row) { return std::string(row.param.name); });
} // namespace

namespace
{
// Keeps the compiler from dropping an allocation it can see is unused.
void* volatile sink = nullptr;
template <typename T>
T* kept(T* p)
{
    sink = p;
    return p;
}

TEST(AudioPath, EveryKindOfAllocationIsCounted)
{
    struct Case
    {
        const char* what;
        bool cFunction; // counted only where the C functions are replaced
        void (*work)();
    };
    // clang-format off
    const Case cases[] = {
        {"new",            false, [] { delete kept(new int(1)); }},
        {"new[]",          false, [] { delete[] kept(new int[3]); }},
        {"aligned new",    false, [] { struct alignas(64) Wide { float v[16]; }; delete kept(new Wide); }},
        {"malloc",         true,  [] { std::free(kept(std::malloc(16))); }},
        {"calloc",         true,  [] { std::free(kept(std::calloc(4, 4))); }},
        {"realloc",        true,  [] { std::free(kept(std::realloc(nullptr, 16))); }},
        {"aligned_alloc",  true,  [] { std::free(kept(std::aligned_alloc(64, 64))); }},
        {"posix_memalign", true,  [] { void* p = nullptr; if (posix_memalign(&p, 64, 64) == 0) std::free(kept(p)); }},
        {"HeapBlock",      true,  [] { juce::HeapBlock<float> block(256); sink = block.get(); }},
        {"MidiBuffer",     true,  [] { juce::MidiBuffer midi; midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0); }},
    };
    // clang-format on
    for (const auto& c : cases)
    {
        if (c.cFunction && !testsupport::countsCAllocations)
            continue;
        const auto count = testsupport::countAllocations(c.work);
        EXPECT_GE(count.allocations, 1) << c.what;
        EXPECT_GE(count.frees, 1) << c.what;
    }
}

// Between the counted blocks the message thread's work goes on as in a host:
// the timer ticks with Evolve on, texts good and bad arrive, presets are
// applied, the state is saved and restored, and retired patterns are freed.
TEST(AudioPath, NothingIsAllocatedAcrossPatternChangesEvolutionsAndTicks)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 480; // 10 ms: 25 blocks per beat at 120 bpm
    VarnelProcessor processor;
    testsupport::TestPlayHead head;
    head.plays(120.0, 0.0);
    processor.setPlayHead(&head);
    processor.setPlayConfigDetails(2, 2, kRate, kBlock);
    processor.prepareToPlay(kRate, kBlock);
    testsupport::setParameter(processor.parameters, "cycle", 0.0f);  // one beat
    testsupport::setParameter(processor.parameters, "evolve", 1.0f); // every cycle
    testsupport::setParameter(processor.parameters, "midiout", 1.0f);

    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    juce::MemoryBlock savedState;
    processor.getStateInformation(savedState);

    const char* const texts[] = {"x ~ x [x x]", "x(5,8)", "x ~ [x", "<x x*2> ~ x", "transpose(2, x)", "x*16"};
    long allocations = 0;
    long frees = 0;
    int handovers = 0;
    for (int block = 0; block < 3000; ++block)
    {
        head.ppq = block * kBlock * 120.0 / 60.0 / kRate;
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, kBlock);
        midi.clear();
        const auto* before = processor.engine.livePattern.get();
        const auto count = testsupport::countAllocations([&] { processor.processBlock(buffer, midi); });
        allocations += count.allocations;
        frees += count.frees;
        if (processor.engine.livePattern.get() != before)
            ++handovers;

        // The message thread, not counted.
        if (block % 3 == 2)
            processor.timerCallback(); // every 30 ms
        if (block % 97 == 13)
            processor.setPatternText(texts[(block / 97) % std::size(texts)]);
        if (block % 251 == 100)
        {
            const auto& presets = factoryPresets();
            processor.applyPreset(presets[static_cast<std::size_t>(block) % presets.size()]);
            testsupport::setParameter(processor.parameters, "cycle", 0.0f);
        }
        if (block % 401 == 200)
            processor.setStateInformation(savedState.getData(), static_cast<int>(savedState.getSize()));
        if (block % 401 == 300)
            processor.getStateInformation(savedState);
        if (block % 7 == 0)
            processor.engine.collectGarbage();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    // The run crossed what it is meant to: hand-overs and committed evolutions.
    EXPECT_GE(handovers, 60);
    EXPECT_GE(processor.undoHistory.size(), 20u);
}
} // namespace
