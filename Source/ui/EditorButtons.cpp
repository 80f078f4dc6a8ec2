/*
 * Paints the three buttons of the pattern row and divides presses on the Mutate button between a
 * click and its menu. DnaButton decides at mouse down: a press that asks for the menu runs onMenu
 * and is kept from juce::Button, and menuPressed carries that decision to the matching mouse up.
 * Mutate and Undo share one background; Help chooses its own fill because its toggle state takes
 * precedence.
 */
#include "ui/EditorButtons.h"

#include "ui/Palette.h"

#include <cmath>

namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;

// A channel c becomes 255 - (255 - c) / 1.08: lighter, never past white.
juce::Colour brighter(juce::Colour c)
{
    // A channel of 39 becomes 255 - 216 / 1.08 = 55, and 255 stays 255. Alpha is passed through as
    // it is.
    const auto lift = [](juce::uint8 v) { return static_cast<juce::uint8>(255.0f - (255.0f - v) / 1.08f); };
    return juce::Colour(lift(c.getRed()), lift(c.getGreen()), lift(c.getBlue()), c.getAlpha());
}

void fillBackground(juce::Graphics& g, juce::Component& button, bool highlighted, bool down)
{
    const auto fill = down ? palette::line : (highlighted ? brighter(palette::panelRaised) : palette::panelRaised);
    g.setColour(fill);
    g.fillRoundedRectangle(button.getLocalBounds().toFloat(), 8.0f);
}

const juce::PathStrokeType roundStroke(float thickness)
{
    return juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
} // namespace

DnaButton::DnaButton() : juce::Button("Mutate") {}

void DnaButton::setFlash(float newFlash)
{
    // Setting the same value again costs no repaint.
    if (newFlash == flash)
        return;
    flash = newFlash;
    repaint();
}

bool DnaButton::asksForMenu(const juce::MouseEvent& e) const
{
    // At a width of 132 the arrow zone is everything right of x = 106.
    return e.mods.isPopupMenu() || e.mods.isCtrlDown() || e.position.x > static_cast<float>(getWidth() - kArrowZone);
}

void DnaButton::mouseDown(const juce::MouseEvent& e)
{
    if (asksForMenu(e))
    {
        // Set before onMenu runs, so a mouse up that arrives while the callback is still busy is
        // swallowed too.
        menuPressed = true;
        if (onMenu)
            onMenu();
        return;
    }
    // Also clears a flag left by a press whose mouse up never arrived.
    menuPressed = false;
    juce::Button::mouseDown(e);
}

void DnaButton::mouseUp(const juce::MouseEvent& e)
{
    if (menuPressed)
    {
        // juce::Button never saw the press, so it must not see the release either.
        menuPressed = false;
        return;
    }
    juce::Button::mouseUp(e);
}

void DnaButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    fillBackground(g, *this, highlighted, down);

    if (flash > 0.001f)
    {
        // The inset of 0.75 is half the stroke, which keeps the ring inside the button.
        g.setColour(palette::amber.withAlpha(flash * 0.7f));
        g.drawRoundedRectangle(0.75f, 0.75f, w - 1.5f, h - 1.5f, 8.0f, 1.5f);
    }

    // The helix: two strands of 33 points and six rungs.
    const float top = h * 0.5f - 8.5f;
    juce::Path a, b;
    a.startNewSubPath(14.0f, top);
    b.startNewSubPath(28.0f, top);
    for (int i = 1; i <= 32; ++i)
    {
        const float y = top + 17.0f * static_cast<float>(i) / 32.0f;
        // Runs from 1 to -1, so strand a goes from x = 14 to 28 and b from 28 to 14; they cross at
        // x = 21 when i is 16.
        const float e = std::cos(kPi * static_cast<float>(i) / 32.0f);
        a.lineTo(21.0f - 7.0f * e, y);
        b.lineTo(21.0f + 7.0f * e, y);
    }
    const auto strand = highlighted ? palette::ivory : palette::ivory.withAlpha(static_cast<juce::uint8>(0xD9));
    g.setColour(strand);
    g.strokePath(a, roundStroke(1.6f));
    g.strokePath(b, roundStroke(1.6f));
    for (const float f : {0.08f, 0.22f, 0.36f, 0.64f, 0.78f, 0.92f})
    {
        // Half the distance between the strands at this height, shortened by 1.4 at each end. At
        // 0.36 it is about 2.98, giving a rung from 19.4 to 22.6; near 0.5 nothing would be left
        // to fill.
        const float half = 7.0f * std::abs(std::cos(kPi * f));
        const float x0 = 21.0f - half + 1.4f;
        const float x1 = 21.0f + half - 1.4f;
        if (x1 > x0)
            g.fillRoundedRectangle(x0, top + 17.0f * f - 0.7f, x1 - x0, 1.4f, 0.7f);
    }

    g.setColour(palette::ivory);
    g.setFont(juce::Font(15.0f));
    // The label begins right of the helix and leaves 24 pixels for the arrow: 70 pixels of text at
    // a width of 132.
    g.drawText(getButtonText(),
               juce::Rectangle<float>(38.0f, 0.0f, std::max(std::max(w - 38.0f, 0.0f) - 24.0f, 0.0f), h),
               juce::Justification::centredLeft, true);

    juce::Path arrow;
    arrow.addTriangle(w - 16.5f, h * 0.5f - 2.0f, w - 9.5f, h * 0.5f - 2.0f, w - 13.0f, h * 0.5f + 2.5f);
    g.setColour(palette::muted);
    g.fillPath(arrow);
}

UndoButton::UndoButton() : juce::Button("Undo") {}

void UndoButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    fillBackground(g, *this, highlighted, down);
    const auto centre = getLocalBounds().toFloat().getCentre();
    const float r = 6.5f;
    juce::Path arc;
    // Angles run clockwise from the top: the arc goes from 27 to 315 degrees and leaves its gap
    // there.
    arc.addCentredArc(centre.x, centre.y, r, r, 0.0f, 0.15f * kPi, 1.75f * kPi, true);
    const auto colour = isEnabled() ? palette::ivory : palette::muted;
    g.setColour(colour);
    g.strokePath(arc, roundStroke(1.8f));
    // The arc's starting point, where the head sits pointing left. The cosine is subtracted
    // because y grows downwards.
    const float sx = centre.x + r * std::sin(0.15f * kPi);
    const float sy = centre.y - r * std::cos(0.15f * kPi);
    juce::Path head;
    head.addTriangle(sx - 4.0f, sy - 1.0f, sx + 1.5f, sy - 4.5f, sx + 1.5f, sy + 2.5f);
    g.fillPath(head);
}

HelpButton::HelpButton() : juce::Button("Help") {}

void HelpButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    // On comes before pressed and hovered, so an active button stays amber under the pointer.
    const bool on = getToggleState();
    juce::Colour fill = palette::panelRaised;
    if (on)
        fill = palette::amber;
    else if (down)
        fill = palette::line;
    else if (highlighted)
        fill = brighter(palette::panelRaised);
    g.setColour(fill);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 8.0f);
    g.setColour(on ? palette::ink : palette::ivory);
    g.setFont(juce::Font(15.0f));
    g.drawText("?", getLocalBounds(), juce::Justification::centred, false);
}
