#include "plugin/VarnelProcessor.h"

#include "ui/VarnelEditor.h"

#include <cmath>

VarnelProcessor::VarnelProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "STATE", createLayout())
{
    // The tree exists; the value pointers can be looked up.
    rawValues = params::rawValuesOf(parameters);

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
    for (const auto& row : params::kTable)
        layout.add(params::makeParameter(row));
    return layout;
}

bool VarnelProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorEditor* VarnelProcessor::createEditor() { return new VarnelEditor(*this); }

void VarnelProcessor::prepareToPlay(double sampleRate, int)
{
    engine.prepare(sampleRate);
    hostClock.prepare(sampleRate);
    synth.prepare(sampleRate);
}

void VarnelProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    for (int channel = getTotalNumInputChannels(); channel < numChannels; ++channel)
        buffer.clear(channel, 0, numSamples);

    // Transport: the host's, carried between the blocks it says nothing in
    // (see HostClock).
    const auto host = hostClock.next(getPlayHead(), numSamples);

    orvane::Transport transport;
    const bool followHost = host.hostTempo && params::choiceOf(rawValues, params::sync) == 0;
    if (followHost)
    {
        transport.bpm = host.bpm;
        transport.ppq = host.ppq;
        transport.isPlaying = host.playing;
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
    if (source != 0)
        synth.process(source == 1 ? AuditionSynth::Sound::pad : AuditionSynth::Sound::noise,
                      buffer.getArrayOfWritePointers(), numChannels, numSamples);

    const orvane::GateParams gate = params::gateParamsOf(rawValues);

    engine.process(buffer.getArrayOfWritePointers(), numChannels, numSamples, transport, gate);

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
    // The block's header gives the length of the XML text after it. The
    // framework's reader parses whatever part of the text is there, and its
    // XML parser accepts some texts cut short (a last closing tag without its
    // '>'), so a block cut short could be taken as if it were whole.
    if (sizeInBytes >= 8)
    {
        const auto declared = juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4);
        if (static_cast<juce::uint64>(declared) + 8 > static_cast<juce::uint64>(sizeInBytes))
            return;
    }
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType()))
        return;
    parameters.replaceState(juce::ValueTree::fromXml(*xml));
    applyPatternFromState();
    // The text came from outside: an open editor reloads its field.
    ++changeCount;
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
    for (const auto& row : params::kTable)
        if (!row.preset.empty())
            setAsGesture(row.id, params::presetValue(row, preset));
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
