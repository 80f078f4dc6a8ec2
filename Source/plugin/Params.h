#pragma once

// The plug-in's nineteen parameters, described once in `kTable`: identifier,
// name, kind, range, default, value texts, and where each value goes in the
// gate's settings and in a preset. The layout, the processor's raw value
// pointers, the reading of the gate settings and of a preset all come from
// the table. Also here: the choice tables and the value texts.

#include "gate/GateEngine.h"
#include "plugin/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>

namespace params
{

// The parameters in the host's order: the index of a row of kTable and of the
// processor's raw values.
enum Param : std::size_t
{
    attack,
    release,
    length,
    swing,
    drift,
    driftVary,
    mix,
    stereo,
    filter,
    midiOut,
    cycle,
    bypass,
    audition,
    sync,
    evolve,
    trigger,
    tempo,
    dynamics,
    slotMode,
};
inline constexpr std::size_t kCount = slotMode + 1;

// Every parameter identifier carries this version hint.
inline constexpr int kVersionHint = 1;

// Choice tables, built once at start-up.
extern const juce::StringArray cycleNames;
extern const juce::StringArray auditionNames;
extern const juce::StringArray syncNames;
extern const juce::StringArray evolveNames;
extern const juce::StringArray triggerNames;
extern const juce::StringArray slotModeNames;

// What restarts the cycle, by `trigger` index. New choices go at the end, so
// a saved state keeps its meaning.
enum class Trigger
{
    free = 0,      // nothing: the cycle follows the clock
    midiNote = 1,  // the first note-on of a block
    audio = 2,     // every onset heard in the side-chain, or else in the input
    midiSlots = 3, // note-ons choose the text's definitions (see slotMode)
};

// Beats per cycle, by `cycle` index.
inline constexpr std::array<double, 5> cycleBeats{1.0, 2.0, 4.0, 8.0, 16.0};
// Cycles between evolutions, by `evolve` index; 0 is off.
inline constexpr std::array<int, 6> evolveCycles{0, 1, 2, 4, 8, 16};

// Value texts. The maximum length the host passes is ignored.
juce::String msLabel(float value, int maximumLength = 0);
juce::String pctLabel(float value, int maximumLength = 0);
juce::String stereoLabel(float value, int maximumLength = 0);
juce::String tempoLabel(float value, int maximumLength = 0);

// The number a typed text starts with, 0 when none (the framework's own rule
// for a float parameter).
float leadingNumber(const juce::String& text);
// The Stereo knob's own texts: "L 40" and "R 25" are percentages of a side,
// "centre" (or "center", "c") is 0; other text reads as leadingNumber does.
float stereoFromText(const juce::String& text);

// A raw choice value rounded to the nearest index and clamped to [0, last].
int choiceIndex(float raw, int last) noexcept;

enum class Kind
{
    number, // a float in the range start..end
    toggle, // a bool: on when the raw value is above 0.5
    choice, // an index into `choices`
};

// The member of a record (the gate's settings, a preset) that a parameter's
// value is read into: a number as it is (a choice as the number its index
// stands for), a toggle as on or off, a choice as its index.
template <typename Record, typename Number>
struct Field
{
    Number Record::*number = nullptr;
    bool Record::*onOff = nullptr;
    int Record::*index = nullptr;

    constexpr Field() = default;
    constexpr Field(Number Record::*member) : number(member) {}
    constexpr Field(bool Record::*member) : onOff(member) {}
    constexpr Field(int Record::*member) : index(member) {}

    constexpr bool empty() const { return number == nullptr && onOff == nullptr && index == nullptr; }
};

// One row of kTable: everything about one parameter.
struct Row
{
    Param param;
    const char* id;
    const char* name;
    Kind kind;
    // number: the range in the parameter's own units.
    float start = 0.0f;
    float end = 1.0f;
    float interval = 0.0f;
    float skew = 1.0f;
    // number: the value; toggle: 0 or 1; choice: the index.
    float defaultValue = 0.0f;
    // choice: its names, and what each stands for in the gate's settings.
    const juce::StringArray* choices = nullptr;
    const double* choiceNumbers = nullptr;
    // number: value to text and text to value. A toggle and a choice show and
    // read the framework's texts (On and Off, the choice names).
    juce::String (*toText)(float, int) = nullptr;
    float (*fromText)(const juce::String&) = leadingNumber;
    // Where the value is read into; empty: not part of that record.
    Field<orvane::GateParams, double> gate{};
    Field<Preset, float> preset{};
    // The value a saved state that lacks this parameter (saved before it
    // existed) restores it at; not a number: its default.
    float absentFromState = std::numeric_limits<float>::quiet_NaN();
};

using orvane::GateParams;

// One row per parameter reads better than one line per field.
// clang-format off
inline constexpr std::array<Row, kCount> kTable{{
    {.param = attack, .id = "attack", .name = "Attack", .kind = Kind::number, .start = 0.1f, .end = 200.0f,
     .skew = 0.35f, .defaultValue = 2.0f, .toText = msLabel, .gate = &GateParams::attackMs, .preset = &Preset::attack},
    {.param = release, .id = "release", .name = "Release", .kind = Kind::number, .start = 1.0f, .end = 1000.0f,
     .skew = 0.35f, .defaultValue = 20.0f, .toText = msLabel, .gate = &GateParams::releaseMs,
     .preset = &Preset::release},
    {.param = length, .id = "length", .name = "Length", .kind = Kind::number, .start = 0.05f, .defaultValue = 1.0f,
     .toText = pctLabel, .gate = &GateParams::length, .preset = &Preset::length},
    {.param = swing, .id = "swing", .name = "Swing", .kind = Kind::number, .toText = pctLabel,
     .gate = &GateParams::swing, .preset = &Preset::swing},
    {.param = drift, .id = "drift", .name = "Drift", .kind = Kind::number, .toText = pctLabel,
     .gate = &GateParams::drift, .preset = &Preset::drift},
    {.param = driftVary, .id = "driftvary", .name = "Drift Vary", .kind = Kind::toggle,
     .gate = &GateParams::driftVary, .preset = &Preset::driftVary},
    {.param = mix, .id = "mix", .name = "Mix", .kind = Kind::number, .defaultValue = 1.0f, .toText = pctLabel,
     .gate = &GateParams::mix, .preset = &Preset::mix},
    {.param = stereo, .id = "stereo", .name = "Stereo", .kind = Kind::number, .start = -1.0f,
     .toText = stereoLabel, .fromText = stereoFromText, .gate = &GateParams::stereo, .preset = &Preset::stereo},
    {.param = filter, .id = "filter", .name = "Filter", .kind = Kind::number, .toText = pctLabel,
     .gate = &GateParams::filter, .preset = &Preset::filter},
    {.param = midiOut, .id = "midiout", .name = "MIDI Out", .kind = Kind::toggle},
    {.param = cycle, .id = "cycle", .name = "Cycle", .kind = Kind::choice, .defaultValue = 2.0f,
     .choices = &cycleNames, .choiceNumbers = cycleBeats.data(), .gate = &GateParams::cycleBeats,
     .preset = &Preset::cycle},
    {.param = bypass, .id = "bypass", .name = "Bypass", .kind = Kind::toggle, .gate = &GateParams::bypass},
    {.param = audition, .id = "audition", .name = "Audition", .kind = Kind::choice, .choices = &auditionNames},
    {.param = sync, .id = "sync", .name = "Tempo Source", .kind = Kind::choice, .choices = &syncNames},
    {.param = evolve, .id = "evolve", .name = "Evolve", .kind = Kind::choice, .choices = &evolveNames,
     .preset = &Preset::evolve},
    {.param = trigger, .id = "trigger", .name = "Trigger", .kind = Kind::choice, .choices = &triggerNames},
    {.param = tempo, .id = "tempo", .name = "Tempo", .kind = Kind::number, .start = 40.0f, .end = 240.0f,
     .interval = 0.1f, .defaultValue = 120.0f, .toText = tempoLabel},
    // Saved before it existed, a state played every hit flat: it comes back at 0.
    {.param = dynamics, .id = "dynamics", .name = "Dynamics", .kind = Kind::number, .defaultValue = 1.0f,
     .toText = pctLabel, .gate = &GateParams::dynamics, .preset = &Preset::dynamics, .absentFromState = 0.0f},
    {.param = slotMode, .id = "slotmode", .name = "Slot mode", .kind = Kind::choice, .choices = &slotModeNames},
}};
// clang-format on

static_assert(
    [] {
        for (std::size_t i = 0; i < kCount; ++i)
            if (kTable[i].param != i)
                return false;
        return true;
    }(),
    "kTable lists the parameters in the order of Param");

inline constexpr const char* idOf(Param p) { return kTable[p].id; }

// The framework parameter a row describes.
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const Row& row);

// The tree's raw value of every parameter, by Param. Looked up once, after
// the tree exists; the values are the tree's atomics, read on any thread.
using RawValues = std::array<std::atomic<float>*, kCount>;
RawValues rawValuesOf(juce::AudioProcessorValueTreeState& tree);

// [any thread] A choice's index, rounded and clamped to its table; a toggle's
// state.
int choiceOf(const RawValues& raw, Param p) noexcept;
bool isOn(const RawValues& raw, Param p) noexcept;
Trigger triggerOf(const RawValues& raw) noexcept;

// [audio thread] The gate's settings from the raw values.
orvane::GateParams gateParamsOf(const RawValues& raw) noexcept;

// The preset's settings (not its name, category or text) from the raw values.
void readPresetSettings(const RawValues& raw, Preset& preset) noexcept;

// The value a preset gives a parameter, in the parameter's own units; only for
// rows with a preset field. Not a number where the preset does not give it (a
// number that is not one, a negative index).
float presetValue(const Row& row, const Preset& preset) noexcept;

} // namespace params
