// Loads the built VST3 and LV2 bundles through the framework's own hosting and
// checks what a host sees: the name, the parameters with their value texts,
// the gate in time with the host's transport, MIDI out, and state saved
// through the host restoring pattern and parameters in a new instance.

#include "support/TestHome.h"
#include "support/TestPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace juce
{
// The framework's own step of its message loop (not in a public header).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Runs the message loop for `ms` milliseconds (the plug-in's timers, the
// formats' asynchronous notices to the host).
void runMessages(int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The format objects live for the whole run: instances refer to them.
juce::VST3PluginFormat* vst3Format = nullptr;
juce::LV2PluginFormat* lv2Format = nullptr;

std::unique_ptr<juce::AudioPluginInstance> load(const std::string& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::AudioPluginFormat* pluginFormat = nullptr;
    if (format == "VST3")
    {
        pluginFormat = vst3Format;
        vst3Format->findAllTypesForFile(found, VARNEL_VST3_BUNDLE);
    }
    else
    {
        pluginFormat = lv2Format;
        juce::FileSearchPath path(juce::File(VARNEL_LV2_BUNDLE).getParentDirectory().getFullPathName());
        const auto uris = lv2Format->searchPathsForPlugins(path, true, false);
        EXPECT_TRUE(uris.contains(VARNEL_LV2_URI)) << uris.joinIntoString(" ");
        lv2Format->findAllTypesForFile(found, VARNEL_LV2_URI);
    }
    if (found.isEmpty())
    {
        ADD_FAILURE() << format << ": the bundle holds no plug-in";
        return nullptr;
    }
    juce::String error;
    auto instance = pluginFormat->createInstanceFromDescription(*found[0], kRate, kBlock, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

// Finds the plug-in's own state block inside the host's state and hands it to
// `edit`; returns the host state with the edited block in its place. VST3
// keeps the block in base64 under "IComponent" of its XML; LV2 keeps it as a
// base64 string in the saved state's text.
juce::MemoryBlock editPluginState(const std::string& format, const juce::MemoryBlock& hostState,
                                  const std::function<void(juce::XmlElement&)>& edit)
{
    const auto rewrap = [&](const juce::MemoryBlock& inner) {
        auto xml = juce::AudioProcessor::getXmlFromBinary(inner.getData(), static_cast<int>(inner.getSize()));
        if (xml == nullptr || !xml->hasTagName("STATE"))
            return juce::MemoryBlock();
        edit(*xml);
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary(*xml, result);
        // Whatever the wrapper appended after the block stays.
        const auto used =
            8 + static_cast<size_t>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(inner.getData()) + 4))
            + 1;
        if (inner.getSize() > used)
            result.append(static_cast<const char*>(inner.getData()) + used, inner.getSize() - used);
        return result;
    };

    if (format == "VST3")
    {
        auto outer = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
        if (outer == nullptr || outer->getChildByName("IComponent") == nullptr)
            return {};
        auto* component = outer->getChildByName("IComponent");
        juce::MemoryBlock inner;
        inner.fromBase64Encoding(component->getAllSubText());
        const auto edited = rewrap(inner);
        if (edited.isEmpty())
            return {};
        component->deleteAllTextElements();
        component->addTextElement(edited.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary(*outer, result);
        return result;
    }

    const auto text = hostState.toString();
    for (int start = text.indexOfChar('"'); start >= 0;)
    {
        const int end = text.indexOfChar(start + 1, '"');
        if (end < 0)
            break;
        juce::MemoryBlock inner;
        if (end - start > 16 && inner.fromBase64Encoding(text.substring(start + 1, end)))
        {
            const auto edited = rewrap(inner);
            if (!edited.isEmpty())
            {
                const auto replaced = text.substring(0, start + 1) + edited.toBase64Encoding() + text.substring(end);
                return juce::MemoryBlock(replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
            }
        }
        start = text.indexOfChar(end + 1, '"');
    }
    return {};
}

juce::String patternIn(const std::string& format, const juce::MemoryBlock& hostState)
{
    juce::String pattern = "<no plug-in state found>";
    editPluginState(format, hostState, [&](juce::XmlElement& xml) { pattern = xml.getStringAttribute("pattern"); });
    return pattern;
}

void setPattern(const std::string& format, juce::AudioPluginInstance& instance, const juce::String& pattern)
{
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    const auto edited =
        editPluginState(format, state, [&](juce::XmlElement& xml) { xml.setAttribute("pattern", pattern); });
    ASSERT_FALSE(edited.isEmpty()) << format << ": no plug-in state in the host's state";
    instance.setStateInformation(edited.getData(), static_cast<int>(edited.getSize()));
}

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(100) == name)
            return parameter;
    ADD_FAILURE() << "no parameter " << name;
    return nullptr;
}

// Sets parameters by their names as the host shows them (normalised values).
void setNamed(juce::AudioPluginInstance& instance, std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [name, value] : values)
        if (auto* parameter = parameterNamed(instance, name))
            parameter->setValueNotifyingHost(value);
}

// Sets a choice by the text the host shows for it.
void setChoice(juce::AudioPluginInstance& instance, const char* name, const char* text)
{
    if (auto* parameter = parameterNamed(instance, name))
        parameter->setValueNotifyingHost(parameter->getValueForText(text));
}

// Gives the instance a play head at 120 bpm from beat 0 and prepares it.
void startPlaying(juce::AudioPluginInstance& instance, testsupport::TestPlayHead& head)
{
    head.plays(120.0, 0.0);
    head.sampleRate = kRate;
    instance.setPlayHead(&head);
    instance.prepareToPlay(kRate, kBlock);
}

// Plays `blocks` blocks of constant input from beat 0 at 120 bpm; returns
// channel 0 and collects the MIDI out with absolute sample times.
std::vector<float> play(juce::AudioPluginInstance& instance, int blocks, std::vector<std::pair<int, int>>* notes)
{
    testsupport::TestPlayHead head;
    head.plays(120.0, 0.0);
    head.sampleRate = kRate;
    instance.setPlayHead(&head);
    instance.prepareToPlay(kRate, kBlock);
    const int channels = std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, kBlock);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int block = 0; block < blocks; ++block)
    {
        head.ppq = block * kBlock * 120.0 / 60.0 / kRate;
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, kBlock);
        midi.clear();
        instance.processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        if (notes != nullptr)
            for (const auto event : midi)
                if (event.getMessage().isNoteOnOrOff())
                    notes->emplace_back(block * kBlock + event.samplePosition,
                                        event.getMessage().isNoteOn() ? event.getMessage().getVelocity() : 0);
    }
    instance.releaseResources();
    instance.setPlayHead(nullptr);
    return out;
}

class Hosted : public ::testing::TestWithParam<std::string>
{
};

TEST_P(Hosted, NameAndParametersInOrderWithValueTexts)
{
    const auto instance = load(GetParam());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), "Varnel");
    // A host that ignores side-chains sees a stereo effect in VST3, where the
    // side-chain bus starts disabled. In LV2 its two ports are required (the
    // format's wrapper crashes on an optional port left unconnected), so
    // every host connects four inputs; the description marks the last two as
    // a side-chain, which the framework's own LV2 hosting does not read.
    EXPECT_EQ(instance->getTotalNumInputChannels(), GetParam() == "VST3" ? 2 : 4);
    EXPECT_EQ(instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);
    ASSERT_EQ(instance->getBusCount(true), 2);
    EXPECT_EQ(instance->getBus(true, 1)->getName(), "Side-chain");
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_TRUE(instance->producesMidi());

    struct Row
    {
        const char* name;
        const char* text; // at the default
        bool choiceOrSwitch;
    };
    const Row rows[] = {
        {"Attack", "2.0 ms", false}, {"Release", "20 ms", false},    {"Length", "100 %", false},
        {"Swing", "0 %", false},     {"Drift", "0 %", false},        {"Drift Vary", "Off", true},
        {"Mix", "100 %", false},     {"Stereo", "centre", false},    {"Filter", "0 %", false},
        {"MIDI Out", "Off", true},   {"Cycle", "1 bar", true},       {"Bypass", "Off", true},
        {"Audition", "Input", true}, {"Tempo Source", "Host", true}, {"Evolve", "Off", true},
        {"Trigger", "Free", true},   {"Tempo", "120 bpm", false},    {"Dynamics", "100 %", false},
        {"Slot mode", "Hold", true},
    };
    const int count = static_cast<int>(std::size(rows));
    const auto& parameters = instance->getParameters();
    if (GetParam() == "VST3")
    {
        // The plug-in's order is the host's order.
        ASSERT_GE(parameters.size(), count);
        for (int i = 0; i < count; ++i)
        {
            SCOPED_TRACE(rows[i].name);
            EXPECT_EQ(parameters[i]->getName(100), rows[i].name);
            EXPECT_EQ(parameters[i]->getText(parameters[i]->getDefaultValue(), 100), rows[i].text);
        }
        // Beyond ours, only what the wrapper adds: the host-side bypass and
        // the program list's parameter.
        for (int i = count; i < parameters.size(); ++i)
            EXPECT_TRUE(parameters[i]->getName(100) == "Bypass" || parameters[i]->getName(100) == "Program")
                << parameters[i]->getName(100);
    }
    else
    {
        // LV2 declares the parameters in the bundle's description, in order;
        // the framework's LV2 host lists them sorted by URI, so the order is
        // read where every LV2 host reads it.
        const auto description = juce::File(VARNEL_LV2_BUNDLE).getChildFile("dsp.ttl").loadFileAsString();
        int last = -1;
        for (const auto& row : rows)
        {
            const int at = description.indexOf("rdfs:label \"" + juce::String(row.name) + "\"");
            EXPECT_GT(at, last) << row.name;
            last = at;
        }
        // Every one reaches the host; LV2 carries value texts for choices only.
        for (const auto& row : rows)
        {
            SCOPED_TRACE(row.name);
            auto* parameter = parameterNamed(*instance, row.name);
            ASSERT_NE(parameter, nullptr);
            if (row.choiceOrSwitch)
            {
                EXPECT_EQ(parameter->getText(parameter->getDefaultValue(), 100), row.text);
            }
        }
        // A host's menu value reaches the plug-in as the same choice.
        auto* cycle = parameterNamed(*instance, "Cycle");
        EXPECT_EQ(cycle->getText(cycle->getValueForText("4 bars"), 100), "4 bars");
        EXPECT_EQ(cycle->getText(cycle->getValueForText("2 beats"), 100), "2 beats");
        auto* trigger = parameterNamed(*instance, "Trigger");
        EXPECT_EQ(trigger->getText(trigger->getValueForText("Audio"), 100), "Audio");
        EXPECT_EQ(trigger->getText(trigger->getValueForText("MIDI note"), 100), "MIDI note");
    }

    if (GetParam() == "VST3")
    {
        EXPECT_EQ(parameters[0]->getText(parameters[0]->getValueForText("9.96"), 100), "10.0 ms");
        EXPECT_EQ(parameters[7]->getText(0.625f, 100), "R 25");
        EXPECT_EQ(parameters[10]->getText(1.0f, 100), "4 bars");
    }
}

TEST_P(Hosted, GateFollowsTheHostAndSendsMidi)
{
    const auto instance = load(GetParam());
    ASSERT_NE(instance, nullptr);
    setPattern(GetParam(), *instance, "x ~ x ~");
    if (auto* midiOut = parameterNamed(*instance, "MIDI Out"))
        midiOut->setValueNotifyingHost(1.0f);

    std::vector<std::pair<int, int>> notes;
    const int beat = static_cast<int>(kRate / 2); // 120 bpm
    const auto out = play(*instance, 4 * beat / kBlock + 1, &notes);

    const int settle = beat / 2; // 250 ms: over ten times the 20 ms release
    float openMin = 1.0f;
    float closedMax = 0.0f;
    for (int b = 0; b < 4; ++b)
        for (int i = b * beat + settle; i < (b + 1) * beat; ++i)
        {
            if (b % 2 == 0)
                openMin = std::min(openMin, std::abs(out[static_cast<size_t>(i)]));
            else
                closedMax = std::max(closedMax, std::abs(out[static_cast<size_t>(i)]));
        }
    EXPECT_GT(openMin, 0.49f) << "beats 1 and 3 open";
    EXPECT_LT(closedMax, 1e-3f) << "beats 2 and 4 silent";

    const std::vector<std::pair<int, int>> expected{{0, 100}, {beat, 0}, {2 * beat, 100}, {3 * beat, 0}};
    notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const auto& n) { return n.first >= 4 * beat; }),
                notes.end());
    EXPECT_EQ(notes, expected);
}

TEST_P(Hosted, StateSavedThroughTheHostRestoresInANewInstance)
{
    juce::MemoryBlock saved;
    {
        const auto instance = load(GetParam());
        ASSERT_NE(instance, nullptr);
        setPattern(GetParam(), *instance, "x ~ ~ x");
        auto* attack = parameterNamed(*instance, "Attack");
        auto* cycle = parameterNamed(*instance, "Cycle");
        ASSERT_TRUE(attack != nullptr && cycle != nullptr);
        attack->setValueNotifyingHost(attack->getValueForText("10"));
        cycle->setValueNotifyingHost(1.0f);
        play(*instance, 2, nullptr); // the processor takes the new values in a block
        instance->getStateInformation(saved);
    }

    const auto restored = load(GetParam());
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    play(*restored, 2, nullptr);

    juce::MemoryBlock again;
    restored->getStateInformation(again);
    EXPECT_EQ(patternIn(GetParam(), again), "x ~ ~ x");
    auto* attack = parameterNamed(*restored, "Attack");
    auto* cycle = parameterNamed(*restored, "Cycle");
    ASSERT_TRUE(attack != nullptr && cycle != nullptr);
    EXPECT_NEAR(attack->getValue(), attack->getValueForText("10"), 1e-4);
    EXPECT_EQ(cycle->getText(cycle->getValue(), 100), "4 bars");
}

// The factory presets as the host's programs (VST3: the program list; LV2:
// the bundle's presets, which the framework's hosting lists by their labels
// and loads through the plug-in's state restore). Choosing one sets its
// pattern and parameters and leaves the others alone.
TEST_P(Hosted, ProgramsAreTheFactoryPresetsAndChoosingOneLoadsIt)
{
    const auto instance = load(GetParam());
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->getNumPrograms(), 67);
    juce::StringArray names;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        names.add(instance->getProgramName(i));
    EXPECT_TRUE(names.contains("Pulse: Four on the floor")) << names.joinIntoString(", ");
    EXPECT_TRUE(names.contains("Weird: Heartbeat"));
    EXPECT_TRUE(names.contains("Accents: Tied swell"));
    if (GetParam() == "VST3")
    {
        EXPECT_EQ(names[0], "Pulse: Four on the floor");
        EXPECT_EQ(names[54], "Weird: Heartbeat");
        EXPECT_EQ(names[62], "Accents: Played son clave");
        EXPECT_EQ(names[66], "Live: Breakdown keys");
    }

    auto* stereo = parameterNamed(*instance, "Stereo");
    ASSERT_NE(stereo, nullptr);
    stereo->setValueNotifyingHost(0.75f); // R 50
    // The plug-in takes the value in a block, played on a thread of its own
    // (a program change from a thread that plays blocks does nothing) while
    // this one runs the message loop, which the VST3 hosting's prepareToPlay
    // waits for.
    std::atomic<bool> played{false};
    std::thread audio([&] {
        play(*instance, 2, nullptr);
        played.store(true);
    });
    while (!played.load())
        runMessages(10);
    audio.join();
    runMessages(100);
    const int chosen = names.indexOf("Evolving: Breathing pad");
    ASSERT_GE(chosen, 0);
    instance->setCurrentProgram(chosen);
    runMessages(100);

    juce::MemoryBlock state;
    instance->getStateInformation(state);
    std::map<juce::String, double> values;
    juce::String pattern;
    editPluginState(GetParam(), state, [&](juce::XmlElement& xml) {
        pattern = xml.getStringAttribute("pattern");
        for (auto* param : xml.getChildWithTagNameIterator("PARAM"))
            values[param->getStringAttribute("id")] = param->getDoubleAttribute("value");
    });
    EXPECT_EQ(pattern, "<x ~ x [~ x]>");
    EXPECT_NEAR(values["attack"], 120.0, 1e-3);
    EXPECT_NEAR(values["release"], 400.0, 1e-3);
    EXPECT_NEAR(values["cycle"], 3.0, 1e-6);
    EXPECT_NEAR(values["stereo"], 0.5, 1e-3) << "a parameter the preset does not set stays";
}

// The audio trigger through the host: «x ~» at one beat per cycle (24000
// samples at 120 bpm) is open over [0, 12000) and [24000, 36000) by the clock
// alone; a hit at 18000 on the main input or the side-chain restarts it there,
// so it closes half a cycle later, at 30000. Without a side-chain bus the
// output runs the look-ahead behind, which the host learns as the plug-in's
// latency; with one (always in LV2) it does not.
TEST_P(Hosted, AudioTriggerRestartsOnAHitInTheSideChainOrTheInput)
{
    constexpr int kHit = 18000;
    const struct
    {
        const char* name;
        bool enableSideChain; // LV2's side-chain is always on
        bool hitOnSideChain;
    } cases[] = {
        {"side-chain off, hit on the input", false, false},
        {"side-chain on and silent, hit on the input", true, false},
        {"side-chain on, hit on it", true, true},
    };
    for (const auto& c : cases)
    {
        if (GetParam() == "LV2" && !c.enableSideChain)
            continue;
        SCOPED_TRACE(c.name);
        const auto instance = load(GetParam());
        ASSERT_NE(instance, nullptr);
        if (c.enableSideChain && !instance->getBus(true, 1)->isEnabled())
        {
            auto layout = instance->getBusesLayout();
            layout.inputBuses.getReference(1) = juce::AudioChannelSet::stereo();
            ASSERT_TRUE(instance->setBusesLayout(layout));
        }
        ASSERT_EQ(instance->getTotalNumInputChannels(), c.enableSideChain ? 4 : 2);
        setPattern(GetParam(), *instance, "x ~");
        setNamed(*instance, {{"Cycle", 0.0f}, {"Attack", 0.0f}, {"Release", 0.0f}});
        setChoice(*instance, "Trigger", "Audio");
        ASSERT_EQ(parameterNamed(*instance, "Trigger")->getCurrentValueAsText(), "Audio");

        testsupport::TestPlayHead head;
        startPlaying(*instance, head);
        const int channels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        const int hitFrom = c.hitOnSideChain ? 2 : 0;
        juce::AudioBuffer<float> buffer(channels, kBlock);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int start = 0; start < 3 * 24000; start += kBlock)
        {
            head.ppq = start * 2.0 / kRate;
            buffer.clear();
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.5f, kBlock);
            for (int i = 0; i < 32; ++i)
                if (const int at = kHit + i - start; at >= 0 && at < kBlock)
                    for (int ch = hitFrom; ch < hitFrom + 2; ++ch)
                        buffer.addSample(ch, at, i % 2 == 0 ? 0.9f : -0.9f);
            midi.clear();
            instance->processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
            // The trigger choice reached the plug-in with the first block; its
            // timer reports the latency, which the format passes on.
            if (start == 0)
                runMessages(100);
        }
        instance->releaseResources();
        instance->setPlayHead(nullptr);

        const auto firstBelowHalf = [&](int from) {
            for (int i = from; i < static_cast<int>(out.size()); ++i)
                if (std::abs(out[static_cast<size_t>(i)]) < 0.25f)
                    return i;
            return -1;
        };
        // Open from the hit until half a cycle after it, in the output (the
        // 1 ms release takes 33 samples to fall to half; the onset is placed
        // within a few samples of the hit's first one).
        const int latency = instance->getLatencySamples();
        EXPECT_EQ(latency, c.enableSideChain ? 0 : 240);
        const int closed = firstBelowHalf(kHit + latency + 240);
        EXPECT_GE(closed, kHit + latency + 12000 - 4);
        EXPECT_LE(closed, kHit + latency + 12000 + 33 + 8);
    }
}

// The host bypasses the plug-in while the gate sounds a MIDI-out note: the
// note ends at the first bypassed sample, and the bypassed audio is the input
// exactly as late as the processed audio (the VST3 with the audio trigger
// and no side-chain takes the look-ahead; the LV2, whose side-chain ports are
// always there, takes none), so switching the bypass does not shift the
// track. Back from the bypass, the gate plays on.
TEST_P(Hosted, BypassEndsTheNoteAndKeepsTheLatency)
{
    const auto instance = load(GetParam());
    ASSERT_NE(instance, nullptr);
    setPattern(GetParam(), *instance, "x ~");
    setNamed(*instance, {{"Cycle", 0.0f}, {"Attack", 0.0f}, {"Release", 0.0f}, {"MIDI Out", 1.0f}});
    setChoice(*instance, "Trigger", "Audio");

    testsupport::TestPlayHead head;
    startPlaying(*instance, head);
    const int channels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, kBlock);
    juce::MidiBuffer midi;
    // A signal whose every sample tells where it came from.
    const auto input = [](int t) { return 0.25f + static_cast<float>(t % 48000) * 1.0e-5f; };
    constexpr int kBypassFrom = 4 * kBlock;   // the gate's first half cycle: open, the note sounding
    constexpr int kBypassUntil = 40 * kBlock; // then processed again
    std::vector<float> out;
    std::vector<std::pair<int, bool>> notes;
    for (int start = 0; start < 80 * kBlock; start += kBlock)
    {
        head.ppq = start * 2.0 / kRate;
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample(ch, i, input(start + i));
        midi.clear();
        const bool bypassed = start >= kBypassFrom && start < kBypassUntil;
        if (auto* bypass = instance->getBypassParameter())
            bypass->setValueNotifyingHost(bypassed ? 1.0f : 0.0f);
        if (bypassed)
            instance->processBlockBypassed(buffer, midi);
        else
            instance->processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        for (const auto event : midi)
            if (event.getMessage().isNoteOnOrOff())
                notes.emplace_back(start + event.samplePosition, event.getMessage().isNoteOn());
        if (start == 0)
            runMessages(100); // the timer reports the trigger's latency
    }
    instance->releaseResources();
    instance->setPlayHead(nullptr);

    const int latency = instance->getLatencySamples();
    EXPECT_EQ(latency, GetParam() == "VST3" ? 240 : 0);
    // The note that sounded when the bypass began ends there; none sounds in it.
    ASSERT_FALSE(notes.empty());
    EXPECT_TRUE(notes.front().second);
    const auto off = std::find_if(notes.begin(), notes.end(), [](const auto& n) { return !n.second; });
    ASSERT_NE(off, notes.end());
    EXPECT_EQ(off->first, kBypassFrom);
    for (const auto& [at, on] : notes)
        EXPECT_FALSE(on && at >= kBypassFrom && at < kBypassUntil) << "a note at " << at;
    // Bypassed: the input, as late as the processed sound.
    int wrong = 0;
    for (int t = kBypassFrom + latency; t < kBypassUntil; ++t)
        wrong += out[static_cast<std::size_t>(t)] != input(t - latency);
    EXPECT_EQ(wrong, 0);
    // Processed again: the gate closes half a cycle after a boundary.
    const float quiet = *std::min_element(out.begin() + 60 * kBlock, out.end(),
                                          [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_LT(std::abs(quiet), 1e-3f);
}

// The plug-in's own editor, opened in a window while another thread plays
// blocks, kept on screen for a second of message-loop time, then closed.
TEST_P(Hosted, EditorOpensWhileBlocksPlayAndCloses)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display (the test command runs this test under xvfb-run)";
    const auto instance = load(GetParam());
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());
    setPattern(GetParam(), *instance, "x ~ x [x x]");

    testsupport::TestPlayHead head;
    head.plays(120.0, 0.0);
    head.sampleRate = kRate;
    instance->setPlayHead(&head);
    instance->prepareToPlay(kRate, kBlock);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        const int channels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer(channels, kBlock);
        juce::MidiBuffer midi;
        for (int block = 0; !stop.load(); ++block)
        {
            head.ppq = block * kBlock * 120.0 / 60.0 / kRate;
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, kBlock);
            midi.clear();
            instance->processBlock(buffer, midi);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        editor->setVisible(true);
        runMessages(1000); // about thirty of the editor's ticks
        EXPECT_TRUE(editor->isShowing());
        EXPECT_GE(editor->getWidth(), 960) << GetParam();
        EXPECT_GE(editor->getHeight(), 440) << GetParam();
    }
    runMessages(100);
    stop.store(true);
    audio.join();
    instance->releaseResources();
    instance->setPlayHead(nullptr);
    EXPECT_GT(blocks.load(), 50);
}

INSTANTIATE_TEST_SUITE_P(Formats, Hosted, ::testing::Values("VST3", "LV2"),
                         [](const auto& param) { return param.param; });
} // namespace

int main(int argc, char** argv)
{
    // A home of its own: no installed copy of the plug-in, no user presets.
    const testsupport::TemporaryHome home("varnel-host-home");
    unsetenv("LV2_PATH");
    testsupport::allowDesktopWindows();

    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    vst3Format = &vst3;
    lv2Format = &lv2;
    const int result = RUN_ALL_TESTS();
    vst3Format = nullptr;
    lv2Format = nullptr;
    return result;
}
