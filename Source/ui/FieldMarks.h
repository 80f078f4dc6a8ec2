#pragma once

// What the pattern field shows of the picture, drawn behind the field's text:
// the word of the step under the pointer in the picture (a soft backing with
// an underline), and the words sounding now (a backing in the signal colour
// of their place in the cycle, fading with the gate's release). A child of
// the field that lies behind its text and takes no mouse; it follows the
// field's size. A change repaints only the words whose marks changed.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class FieldMarks : public juce::Component, private juce::ComponentListener
{
public:
    // A lit word: characters [start, end) of the field's text, its light
    // (0 to 1) and its place in the cycle (0 to 1, for the colour).
    struct Lit
    {
        juce::Range<int> chars;
        float light = 0.0f;
        float place = 0.0f;

        bool operator==(const Lit&) const = default;
    };

    // Puts itself into `field`, behind the text.
    explicit FieldMarks(juce::TextEditor& field);
    ~FieldMarks() override;

    // The word under the pointer in the picture; empty: none.
    void setHover(juce::Range<int> chars);
    juce::Range<int> getHover() const noexcept { return hover; }
    // The words sounding now, in text order.
    void setLit(std::vector<Lit> words);
    const std::vector<Lit>& getLit() const noexcept { return lit; }

    // The backing of a lit word: the signal gradient's colour at its place,
    // at a share of its light.
    static juce::Colour litColour(const Lit& word);
    static constexpr float kLitAlpha = 0.42f;

    void paint(juce::Graphics& g) override;
    // How often it was painted, and the bounds of the last paint's clip; for
    // tests.
    int getPaintCount() const noexcept { return paints; }
    juce::Rectangle<int> getLastPaintClip() const noexcept { return lastClip; }

private:
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    // The places of a range's glyphs, in this component's (the field's)
    // coordinates, one rectangle a line.
    juce::RectangleList<int> boundsOf(juce::Range<int> chars) const;
    void repaintRange(juce::Range<int> chars);

    juce::TextEditor& field;
    juce::Range<int> hover;
    std::vector<Lit> lit;
    int paints = 0;
    juce::Rectangle<int> lastClip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FieldMarks)
};
