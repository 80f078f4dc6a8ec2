// MIDI slots: note-ons choose the text's definitions, sample-accurately, in
// Hold or Latch, with one-shots; and a click in the editor latches a slot.

#include "plugin/VarnelProcessor.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using testsupport::TestPlayHead;

constexpr int kC1 = VarnelProcessor::kFirstSlotNote;

// A note on (velocity 100) or off at an absolute sample.
struct Key
{
    int sample;
    int note;
    bool on;
};

// A processor with MIDI slots at 48 kHz, a cycle of one beat lasting
// 4800 samples, blocks of 64 samples, and the keys given played into them.
// The main line is silent; each definition opens the gate in its own way.
struct SlotRig
{
    static constexpr int kBlock = 64;
    VarnelProcessor processor;
    TestPlayHead head;
    juce::AudioBuffer<float> buffer{2, kBlock};
    juce::MidiBuffer midi;
    int position = 0;
    std::vector<int> slotAtBlockEnd;    // the slot playing after each block
    std::vector<int> noteOns, noteOffs; // MIDI out, at absolute samples

    explicit SlotRig(const char* mode)
    {
        processor.setPatternText("~\nverse = x\nfill = x*4\ndrop_once = x ~\n");
        EXPECT_TRUE(processor.lastError.isEmpty()) << processor.lastError;
        set("trigger", 3.0f);
        set("slotmode", juce::String(mode) == "Latch" ? 1.0f : 0.0f);
        set("cycle", 0.0f);
        set("midiout", 1.0f);
        processor.setPlayHead(&head);
        processor.setPlayConfigDetails(2, 2, 48000.0, kBlock);
        processor.prepareToPlay(48000.0, kBlock);
        head.plays(600.0, 0.0); // a beat of 4800 samples
    }

    void set(const char* id, float value) { testsupport::setParameter(processor.parameters, id, value); }

    void play(int samples, const std::vector<Key>& keys)
    {
        for (int end = position + samples; position < end; position += kBlock)
        {
            midi.clear();
            for (const Key& k : keys)
                if (k.sample >= position && k.sample < position + kBlock)
                    midi.addEvent(k.on ? juce::MidiMessage::noteOn(1, k.note, static_cast<juce::uint8>(100))
                                       : juce::MidiMessage::noteOff(1, k.note),
                                  k.sample - position);
            head.ppq = position / 4800.0;
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, kBlock);
            processor.processBlock(buffer, midi);
            slotAtBlockEnd.push_back(processor.engine.lastSlot.load());
            for (const auto event : midi)
            {
                const auto message = event.getMessage();
                if (message.isNoteOn())
                    noteOns.push_back(position + event.samplePosition);
                else if (message.isNoteOff())
                    noteOffs.push_back(position + event.samplePosition);
            }
        }
    }
};

// Slot per block end of a run of `blocks` blocks, from (block, slot) steps.
std::vector<int> slotsByBlock(int blocks, const std::vector<std::pair<int, int>>& steps)
{
    std::vector<int> slots(static_cast<std::size_t>(blocks), -1);
    for (const auto& [from, slot] : steps)
        for (int b = from; b < blocks; ++b)
            slots[static_cast<std::size_t>(b)] = slot;
    return slots;
}

TEST(MidiSlots, KeysChooseTheDefinitionsInHoldAndLatch)
{
    struct Case
    {
        const char* name;
        const char* mode;
        std::vector<Key> keys;
        std::vector<std::pair<int, int>> slots; // (first block, slot) in 10 blocks
    };
    const Case cases[] = {
        {"hold plays while the key is down", "Hold", {{70, kC1, true}, {300, kC1, false}}, {{1, 0}, {4, -1}}},
        {"hold: the latest key wins, releasing it returns to the one held",
         "Hold",
         {{10, kC1, true}, {140, kC1 + 1, true}, {260, kC1 + 1, false}, {400, kC1, false}},
         {{0, 0}, {2, 1}, {4, 0}, {6, -1}}},
        {"hold: releasing a key that is not playing changes nothing",
         "Hold",
         {{10, kC1, true}, {140, kC1 + 1, true}, {200, kC1, false}},
         {{0, 0}, {2, 1}}},
        {"latch stays, the next note switches, its own key returns",
         "Latch",
         {{10, kC1 + 1, true}, {20, kC1 + 1, false}, {200, kC1, true}, {420, kC1, true}},
         {{0, 1}, {3, 0}, {6, -1}}},
        {"notes with no definition and releases of keys never pressed do nothing",
         "Hold",
         {{10, kC1 + 3, true}, {30, kC1 - 1, true}, {70, kC1 + 2, false}, {130, kC1 + 40, true}},
         {}},
        {"a note at a block's first sample", "Latch", {{128, kC1 + 2, true}}, {{2, 2}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SlotRig rig(c.mode);
        rig.play(10 * SlotRig::kBlock, c.keys);
        EXPECT_EQ(rig.slotAtBlockEnd, slotsByBlock(10, c.slots));
    }
}

// The switch happens at the note's sample, the new slot's cycle starting
// there: from the silent main line, «x» opens at once and the MIDI out's
// note begins on that very sample, inside a block and at a block's edge.
TEST(MidiSlots, TheSwitchIsAtTheNotesSample)
{
    for (int at : {37, 128})
    {
        SCOPED_TRACE(at);
        SlotRig rig("Hold");
        rig.play(4 * SlotRig::kBlock, {{at, kC1, true}, {200, kC1, false}});
        EXPECT_EQ(rig.noteOns, std::vector<int>{at});
        EXPECT_EQ(rig.noteOffs, std::vector<int>{200});
    }
}

// «drop_once = x ~» plays its one cycle (open for the first half) and then
// holds the gate closed while the key stays down, and again after a latch.
TEST(MidiSlots, OneShotPlaysOneCycleThenStaysClosed)
{
    for (const char* mode : {"Hold", "Latch"})
    {
        SCOPED_TRACE(mode);
        SlotRig rig(mode);
        rig.play(3 * 4800, {{100, kC1 + 2, true}});
        EXPECT_EQ(rig.noteOns, std::vector<int>{100});
        EXPECT_EQ(rig.noteOffs, std::vector<int>{100 + 2400});
        EXPECT_EQ(rig.slotAtBlockEnd.back(), 2);
    }
}

// A click in the editor latches a slot at the next block, whatever the
// trigger; a click on the slot playing returns to the main line.
TEST(MidiSlots, AClickLatchesASlot)
{
    SlotRig rig("Hold");
    rig.set("trigger", 0.0f);
    rig.processor.slotClick.store(1);
    rig.play(SlotRig::kBlock, {});
    EXPECT_EQ(rig.slotAtBlockEnd.back(), 1);
    rig.play(SlotRig::kBlock, {{64, kC1, true}}); // Free: keys do nothing
    EXPECT_EQ(rig.slotAtBlockEnd.back(), 1);
    rig.processor.slotClick.store(1);
    rig.play(SlotRig::kBlock, {});
    EXPECT_EQ(rig.slotAtBlockEnd.back(), -1);
}

// The text's definitions travel with it: a state and a preset restore them
// as slots, and a text with fewer definitions plays the main line.
TEST(MidiSlots, DefinitionsTravelWithTheText)
{
    SlotRig rig("Latch");
    rig.play(SlotRig::kBlock, {{10, kC1 + 2, true}});
    EXPECT_EQ(rig.slotAtBlockEnd.back(), 2);

    juce::MemoryBlock state;
    rig.processor.getStateInformation(state);
    VarnelProcessor restored;
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(restored.currentPattern, nullptr);
    ASSERT_EQ(restored.currentPattern->slotCount(), 3);
    EXPECT_EQ(restored.currentPattern->slots[2].name, "drop_once");
    EXPECT_TRUE(restored.currentPattern->slots[2].once);

    rig.processor.setPatternText("~\nverse = x\n");
    rig.play(2 * SlotRig::kBlock, {});
    EXPECT_EQ(rig.slotAtBlockEnd.back(), -1);
}

} // namespace
