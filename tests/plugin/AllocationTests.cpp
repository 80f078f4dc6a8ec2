// The audio path allocates nothing: every allocation of this test program
// goes through the counting operators below, and the count must not move
// while processBlock runs.

#include "plugin/VarnelProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace
{
class PlayingHead final : public juce::AudioPlayHead
{
public:
    double ppq = 0.0;
    bool hasPosition = true;
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        info.setBpm(137.0);
        info.setPpqPosition(ppq);
        info.setIsPlaying(true);
        return info;
    }
};

TEST(AudioPath, ProcessBlockAllocatesNothing)
{
    VarnelProcessor processor;
    processor.setPatternText("x [x x] ~ x(3,8) <x ~>");
    PlayingHead head;
    processor.setPlayHead(&head);
    processor.setPlayConfigDetails(2, 2, 48000.0, 256);
    processor.prepareToPlay(48000.0, 256);
    for (const auto& [id, value] : {std::pair{"midiout", 1.0f}, {"audition", 0.5f}, {"trigger", 1.0f},
                                    {"filter", 0.5f}, {"stereo", 0.7f}, {"swing", 0.3f}, {"drift", 0.2f}})
        processor.parameters.getParameter(id)->setValueNotifyingHost(value);

    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    const auto note = juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100));

    // The first block takes the pattern; the following ones must not allocate.
    processor.processBlock(buffer, midi);
    long during = 0;
    for (int block = 0; block < 400; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block % 7 == 0)
            midi.addEvent(note, block % 256);
        head.hasPosition = block % 5 != 0;
        head.ppq = block * 256 * 137.0 / 60.0 / 48000.0;
        counting = true;
        processor.processBlock(buffer, midi);
        counting = false;
        during += allocations.exchange(0);
    }
    EXPECT_EQ(during, 0);
    EXPECT_NE(processor.getParameters()[12]->getValue(), 0.0f); // the pad played
}
} // namespace
