/*
 * Draws the backings behind the field's text and repaints no more than the words concerned. It
 * covers the field exactly, so the field's text rectangles serve here unchanged. The setters
 * compare the new marks with the stored ones, invalidate the places that differ and store the new;
 * paint turns the stored ranges into rectangles afresh each time.
 */
#include "ui/FieldMarks.h"

#include "ui/Palette.h"

#include <algorithm>

FieldMarks::FieldMarks(juce::TextEditor& f) : field(f)
{
    setInterceptsMouseClicks(false, false);
    setAccessible(false);
    // Index 0: painted after the field's background, before its text.
    field.addAndMakeVisible(this, 0);
    // The listener reports later changes only, so the first size is taken here.
    setBounds(field.getLocalBounds());
    field.addComponentListener(this);
}

FieldMarks::~FieldMarks() { field.removeComponentListener(this); }

void FieldMarks::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        setBounds(field.getLocalBounds());
}

juce::RectangleList<int> FieldMarks::boundsOf(juce::Range<int> chars) const
{
    if (chars.isEmpty())
        return {};
    return field.getTextBounds(chars);
}

void FieldMarks::repaintRange(juce::Range<int> chars)
{
    // The margin of 3 covers what paint adds around a word: 2 pixels at the sides, 1 above, and
    // the 1.5-pixel underline below.
    for (const auto& r : boundsOf(chars))
        repaint(r.expanded(3, 3));
}

void FieldMarks::setHover(juce::Range<int> chars)
{
    if (chars == hover)
        return;
    // The old place must be invalidated before hover is overwritten.
    repaintRange(hover);
    hover = chars;
    repaintRange(hover);
}

void FieldMarks::setLit(std::vector<Lit> words)
{
    if (words == lit)
        return;
    // Only the words whose light, colour or place changed.
    const auto has = [](const std::vector<Lit>& list, const Lit& word) {
        return std::find(list.begin(), list.end(), word) != list.end();
    };
    // Going from words A, B to B, C repaints A here and C below; an unchanged B is left alone.
    for (const auto& word : lit)
        if (!has(words, word))
            repaintRange(word.chars);
    for (const auto& word : words)
        if (!has(lit, word))
            repaintRange(word.chars);
    lit = std::move(words);
}

juce::Colour FieldMarks::litColour(const Lit& word)
{
    // The gradient over a unit square serves only as a colour table. A light of 0.5 gives an alpha
    // of 0.21.
    const auto gradient = palette::signal({0.0f, 0.0f, 1.0f, 1.0f});
    return gradient.getColourAtPosition(std::clamp(static_cast<double>(word.place), 0.0, 1.0))
        .withAlpha(kLitAlpha * std::clamp(word.light, 0.0f, 1.0f));
}

void FieldMarks::paint(juce::Graphics& g)
{
    ++paints;
    lastClip = g.getClipBounds();
    for (const auto& word : lit)
    {
        g.setColour(litColour(word));
        for (const auto& r : boundsOf(word.chars))
            if (g.clipRegionIntersects(r.expanded(3, 3)))
                g.fillRoundedRectangle(r.toFloat().expanded(2.0f, 1.0f), 3.0f);
    }
    if (!hover.isEmpty())
        for (const auto& r : boundsOf(hover))
        {
            if (!g.clipRegionIntersects(r.expanded(3, 3)))
                continue;
            g.setColour(palette::ivory.withAlpha(0.10f));
            g.fillRoundedRectangle(r.toFloat().expanded(2.0f, 1.0f), 3.0f);
            g.setColour(palette::ivory.withAlpha(0.85f));
            g.fillRect(juce::Rectangle<float>(static_cast<float>(r.getX()), static_cast<float>(r.getBottom()),
                                              static_cast<float>(r.getWidth()), 1.5f));
        }
}
