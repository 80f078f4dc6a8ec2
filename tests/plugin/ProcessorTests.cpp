/*
 * Drives the plug-in processor the way a host does and checks what comes out: saved state, tempo
 * and cycle position, MIDI notes, audition sound and pattern handling. Most tests go through Rig,
 * which attaches the play head, prepares the processor and then renders one block per run(), with
 * parameters and host position set beforehand. State tests go through savedXml() and restoreXml(),
 * which carry XML through the same binary block a host would store. Results are read from the
 * output buffer, the MIDI buffer, or the public fields of the processor and its engine after a
 * block has run.
 */
#include "plugin/VarnelProcessor.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
using testsupport::TestPlayHead;

// A processor prepared at 48 kHz with a play head, blocks filled with a
// constant so the gain can be read straight off the output.
struct Rig
{
    static constexpr double kRate = 48000.0;
    VarnelProcessor processor;
    TestPlayHead head;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int channels;

    // The play head is attached before prepareToPlay(), and input and output get the same channel
    // count because the processor works in place on one buffer. A test for the case without a play
    // head has to detach it again afterwards.
    explicit Rig(int channelCount = 2) : channels(channelCount)
    {
        processor.setPlayHead(&head);
        processor.setPlayConfigDetails(channels, channels, kRate, 512);
        processor.prepareToPlay(kRate, 512);
    }

    // The value is in the parameter's own units, not 0 to 1: set("tempo", 100.0f) makes the
    // processor run at 100 bpm.
    void set(const char* id, float value) { testsupport::setParameter(processor.parameters, id, value); }

    void hostPlays(double bpm, double ppq) { head.plays(bpm, ppq); }

    // Renders one block. The audio is refilled each time, but midi is not cleared: events added
    // beforehand are the input, and whatever the block left there is still present when the next
    // one starts. Tests with several blocks therefore also rely on the processor replacing the
    // buffer's contents.
    void run(int numSamples, float fill = 1.0f)
    {
        buffer.setSize(channels, numSamples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), fill, numSamples);
        processor.processBlock(buffer, midi);
    }

    // The MIDI buffer as (sample, status, note, velocity) rows.
    std::vector<std::array<int, 4>> midiRows() const
    {
        // Reads three bytes from each event, so it suits note and controller messages but not
        // shorter ones. The status byte includes the channel: 0x90 is a note-on on channel 1.
        std::vector<std::array<int, 4>> rows;
        for (const auto event : midi)
            rows.push_back({event.samplePosition, event.data[0], event.data[1], event.data[2]});
        return rows;
    }
};

// Returns null if the saved block can't be read back as XML, so callers that want a clear failure
// assert on the result before using it.
std::unique_ptr<juce::XmlElement> savedXml(VarnelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

// Takes hand-edited XML back through the binary format, so the processor's own decoding is part of
// what is tested.
void restoreXml(VarnelProcessor& processor, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

// Gives the value in the parameter's own units. The id must exist, as the pointer looked up for it
// is dereferenced straight away.
float rawValue(VarnelProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

// ---------------------------------------------------------------------------
// State

TEST(State, FreshProcessorSavesDefaultPatternAndParameters)
{
    VarnelProcessor processor;
    const auto xml = savedXml(processor);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "STATE");
    EXPECT_EQ(xml->getStringAttribute("pattern"), "x ~ x [x x]");
    int count = 0;
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
    {
        ++count;
        const auto id = param->getStringAttribute("id");
        auto* parameter = processor.parameters.getParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        // getDefaultValue() is normalised to 0 to 1 while the state stores real units, hence the
        // conversion before comparing.
        EXPECT_FLOAT_EQ(static_cast<float>(param->getDoubleAttribute("value")),
                        parameter->convertFrom0to1(parameter->getDefaultValue()))
            << id;
    }
    // The loop checks just the entries that are there; the count catches a parameter left out of
    // the state.
    EXPECT_EQ(count, static_cast<int>(params::kCount));
}

TEST(State, RoundTripRestoresPatternAndParametersAndPlaysFromNextBlock)
{
    VarnelProcessor source;
    source.setPatternText("x(3,8)");
    ASSERT_TRUE(source.lastError.isEmpty()) << source.lastError;
    // setValueNotifyingHost() takes a normalised value, so 10 in the parameter's own units is
    // converted first.
    source.parameters.getParameter("attack")->setValueNotifyingHost(
        source.parameters.getParameter("attack")->convertTo0to1(10.0f));
    juce::MemoryBlock block;
    source.getStateInformation(block);

    Rig rig;
    // A marker entry: the size check below would notice a restore that cleared the list as well as
    // one that pushed the replaced pattern onto it.
    rig.processor.undoHistory.push_back("x");
    rig.processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(rig.processor.getPatternText(), "x(3,8)");
    EXPECT_FLOAT_EQ(rawValue(rig.processor, "attack"), 10.0f);
    EXPECT_EQ(rig.processor.undoHistory.size(), 1u); // a restore keeps the undo list

    // The engine has its own pointer to the pattern it plays. One block after the restore it must
    // be set, and the two patterns are compared by their events rather than by address.
    rig.hostPlays(120.0, 0.0);
    rig.run(64);
    ASSERT_NE(rig.processor.engine.livePattern, nullptr);
    ASSERT_NE(rig.processor.currentPattern, nullptr);
    EXPECT_TRUE(orvane::Pattern::sameEvents(*rig.processor.engine.livePattern, *rig.processor.currentPattern, 4));
}

// A state saved before Dynamics existed played every hit flat: it comes back
// at 0 %, whatever the knob was; a new instance starts at 100 %, and a state
// saved now restores to the same bytes.
TEST(State, SavedWithoutDynamicsRestoresItFlat)
{
    VarnelProcessor fresh;
    EXPECT_FLOAT_EQ(rawValue(fresh, "dynamics"), 1.0f);

    VarnelProcessor source;
    source.setPatternText("x x. x^0.3 x");
    testsupport::setParameter(source.parameters, "dynamics", 0.4f);
    const auto saved = savedXml(source);
    ASSERT_NE(saved, nullptr);

    VarnelProcessor restored;
    restoreXml(restored, *saved);
    EXPECT_FLOAT_EQ(rawValue(restored, "dynamics"), 0.4f);
    // Comparing whole blocks also covers the order and number formatting of the entries, which a
    // check value by value would miss.
    juce::MemoryBlock before, after;
    source.getStateInformation(before);
    restored.getStateInformation(after);
    EXPECT_EQ(before, after);

    // Works on a copy, so the state saved above stays complete.
    auto old = std::make_unique<juce::XmlElement>(*saved);
    for (auto* param : old->getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == "dynamics")
        {
            // The loop has to stop here: the child has just been deleted, and the iterator would
            // need it to find the next one.
            old->removeChildElement(param, true);
            break;
        }
    // The processor still holds 0.4 from the restore above. Ending at 0 shows that a missing entry
    // neither keeps the current value nor falls back to the default of 1.
    restoreXml(restored, *old);
    EXPECT_FLOAT_EQ(rawValue(restored, "dynamics"), 0.0f);
    EXPECT_EQ(restored.getPatternText(), "x x. x^0.3 x");
}

// The state is built by hand, since the processor itself writes the root as STATE. Both the
// pattern and the parameter must be read from it.
TEST(State, RootNamedInLowerCaseIsAccepted)
{
    VarnelProcessor processor;
    juce::XmlElement xml("state");
    xml.setAttribute("pattern", "x ~ ~ x");
    auto* param = xml.createNewChildElement("PARAM");
    param->setAttribute("id", "attack");
    param->setAttribute("value", 10.0);
    restoreXml(processor, xml);
    EXPECT_EQ(processor.getPatternText(), "x ~ ~ x");
    EXPECT_FLOAT_EQ(rawValue(processor, "attack"), 10.0f);
}

TEST(State, ForeignDataLeavesEverythingAsItWas)
{
    VarnelProcessor processor;
    // Pattern and mix are both moved off their defaults, so a reset to defaults would show up just
    // as clearly as a wrongly accepted input.
    processor.setPatternText("x ~ ~ x");
    processor.parameters.getParameter("mix")->setValueNotifyingHost(0.5f);

    juce::MemoryBlock otherRoot;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("PRESET"), otherRoot);
    juce::MemoryBlock truncated = otherRoot;
    // Keeps the start of a real block but cuts its text short, so the length stored in the header
    // no longer matches the data.
    truncated.setSize(truncated.getSize() / 2);
    const std::string notABlock = "<STATE pattern=\"x\"/>"; // XML, but not in the binary block format
    const char garbage[] = {'\x01', '\x02', '\x03', '\x04', '\x05', '\x06', '\x07', '\x08', '\x09', '\x0a'};
    // A state block whose text is not UTF-8 (the fuzz target's regression
    // case xml-not-utf8 shows what the framework's XML reader does with one).
    const std::string text = "<STATE pattern=\"x \xff ~\"/>";
    juce::MemoryBlock notUtf8;
    // Two little-endian words, the second being the text's length in bytes. With a proper header
    // the block gets as far as having its text read, so it is the 0xff byte in the text that is
    // put to the test.
    const juce::uint32 header[] = {juce::ByteOrder::swapIfBigEndian(0x21324356u),
                                   juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(text.size()))};
    notUtf8.append(header, sizeof header);
    notUtf8.append(text.data(), text.size());

    // Besides the damaged blocks, the last two entries are empty input, once with a valid pointer
    // and once with null.
    const std::pair<const void*, int> inputs[] = {
        {otherRoot.getData(), static_cast<int>(otherRoot.getSize())},
        {truncated.getData(), static_cast<int>(truncated.getSize())},
        {notABlock.data(), static_cast<int>(notABlock.size())},
        {garbage, static_cast<int>(sizeof(garbage))},
        {notUtf8.getData(), static_cast<int>(notUtf8.getSize())},
        {garbage, 0},
        {nullptr, 0},
    };
    // One processor takes all the inputs in turn, so a change caused by one of them also fails the
    // checks after the later ones.
    for (const auto& [data, size] : inputs)
    {
        processor.setStateInformation(data, size);
        EXPECT_EQ(processor.getPatternText(), "x ~ ~ x");
        EXPECT_FLOAT_EQ(rawValue(processor, "mix"), 0.5f);
    }
}

TEST(State, ValuesOutsideTheirRangeAreRestoredAsTheParameterHoldsThem)
{
    // What a restored parameter plays and what the next saved state says are
    // the same value, so a saved state restores to itself.
    struct Case
    {
        // The value is text because it goes into the XML attribute as written, which lets a case
        // hold "nan" or "1er". The last field is what the parameter must hold after the restore,
        // in its own units.
        const char* id;
        const char* value;
        float held;
    };
    // Out-of-range numbers stop at the nearest limit and a choice goes to the nearest index, so
    // 2.6 becomes 3. "1er" counts as 1, which is below the tempo range and so ends at 40.
    const Case cases[] = {
        {"tempo", "0.0", 40.0f},     // below the range
        {"mix", "7", 1.0f},          // above it
        {"attack", "nan", 2.0f},     // not a number: the default
        {"release", "inf", 1000.0f}, // infinitely above
        {"cycle", "2.6", 3.0f},      // a choice between indices
        {"tempo", "1er", 40.0f},     // read as far as it is a number
    };
    for (const Case& c : cases)
    {
        VarnelProcessor source;
        // Starts from a complete valid state and spoils a single value, so nothing else in the
        // block can account for the outcome.
        auto xml = savedXml(source);
        ASSERT_NE(xml, nullptr);
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == c.id)
                param->setAttribute("value", c.value);

        VarnelProcessor first;
        restoreXml(first, *xml);
        EXPECT_FLOAT_EQ(rawValue(first, c.id), c.held) << c.id << " " << c.value;
        // The second save must contain the value held, not the text that came in: a tempo given as
        // 0.0 is written as 40.
        const auto once = savedXml(first);
        for (auto* param : once->getChildWithTagNameIterator("PARAM"))
        {
            if (param->getStringAttribute("id") == c.id)
            {
                EXPECT_FLOAT_EQ(static_cast<float>(param->getDoubleAttribute("value")), c.held)
                    << c.id << " " << c.value;
            }
        }

        // A second trip must change nothing. The false argument means the order of attributes has
        // to match too.
        VarnelProcessor second;
        restoreXml(second, *once);
        EXPECT_TRUE(savedXml(second)->isEquivalentTo(once.get(), false)) << c.id << " " << c.value;
    }
}

TEST(State, AttributesWrittenTwiceAreReadAndSavedAlike)
{
    // Strict XML forbids repeating an attribute, but this parser keeps both. The text also has a
    // second tempo entry, a mix without a value and an id that no parameter has.
    const auto xml =
        juce::parseXML(R"(<STATE pattern="x ~" pattern="x x x"><PARAM id="tempo" value="90" value="0.0"/>)"
                       R"(<PARAM id="tempo" value="150"/><PARAM id="mix"/><PARAM id="other" value="1"/></STATE>)");
    ASSERT_NE(xml, nullptr);
    VarnelProcessor first;
    restoreXml(first, *xml);
    EXPECT_EQ(first.getPatternText(), "x ~");
    EXPECT_FLOAT_EQ(rawValue(first, "tempo"), 90.0f); // the first PARAM's first value
    EXPECT_FLOAT_EQ(rawValue(first, "mix"), 1.0f);    // none given: the default

    const auto once = savedXml(first);
    EXPECT_EQ(once->getStringAttribute("pattern"), "x ~");
    int tempoCount = 0;
    for (auto* param : once->getChildWithTagNameIterator("PARAM"))
    {
        // Entries with unknown ids are dropped on restore instead of being carried into the next
        // save.
        EXPECT_NE(param->getStringAttribute("id"), "other");
        if (param->getStringAttribute("id") == "tempo")
        {
            ++tempoCount;
            EXPECT_FLOAT_EQ(static_cast<float>(param->getDoubleAttribute("value")), 90.0f);
        }
    }
    // The two tempo entries have become one, so a later restore has no duplicate left to choose
    // from.
    EXPECT_EQ(tempoCount, 1);

    VarnelProcessor second;
    restoreXml(second, *once);
    EXPECT_TRUE(savedXml(second)->isEquivalentTo(once.get(), false))
        << once->toString() << savedXml(second)->toString();
}

TEST(State, WithoutPatternTheGatePassesAudio)
{
    Rig rig;
    // A root with neither pattern nor parameters. The missing pattern counts as empty text and
    // replaces the default one without raising an error.
    juce::XmlElement xml("STATE");
    restoreXml(rig.processor, xml);
    EXPECT_EQ(rig.processor.getPatternText(), "");
    EXPECT_TRUE(rig.processor.lastError.isEmpty());

    rig.hostPlays(120.0, 0.0);
    // Checks each sample rather than a level, so even a short fade at the start of a block would
    // fail.
    for (int block = 0; block < 4; ++block)
    {
        rig.run(512, 0.5f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_FLOAT_EQ(rig.buffer.getSample(c, i), 0.5f);
    }
    // Shows that the audio passes because no pattern is active, not because a step happens to be
    // open.
    EXPECT_FALSE(rig.processor.engine.patternActive.load());
}

TEST(State, HugePatternIsStoredAndHandledWithoutHarm)
{
    juce::String huge;
    // Room for 100000 characters and the terminator, so the string need not grow again and again
    // in the loop.
    huge.preallocateBytes(100001);
    for (int i = 0; i < 50000; ++i)
        huge << "x ";
    ASSERT_EQ(huge.length(), 100000);

    Rig rig;
    rig.processor.setPatternText("x ~ ~ x");
    const auto before = rig.processor.currentPattern;
    juce::XmlElement xml("STATE");
    xml.setAttribute("pattern", huge);
    restoreXml(rig.processor, xml);
    // The text is kept whole, including its trailing space, whether or not it could be turned into
    // a pattern.
    EXPECT_EQ(rig.processor.getPatternText().length(), 100000);
    // Either outcome is accepted, parsed or refused. If it was refused, the pattern from before
    // must still be the current one.
    if (rig.processor.lastError.isNotEmpty())
    {
        EXPECT_EQ(rig.processor.currentPattern, before); // the old pattern goes on playing
    }
    rig.hostPlays(120.0, 0.0);
    rig.run(512);

    const auto xmlAgain = savedXml(rig.processor);
    EXPECT_EQ(xmlAgain->getStringAttribute("pattern").length(), 100000);
}

// ---------------------------------------------------------------------------
// Tempo and position

TEST(Transport, HostTempoPositionAndPlaying)
{
    Rig rig;
    rig.hostPlays(90.0, 8.0);
    rig.run(512);
    EXPECT_DOUBLE_EQ(rig.processor.currentBpm.load(), 90.0);
    EXPECT_TRUE(rig.processor.hostTempoKnown.load());
    // Beat 8 of a four-beat cycle is the start of cycle 2.
    EXPECT_EQ(rig.processor.engine.lastCycle.load(), 2);
    // The engine reports the phase of the block's last sample, index 511. That is 511 * 1.5 /
    // 48000 = 0.01597 beats, or 0.00399 of a four-beat cycle.
    EXPECT_NEAR(rig.processor.engine.lastPhase.load(), 511 * 90.0 / 60.0 / Rig::kRate / 4.0, 1e-9);
}

TEST(Transport, ManualTempoIgnoresThePlayingHost)
{
    Rig rig;
    rig.set("sync", 1.0f);
    rig.set("tempo", 100.0f);
    // Beat 801 lies in cycle 200, so following the host's position by mistake could not be taken
    // for the expected cycle 0.
    rig.hostPlays(140.0, 801.0);
    rig.run(512);
    EXPECT_DOUBLE_EQ(rig.processor.currentBpm.load(), 100.0);
    EXPECT_FALSE(rig.processor.hostTempoKnown.load());
    EXPECT_EQ(rig.processor.engine.lastCycle.load(), 0); // its own clock, from 0
    EXPECT_NEAR(rig.processor.engine.lastPhase.load(), 511 * 100.0 / 60.0 / Rig::kRate / 4.0, 1e-9);
}

TEST(Transport, NoTempoMeansManualTempo)
{
    struct Case
    {
        const char* what;
        bool playHead;
        bool position;
        bool tempo;
    };
    const Case cases[] = {
        {"no play head", false, false, false},
        {"no position", true, false, false},
        {"a position without tempo", true, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.set("tempo", 100.0f);
        // Beat 8 would be cycle 2. In the case where the position is delivered without a tempo,
        // cycle 0 below shows that the position is ignored as well.
        rig.head.hasPosition = c.position;
        rig.head.ppq = 8.0;
        rig.head.playing = true;
        if (c.tempo)
            rig.head.bpm = 90.0;
        if (!c.playHead)
            rig.processor.setPlayHead(nullptr);
        rig.run(512);
        EXPECT_DOUBLE_EQ(rig.processor.currentBpm.load(), 100.0);
        EXPECT_FALSE(rig.processor.hostTempoKnown.load());
        EXPECT_EQ(rig.processor.engine.lastCycle.load(), 0);
    }
}

TEST(Transport, TempoWithoutPositionPlaysFromZeroEveryBlock)
{
    Rig rig;
    rig.head.bpm = 90.0;
    rig.head.playing = true;
    // The host gives a tempo but no beat or sample time. After three blocks the phase is still
    // that of sample 511; had the position been carried on, it would be that of sample 1535.
    for (int block = 0; block < 3; ++block)
        rig.run(512);
    EXPECT_TRUE(rig.processor.hostTempoKnown.load());
    EXPECT_NEAR(rig.processor.engine.lastPhase.load(), 511 * 90.0 / 60.0 / Rig::kRate / 4.0, 1e-9);
}

// A host that sends its position only when the transport changes: the blocks
// in between go on from the last position at the host's tempo.
TEST(Transport, LastHostPositionIsCarriedForward)
{
    Rig rig;
    // A manual tempo different from the host's 90, so falling back to it during the silent blocks
    // would be noticed.
    rig.set("tempo", 100.0f);
    rig.hostPlays(90.0, 8.0);
    rig.run(512);
    rig.head.hasPosition = false;
    const int blocks = 300;
    for (int block = 0; block < blocks; ++block)
        rig.run(512);

    EXPECT_DOUBLE_EQ(rig.processor.currentBpm.load(), 90.0);
    EXPECT_TRUE(rig.processor.hostTempoKnown.load());
    // The last of 301 * 512 samples is number 154111, which is 4.816 beats after beat 8. Beat
    // 12.816 is cycle 3 at phase 0.204, so the carried position has to cross a cycle boundary.
    const double lastBeat = 8.0 + ((blocks + 1) * 512.0 - 1.0) * 90.0 / 60.0 / Rig::kRate;
    EXPECT_EQ(rig.processor.engine.lastCycle.load(), static_cast<long long>(std::floor(lastBeat / 4.0)));
    EXPECT_NEAR(rig.processor.engine.lastPhase.load(), lastBeat / 4.0 - std::floor(lastBeat / 4.0), 1e-6);

    // A new position takes over at once.
    rig.head.hasPosition = true;
    rig.hostPlays(90.0, 0.0);
    rig.run(512);
    EXPECT_EQ(rig.processor.engine.lastCycle.load(), 0);

    // A stopped host's position is not advanced.
    rig.head.playing = false;
    rig.run(512);
    rig.head.hasPosition = false;
    rig.run(512);
    // The host's 90 bpm still counts while it is stopped and sends nothing, so the manual 100 does
    // not take over.
    EXPECT_TRUE(rig.processor.hostTempoKnown.load());
    EXPECT_DOUBLE_EQ(rig.processor.currentBpm.load(), 90.0);
}

// A host that gives its sample time but no beat (an LV2 host through the
// framework's wrapper): the gate stands where that sample time is.
TEST(Transport, SampleTimeWithoutPpqPlacesTheCycle)
{
    Rig rig;
    rig.head.bpm = 120.0;
    rig.head.samples = 72000; // beat 3 at 120 bpm
    rig.head.playing = true;
    rig.run(512);
    // The second block has no position at all and must go on from the beat worked out from the
    // sample time. It ends at beat 3.0426, phase 0.7607.
    rig.head.hasPosition = false;
    rig.run(512);
    const double lastBeat = 3.0 + (2 * 512.0 - 1.0) * 120.0 / 60.0 / Rig::kRate;
    EXPECT_EQ(rig.processor.engine.lastCycle.load(), 0);
    EXPECT_NEAR(rig.processor.engine.lastPhase.load(), lastBeat / 4.0, 1e-9);
}

// ---------------------------------------------------------------------------
// Trigger and MIDI

TEST(Midi, FirstRealNoteOnRestartsTheCycle)
{
    // «x ~» from beat 2.5 of a four-beat cycle: the gate is closed until the
    // note at sample 300 restarts the cycle, which opens it there.
    for (const bool triggerOn : {true, false})
    {
        SCOPED_TRACE(triggerOn ? "MIDI note" : "Free");
        Rig rig;
        rig.processor.setPatternText("x ~");
        rig.set("trigger", triggerOn ? 1.0f : 0.0f);
        rig.set("midiout", 1.0f);
        rig.hostPlays(120.0, 2.5);
        // A note-on with velocity 0 is a note-off by MIDI convention, so neither it nor the
        // controller may restart the cycle. The note at 300 does, although its channel and pitch
        // differ from those sent out.
        rig.midi.addEvent(juce::MidiMessage::noteOn(2, 64, static_cast<juce::uint8>(0)), 10);
        rig.midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 20);
        rig.midi.addEvent(juce::MidiMessage::noteOn(3, 64, static_cast<juce::uint8>(80)), 300);
        rig.midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(90)), 400);
        rig.run(512);
        if (triggerOn)
        {
            // The input events are gone, leaving one note for the opened gate. A restart by the
            // note at 400 would have added another, and no note-off is due because the open half
            // lasts 48000 samples at this tempo.
            EXPECT_EQ(rig.midiRows(), (std::vector<std::array<int, 4>>{{300, 0x90, 60, 100}}));
            EXPECT_EQ(rig.processor.engine.lastCycle.load(), 0);
        }
        else
        {
            // In Free the cycle goes on from beat 2.5, within the silent second half. No hit falls
            // in the block, and the incoming notes are not passed through.
            EXPECT_TRUE(rig.midiRows().empty());
        }
    }
}

// Every hit heard is a note at its velocity: touching hits are notes of their
// own (the one sounding ends at the same sample), a tie goes on with its
// note, layers starting together make one note, and the velocities follow
// the levels as far as Dynamics reaches. One beat of 400 samples, played in
// blocks of 150 so that notes cross block boundaries.
TEST(Midi, EveryHitIsANoteAtItsVelocity)
{
    using Rows = std::vector<std::array<int, 4>>;
    struct Case
    {
        const char* text;
        float dynamics;
        Rows rows;
    };
    constexpr int on = 0x90, off = 0x80;
    // Four steps take 100 samples each. A plain x gives velocity 100, "x." 50 and "x^" 125; with
    // Dynamics at 0 all are 100. In the layered case the louder 0.8 wins with 80. At a shared
    // sample the note-off comes before the note-on, and a hit lasting to the end has no note-off,
    // since sample 400 is not rendered.
    const Case cases[] = {
        {"x x x x",
         1.0f,
         {{0, on, 60, 100},
          {100, off, 60, 0},
          {100, on, 60, 100},
          {200, off, 60, 0},
          {200, on, 60, 100},
          {300, off, 60, 0},
          {300, on, 60, 100}}},
        {"x x. x^ x^100",
         1.0f,
         {{0, on, 60, 100},
          {100, off, 60, 0},
          {100, on, 60, 50},
          {200, off, 60, 0},
          {200, on, 60, 125},
          {300, off, 60, 0},
          {300, on, 60, 100}}},
        {"x x. ~ x^0.2",
         0.0f,
         {{0, on, 60, 100}, {100, off, 60, 0}, {100, on, 60, 100}, {200, off, 60, 0}, {300, on, 60, 100}}},
        {"x& ~ x. ~", 1.0f, {{0, on, 60, 100}, {300, off, 60, 0}}},
        {"x:0.5 ~ x ~", 1.0f, {{0, on, 60, 100}, {50, off, 60, 0}, {200, on, 60, 100}, {300, off, 60, 0}}},
        {"[x., x^0.8] ~", 1.0f, {{0, on, 60, 80}, {200, off, 60, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Rig rig;
        rig.processor.setPatternText(c.text);
        rig.set("cycle", 0.0f);
        rig.set("midiout", 1.0f);
        rig.set("dynamics", c.dynamics);
        // 48000 * 60 / 400 = 7200 bpm, which makes one beat exactly 400 samples.
        rig.hostPlays(Rig::kRate * 60.0 / 400.0, 0.0);
        Rows rows;
        // Blocks of 150, 150 and 100 samples, with the position moved on by hand to beats 0, 0.375
        // and 0.75.
        for (int done = 0; done < 400; done += 150)
        {
            rig.head.ppq = done / 400.0;
            rig.run(std::min(150, 400 - done));
            for (auto row : rig.midiRows())
            {
                // Event positions count from the start of their block; adding the samples already
                // rendered makes them comparable with the table.
                row[0] += done;
                rows.push_back(row);
            }
        }
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(Midi, GateOpeningsBecomeNotesAndSwitchingOffEndsTheNote)
{
    // One beat of 400 samples: «x ~» opens at 0 and closes at 200.
    Rig rig;
    rig.processor.setPatternText("x ~");
    rig.set("cycle", 0.0f);
    rig.set("midiout", 1.0f);
    rig.hostPlays(Rig::kRate * 60.0 / 400.0, 0.0);
    // An incoming note that must not turn up in the output, which holds just the gate's own notes.
    rig.midi.addEvent(juce::MidiMessage::noteOn(1, 40, static_cast<juce::uint8>(90)), 5);
    rig.run(400);
    EXPECT_EQ(rig.midiRows(), (std::vector<std::array<int, 4>>{{0, 0x90, 60, 100}, {200, 0x80, 60, 0}}));

    rig.head.ppq = 1.0;
    rig.run(100); // opens at 0 of the next cycle, still sounding at the end
    EXPECT_EQ(rig.midiRows(), (std::vector<std::array<int, 4>>{{0, 0x90, 60, 100}}));
    EXPECT_TRUE(rig.processor.midiNoteOn);

    rig.set("midiout", 0.0f);
    // Beat 1.25 is exactly where the last block stopped. The open step would last another 100
    // samples, so a note-off at sample 0 comes from switching the output off, not from the
    // pattern. The gate opens again at beat 2, sample 300, without a note.
    rig.head.ppq = 1.25;
    rig.run(400);
    EXPECT_EQ(rig.midiRows(), (std::vector<std::array<int, 4>>{{0, 0x80, 60, 0}}));
    // The gate opens once more in this block, yet nothing is sent: the note-off is given once and
    // not repeated.
    rig.head.ppq = 2.25;
    rig.run(400);
    EXPECT_TRUE(rig.midiRows().empty());
}

// ---------------------------------------------------------------------------
// Audition

TEST(Audition, NoiseAndPadReplaceTheInput)
{
    // Each call builds a new processor and returns a copy of its output, so the renders compared
    // below all start from the same state.
    const auto render = [](int channels, float source) {
        Rig rig(channels);
        rig.set("audition", source);
        rig.set("bypass", 1.0f); // the gate stays open: the output is the sound itself
        rig.run(4096, 0.75f);
        return rig.buffer;
    };

    // Source 2 is the noise, which must be the same on both sides, within full scale and not
    // silent. The constant 0.75 input would pass the peak check, so a sample is also compared with
    // it.
    const auto noise = render(2, 2.0f);
    float peak = 0.0f;
    for (int i = 0; i < noise.getNumSamples(); ++i)
    {
        ASSERT_EQ(noise.getSample(0, i), noise.getSample(1, i));
        ASSERT_LE(std::abs(noise.getSample(0, i)), 1.0f);
        peak = std::max(peak, std::abs(noise.getSample(0, i)));
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_NE(noise.getSample(0, 100), 0.75f);

    const auto pad = render(2, 1.0f);
    const auto mono = render(1, 1.0f);
    bool sidesDiffer = false;
    for (int i = 0; i < pad.getNumSamples(); ++i)
    {
        ASSERT_TRUE(std::isfinite(pad.getSample(0, i)) && std::abs(pad.getSample(0, i)) <= 1.0f);
        sidesDiffer = sidesDiffer || pad.getSample(0, i) != pad.getSample(1, i);
        // Exact equality across two processors also requires the pad to be deterministic from its
        // first sample.
        ASSERT_EQ(mono.getSample(0, i), pad.getSample(0, i)); // mono carries the left mix
    }
    EXPECT_TRUE(sidesDiffer);
    // Measured over the second half of the render, so a sound that dies away soon after the start
    // would not pass.
    EXPECT_GT(pad.getRMSLevel(0, 2048, 2048), 0.01f);
}

TEST(Audition, PrepareRestartsThePad)
{
    Rig rig;
    rig.set("audition", 1.0f);
    rig.set("bypass", 1.0f);
    rig.run(256);
    // A copy is needed because the next run() overwrites the rig's buffer.
    const juce::AudioBuffer<float> first(rig.buffer);
    // Without a restart the second run would go on with samples 256 to 511 of the pad instead of
    // repeating the first 256.
    rig.processor.prepareToPlay(Rig::kRate, 512);
    rig.run(256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(rig.buffer.getSample(1, i), first.getSample(1, i));
}

// ---------------------------------------------------------------------------
// Pattern lifecycle

TEST(PatternLifecycle, RefusedVerbKeepsThePreviousPattern)
{
    VarnelProcessor processor;
    processor.setPatternText("x ~ x x");
    ASSERT_TRUE(processor.lastError.isEmpty());
    // Kept for comparing by identity: the refused text must leave this very pattern in place, and
    // the next valid text must replace it.
    const auto playing = processor.currentPattern;

    processor.setPatternText("x ~ transpose(2, x)");
    // The text and the playing pattern may differ: the refused text is stored as typed while the
    // earlier pattern stays current.
    EXPECT_EQ(processor.getPatternText(), "x ~ transpose(2, x)");
    EXPECT_TRUE(processor.lastError.startsWith("transpose() moves notes up the scale")) << processor.lastError;
    // Counted from 0: the "t" of transpose is character 4 of the text. Without an error the
    // position is -1.
    EXPECT_EQ(processor.errorPosition, 4);
    EXPECT_EQ(processor.currentPattern, playing);

    processor.setPatternText("x x");
    EXPECT_TRUE(processor.lastError.isEmpty());
    EXPECT_EQ(processor.errorPosition, -1);
    EXPECT_NE(processor.currentPattern, playing);
    // Setting the text directly, three times here, records no undo step and counts no change.
    EXPECT_TRUE(processor.undoHistory.empty());
    EXPECT_EQ(processor.changeCount, 0);
}

TEST(PatternLifecycle, GateOptionsRefuseOnlyTheNoteVerbs)
{
    const auto& options = VarnelProcessor::gateOptions();
    // refuse is called below, so it has to be set. It answers with a message for a verb the gate
    // can't take and with empty text for one it accepts.
    ASSERT_TRUE(options.refuse);
    for (const char* verb : {"transpose", "invert", "cc", "channel"})
        EXPECT_FALSE(options.refuse(verb).empty()) << verb;
    EXPECT_EQ(options.refuse("cc"),
              "cc() sends MIDI controller values, and Varnel sends no MIDI controllers. Remove cc( ) and keep the "
              "pattern inside it");
    // ramp() sets the gate's levels.
    for (const char* verb : {"rev", "every", "fast", "ramp", ""})
        EXPECT_TRUE(options.refuse(verb).empty()) << verb;
    EXPECT_FALSE(options.notesOf);
    // Repeated calls hand out the same object, so a reference to it may be compared by address.
    EXPECT_EQ(&options, &VarnelProcessor::gateOptions());
}
} // namespace
