#pragma once

// The standalone application's small decisions, kept apart from its windows
// so tests can check them: the settings file, the diagnostic line, the top
// bar's status, the Options menu, the MIDI port's re-attachment, the window's
// placement, the border around the editor, and Reset.
//
// Everything here runs on the message thread.

#include <juce_audio_utils/juce_audio_utils.h>

#include <optional>
#include <string>

class VarnelProcessor;

namespace orvane::standalone
{

// The height of the bar above the editor.
inline constexpr int kTopBarHeight = 44;
// The name of the virtual MIDI output port.
inline constexpr const char* kPortName = "Varnel";
// The environment variable that turns the diagnostic line on.
inline constexpr const char* kLogVariable = "ORVANE_STANDALONE_LOG";
inline constexpr const char* kDefaultPattern = "x ~ x [x x]";

// The name of the virtual MIDI port when it was opened, else empty. Written
// once at start-up, before the window exists.
juce::String& midiPortName();

// The settings file: "Varnel.settings" in ~/.config on Linux (where the
// framework's stock application kept it), the platform's folder elsewhere.
juce::PropertiesFile::Options settingsOptions();

// The line written to standard error when the log variable is set; without a
// device (nullptr), the "no audio device opened" line. Ends with a newline.
std::string diagnosticLine(juce::AudioIODevice* device);
std::string diagnosticLine(const juce::String& name, int outputs, int inputs, double sampleRate);
// True when the log variable is set, to any value (empty too).
bool diagnosticWanted();

// The bar shows the input status when the processor takes input and the open
// device has at least one active input channel.
bool showsInputStatus(const juce::AudioProcessor& processor, juce::AudioIODevice* device);

struct Status
{
    juce::String text;
    juce::Colour dot;
};
// What the bar's status is chosen from.
struct BarState
{
    bool inputStatus = false; // see showsInputStatus
    bool inputMuted = false;
    bool midiOut = false;  // the MIDI out toggle
    int source = 0;        // the Source choice: 0 the input, else a built-in sound
    juce::String portName; // the MIDI output attached; empty when none
};
// The bar's status: the one thing that matters most now. MIDI out on with no
// port to send to; a built-in sound in place of the input; where MIDI out
// goes; the input muted or live; no input at all.
Status statusFor(const BarState& state);

enum MenuId
{
    toggleMute = 1,
    saveState = 2,
    loadState = 3,
    resetState = 4
};
// The Options menu; the mute item only with the input status.
juce::PopupMenu optionsMenu(bool inputStatus, bool inputMuted);

// After a device start the framework sets the player's MIDI output to the
// default output, often none: the virtual port goes back in when no default
// output is chosen.
bool reattachPort(bool hasDefaultOutput, bool hasPort);
// The name of the output the player sends to after a device start.
juce::String attachedOutputName(const juce::String& defaultOutputName, const juce::String& portName);

// Where a window of `size` saved at `saved` opens: clamped into the user area
// of the display it overlaps most, or nothing (centre it) when it overlaps none.
std::optional<juce::Rectangle<int>> placeWindow(juce::Point<int> saved, juce::Rectangle<int> size,
                                                const juce::Array<juce::Rectangle<int>>& userAreas);

// Constrains window bounds by the editor's constrainer (`inner`, may be null)
// with `border` (frame, safe-area insets, top bar) around the editor. The
// unstretched edges keep their place.
void constrainWithBorder(juce::ComponentBoundsConstrainer* inner, juce::BorderSize<int> border,
                         juce::Rectangle<int>& bounds, juce::Rectangle<int> previous, juce::Rectangle<int> limits,
                         bool top, bool left, bool bottom, bool right);

// Returns the processor to a newly built one's state, in place: every
// parameter to its default as a gesture, the default pattern through
// setPatternText, changeCount raised. The undo history stays.
void resetToDefaultState(VarnelProcessor& processor);

// True when `data` is a saved Varnel state.
bool isVarnelState(const juce::MemoryBlock& data);

} // namespace orvane::standalone
