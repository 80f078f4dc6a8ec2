#pragma once

// What a value typed into a knob's text box means, read the way the knob
// shows its values: a percent knob's number is a percentage ("50" and
// "50 %" are a half), the Stereo knob reads sides ("L 40", "L +40 %", "-40",
// "R 25", "25", "centre"), milliseconds and beats per minute are numbers as
// they are. Text with no number keeps the current value.

#include "plugin/Params.h"

#include <juce_core/juce_core.h>

// The value, in the parameter's own units, that `text` asks for on the knob
// of `param`; `current` when it holds no number.
double knobValueFromText(params::Param param, const juce::String& text, double current);
