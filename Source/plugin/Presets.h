#pragma once

// Presets: a pattern with the settings that shape its gate. The factory
// presets are compiled in; user presets are JSON files, one per preset, in the
// user's preset folder. Message thread only, except factoryPresets(), which may
// be called from any thread.

#include <juce_core/juce_core.h>

#include <limits>
#include <vector>

struct Preset
{
    juce::String category = "User";
    juce::String name;
    juce::String pattern;
    float attack = 2.0f;   // ms
    float release = 20.0f; // ms
    float length = 1.0f;   // 0..1
    float swing = 0.0f;    // 0..1
    float drift = 0.0f;    // 0..1
    float mix = 1.0f;      // 0..1
    int cycle = 2;         // index into params::cycleNames
    bool driftVary = false;
    // 0..1; not a number: the preset does not say, and applying it leaves the
    // Dynamics knob where it is. The same for Stereo (-1..1), Filter (0..1)
    // and, with a negative index, Evolve (an index into params::evolveNames).
    float dynamics = std::numeric_limits<float>::quiet_NaN();
    float stereo = std::numeric_limits<float>::quiet_NaN();
    float filter = std::numeric_limits<float>::quiet_NaN();
    int evolve = -1;
};

// The preset an object describes; missing keys take the defaults above, and a
// value that is not an object gives a preset of defaults. Values are not
// clamped: each parameter limits them when the preset is applied.
Preset presetFromJson(const juce::var& value);

// The preset as the JSON object a preset file holds (keys in file order),
// each number at its parameter's step (the range's interval, else a
// hundred-thousandth of the range): Release 15, not 15.00000858306885. The
// settings the preset does not give are left out.
juce::var presetToJson(const Preset& preset);

// The factory presets, in the order of the embedded table, each at the
// Dynamics its entry gives or else 100 %; the Stereo, Filter and Evolve an
// entry does not give stay where they are when it is applied, as they always
// have; built once.
const std::vector<Preset>& factoryPresets();

// <application data>/Application Support/Orvane Audio/<productName>.
juce::File appDataFolder(const juce::String& productName);

// The user preset folder: appDataFolder("Varnel")/Presets. Not created here.
juce::File userPresetFolder();

// The presets in `folder` (its own *.json files, not sub-folders), all in the
// category "User", sorted by name ignoring case. Unreadable files, files that
// are not a JSON object and presets without a pattern are skipped.
std::vector<Preset> loadUserPresets(const juce::File& folder);
std::vector<Preset> loadUserPresets();

// Writes `preset` as <legal file name of its name>.json into `folder`,
// creating the folder if needed and replacing the file of a preset of the
// same name; when that file holds a preset of another name (two names with
// the same legal file name), the first free "<file name> N.json" (N from 2).
// Returns the file written, or a default File when nothing was written (the
// folder cannot be created, the name has no legal characters, the write
// failed).
juce::File writeUserPreset(const Preset& preset, const juce::File& folder);
