#include "plugin/VarnelProcessor.h"

#include "ui/VarnelEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace
{

// The state a host's XML describes, in the form the parameter tree saves: the
// pattern text, and for each parameter its first PARAM with the value the
// parameter will hold (inside its range and on its steps; the default where
// the PARAM or its value is missing or not a number). Everything else is left
// out.
// The parameter tree saves the tree it is given as it is, so a value kept as
// it came would be saved again while another one plays (a NaN would even
// play), and an attribute written twice would be read from its first copy
// and saved from its last.
constexpr int kLargestEditorSide = 16384;

juce::ValueTree stateFromXml(const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree state(parameters.state.getType());
    if (xml.hasAttribute("pattern"))
        state.setProperty("pattern", xml.getStringAttribute("pattern"), nullptr);
    for (const char* key : {"presetCategory", "preset"})
        if (xml.hasAttribute(key))
            state.setProperty(key, xml.getStringAttribute(key), nullptr);
    // The editor's size only as whole pixels a window could have.
    const int width = xml.getIntAttribute("editorWidth"), height = xml.getIntAttribute("editorHeight");
    if (width > 0 && width <= kLargestEditorSide && height > 0 && height <= kLargestEditorSide)
    {
        state.setProperty("editorWidth", width, nullptr);
        state.setProperty("editorHeight", height, nullptr);
    }
    std::set<juce::String> seen;
    for (auto* param : xml.getChildWithTagNameIterator("PARAM"))
    {
        const auto id = param->getStringAttribute("id");
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters.getParameter(id));
        if (parameter == nullptr || !seen.insert(id).second)
            continue;
        const auto& range = parameter->getNormalisableRange();
        const double given = param->hasAttribute("value") ? param->getDoubleAttribute("value")
                                                          : std::numeric_limits<double>::quiet_NaN();
        const float held = std::isnan(given)
                               ? range.convertFrom0to1(parameter->getDefaultValue())
                               : range.snapToLegalValue(static_cast<float>(juce::jlimit(
                                   static_cast<double>(range.start), static_cast<double>(range.end), given)));
        state.appendChild(juce::ValueTree("PARAM", {{"id", id}, {"value", held}}), nullptr);
    }
    // A parameter the state lacks was added after it was saved: it takes the
    // value that keeps the saved sound, or else its default.
    for (const auto& row : params::kTable)
        if (!seen.count(row.id))
            if (auto* ranged = parameters.getParameter(row.id))
                state.appendChild(
                    juce::ValueTree("PARAM", {{"id", row.id},
                                              {"value", std::isnan(row.absentFromState)
                                                            ? ranged->convertFrom0to1(ranged->getDefaultValue())
                                                            : row.absentFromState}}),
                    nullptr);
    return state;
}

// A side-chain sample at or below this level (-120 dB) is silence.
constexpr float kSilence = 1.0e-6f;

// The MIDI out: note 60 on channel 1 for every hit heard, at its velocity.
constexpr juce::uint8 kNoteOnStatus = 0x90;
constexpr juce::uint8 kOutNote = 60;
constexpr juce::uint8 kNoteOff[] = {0x80, kOutNote, 0};
} // namespace

VarnelProcessor::BusesProperties VarnelProcessor::busesFor(WrapperType wrapper)
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true)
        .withInput("Side-chain", juce::AudioChannelSet::stereo(), wrapper == wrapperType_LV2);
}

VarnelProcessor::VarnelProcessor()
    : juce::AudioProcessor(busesFor(juce::PluginHostType::getPluginLoadedAs())),
      parameters(*this, nullptr, "STATE", createLayout())
{
    // The tree exists; the value pointers can be looked up.
    rawValues = params::rawValuesOf(parameters);

    if (!parameters.state.hasProperty("pattern"))
        parameters.state.setProperty("pattern", "x ~ x [x x]", nullptr);
    applyPatternFromState();

    userPresets = loadUserPresets();

    // Last: the timer may call into everything above.
    ticker = std::make_unique<MessageTicker>([this] { timerCallback(); }, 25);
}

VarnelProcessor::~VarnelProcessor()
{
    // A host may destroy the processor on a thread of its own while the
    // message thread ticks: wait for a running tick before anything goes,
    // and keep the message thread still until the parameter tree is gone.
    ticker.reset();
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        messages != nullptr && !messages->isThisTheMessageThread())
        destroyingOffTheMessageThread = std::make_unique<juce::MessageManagerLock>();
    engine.collectGarbage();
}

// The framework's binary form is a magic number, the text's length and the
// UTF-8 text. The text must be UTF-8 up to its end or first zero byte: the
// framework's XML reader counts characters by their lead bytes and steps past
// the end of a text that is not.
std::unique_ptr<juce::XmlElement> VarnelProcessor::xmlOfState(const void* data, int sizeInBytes)
{
    constexpr juce::uint32 kMagic = 0x21324356; // the framework's "VC2!"
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != kMagic)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    // A block shorter than the text its header announces was cut short: the
    // framework's XML parser accepts some cut texts (a last closing tag
    // without its '>') as if they were whole.
    if (length <= 0 || length > sizeInBytes - 8)
        return nullptr;
    if (!juce::CharPointer_UTF8::isValidString(bytes + 8, length))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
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
    const auto monoOrStereo = [](const juce::AudioChannelSet& set) {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    if (in != out || !monoOrStereo(out) || layouts.outputBuses.size() != 1)
        return false;
    if (layouts.inputBuses.size() <= kSideChainBus)
        return true;
    const auto& sideChain = layouts.getChannelSet(true, kSideChainBus);
    return layouts.inputBuses.size() == kSideChainBus + 1 && (sideChain.isDisabled() || monoOrStereo(sideChain));
}

juce::AudioProcessorEditor* VarnelProcessor::createEditor() { return new VarnelEditor(*this); }

void VarnelProcessor::prepareToPlay(double sampleRate, int)
{
    engine.prepare(sampleRate);
    hostClock.prepare(sampleRate);
    synth.prepare(sampleRate);
    onsetDetector.prepare(sampleRate);
    lookahead.prepare(sampleRate);
    lookingAhead = false;
    sideChainRouted = sideChainBusRouted();
    sideChainHeard = false;
    listening.store(Listening::nothing, std::memory_order_relaxed);
    audioThreads.prepared();
    updateLatency();
}

bool VarnelProcessor::sideChainBusRouted() const { return getChannelCountOfBus(true, kSideChainBus) > 0; }

void VarnelProcessor::updateLatency()
{
    const bool ahead = params::triggerOf(rawValues) == params::Trigger::audio && !sideChainBusRouted();
    setLatencySamples(ahead ? orvane::Lookahead::samplesAt(getSampleRate()) : 0);
}

VarnelProcessor::InputChannels VarnelProcessor::inputChannelsOf(const juce::AudioBuffer<float>& buffer) const noexcept
{
    // The side-chain's channels follow the main input's in the buffer.
    const int mainChannels = std::min(getMainBusNumInputChannels(), buffer.getNumChannels());
    return {mainChannels,
            std::clamp(getChannelCountOfBus(true, kSideChainBus), 0, buffer.getNumChannels() - mainChannels)};
}

VarnelProcessor::Listening VarnelProcessor::sourceOf(const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto [mainChannels, sideChannels] = inputChannelsOf(buffer);
    if (sideChannels == 0)
        sideChainHeard = false;
    for (int c = 0; c < sideChannels && !sideChainHeard; ++c)
    {
        const auto range =
            juce::FloatVectorOperations::findMinAndMax(buffer.getReadPointer(mainChannels + c), buffer.getNumSamples());
        sideChainHeard = range.getStart() < -kSilence || range.getEnd() > kSilence;
    }
    return sideChainHeard ? Listening::sideChain : Listening::input;
}

void VarnelProcessor::restartOnOnsets(const juce::AudioBuffer<float>& buffer, Listening source) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const auto* const* channels = buffer.getArrayOfReadPointers();
    const auto [mainChannels, sideChannels] = inputChannelsOf(buffer);

    const int found = source == Listening::sideChain
                          ? onsetDetector.process(channels + mainChannels, sideChannels, numSamples, onsets)
                          : onsetDetector.process(channels, mainChannels, numSamples, onsets);
    const auto heard = std::span(onsets).first(static_cast<std::size_t>(found));
    const int count = lookingAhead ? lookahead.plan(heard, numSamples, plannedRestarts) : found;
    const auto& restarts = lookingAhead ? plannedRestarts : onsets;
    for (int i = 0; i < count; ++i)
    {
        const auto& restart = restarts[static_cast<std::size_t>(i)];
        engine.requestRestart(restart.sample, restart.lag);
    }
}

void VarnelProcessor::clearUnusedOutputs(juce::AudioBuffer<float>& buffer) const noexcept
{
    for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear(channel, 0, buffer.getNumSamples());
}

orvane::Transport VarnelProcessor::transportFor(const HostClock::BlockTime& host) noexcept
{
    orvane::Transport transport;
    const bool followHost = host.hostTempo && params::choiceOf(rawValues, params::sync) == 0;
    if (followHost)
    {
        transport.bpm = host.bpm;
        transport.ppq = host.ppq;
        // The delayed audio keeps its place in the bar: the gate's clock runs
        // as far behind the host's.
        if (lookingAhead)
            transport.ppq -= static_cast<double>(lookahead.latency()) * host.bpm / (60.0 * getSampleRate());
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
    return transport;
}

void VarnelProcessor::endMidiNote(juce::MidiBuffer& midi) noexcept
{
    if (midiNoteOn)
    {
        midi.addEvent(kNoteOff, 3, 0);
        midiNoteOn = false;
    }
}

int VarnelProcessor::mainOutputChannels(const juce::AudioBuffer<float>& buffer) const noexcept
{
    return std::min(buffer.getNumChannels(), getMainBusNumOutputChannels());
}

void VarnelProcessor::delayWhileLookingAhead(juce::AudioBuffer<float>& buffer) noexcept
{
    if (lookingAhead)
        lookahead.delay(buffer.getArrayOfWritePointers(), mainOutputChannels(buffer), buffer.getNumSamples());
}

void VarnelProcessor::listenForTrigger(const juce::AudioBuffer<float>& buffer, params::Trigger trigger) noexcept
{
    const auto source = trigger == params::Trigger::audio ? sourceOf(buffer) : Listening::nothing;
    // A new source (or the trigger just switched on): what the detector heard
    // before says nothing about it.
    if (source != listening.load(std::memory_order_relaxed))
        onsetDetector.reset();
    listening.store(source, std::memory_order_relaxed);
    // Only the main input is heard ahead of the gated audio: a side-chain
    // bus takes no look-ahead.
    if ((source != Listening::nothing && !sideChainRouted) != lookingAhead)
    {
        lookahead.reset();
        lookingAhead = !lookingAhead;
    }
    if (source != Listening::nothing && buffer.getNumSamples() > 0)
        restartOnOnsets(buffer, source);
}

void VarnelProcessor::restartOnMidiNotes(const juce::MidiBuffer& midi, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    for (const auto event : midi)
    {
        if (event.numBytes >= 3 && (event.data[0] & 0xf0) == 0x90 && event.data[2] != 0)
        {
            engine.restartAtSample = juce::jlimit(0, numSamples - 1, event.samplePosition);
            return;
        }
    }
}

void VarnelProcessor::switchSlot(int sample, int slot) noexcept
{
    engine.requestSlot(sample, slot);
    slotAsked = slot;
}

void VarnelProcessor::takeSlotClick() noexcept
{
    const int clicked = slotClick.exchange(kNoSlotClick, std::memory_order_acq_rel);
    if (clicked == kNoSlotClick)
        return;
    heldCount = 0;
    switchSlot(0, clicked == engine.slot ? -1 : clicked);
}

void VarnelProcessor::playSlotsFromNotes(const juce::MidiBuffer& midi, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    const int slots = slotsInText.load(std::memory_order_acquire);
    const bool latch = params::choiceOf(rawValues, params::slotMode) == 1;
    slotAsked = engine.slot;
    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;
        const int status = event.data[0] & 0xf0;
        const bool on = status == 0x90 && event.data[2] != 0;
        const bool off = status == 0x80 || (status == 0x90 && event.data[2] == 0);
        const int slot = event.data[1] - kFirstSlotNote;
        if ((!on && !off) || slot < 0 || slot >= slots)
            continue; // a note with no definition does nothing
        const int sample = juce::jlimit(0, numSamples - 1, event.samplePosition);
        const auto held = heldSlots.begin();
        const auto heldEnd = held + heldCount;
        const auto found = std::find(held, heldEnd, static_cast<std::int8_t>(slot));
        if (on && latch)
        {
            switchSlot(sample, slot == slotAsked ? -1 : slot);
        }
        else if (on)
        {
            // Pressed again: to the top of the keys held.
            if (found != heldEnd)
                std::rotate(found, found + 1, heldEnd);
            else if (heldCount < static_cast<int>(heldSlots.size()))
                heldSlots[static_cast<std::size_t>(heldCount++)] = static_cast<std::int8_t>(slot);
            switchSlot(sample, slot);
        }
        else if (!latch && found != heldEnd)
        {
            const bool wasPlaying = found == heldEnd - 1;
            std::rotate(found, found + 1, heldEnd);
            --heldCount;
            if (wasPlaying)
                switchSlot(sample, heldCount > 0 ? heldSlots[static_cast<std::size_t>(heldCount - 1)] : -1);
        }
    }
}

void VarnelProcessor::playAudition(juce::AudioBuffer<float>& buffer) noexcept
{
    const int sound = params::choiceOf(rawValues, params::audition);
    if (sound != 0)
        synth.process(sound == 1 ? AuditionSynth::Sound::pad : AuditionSynth::Sound::noise,
                      buffer.getArrayOfWritePointers(), mainOutputChannels(buffer), buffer.getNumSamples());
}

void VarnelProcessor::runGate(juce::AudioBuffer<float>& buffer, const orvane::Transport& transport,
                              const orvane::GateParams& gate) noexcept
{
    engine.process(buffer.getArrayOfWritePointers(), mainOutputChannels(buffer), buffer.getNumSamples(), transport,
                   gate);
}

void VarnelProcessor::sendMidiOut(juce::MidiBuffer& midi) noexcept
{
    // Incoming MIDI never passes through.
    midi.clear();
    if (!params::isOn(rawValues, params::midiOut))
    {
        endMidiNote(midi);
        return;
    }
    const int count = juce::jlimit(0, static_cast<int>(engine.gateChanges.size()), engine.gateChangeCount);
    // Each note the engine begins ends the one sounding first, at the same
    // sample; the gate closing ends it.
    for (int i = 0; i < count; ++i)
    {
        const auto& change = engine.gateChanges[static_cast<std::size_t>(i)];
        if (midiNoteOn)
            midi.addEvent(kNoteOff, 3, change.sample);
        midiNoteOn = change.open;
        if (change.open)
        {
            const juce::uint8 noteOn[] = {kNoteOnStatus, kOutNote,
                                          static_cast<juce::uint8>(juce::jlimit(1, 127, int{change.velocity}))};
            midi.addEvent(noteOn, 3, change.sample);
        }
    }
}

void VarnelProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    audioThreads.noteCurrent();
    clearUnusedOutputs(buffer);
    const auto host = hostClock.next(getPlayHead(), buffer.getNumSamples());

    // The trigger listens to the input as the host delivered it, before the
    // look-ahead delays it and before an audition sound replaces it: it
    // follows what the musician plays in.
    const auto trigger = params::triggerOf(rawValues);
    listenForTrigger(buffer, trigger);
    if (trigger == params::Trigger::midiNote)
        restartOnMidiNotes(midi, buffer.getNumSamples());
    takeSlotClick();
    if (trigger == params::Trigger::midiSlots)
        playSlotsFromNotes(midi, buffer.getNumSamples());
    else
        heldCount = 0;

    // After the trigger: the look-ahead it took sets the gate's clock back.
    const auto transport = transportFor(host);
    delayWhileLookingAhead(buffer);
    playAudition(buffer);
    runGate(buffer, transport, params::gateParamsOf(rawValues));
    sendMidiOut(midi);
}

void VarnelProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    audioThreads.noteCurrent();
    clearUnusedOutputs(buffer);
    const auto host = hostClock.next(getPlayHead(), buffer.getNumSamples());
    const auto transport = transportFor(host);

    // As late as the processed sound, through the same delay line, so that
    // switching the bypass neither jumps nor clicks. The trigger does not
    // listen, so the look-ahead stays as it was.
    delayWhileLookingAhead(buffer);

    // The engine runs on as when processing, so its clock, meters and
    // hand-overs go on, but with a gain of exactly 1 (held open, nothing of
    // the gate mixed in, no filter, no stereo offset): the audio passes
    // unchanged.
    auto gate = params::gateParamsOf(rawValues);
    gate.bypass = true;
    gate.mix = 0.0;
    gate.filter = 0.0;
    gate.stereo = 0.0;
    runGate(buffer, transport, gate);

    midi.clear();
    endMidiNote(midi);
}

void VarnelProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock(messageLock);
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void VarnelProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = xmlOfState(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType()))
        return;
    const juce::ScopedLock lock(messageLock);
    parameters.replaceState(stateFromXml(*xml, parameters));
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
    // A setting the preset does not give (not a number) stays where it is.
    for (const auto& row : params::kTable)
        if (!row.preset.empty() && !std::isnan(params::presetValue(row, preset)))
            setAsGesture(row.id, params::presetValue(row, preset));
    setPatternText(preset.pattern);
    setCurrentPreset({preset.category, preset.name});
}

VarnelProcessor::PresetName VarnelProcessor::currentPreset() const
{
    const juce::ScopedLock lock(messageLock);
    return {parameters.state.getProperty("presetCategory").toString(),
            parameters.state.getProperty("preset").toString()};
}

void VarnelProcessor::setCurrentPreset(const PresetName& preset)
{
    const juce::ScopedLock lock(messageLock);
    parameters.state.setProperty("presetCategory", preset.category, nullptr);
    parameters.state.setProperty("preset", preset.name, nullptr);
}

bool VarnelProcessor::currentPresetModified() const
{
    const auto shown = currentPreset();
    if (shown.name.isEmpty())
        return false;
    const auto find = [&](const std::vector<Preset>& list) -> const Preset* {
        for (const auto& preset : list)
            if (preset.category == shown.category && preset.name == shown.name)
                return &preset;
        return nullptr;
    };
    const Preset* preset = find(factoryPresets());
    if (preset == nullptr)
        preset = find(userPresets);
    if (preset == nullptr || preset->pattern != getPatternText())
        return true;
    for (const auto& row : params::kTable)
    {
        if (row.preset.empty())
            continue;
        const float given = params::presetValue(row, *preset);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters.getParameter(row.id));
        if (std::isnan(given) || parameter == nullptr)
            continue;
        // The value the preset leaves the parameter at, as applying it does.
        const auto& range = parameter->getNormalisableRange();
        const float applied = range.convertFrom0to1(parameter->convertTo0to1(given));
        if (std::abs(applied - rawValue(row.param)) > 1.0e-4f * (range.end - range.start))
            return true;
    }
    return false;
}

juce::Point<int> VarnelProcessor::editorSize() const
{
    const juce::ScopedLock lock(messageLock);
    return {static_cast<int>(parameters.state.getProperty("editorWidth", 0)),
            static_cast<int>(parameters.state.getProperty("editorHeight", 0))};
}

void VarnelProcessor::setEditorSize(juce::Point<int> size)
{
    const juce::ScopedLock lock(messageLock);
    if (size.x <= 0 || size.y <= 0 || size.x > kLargestEditorSide || size.y > kLargestEditorSide)
        return;
    parameters.state.setProperty("editorWidth", size.x, nullptr);
    parameters.state.setProperty("editorHeight", size.y, nullptr);
}

bool VarnelProcessor::saveUserPreset(const juce::String& name) { return saveUserPreset(name, userPresetFolder()); }

bool VarnelProcessor::saveUserPreset(const juce::String& name, const juce::File& folder)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return false;
    const auto preset = currentSettingsAsPreset(trimmed);
    if (writeUserPreset(preset, folder) == juce::File())
        return false;
    userPresets = loadUserPresets(folder);
    setCurrentPreset({preset.category, preset.name});
    return true;
}

// The plug-in formats' factory.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VarnelProcessor(); }
