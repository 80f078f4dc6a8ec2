#include "plugin/VarnelProcessor.h"

#include <cmath>

namespace
{
bool isOn(const std::atomic<float>* value) noexcept { return value->load(std::memory_order_relaxed) > 0.5f; }

float rawOf(const std::atomic<float>* value) noexcept { return value->load(std::memory_order_relaxed); }

juce::AudioParameterFloatAttributes withText(juce::String (*text)(float, int))
{
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction(text);
}

std::unique_ptr<juce::AudioParameterFloat> floatParameter(const char* id, const char* name,
                                                          juce::NormalisableRange<float> range, float defaultValue,
                                                          juce::String (*text)(float, int))
{
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, params::kVersionHint}, name, range,
                                                       defaultValue, withText(text));
}

std::unique_ptr<juce::AudioParameterBool> boolParameter(const char* id, const char* name)
{
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, params::kVersionHint}, name, false);
}

std::unique_ptr<juce::AudioParameterChoice> choiceParameter(const char* id, const char* name,
                                                            const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, params::kVersionHint}, name, choices,
                                                        defaultIndex);
}

// A host tempo the gate can run on.
bool usableTempo(double bpm) noexcept { return std::isfinite(bpm) && bpm > 0.0; }
} // namespace

VarnelProcessor::VarnelProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "STATE", createLayout())
{
    // The tree exists; the value pointers can be looked up.
    attack = parameters.getRawParameterValue(params::kAttack);
    release = parameters.getRawParameterValue(params::kRelease);
    length = parameters.getRawParameterValue(params::kLength);
    swing = parameters.getRawParameterValue(params::kSwing);
    drift = parameters.getRawParameterValue(params::kDrift);
    driftvary = parameters.getRawParameterValue(params::kDriftVary);
    mix = parameters.getRawParameterValue(params::kMix);
    stereo = parameters.getRawParameterValue(params::kStereo);
    filter = parameters.getRawParameterValue(params::kFilter);
    midiout = parameters.getRawParameterValue(params::kMidiOut);
    cycle = parameters.getRawParameterValue(params::kCycle);
    bypass = parameters.getRawParameterValue(params::kBypass);
    audition = parameters.getRawParameterValue(params::kAudition);
    sync = parameters.getRawParameterValue(params::kSync);
    tempo = parameters.getRawParameterValue(params::kTempo);
    evolve = parameters.getRawParameterValue(params::kEvolve);
    trigger = parameters.getRawParameterValue(params::kTrigger);

    if (!parameters.state.hasProperty("pattern"))
        parameters.state.setProperty("pattern", "x ~ x [x x]", nullptr);
    applyPatternFromState();

    userPresets = loadUserPresets();

    // Last: the timer may call into everything above.
    startTimer(25);
}

VarnelProcessor::~VarnelProcessor()
{
    stopTimer();
    engine.collectGarbage();
}

juce::AudioProcessorValueTreeState::ParameterLayout VarnelProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(floatParameter(params::kAttack, "Attack", Range(0.1f, 200.0f, 0.0f, 0.35f), 2.0f, params::msLabel));
    layout.add(floatParameter(params::kRelease, "Release", Range(1.0f, 1000.0f, 0.0f, 0.35f), 20.0f, params::msLabel));
    layout.add(floatParameter(params::kLength, "Length", Range(0.05f, 1.0f), 1.0f, params::pctLabel));
    layout.add(floatParameter(params::kSwing, "Swing", Range(0.0f, 1.0f), 0.0f, params::pctLabel));
    layout.add(floatParameter(params::kDrift, "Drift", Range(0.0f, 1.0f), 0.0f, params::pctLabel));
    layout.add(boolParameter(params::kDriftVary, "Drift Vary"));
    layout.add(floatParameter(params::kMix, "Mix", Range(0.0f, 1.0f), 1.0f, params::pctLabel));
    layout.add(floatParameter(params::kStereo, "Stereo", Range(-1.0f, 1.0f), 0.0f, params::stereoLabel));
    layout.add(floatParameter(params::kFilter, "Filter", Range(0.0f, 1.0f), 0.0f, params::pctLabel));
    layout.add(boolParameter(params::kMidiOut, "MIDI Out"));
    layout.add(choiceParameter(params::kCycle, "Cycle", params::cycleNames, 2));
    layout.add(boolParameter(params::kBypass, "Bypass"));
    layout.add(choiceParameter(params::kAudition, "Audition", params::auditionNames, 0));
    layout.add(choiceParameter(params::kSync, "Tempo Source", params::syncNames, 0));
    layout.add(choiceParameter(params::kEvolve, "Evolve", params::evolveNames, 0));
    layout.add(choiceParameter(params::kTrigger, "Trigger", params::triggerNames, 0));
    layout.add(floatParameter(params::kTempo, "Tempo", Range(40.0f, 240.0f, 0.1f, 1.0f), 120.0f, params::tempoLabel));
    return layout;
}

bool VarnelProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorEditor* VarnelProcessor::createEditor()
{
    // The framework's generic editor until the plug-in has its own.
    return new juce::GenericAudioProcessorEditor(*this);
}

void VarnelProcessor::prepareToPlay(double sampleRate, int)
{
    engine.prepare(sampleRate);
    synth.prepare(sampleRate);
}

void VarnelProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    for (int channel = getTotalNumInputChannels(); channel < numChannels; ++channel)
        buffer.clear(channel, 0, numSamples);

    // Transport. The host's position is remembered: some hosts (LV2 in
    // particular) send it only when the transport changes, and the blocks in
    // between carry the last one forward.
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            const auto bpm = position->getBpm();
            carried.valid = bpm.hasValue() && usableTempo(*bpm);
            if (carried.valid)
            {
                const auto ppq = position->getPpqPosition();
                carried.bpm = *bpm;
                carried.hasPpq = ppq.hasValue() && std::isfinite(*ppq);
                carried.ppq = carried.hasPpq ? *ppq : 0.0;
                carried.playing = position->getIsPlaying();
            }
        }
    }
    else
    {
        carried.valid = false;
    }

    orvane::Transport transport;
    const bool followHost = carried.valid && params::choiceIndex(rawOf(sync), 1) == 0;
    if (followHost)
    {
        transport.bpm = carried.bpm;
        transport.ppq = carried.ppq;
        transport.isPlaying = carried.playing;
    }
    else
    {
        transport.bpm = static_cast<double>(rawOf(tempo));
        transport.ppq = 0.0;
        transport.isPlaying = false;
    }
    hostTempoKnown.store(followHost, std::memory_order_relaxed);
    currentBpm.store(transport.bpm, std::memory_order_relaxed);

    // Trigger: the first note-on of the block restarts the cycle.
    if (params::choiceIndex(rawOf(trigger), 1) == 1 && numSamples > 0)
    {
        for (const auto event : midi)
        {
            if (event.numBytes >= 3 && (event.data[0] & 0xf0) == 0x90 && event.data[2] != 0)
            {
                engine.restartAtSample = juce::jlimit(0, numSamples - 1, event.samplePosition);
                break;
            }
        }
    }

    // Audition: a built-in sound replaces the input.
    const int source = params::choiceIndex(rawOf(audition), 2);
    if (source != 0)
        synth.process(source == 1 ? AuditionSynth::Sound::pad : AuditionSynth::Sound::noise,
                      buffer.getArrayOfWritePointers(), numChannels, numSamples);

    orvane::GateParams gate;
    gate.attackMs = rawOf(attack);
    gate.releaseMs = rawOf(release);
    gate.length = rawOf(length);
    gate.swing = rawOf(swing);
    gate.drift = rawOf(drift);
    gate.mix = rawOf(mix);
    gate.stereo = rawOf(stereo);
    gate.filter = rawOf(filter);
    gate.driftVary = isOn(driftvary);
    gate.bypass = isOn(bypass);
    gate.cycleBeats = params::cycleBeats[static_cast<std::size_t>(params::choiceIndex(rawOf(cycle), 4))];

    engine.process(buffer.getArrayOfWritePointers(), numChannels, numSamples, transport, gate);

    // The host's position moves on by this block until the host sends another.
    if (carried.valid && carried.playing && carried.hasPpq)
        carried.ppq += static_cast<double>(numSamples) * carried.bpm / 60.0 / engine.sampleRate;

    // Incoming MIDI never passes through.
    midi.clear();

    // MIDI out: note 60 on channel 1 for every opening of the gate.
    static constexpr juce::uint8 kNoteOn[] = {0x90, 60, 100};
    static constexpr juce::uint8 kNoteOff[] = {0x80, 60, 0};
    if (isOn(midiout))
    {
        const int count = juce::jlimit(0, static_cast<int>(engine.gateChanges.size()), engine.gateChangeCount);
        for (int i = 0; i < count; ++i)
        {
            const auto& change = engine.gateChanges[static_cast<std::size_t>(i)];
            if (change.open && !midiNoteOn)
            {
                midi.addEvent(kNoteOn, 3, change.sample);
                midiNoteOn = true;
            }
            else if (!change.open && midiNoteOn)
            {
                midi.addEvent(kNoteOff, 3, change.sample);
                midiNoteOn = false;
            }
        }
    }
    else if (midiNoteOn)
    {
        midi.addEvent(kNoteOff, 3, 0);
        midiNoteOn = false;
    }
}

void VarnelProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void VarnelProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType()))
        return;
    parameters.replaceState(juce::ValueTree::fromXml(*xml));
    applyPatternFromState();
}

Preset VarnelProcessor::currentSettingsAsPreset(const juce::String& name) const
{
    Preset preset;
    preset.category = "User";
    preset.name = name;
    preset.pattern = getPatternText();
    preset.attack = rawOf(attack);
    preset.release = rawOf(release);
    preset.length = rawOf(length);
    preset.swing = rawOf(swing);
    preset.drift = rawOf(drift);
    preset.mix = rawOf(mix);
    preset.cycle = juce::roundToInt(rawOf(cycle));
    preset.driftVary = isOn(driftvary);
    return preset;
}

void VarnelProcessor::applyPreset(const Preset& preset)
{
    const auto setAsGesture = [this](const char* id, float value) {
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters.getParameter(id)))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
            parameter->endChangeGesture();
        }
    };
    setAsGesture(params::kAttack, preset.attack);
    setAsGesture(params::kRelease, preset.release);
    setAsGesture(params::kLength, preset.length);
    setAsGesture(params::kSwing, preset.swing);
    setAsGesture(params::kDrift, preset.drift);
    setAsGesture(params::kDriftVary, preset.driftVary ? 1.0f : 0.0f);
    setAsGesture(params::kMix, preset.mix);
    setAsGesture(params::kCycle, static_cast<float>(preset.cycle));
    setPatternText(preset.pattern);
}

bool VarnelProcessor::saveUserPreset(const juce::String& name) { return saveUserPreset(name, userPresetFolder()); }

bool VarnelProcessor::saveUserPreset(const juce::String& name, const juce::File& folder)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return false;
    if (writeUserPreset(currentSettingsAsPreset(trimmed), folder) == juce::File())
        return false;
    userPresets = loadUserPresets(folder);
    return true;
}

// The plug-in formats' factory.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VarnelProcessor(); }
