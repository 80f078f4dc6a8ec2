#pragma once

// The plug-in's parameter identifiers, the tables behind its choice
// parameters, and the texts the host shows for its values.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace params
{

// Identifiers in the order the layout adds them (the host's parameter order).
inline constexpr const char* kAttack = "attack";
inline constexpr const char* kRelease = "release";
inline constexpr const char* kLength = "length";
inline constexpr const char* kSwing = "swing";
inline constexpr const char* kDrift = "drift";
inline constexpr const char* kDriftVary = "driftvary";
inline constexpr const char* kMix = "mix";
inline constexpr const char* kStereo = "stereo";
inline constexpr const char* kFilter = "filter";
inline constexpr const char* kMidiOut = "midiout";
inline constexpr const char* kCycle = "cycle";
inline constexpr const char* kBypass = "bypass";
inline constexpr const char* kAudition = "audition";
inline constexpr const char* kSync = "sync";
inline constexpr const char* kEvolve = "evolve";
inline constexpr const char* kTrigger = "trigger";
inline constexpr const char* kTempo = "tempo";

// Every parameter identifier carries this version hint.
inline constexpr int kVersionHint = 1;

// Choice tables, built once at start-up.
extern const juce::StringArray cycleNames;
extern const juce::StringArray auditionNames;
extern const juce::StringArray syncNames;
extern const juce::StringArray evolveNames;
extern const juce::StringArray triggerNames;

// Beats per cycle, by `cycle` index.
inline constexpr std::array<double, 5> cycleBeats{1.0, 2.0, 4.0, 8.0, 16.0};
// Cycles between evolutions, by `evolve` index; 0 is off.
inline constexpr std::array<int, 6> evolveCycles{0, 1, 2, 4, 8, 16};

// Value texts. The maximum length the host passes is ignored.
juce::String msLabel(float value, int maximumLength = 0);
juce::String pctLabel(float value, int maximumLength = 0);
juce::String stereoLabel(float value, int maximumLength = 0);
juce::String tempoLabel(float value, int maximumLength = 0);

// A raw choice value rounded to the nearest index and clamped to [0, last].
int choiceIndex(float raw, int last) noexcept;

} // namespace params
