#pragma once

// The editor's colours: a near-black window, slightly lighter surfaces, ivory
// text and one warm-to-cool accent (amber, pink, violet) for whatever shows a
// value or an active state. One definition for the whole program, set during
// static initialisation and never changed.

#include <juce_graphics/juce_graphics.h>

namespace palette
{

// juce::Colour is not constexpr in this framework version, hence inline const.
inline const juce::Colour ink{0xFF0C0B10};         // window background; text on amber
inline const juce::Colour panel{0xFF15141B};       // text editors, the notation panel, inactive fields
inline const juce::Colour panelRaised{0xFF1D1C25}; // control surfaces and popup menus
inline const juce::Colour line{0xFF2A2933};        // hairlines, tracks, outlines, hover and pressed fills
inline const juce::Colour ivory{0xFFF2EFEA};       // primary text; knob thumb
inline const juce::Colour muted{0xFF9592A0};       // secondary text, labels, arrows: 4.5:1 or more on all above
inline const juce::Colour amber{0xFFFFB000};       // accent: toggles on, caret, focus rings
inline const juce::Colour pink{0xFFFF4D8D};        // middle of the signal gradient
inline const juce::Colour violet{0xFF7C6CFF};      // end of the signal gradient; selections at alpha 0.35
inline const juce::Colour error{0xFFFF6B6B};       // the error line

// Amber at the left edge of `r`, pink in the middle, violet at the right edge,
// all along its horizontal centre line.
inline juce::ColourGradient signal(juce::Rectangle<float> r)
{
    const float cy = r.getY() + r.getHeight() * 0.5f;
    juce::ColourGradient gradient(amber, r.getX(), cy, violet, r.getRight(), cy, false);
    gradient.addColour(0.5, pink);
    return gradient;
}

} // namespace palette
