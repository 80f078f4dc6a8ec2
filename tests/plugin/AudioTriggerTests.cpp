// The audio trigger in the processor: which input it listens to, that a hit
// restarts the cycle at the hit's own sample (on the main input, in the
// output that runs the look-ahead behind it; on a side-chain, with the phase
// running on from the hit), and the latency reported for it.

#include "plugin/VarnelProcessor.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
using Listening = VarnelProcessor::Listening;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// «x ~» over one beat at 120 bpm: open for 12000 samples from each restart.
constexpr int kCycle = 24000;
constexpr int kOpen = kCycle / 2;
// Listening to the main input, the audio trigger delays the gated audio (and
// the gate's clock) by this.
const int kLookahead = orvane::Lookahead::samplesAt(kRate);
// Listening to a side-chain, it restarts where the detector is sure: within
// 5 ms of the hit.
constexpr int kMaxLatency = 240;
constexpr float kLevel = 0.5f; // the main input's constant level

// A short hit: a few samples of a decaying, alternating burst.
void addClick(float* channel, int at, int length)
{
    for (int i = 0; i < 48 && at + i < length; ++i)
        channel[at + i] += (i % 2 == 0 ? 0.9f : -0.9f) * std::exp(-static_cast<float>(i) / 12.0f);
}

struct Scene
{
    const char* name;
    int mainChannels;
    int sideChannels;              // 0: the side-chain bus is disabled
    std::optional<int> mainClick;  // sample of a hit on the main input
    std::optional<int> sideClick;  // sample of a hit on the side-chain
    const char* trigger = "Audio"; // the trigger choice
    float audition = 0.0f;         // the audition choice
};

struct Played
{
    std::vector<float> out; // channel 0
    std::vector<float> right;
    Listening listening = Listening::nothing;
    std::vector<int> noteOns; // MIDI out: the gate's openings
};

// Plays 3 cycles of the scene's input from beat 0 at 120 bpm through «x ~» at
// one beat per cycle, the sharpest envelope, MIDI out on.
Played play(const Scene& scene)
{
    VarnelProcessor processor;
    processor.setPatternText("x ~");
    testsupport::TestPlayHead head;
    head.plays(120.0, 0.0);
    processor.setPlayHead(&head);
    auto layout = processor.getBusesLayout();
    layout.getChannelSet(true, 0) = juce::AudioChannelSet::canonicalChannelSet(scene.mainChannels);
    layout.getChannelSet(false, 0) = juce::AudioChannelSet::canonicalChannelSet(scene.mainChannels);
    layout.getChannelSet(true, VarnelProcessor::kSideChainBus) =
        scene.sideChannels > 0 ? juce::AudioChannelSet::canonicalChannelSet(scene.sideChannels)
                               : juce::AudioChannelSet::disabled();
    EXPECT_TRUE(processor.setBusesLayout(layout));
    processor.setRateAndBufferSizeDetails(kRate, kBlock);
    processor.prepareToPlay(kRate, kBlock);

    auto& tree = processor.parameters;
    testsupport::setParameter(tree, "cycle", 0.0f);
    testsupport::setParameter(tree, "attack", 0.1f);
    testsupport::setParameter(tree, "release", 1.0f);
    testsupport::setParameter(tree, "midiout", 1.0f);
    testsupport::setParameter(tree, "audition", scene.audition);
    testsupport::setParameter(tree, "trigger", static_cast<float>(params::triggerNames.indexOf(scene.trigger)));

    const int total = 3 * kCycle;
    const int channels = scene.mainChannels + scene.sideChannels;
    juce::AudioBuffer<float> input(channels, total);
    input.clear();
    for (int c = 0; c < scene.mainChannels; ++c)
    {
        juce::FloatVectorOperations::fill(input.getWritePointer(c), kLevel, total);
        if (scene.mainClick)
            addClick(input.getWritePointer(c), *scene.mainClick, total);
    }
    for (int c = scene.mainChannels; c < channels; ++c)
        if (scene.sideClick)
            addClick(input.getWritePointer(c), *scene.sideClick, total);

    Played played;
    juce::AudioBuffer<float> buffer(channels, kBlock);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += kBlock)
    {
        const int n = std::min(kBlock, total - start);
        buffer.setSize(channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom(c, 0, input, c, start, n);
        head.ppq = start * 2.0 / kRate;
        midi.clear();
        processor.processBlock(buffer, midi);
        played.out.insert(played.out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        const int right = scene.mainChannels - 1;
        played.right.insert(played.right.end(), buffer.getReadPointer(right), buffer.getReadPointer(right) + n);
        for (const auto event : midi)
            if (event.getMessage().isNoteOn())
                played.noteOns.push_back(start + event.samplePosition);
    }
    played.listening = processor.listening.load();
    return played;
}

// The first sample from `from` on at which the gate has closed (below half).
int closingAfter(const std::vector<float>& out, int from)
{
    for (int i = from; i < static_cast<int>(out.size()); ++i)
        if (std::abs(out[static_cast<std::size_t>(i)]) < kLevel / 2)
            return i;
    return -1;
}

// The first sample from `from` on at which the gate is open (above half).
int openingAfter(const std::vector<float>& out, int from)
{
    for (int i = from; i < static_cast<int>(out.size()); ++i)
        if (std::abs(out[static_cast<std::size_t>(i)]) > kLevel / 2)
            return i;
    return -1;
}

// An edge of the gate at `exact` shows at most 40 samples later in the output
// (the 1 ms release takes 33 to fall to half).
void expectEdgeAt(int seen, int exact)
{
    EXPECT_GE(seen, exact);
    EXPECT_LE(seen, exact + 40);
}

// The detector places a click's onset within a few samples of its first one
// (up to 4 before, 8 after): a restart on it is there.
constexpr int kPlacedBefore = 4;
constexpr int kPlacedAfter = 8;
void expectRestartEdgeAt(int seen, int exact)
{
    EXPECT_GE(seen, exact - kPlacedBefore);
    EXPECT_LE(seen, exact + kPlacedAfter + 40);
}

// Without a restart «x ~» is open over [0, 12000), [24000, 36000), ... of
// the output (later by the look-ahead on "Audio"); the hits fall where it is
// closed, so a restart opens it early and moves every later edge.
constexpr int kHit = 18000;

struct RestartCase
{
    Scene scene;
    Listening listening;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.scene.name; }

class ClickRestarts : public ::testing::TestWithParam<RestartCase>
{
};

TEST_P(ClickRestarts, AtTheHitsOwnSample)
{
    const auto& [scene, listening] = GetParam();
    const auto played = play(scene);
    EXPECT_EQ(played.listening, listening);

    // Without a side-chain bus the hit reaches the output the look-ahead
    // later, with one at once. The gate opens on it (the onset is placed
    // within a few samples of the click's first one; with a side-chain bus
    // when the detector is sure), closes half a cycle after it and opens
    // again a cycle after it.
    const bool ahead = scene.sideChannels == 0;
    const int arrives = kHit + (ahead ? kLookahead : 0);
    const int opened = openingAfter(played.out, kHit);
    if (ahead)
        expectRestartEdgeAt(opened, arrives);
    else
    {
        EXPECT_GE(opened, kHit);
        EXPECT_LE(opened, kHit + kMaxLatency);
    }
    const int closed = closingAfter(played.out, arrives + 60);
    expectRestartEdgeAt(closed, arrives + kOpen);
    expectRestartEdgeAt(openingAfter(played.out, closed), arrives + kCycle);
    // Both channels of a stereo output alike.
    EXPECT_NEAR(closingAfter(played.right, arrives + 60), closed, 2);
}

const RestartCase kRestartCases[] = {
    {{"stereo input", 2, 0, kHit, {}}, Listening::input},
    {{"mono input", 1, 0, kHit, {}}, Listening::input},
    {{"stereo side-chain", 2, 2, {}, kHit}, Listening::sideChain},
    {{"mono side-chain beside a stereo input", 2, 1, {}, kHit}, Listening::sideChain},
    {{"stereo side-chain beside a mono input", 1, 2, {}, kHit}, Listening::sideChain},
    // An enabled side-chain that carries nothing (an LV2 host with nothing
    // routed to it) leaves the main input to the trigger.
    {{"silent side-chain", 2, 2, kHit, {}}, Listening::input},
};

INSTANTIATE_TEST_SUITE_P(Setups, ClickRestarts, ::testing::ValuesIn(kRestartCases), [](const auto& row) {
    auto name = juce::String(row.param.scene.name).replaceCharacters(" -", "__");
    return name.toStdString();
});

// The trigger hears the input before the pad replaces it. The gate cannot be
// read off a pad; the MIDI notes of its openings show it instead.
TEST(AudioTrigger, GateOpeningsFollowTheHitUnderThePad)
{
    const auto played = play({"pad", 2, 0, kHit, {}, "Audio", 1.0f});
    EXPECT_EQ(played.listening, Listening::input);
    ASSERT_GE(played.noteOns.size(), 2u);
    EXPECT_EQ(played.noteOns[0], kLookahead);
    EXPECT_GE(played.noteOns[1], kHit + kLookahead - kPlacedBefore);
    EXPECT_LE(played.noteOns[1], kHit + kLookahead + kPlacedAfter);
}

TEST(AudioTrigger, HitsThatMustNotRestart)
{
    struct Case
    {
        Scene scene;
        Listening listening;
    };
    const Case cases[] = {
        // Once the side-chain has been heard, hits on the main input no
        // longer count (the side-chain's own hit is at the cycle's start).
        {{"main hit beside a live side-chain", 2, 2, kHit, 0}, Listening::sideChain},
        {{"Free", 2, 2, kHit, kHit, "Free"}, Listening::nothing},
        {{"MIDI note", 2, 2, kHit, kHit, "MIDI note"}, Listening::nothing},
    };
    for (const auto& [scene, listening] : cases)
    {
        SCOPED_TRACE(scene.name);
        const auto played = play(scene);
        EXPECT_EQ(played.listening, listening);
        // The clock's own edges: closed at 12000, open at 24000, closed at
        // 36000 (no look-ahead: the trigger is off or on the side-chain).
        expectEdgeAt(closingAfter(played.out, kOpen / 2), kOpen);
        expectEdgeAt(openingAfter(played.out, kHit + 60), kCycle);
        expectEdgeAt(closingAfter(played.out, kCycle + kOpen / 2), kCycle + kOpen);
    }
}

// The look-ahead is reported to the host on "Audio" without a side-chain bus
// only, at the rate in use, from prepareToPlay or the next timer tick after
// the choice changes.
TEST(AudioTrigger, LatencyIsTheLookAheadOnAudioWithoutASideChain)
{
    VarnelProcessor processor;
    auto& tree = processor.parameters;
    EXPECT_EQ(processor.getLatencySamples(), 0);
    testsupport::setParameter(tree, "trigger", 2.0f);
    processor.setRateAndBufferSizeDetails(96000.0, kBlock);
    processor.prepareToPlay(96000.0, kBlock);
    EXPECT_EQ(processor.getLatencySamples(), 480);
    for (const auto& [choice, latency] : {std::pair{0.0f, 0}, {1.0f, 0}, {2.0f, 480}})
    {
        testsupport::setParameter(tree, "trigger", choice);
        processor.timerCallback();
        EXPECT_EQ(processor.getLatencySamples(), latency) << choice;
    }
    processor.setRateAndBufferSizeDetails(44100.0, kBlock);
    processor.prepareToPlay(44100.0, kBlock);
    EXPECT_EQ(processor.getLatencySamples(), 221);

    // With the side-chain bus enabled, none, silent or sounding.
    auto layout = processor.getBusesLayout();
    layout.getChannelSet(true, VarnelProcessor::kSideChainBus) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE(processor.setBusesLayout(layout));
    processor.prepareToPlay(44100.0, kBlock);
    EXPECT_EQ(processor.getLatencySamples(), 0);
    juce::AudioBuffer<float> buffer(4, kBlock);
    juce::MidiBuffer midi;
    for (const float side : {0.0f, 0.1f})
    {
        buffer.clear();
        buffer.setSample(2, 100, side);
        processor.processBlock(buffer, midi);
        processor.timerCallback();
        EXPECT_EQ(processor.getLatencySamples(), 0) << side;
    }
}

TEST(AudioTrigger, SideChainLayouts)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto none = juce::AudioChannelSet::disabled();
    struct Case
    {
        juce::AudioChannelSet in, out, side;
        bool supported;
    };
    const Case cases[] = {
        {stereo, stereo, none, true},
        {mono, mono, none, true},
        {stereo, stereo, stereo, true},
        {stereo, stereo, mono, true},
        {mono, mono, stereo, true},
        {mono, mono, mono, true},
        {stereo, stereo, juce::AudioChannelSet::create5point1(), false},
        {mono, stereo, stereo, false},
        {juce::AudioChannelSet::quadraphonic(), juce::AudioChannelSet::quadraphonic(), none, false},
    };
    VarnelProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE((c.in.getDescription() + " / " + c.side.getDescription()).toStdString());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in, c.side);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.supported);
    }

    // A plain effect by default; in LV2 the side-chain's ports are required.
    EXPECT_FALSE(processor.getBus(true, VarnelProcessor::kSideChainBus)->isEnabled());
    EXPECT_EQ(processor.getBus(true, VarnelProcessor::kSideChainBus)->getName(), "Side-chain");
    EXPECT_EQ(processor.getTotalNumInputChannels(), 2);
    const auto lv2 = VarnelProcessor::busesFor(juce::AudioProcessor::wrapperType_LV2);
    const auto vst3 = VarnelProcessor::busesFor(juce::AudioProcessor::wrapperType_VST3);
    ASSERT_EQ(lv2.inputLayouts.size(), 2);
    EXPECT_TRUE(lv2.inputLayouts[1].isActivatedByDefault);
    EXPECT_FALSE(vst3.inputLayouts[1].isActivatedByDefault);
}

TEST(AudioTrigger, SavedTriggerChoicesKeepTheirMeaning)
{
    // A state keeps the choice's index, and "Audio" came after the others.
    for (const auto& [value, name] : {std::pair{0, "Free"}, {1, "MIDI note"}, {2, "Audio"}})
    {
        VarnelProcessor processor;
        juce::XmlElement xml("STATE");
        xml.setAttribute("pattern", "x");
        auto* param = xml.createNewChildElement("PARAM");
        param->setAttribute("id", "trigger");
        param->setAttribute("value", value);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(xml, block);
        processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        auto* trigger = processor.parameters.getParameter("trigger");
        EXPECT_EQ(trigger->getCurrentValueAsText(), name);
        EXPECT_EQ(params::triggerOf(processor.rawValues), static_cast<params::Trigger>(value));
    }
}

} // namespace
