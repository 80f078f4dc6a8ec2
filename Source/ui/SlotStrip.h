#pragma once

// The slots of the pattern under its field: one chip per definition of the
// text with the key that plays it ("C1 verse", "C#1 fill", ...), the slot
// playing lit, and at the right end the slot mode ("Hold" or "Latch"). A
// click on a chip plays that slot, latched, as its key would (a click on the
// lit one goes back to the main line); a click on the mode switches it.
// Shown only while the text has definitions. Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class SlotStrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    // What the strip shows.
    struct Shown
    {
        std::vector<juce::String> names; // the definitions, in text order
        int playing = -1;                // the slot heard; -1: the main line
        bool latch = false;

        bool operator==(const Shown&) const = default;
    };

    // `onClick` gets a slot's index; `slotMode` is the parameter the mode
    // chip switches (may be null).
    SlotStrip(std::function<void(int)> onClick, juce::RangedAudioParameter* slotMode);

    // Repaints only when something shown changed.
    void show(Shown next);
    const Shown& shown() const noexcept { return current; }

    // The key that plays slot `index`: "C1" for 0, "C#1" for 1, ...
    static juce::String keyName(int index);

    // The chip of slot `index` (index == size: the mode chip), in local
    // coordinates; empty when it does not fit.
    juce::Rectangle<float> chipBounds(int index) const;

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;

private:
    int chipAt(juce::Point<float> p) const;
    juce::String chipText(int index) const;

    std::function<void(int)> onClick;
    juce::RangedAudioParameter* slotMode;
    Shown current;
};
