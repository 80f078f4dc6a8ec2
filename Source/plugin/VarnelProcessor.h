#pragma once

// The plug-in's audio processor: seventeen automatable parameters and the
// pattern text in its state, one gate engine, the audition sounds, MIDI in and
// out, the audio trigger with its optional side-chain input, the pattern's
// lifecycle on the message thread and the user presets.

#include "gate/GateEngine.h"
#include "gate/Lookahead.h"
#include "gate/OnsetDetector.h"
#include "pattern/Parser.h"
#include "plugin/AudioThreads.h"
#include "plugin/AuditionSynth.h"
#include "plugin/HostClock.h"
#include "plugin/Params.h"
#include "plugin/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class VarnelProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    VarnelProcessor();
    ~VarnelProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // The buses: the main input and output ("Input", "Output"), and the
    // side-chain input the audio trigger listens to ("Side-chain", mono or
    // stereo). The side-chain is off by default, so a host that ignores
    // side-chains sees a plain effect; in LV2 it is on by default, because
    // that format's wrapper reads an optional port the host left unconnected
    // as a null buffer and crashes, so its ports must be required ones (the
    // build marks them lv2:isSideChain in the LV2 description, which hosts
    // that know side-chains read).
    static constexpr int kSideChainBus = 1;
    static BusesProperties busesFor(WrapperType wrapper);

    // [audio thread]
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // Fixed answers.
    const juce::String getName() const override { return "Varnel"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    void changeProgramName(int, const juce::String&) override {}

    // The programs are the factory presets, in the preset menu's order, each
    // named "Category: Name" (Programs.cpp).
    int getNumPrograms() override;
    const juce::String getProgramName(int index) override;
    // [any thread] The program applied last; 0 until one is.
    int getCurrentProgram() override;
    // [message thread, or a host's thread of its own] Applies the factory
    // preset `index` as choosing it in the editor's preset menu does: its
    // parameters and text (applyPreset), with the replaced text as one undo
    // step when the text changes. Does nothing for an index out of range, or
    // on an audio thread (see AudioThreads).
    void setCurrentProgram(int index) override;

    // [any thread] The host may ask from a thread of its own; the tree locks.
    void getStateInformation(juce::MemoryBlock& destData) override;
    // [message thread]
    void setStateInformation(const void* data, int sizeInBytes) override;

    // [message thread] The pattern text in the state ("pattern").
    juce::String getPatternText() const;
    // [message thread] Stores the text and parses it; a good pattern plays
    // from the engine's next block, a bad one leaves the old one playing and
    // its error in lastError and errorPosition. An evolution still waiting
    // for its cycle is dropped and never heard.
    void setPatternText(const juce::String& text);
    // [message thread] Parses the state's text and hands a good pattern over;
    // drops a waiting evolution as setPatternText does.
    void applyPatternFromState();

    // The parse options of the gate (refuses the note-only verbs with a
    // sentence); built once, thread-safely, on first use.
    static const orvane::ParseOptions& gateOptions();

    // [message thread] Saves the current pattern and gate settings as the user
    // preset `name` (trimmed) and reloads userPresets. False when nothing was
    // written.
    bool saveUserPreset(const juce::String& name);
    bool saveUserPreset(const juce::String& name, const juce::File& folder);
    // The current settings as a preset of the category "User".
    Preset currentSettingsAsPreset(const juce::String& name) const;
    // [message thread] Sets the preset's eight parameters (attack, release,
    // length, swing, drift, driftvary, mix, cycle), each as one complete
    // gesture the host can record, then its text through setPatternText.
    // Records no undo step.
    void applyPreset(const Preset& preset);

    juce::AudioProcessorValueTreeState parameters;
    orvane::GateEngine engine;

private:
    AuditionSynth synth; // [audio thread] after construction

    // The audio trigger. [audio thread] after construction, except prepare.
    // With no side-chain bus, the gated audio runs the look-ahead behind the
    // input the detector hears (reported as the processor's latency), so that
    // restarts land on the hits' own samples. With one it takes none, and
    // restarts where it is sure, the phase running on from the onset: a
    // side-chain comes from another track, which a host would have to play
    // the latency early to keep it in time, and not every host does (Ardour 7
    // feeds it on time, so a look-ahead would put every restart 5 ms late).
    // The LV2's side-chain ports are always there, so the LV2 takes none:
    // with a latency beside a side-chain, Ardour 7 now and then put the
    // side-chain's hits into the master bus, and one that changed when a
    // side-chain first sounded put its first hit there every time.
    static constexpr int kMaxOnsetsPerBlock = orvane::GateEngine::kMaxRestarts;
    orvane::OnsetDetector onsetDetector;
    std::array<orvane::Onset, kMaxOnsetsPerBlock> onsets{};
    std::array<orvane::Onset, kMaxOnsetsPerBlock> plannedRestarts{};
    orvane::Lookahead lookahead;
    bool lookingAhead = false;    // the audio is delayed by the look-ahead
    bool sideChainRouted = false; // sideChainBusRouted() at prepareToPlay

public:
    // What the audio trigger listens to.
    enum class Listening
    {
        nothing,   // the trigger is not on "Audio"
        input,     // the main input, as the host delivers it (before any audition sound)
        sideChain, // the side-chain bus
    };
    // [audio thread; any thread may read it, relaxed, as a read-out] What the
    // last block's trigger listened to.
    std::atomic<Listening> listening{Listening::nothing};

private:
    // [audio thread] True once the enabled side-chain has carried a sample
    // above silence since prepareToPlay: from then on it counts as connected.
    // Until then the trigger listens to the main input, for a host with
    // nothing routed to the side-chain feeds it exact silence (an LV2 host,
    // whose side-chain ports are always there, or a VST3 host that enabled
    // the bus without a source).
    bool sideChainHeard = false;

    // [message thread, or audio stopped] The side-chain bus is enabled (by
    // the host in VST3; always in LV2).
    bool sideChainBusRouted() const;
    // The main input's and the side-chain's channel counts in `buffer`.
    struct InputChannels
    {
        int main = 0;
        int side = 0;
    };
    InputChannels inputChannelsOf(const juce::AudioBuffer<float>& buffer) const noexcept;
    // [audio thread] What the audio trigger listens to in `buffer`: the
    // side-chain once it has carried sound, else the main input.
    Listening sourceOf(const juce::AudioBuffer<float>& buffer) noexcept;
    // [audio thread] Restarts the cycle at each onset found in `source` in
    // `buffer` (as the host delivered it): where the onset arrives in the
    // delayed output while the look-ahead is taken, else at the confirmation
    // with the onset's lag.
    void restartOnOnsets(const juce::AudioBuffer<float>& buffer, Listening source) noexcept;

    // [message thread] Puts the last good pattern (currentPattern) into the
    // engine's hand-over slot, in place of an evolution that must not play.
    void withdrawEvolution();

public:
    // [message thread] Reports the latency to the host: the look-ahead at the
    // current rate while the trigger is on "Audio" with no side-chain bus,
    // else none. Called on prepareToPlay and on every timer tick, so a new
    // trigger choice is reported within 25 ms.
    void updateLatency();

    // [message thread] Every 25 ms: commits an evolution the engine has
    // reached, or prepares the next one shortly before its cycle boundary.
    // Public so a test can tick it between blocks as the message loop would.
    void timerCallback() override;

    // The parameters' raw values, by params::Param; looked up once the tree
    // exists, read on the audio thread once per block.
    params::RawValues rawValues{};
    // [any thread] One parameter's raw value (relaxed).
    float rawValue(params::Param p) const noexcept { return rawValues[p]->load(std::memory_order_relaxed); }

    // [audio thread] The MIDI-out note is sounding.
    bool midiNoteOn = false;
    // Written by the audio thread every block (relaxed), read by the editor.
    std::atomic<double> currentBpm{120.0};
    std::atomic<bool> hostTempoKnown{false};

    // Written on the message thread only.
    juce::String lastError;
    int errorPosition = -1;
    std::shared_ptr<const orvane::Pattern> currentPattern;
    juce::Random random;
    static constexpr std::size_t kUndoLimit = 64;
    std::vector<juce::String> undoHistory; // oldest first, at most kUndoLimit
    // Raised whenever the text changes other than by typing in the editor (a
    // mutation, an undo, an evolution, a restored state): an open editor
    // reloads its field.
    int changeCount = 0;
    std::vector<Preset> userPresets;
    // An evolution handed to the engine and the cycle it plays from; the
    // cycle is -1 when none is waiting.
    juce::String pendingEvolveText;
    std::int64_t pendingEvolveCycle = -1;

private:
    // The host's tempo and position, carried across blocks in which the play
    // head gives none. [audio thread]
    HostClock hostClock;

    // The audio threads, on which a program change does nothing.
    AudioThreads audioThreads;
    std::atomic<int> currentProgram{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VarnelProcessor)
};
