#pragma once

// Helpers of the editor component tests: snapshots, pixels, mouse events.

#include <juce_gui_basics/juce_gui_basics.h>

namespace uitest
{

// Writes the component's snapshot as <build>/tests/ui/snapshots/<name>.png
// and returns the image.
juce::Image snapshot(juce::Component& component, const juce::String& name);

// Writes an image as <name>.png into the snapshot folder.
void writePng(const juce::Image& image, const juce::String& name);

// Paints `component` alone (no parent) into a transparent ARGB image.
juce::Image render(juce::Component& component);

// A mouse event on `component` at (x, y) in its local coordinates.
juce::MouseEvent mouseAt(juce::Component& component, float x, float y, juce::ModifierKeys mods = {},
                         juce::Point<float> downAt = {}, bool dragged = false);

// True when two colours differ by at most `tolerance` in every channel.
bool near(juce::Colour a, juce::Colour b, int tolerance = 3);

// Perceived brightness, 0 to 255.
float brightness(juce::Colour c);

// Delivers the messages waiting in the framework's queue (text-change
// callbacks, asynchronous menu and dialog results), without blocking.
void pumpMessages();

} // namespace uitest
