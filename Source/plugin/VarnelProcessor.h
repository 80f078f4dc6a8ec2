#pragma once

// The plug-in's audio processor: seventeen automatable parameters and the
// pattern text in its state, one gate engine, the audition sounds, MIDI in and
// out, the audio trigger with its optional side-chain input, the pattern's
// lifecycle on the message thread and the user presets.
//
// Threads: the audio thread runs processBlock (and processBlockBypassed);
// the message thread runs the timer, the editor and the standalone's calls; a
// host may call getStateInformation and setStateInformation from a thread of
// its own. Everything the message side keeps (the pattern text in the state,
// the parse result, the undo history, the change count, a waiting evolution)
// is guarded by messageLock, which the message side and the host's state
// calls hold briefly and the audio thread never takes.

#include "gate/GateEngine.h"
#include "gate/Lookahead.h"
#include "gate/OnsetDetector.h"
#include "pattern/Parser.h"
#include "plugin/AudioThreads.h"
#include "plugin/AuditionSynth.h"
#include "plugin/HostClock.h"
#include "plugin/MessageTicker.h"
#include "plugin/Params.h"
#include "plugin/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class VarnelProcessor : public juce::AudioProcessor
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
    // [audio thread] The host's bypass: the input passes unchanged, but as
    // late as the processed sound (the look-ahead's delay line, while one is
    // taken), a sounding MIDI-out note ends at sample 0, and the clocks, the
    // meters and the hand-overs go on as when processing.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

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

    // [message thread, or a host's thread] Both hold messageLock.
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // [any thread] The XML of a state block in the framework's binary form,
    // or null when the block is not one whole: a wrong magic number, a length
    // beyond the block, or a text that is not UTF-8.
    static std::unique_ptr<juce::XmlElement> xmlOfState(const void* data, int sizeInBytes);

    // [message thread] The pattern text in the state ("pattern").
    juce::String getPatternText() const;
    // [message thread] Stores the text and parses it; a good pattern plays
    // from the engine's next block, a bad one leaves the old one playing and
    // its error in lastError and errorPosition. An evolution still waiting
    // for its cycle is dropped and never heard. A text other than the
    // current one clears the redo history.
    void setPatternText(const juce::String& text);
    // [message thread] Parses the state's text and hands a good pattern over;
    // drops a waiting evolution as setPatternText does.
    void applyPatternFromState();

    // [message thread] What the editor shows of the text, read in one go.
    struct PatternStatus
    {
        juce::String text;
        juce::String error;     // empty when the text parses
        int errorPosition = -1; // byte offset of the error; -1 when none
        int changeCount = 0;    // see changeCount
        bool canUndo = false;
        bool canRedo = false;
        std::shared_ptr<const orvane::Pattern> pattern; // the last good pattern
    };
    PatternStatus patternStatus() const;
    // [message thread] The last good pattern.
    std::shared_ptr<const orvane::Pattern> lastGoodPattern() const;
    // [message thread] Sets the text as setPatternText does, from outside the
    // editor's field (a mutation, an example, a reset): an open editor
    // reloads its field. With `undoable`, the replaced text goes onto the
    // undo history first (when it differs).
    void replacePatternText(const juce::String& text, bool undoable);
    // [message thread] Puts a replaced text onto the undo history (the
    // oldest entries go beyond kUndoLimit) and clears the redo history: a
    // new change.
    void pushUndo(const juce::String& replacedText);
    // [message thread] Ends a change made as several setPatternText steps (a
    // level dragged in the picture, heard at each step) as one undo entry:
    // `textBefore`, the text before its first step, goes onto the undo
    // history when the text now differs from it, and an open editor reloads
    // its field.
    void commitTextGesture(const juce::String& textBefore);
    // [message thread] Restores the last text on the undo history through
    // setPatternText (so a waiting evolution is dropped), the replaced text
    // going onto the redo history; false when the history is empty.
    bool undo();
    // [message thread] Takes back the last undo: the last text on the redo
    // history, the replaced one going back onto the undo history; false
    // when nothing was undone since the last change.
    bool redo();
    // [message thread] A seed for a mutation, from `random`.
    std::uint32_t nextMutationSeed();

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
    // [message thread] Sets the parameters that shape the sound (attack,
    // release, length, swing, drift, driftvary, mix, cycle, dynamics, stereo,
    // filter, evolve; not the routing: trigger, tempo source, slot mode),
    // each the preset gives as one complete gesture the host can record, then
    // its text through setPatternText. Records no undo step.
    void applyPreset(const Preset& preset);

    // The preset applied or saved last, kept in the state ("presetCategory",
    // "preset"), so a restored project or a restarted standalone shows it
    // again; empty names when none was.
    struct PresetName
    {
        juce::String category, name;
    };
    // [message thread, or a host's thread] Both hold messageLock.
    PresetName currentPreset() const;
    void setCurrentPreset(const PresetName& preset);
    // [message thread] Whether the text or a setting the current preset gives
    // differs from the preset (also when the preset is no longer listed); false
    // when there is no current preset.
    bool currentPresetModified() const;

    // [message thread] The editor's size, kept in the state ("editorWidth",
    // "editorHeight"); {0, 0} until an editor was sized.
    juce::Point<int> editorSize() const;
    void setEditorSize(juce::Point<int> size);

    // Held from the destructor's body until the parameter tree is gone when a
    // host destroys the processor on a thread of its own while the message
    // thread runs: the tree's own timer (the framework's, which its
    // destructor does not wait for) then cannot tick inside it. Declared
    // before the tree, so it goes after it.
    std::unique_ptr<juce::MessageManagerLock> destroyingOffTheMessageThread;
    juce::AudioProcessorValueTreeState parameters;
    orvane::GateEngine engine;

private:
    AuditionSynth synth; // [audio thread] after construction

    // The audio trigger. [audio thread] after construction, except prepare.
    // With no side-chain bus, the gated audio runs the look-ahead behind the
    // input the detector hears (reported as the processor's latency), so that
    // restarts land on the hits' own samples. With one it takes none, and
    // restarts where the detector is sure, the phase running on from the
    // onset: a side-chain comes from another track, and a latency would only
    // be right if the host played that track early by as much, which hosts
    // do not agree on (DEVELOPERS.md, "The audio trigger in hosts"). The
    // LV2's side-chain ports are always there, so the LV2 takes none.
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

    // [message thread, messageLock held] Puts the last good pattern
    // (currentPattern) into the engine's hand-over slot, in place of an
    // evolution that must not play.
    void withdrawEvolution();
    // [message thread, messageLock held] A good parse becomes the current
    // pattern and clears the error.
    void adoptParsed(orvane::Pattern pattern);

    // The steps of processBlock, in the order it takes them; the first four
    // and runGate are processBlockBypassed's too. All [audio thread], none
    // allocates, locks or waits.
    //
    // Silences the output channels that carry no input (the side-chain's).
    void clearUnusedOutputs(juce::AudioBuffer<float>& buffer) const noexcept;
    // The engine's transport for this block: the host's tempo and position
    // while Tempo is "Host" and the host gives a tempo (set back by the
    // look-ahead while it is taken), else the Tempo knob's, free-running.
    // Publishes the tempo to currentBpm and hostTempoKnown.
    orvane::Transport transportFor(const HostClock::BlockTime& host) noexcept;
    // The audio trigger: chooses what it hears (listening), switches the
    // look-ahead on or off with it (emptying the delay line), and restarts
    // the cycle on the onsets heard in `buffer`. Must see the input before
    // delayWhileLookingAhead and playAudition change it.
    void listenForTrigger(const juce::AudioBuffer<float>& buffer, params::Trigger trigger) noexcept;
    // The MIDI trigger: the block's first note-on restarts the cycle at its
    // sample.
    void restartOnMidiNotes(const juce::MidiBuffer& midi, int numSamples) noexcept;
    // MIDI slots: note-ons from C1 up choose the pattern's definitions, each
    // switch at its note's sample; in Hold a slot plays while its key is down
    // (the latest key held wins), in Latch until the next note (its own key
    // goes back to the main line).
    void playSlotsFromNotes(const juce::MidiBuffer& midi, int numSamples) noexcept;
    // A slot clicked in the editor, latched as a note would be, at sample 0.
    void takeSlotClick() noexcept;
    // Asks the engine to play `slot` from `sample` on (-1: the main line).
    void switchSlot(int sample, int slot) noexcept;
    // Delays the main channels by the look-ahead while it is taken.
    void delayWhileLookingAhead(juce::AudioBuffer<float>& buffer) noexcept;
    // A built-in sound (Source: pad or noise) in place of the main input.
    void playAudition(juce::AudioBuffer<float>& buffer) noexcept;
    // The gate engine over the main channels.
    void runGate(juce::AudioBuffer<float>& buffer, const orvane::Transport& transport,
                 const orvane::GateParams& gate) noexcept;
    // Replaces the block's MIDI (incoming MIDI never passes through) with
    // note 60 on channel 1 for each opening of the gate while MIDI out is on;
    // off, it ends a sounding note.
    void sendMidiOut(juce::MidiBuffer& midi) noexcept;
    // Ends a sounding MIDI-out note at sample 0.
    void endMidiNote(juce::MidiBuffer& midi) noexcept;
    // The main output's channels in `buffer` (the side-chain's follow them,
    // the host's to discard).
    int mainOutputChannels(const juce::AudioBuffer<float>& buffer) const noexcept;

public:
    // [message thread] Reports the latency to the host: the look-ahead at the
    // current rate while the trigger is on "Audio" with no side-chain bus,
    // else none. Called on prepareToPlay and on every timer tick, so a new
    // trigger choice is reported within 25 ms.
    void updateLatency();

    // [message thread] Every 25 ms: commits an evolution the engine has
    // taken, or hands the next one over for the next cycle boundary of the
    // engine's count that is due to evolve. Holds messageLock. Public so a
    // test or an offline render can tick it between blocks as the message
    // loop would.
    void timerCallback();
    // [message thread] An open editor ticks the processor from its own timer
    // (calling timerCallback), and the processor's ticker rests meanwhile:
    // one timer wakes the message thread instead of two. Counted, so each
    // editor says true when it opens and false when it closes.
    void setTickedByEditor(bool ticked);

    // The parameters' raw values, by params::Param; looked up once the tree
    // exists, read on the audio thread once per block.
    params::RawValues rawValues{};
    // [any thread] One parameter's raw value (relaxed).
    float rawValue(params::Param p) const noexcept { return rawValues[p]->load(std::memory_order_relaxed); }

    // [audio thread] The MIDI-out note is sounding.
    bool midiNoteOn = false;

    // MIDI slots. The note that plays the first definition (C1); keys from
    // it on play the definitions in text order.
    static constexpr int kFirstSlotNote = 36;
    static constexpr int kNoSlotClick = -2;
    // [message thread → audio thread] A slot clicked in the editor (-1: the
    // main line), taken at the next block; kNoSlotClick when none waits.
    std::atomic<int> slotClick{kNoSlotClick};
    // [audio thread] The slots whose keys are down in Hold, in the order
    // pressed, and the slot the block's last switch asked for.
    std::array<std::int8_t, orvane::kMaxSlots> heldSlots{};
    int heldCount = 0;
    int slotAsked = -1;
    // [message thread → audio thread] The definitions of the text last
    // handed to the engine: keys beyond them do nothing, also in the block
    // before the engine takes that text.
    std::atomic<int> slotsInText{0};
    // Written by the audio thread every block (relaxed), read by the editor.
    std::atomic<double> currentBpm{120.0};
    std::atomic<bool> hostTempoKnown{false};

    // [message thread] Guarded by messageLock, recursive: every member
    // below it up to the user presets. Public for tests that run one thread.
    juce::CriticalSection messageLock;
    juce::String lastError;
    int errorPosition = -1;
    std::shared_ptr<const orvane::Pattern> currentPattern;
    juce::Random random;
    static constexpr std::size_t kUndoLimit = 64;
    std::vector<juce::String> undoHistory; // oldest first, at most kUndoLimit
    std::vector<juce::String> redoHistory; // the texts undone, the latest last
    // Raised whenever the text changes other than by typing in the editor (a
    // mutation, an undo, an evolution, a restored state): an open editor
    // reloads its field.
    int changeCount = 0;
    // An evolution handed to the engine: its text, the engine's cycle count
    // it plays from (-1 when none is waiting) and its hand-over's number.
    juce::String pendingEvolveText;
    std::int64_t pendingEvolveCycle = -1;
    std::uint64_t pendingEvolveHandover = 0;
    // [message thread only]
    std::vector<Preset> userPresets;

private:
    // The host's tempo and position, carried across blocks in which the play
    // head gives none. [audio thread]
    HostClock hostClock;

    // The audio threads, on which a program change does nothing.
    AudioThreads audioThreads;
    std::atomic<int> currentProgram{0};

    // Last: destroyed first, so no tick runs once the rest goes.
    std::unique_ptr<MessageTicker> ticker;
    int editorsTicking = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VarnelProcessor)
};
