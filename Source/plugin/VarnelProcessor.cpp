#include "plugin/VarnelProcessor.h"

#include <cmath>

namespace
{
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
    rawValues = params::rawValuesOf(parameters);

    resetPad();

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
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : params::kTable)
        layout.add(params::makeParameter(spec));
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
    synthSampleRate = sampleRate;
    resetPad();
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
    const bool followHost = carried.valid && params::choiceOf(rawValues, params::sync) == 0;
    if (followHost)
    {
        transport.bpm = carried.bpm;
        transport.ppq = carried.ppq;
        transport.isPlaying = carried.playing;
    }
    else
    {
        transport.bpm = static_cast<double>(rawValue(params::tempo));
        transport.ppq = 0.0;
        transport.isPlaying = false;
    }
    hostTempoKnown.store(followHost, std::memory_order_relaxed);
    currentBpm.store(transport.bpm, std::memory_order_relaxed);

    // Trigger: the first note-on of the block restarts the cycle.
    if (params::choiceOf(rawValues, params::trigger) == 1 && numSamples > 0)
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
    const int source = params::choiceOf(rawValues, params::audition);
    if (source != 0 && numSamples > 0)
    {
        auto* const* channels = buffer.getArrayOfWritePointers();
        for (int i = 0; i < numSamples; ++i)
        {
            float left = 0.0f;
            float right = 0.0f;
            if (source == 1)
                padSample(left, right);
            else
                noiseSample(left, right);
            left = juce::jlimit(-1.0f, 1.0f, left);
            right = juce::jlimit(-1.0f, 1.0f, right);
            for (int channel = 0; channel < numChannels; ++channel)
                channels[channel][i] = (channel % 2 == 0) ? left : right;
        }
    }

    const orvane::GateParams gate = params::gateParamsOf(rawValues);

    engine.process(buffer.getArrayOfWritePointers(), numChannels, numSamples, transport, gate);

    // The host's position moves on by this block until the host sends another.
    if (carried.valid && carried.playing && carried.hasPpq)
        carried.ppq += static_cast<double>(numSamples) * carried.bpm / 60.0 / synthSampleRate;

    // Incoming MIDI never passes through.
    midi.clear();

    // MIDI out: note 60 on channel 1 for every opening of the gate.
    static constexpr juce::uint8 kNoteOn[] = {0x90, 60, 100};
    static constexpr juce::uint8 kNoteOff[] = {0x80, 60, 0};
    if (params::isOn(rawValues, params::midiOut))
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
    params::readPresetSettings(rawValues, preset);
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
    for (const auto& spec : params::kTable)
        if (!spec.preset.empty())
            setAsGesture(spec.id, params::presetValue(spec, preset));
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
