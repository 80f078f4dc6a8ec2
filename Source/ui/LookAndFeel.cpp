/*
 * Gives the framework's widgets one appearance: the palette's colours, rounded controls and the
 * built-in typeface. Construction checks the font data, creates the typeface and then fills the
 * colour table; the draw methods read that table where a component may carry its own colour, and
 * the palette directly elsewhere. If the font data fails the check, the typeface is null and
 * outfit returns a plain font of the same height. Measuring and drawing a menu item depend on the
 * same margins and line heights, so they have to change together.
 */
#include "ui/LookAndFeel.h"

#include "OrvaneAssets.h"

#include <cmath>
#include <cstdint>

namespace
{
// Font files store numbers with the high byte first. Joining single bytes gives the same result on
// any processor and at any alignment; 00 01 00 00 becomes 0x00010000. Each byte is widened to
// unsigned 32 bits before the shift, so a high first byte cannot run into the sign bit of an int.
std::uint32_t bigEndian32(const unsigned char* p) noexcept
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::uint32_t bigEndian16(const unsigned char* p) noexcept { return (std::uint32_t{p[0]} << 8) | std::uint32_t{p[1]}; }

// Outfit at `height`, or the default sans-serif when there is no typeface.
juce::Font outfit(const juce::Typeface::Ptr& typeface, float height)
{
    if (typeface == nullptr)
        return juce::Font(height);
    return juce::Font(typeface).withHeight(height);
}

// Text whose strokes are thickened by `weight` pixels: Outfit's hairlines,
// drawn plainly, never reach their colour at small sizes, so a dim colour or
// dark letters on amber would read fainter than their colours promise.
void drawWeighted(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                  juce::Justification justification, float weight)
{
    // One line at a horizontal scale of 1: the letters are never squeezed to fit the area.
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification, 1,
                         1.0f);
    juce::Path outline;
    glyphs.createPath(outline);
    // Fill and stroke both use the colour already set on g, so callers set it first. The stroke is
    // centred on the outline: a weight of 0.5 adds a quarter pixel on each side of a letter's
    // stem.
    g.fillPath(outline);
    g.strokePath(outline, juce::PathStrokeType(weight, juce::PathStrokeType::curved));
}

} // namespace

OrvaneLookAndFeel::OrvaneLookAndFeel()
    : OrvaneLookAndFeel(OrvaneAssets::Outfit_ttf, static_cast<std::size_t>(OrvaneAssets::Outfit_ttfSize))
{
}

OrvaneLookAndFeel::OrvaneLookAndFeel(const void* fontData, std::size_t fontSize)
    : typeface(loadTypeface(fontData, fontSize))
{
    setDefaultSansSerifTypeface(typeface);
    setPaletteColours();
}

// Checks the container only: a known tag, and a table directory whose entries all lie inside the
// data. What the tables hold is not examined, so true means the data is shaped like a font, not
// that it will load. The test for 12 bytes comes first because the reads of the header rely on it.
bool OrvaneLookAndFeel::looksLikeFont(const void* data, std::size_t size) noexcept
{
    if (data == nullptr || size < 12)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::uint32_t tag = bigEndian32(bytes);
    const bool knownTag = tag == 0x00010000u     // TrueType outlines
                          || tag == 0x4F54544Fu  // "OTTO": CFF outlines
                          || tag == 0x74727565u; // "true": old Apple TrueType
    if (!knownTag)
        return false;
    const std::uint32_t tables = bigEndian16(bytes + 4);
    // A header of 12 bytes and then 16 for each table: 15 tables need 252 bytes. The loop below
    // may read every record only because this end has been compared with the size.
    const std::uint64_t directoryEnd = 12u + 16u * std::uint64_t{tables};
    if (tables == 0 || directoryEnd > size)
        return false;
    for (std::uint32_t i = 0; i < tables; ++i)
    {
        const unsigned char* record = bytes + 12 + 16 * i;
        // A record holds tag, checksum, offset and length, four bytes each. The sum is taken in 64
        // bits: an offset of 0xFFFFFFF0 and a length of 0x20 would wrap round to 0x10 in 32 bits
        // and pass the test.
        const std::uint64_t offset = bigEndian32(record + 8);
        const std::uint64_t length = bigEndian32(record + 12);
        if (offset + length > size)
            return false;
    }
    return true;
}

// The data reaches the platform's font loader only after the check above. A null result is
// allowed, and outfit handles it.
juce::Typeface::Ptr OrvaneLookAndFeel::loadTypeface(const void* data, std::size_t size)
{
    if (!looksLikeFont(data, size))
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor(data, size);
}

juce::Font OrvaneLookAndFeel::titleFont(float height) const { return outfit(typeface, height); }

void OrvaneLookAndFeel::setPaletteColours()
{
    const auto transparent = juce::Colours::transparentBlack;
    const auto selection = palette::violet.withAlpha(0.35f);
    // The scheme first: every colour of the framework's own components (the
    // dialogs' lists, scroll bars, alert windows) comes from it, the rest of
    // the table after it.
    using Ui = ColourScheme::UIColour;
    auto scheme = getDarkColourScheme();
    scheme.setUIColour(Ui::windowBackground, palette::ink);
    scheme.setUIColour(Ui::widgetBackground, palette::panelRaised);
    scheme.setUIColour(Ui::menuBackground, palette::panelRaised);
    scheme.setUIColour(Ui::outline, palette::line);
    scheme.setUIColour(Ui::defaultText, palette::ivory);
    scheme.setUIColour(Ui::defaultFill, palette::violet);
    scheme.setUIColour(Ui::highlightedText, palette::ivory);
    scheme.setUIColour(Ui::highlightedFill, selection);
    scheme.setUIColour(Ui::menuText, palette::ivory);
    // This rewrites the base class's colour table from the scheme, so a setColour moved above this
    // line would be overwritten.
    setColourScheme(scheme);
    setColour(juce::AlertWindow::backgroundColourId, palette::panel);
    setColour(juce::AlertWindow::textColourId, palette::ivory);
    setColour(juce::AlertWindow::outlineColourId, palette::line);
    setColour(juce::ListBox::backgroundColourId, palette::panel);
    setColour(juce::ResizableWindow::backgroundColourId, palette::ink);
    setColour(juce::Label::textColourId, palette::ivory);
    setColour(juce::TextEditor::backgroundColourId, palette::panel);
    setColour(juce::TextEditor::textColourId, palette::ivory);
    setColour(juce::TextEditor::highlightColourId, selection);
    // Both outlines stay invisible here because drawTextEditorOutline paints the focus ring in its
    // own colour and does not read them.
    setColour(juce::TextEditor::outlineColourId, transparent);
    setColour(juce::TextEditor::focusedOutlineColourId, transparent);
    setColour(juce::CaretComponent::caretColourId, palette::amber);
    setColour(juce::ComboBox::backgroundColourId, palette::panelRaised);
    setColour(juce::ComboBox::textColourId, palette::ivory);
    setColour(juce::ComboBox::arrowColourId, palette::muted);
    setColour(juce::ComboBox::outlineColourId, transparent);
    // Opaque, so a menu's window is opaque too: without a compositor the
    // corners of a see-through one show white.
    setColour(juce::PopupMenu::backgroundColourId, palette::panelRaised);
    setColour(juce::PopupMenu::textColourId, palette::ivory);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, selection);
    setColour(juce::PopupMenu::highlightedTextColourId, palette::ivory);
    setColour(juce::TextButton::buttonColourId, palette::panelRaised);
    setColour(juce::TextButton::textColourOffId, palette::ivory);
    setColour(juce::TextButton::textColourOnId, palette::ivory);
    setColour(juce::ToggleButton::textColourId, palette::ivory);
    setColour(juce::Slider::textBoxTextColourId, palette::ivory);
    setColour(juce::Slider::textBoxOutlineColourId, transparent);
    setColour(juce::Slider::textBoxBackgroundColourId, transparent);
}

juce::Typeface::Ptr OrvaneLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    if (typeface != nullptr)
        return typeface;
    return LookAndFeel_V4::getTypefaceForFont(font);
}

// Disabled wins over pressed and pressed over hovered, since a button held down is usually under
// the pointer as well. A button in the standard panelRaised changes to the line colour when
// pressed; one with a colour of its own is darkened and so keeps its hue.
juce::Colour OrvaneLookAndFeel::buttonFill(juce::Colour base, bool enabled, bool highlighted, bool down)
{
    if (!enabled)
        return base.withAlpha(0.45f);
    if (down)
        return base != palette::panelRaised ? base.darker(0.15f) : palette::line;
    if (highlighted)
        return base.brighter(0.08f);
    return base;
}

void OrvaneLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                             bool highlighted, bool down)
{
    g.setColour(buttonFill(background, button.isEnabled(), highlighted, down));
    g.fillRoundedRectangle(button.getLocalBounds().toFloat(), 8.0f);
}

// The size is fixed; the button height passed in has no influence on it.
juce::Font OrvaneLookAndFeel::getTextButtonFont(juce::TextButton&, int) { return outfit(typeface, 16.0f); }

void OrvaneLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont(getTextButtonFont(button, button.getHeight()));
    auto colour = button.findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId);
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha(0.5f);
    g.setColour(colour);
    const auto bounds = button.getLocalBounds();
    // Leaves 8 pixels at each side. A button narrower than 16 gets an empty area, not one of
    // negative width.
    const juce::Rectangle<int> area(bounds.getX() + 8, bounds.getY(), juce::jmax(bounds.getWidth() - 16, 0),
                                    juce::jmax(bounds.getHeight(), 0));
    g.drawFittedText(button.getButtonText(), area, juce::Justification::centred, 1, 1.0f);
}

void OrvaneLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto b = button.getLocalBounds().toFloat();
    const bool on = button.getToggleState();
    const auto text = button.getButtonText();

    // The look is chosen by the button's text, so renaming the Drift toggle would turn it into an
    // ordinary pill.
    if (text.startsWith("Drift"))
    {
        // It stands in the row of knob labels, so it is drawn like them.
        g.setFont(juce::Font(kSmallTextHeight));
        g.setColour(highlighted ? palette::ivory : palette::muted);
        g.drawText(text, b, juce::Justification::centred, true);
        g.setColour(on ? palette::amber : palette::line);
        // The centre of the dot is 4 pixels from the right edge, so it spans from 6.5 to 1.5
        // pixels before it.
        g.fillEllipse(juce::Rectangle<float>(5.0f, 5.0f).withCentre({b.getX() + b.getWidth() - 4.0f, b.getCentreY()}));
        return;
    }

    // Half the height as the radius makes the ends full half circles.
    const float corner = b.getHeight() * 0.5f;
    g.setColour(on ? palette::amber : palette::panelRaised);
    g.fillRoundedRectangle(b, corner);
    if (highlighted && !on)
    {
        g.setColour(palette::line);
        // Half a pixel in on every side, so that the one-pixel stroke stays within the bounds.
        g.drawRoundedRectangle(b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax(b.getWidth() - 1.0f, 0.0f),
                               juce::jmax(b.getHeight() - 1.0f, 0.0f), corner, 1.0f);
    }
    g.setColour(on ? palette::ink : palette::ivory);
    if (on)
        drawWeighted(g, text, toggleFont(), b, juce::Justification::centred, 0.5f);
    else
    {
        g.setFont(toggleFont());
        g.drawText(text, b, juce::Justification::centred, true);
    }
}

void OrvaneLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour(editor.findColour(juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 10.0f);
}

void OrvaneLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A read-only editor can still take the focus, for selecting and copying, but shows no ring.
    // Passing true counts focus held by a child of the editor as well.
    if (!editor.hasKeyboardFocus(true) || editor.isReadOnly())
        return;
    g.setColour(palette::amber.withAlpha(0.55f));
    // The inset of half the stroke keeps the whole ring inside the field; a centred stroke at the
    // edge would lose its outer half.
    g.drawRoundedRectangle(0.75f, 0.75f, juce::jmax(static_cast<float>(width) - 1.5f, 0.0f),
                           juce::jmax(static_cast<float>(height) - 1.5f, 0.0f), 10.0f, 1.5f);
}

void OrvaneLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // Square: every pixel of the menu's opaque window is painted.
    g.fillAll(palette::panelRaised);
    g.setColour(palette::line);
    g.drawRect(0.0f, 0.0f, w, h, 1.0f);
}

void OrvaneLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColour)
{
    // The layout below has no place for a separator, an icon or a shortcut, so such items are
    // drawn by the base class.
    if (isSeparator || icon != nullptr || shortcutKeyText.isNotEmpty())
    {
        LookAndFeel_V4::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                          shortcutKeyText, icon, textColour);
        return;
    }
    // From here r is what is left of the row. Each piece is cut off its edge in turn: the tick's
    // column, the sub-menu arrow, the right margin, and the text gets the rest.
    auto r = area.reduced(1);
    auto colour = textColour != nullptr ? *textColour : findColour(juce::PopupMenu::textColourId);
    // An inactive item gets no highlight even under the pointer. On an active one the highlight
    // colour replaces a colour given for the item.
    if (isHighlighted && isActive)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(r);
        colour = findColour(juce::PopupMenu::highlightedTextColourId);
    }
    if (!isActive)
        colour = colour.withMultipliedAlpha(0.5f);
    g.setColour(colour);

    const auto font = getPopupMenuFont();
    r.removeFromLeft(8);
    // The tick's column is taken off whether or not the item is ticked, so all names in a menu
    // start at the same x.
    const auto mark = r.removeFromLeft(20).toFloat();
    // The tick: a stroke as light as the item's letters, as tall as a small
    // letter, in the text's colour.
    if (isTicked)
    {
        const float size = font.getAscent() * 0.5f;
        const auto box = juce::Rectangle<float>(size, size).withCentre(mark.getCentre());
        juce::Path tick;
        // With a size of 6 the stroke starts 3.3 down the left side, reaches the bottom 2.3 across
        // and ends in the top right corner.
        tick.startNewSubPath(box.getX(), box.getY() + size * 0.55f);
        tick.lineTo(box.getX() + size * 0.38f, box.getBottom());
        tick.lineTo(box.getRight(), box.getY());
        g.strokePath(tick, juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    if (hasSubMenu)
    {
        const auto arrow = r.removeFromRight(18).toFloat();
        // The chevron is twice this tall and as wide as this value, centred in its 18 pixels.
        const float half = font.getAscent() * 0.22f;
        juce::Path chevron;
        chevron.startNewSubPath(arrow.getCentreX() - half * 0.5f, arrow.getCentreY() - half);
        chevron.lineTo(arrow.getCentreX() + half * 0.5f, arrow.getCentreY());
        chevron.lineTo(arrow.getCentreX() - half * 0.5f, arrow.getCentreY() + half);
        g.strokePath(chevron, juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    // A text of two lines is a name and, under it, what the item does.
    const auto name = text.upToFirstOccurrenceOf("\n", false, false);
    // Text without a line break goes whole into the name and leaves the description empty, so both
    // kinds of item share this split. getIdealPopupMenuItemSize splits the text the same way.
    const auto description = text.fromFirstOccurrenceOf("\n", false, false);
    r.removeFromRight(4);
    if (description.isNotEmpty())
    {
        // Both lines are centred in the row as one block; taking the name's height off the top
        // leaves the description's line.
        auto lines = r.withSizeKeepingCentre(r.getWidth(), kMenuNameLineHeight + kMenuDescriptionLineHeight);
        // The name stands out of the small text under it.
        drawWeighted(g, name, font, lines.removeFromTop(kMenuNameLineHeight).toFloat(),
                     juce::Justification::centredLeft, 0.5f);
        // On a highlighted item the description takes the item's colour, otherwise the muted one,
        // at half strength when the item is inactive.
        g.setColour(isHighlighted && isActive ? colour : palette::muted.withMultipliedAlpha(isActive ? 1.0f : 0.5f));
        g.setFont(juce::Font(kSmallTextHeight));
        g.drawFittedText(description, lines, juce::Justification::centredLeft, 1, 1.0f);
        return;
    }
    g.setFont(font);
    g.drawFittedText(name, r, juce::Justification::centredLeft, 1, 1.0f);
}

juce::Font OrvaneLookAndFeel::getPopupMenuFont() { return outfit(typeface, 16.0f); }

void OrvaneLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int, int& idealWidth,
                                                  int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 60;
        idealHeight = 9;
        return;
    }
    // Margin, tick, text, sub-menu arrow; a second line (what the item does)
    // in the small text under the name.
    const auto name = text.upToFirstOccurrenceOf("\n", false, false);
    const auto description = text.fromFirstOccurrenceOf("\n", false, false);
    // The name and the description are measured each in its own font, since a long description in
    // small text can be wider than the name.
    const auto widest = std::max(getPopupMenuFont().getStringWidthFloat(name),
                                 juce::Font(kSmallTextHeight).getStringWidthFloat(description));
    // Drawing takes 52 pixels from the width: 2 for the reduced edge, 8 and 20 on the left, 18 for
    // an arrow and 4 on the right. So 58 leaves the text 6 to spare even with a sub-menu. A new
    // margin in drawPopupMenuItem has to be added here too.
    idealWidth = juce::roundToInt(widest) + 58;
    // Of the 12 extra pixels the reduced edge takes 2, which leaves 5 above and 5 below the two
    // lines.
    idealHeight = description.isEmpty() ? 30 : kMenuNameLineHeight + kMenuDescriptionLineHeight + 12;
}

void OrvaneLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 8.0f);
    juce::Path arrow;
    // The arrow takes the strip from 18 to 10 pixels before the right edge; positionComboBoxText
    // keeps the label clear of it.
    arrow.addTriangle(w - 18.0f, h * 0.5f - 2.0f, w - 10.0f, h * 0.5f - 2.0f, w - 14.0f, h * 0.5f + 3.0f);
    g.setColour(palette::muted);
    g.fillPath(arrow);
}

juce::Font OrvaneLookAndFeel::getComboBoxFont(juce::ComboBox&) { return outfit(typeface, 17.0f); }

void OrvaneLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The text starts at 12 and ends 24 before the right edge. In a box 190 wide that is 12 to
    // 166, and the arrow begins at 172.
    label.setBounds(12, 1, juce::jmax(box.getWidth() - 36, 0), juce::jmax(box.getHeight() - 2, 0));
    label.setFont(outfit(typeface, 17.0f));
}

void OrvaneLookAndFeel::drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    // The placeholder ("Presets") in the secondary text colour: readable,
    // and still apart from a chosen item's ivory.
    g.setColour(palette::muted);
    // This paints in the box's coordinates, so the label's bounds within the box are used.
    // drawLabel uses the local bounds because there the label paints itself.
    const auto area = getLabelBorderSize(label).subtractedFrom(label.getBounds());
    drawWeighted(g, box.getTextWhenNothingSelected(), getComboBoxFont(box), area.toFloat(),
                 label.getJustificationType(), 0.6f);
}

void OrvaneLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    // While the label is being edited its text editor shows the text; drawing it here as well
    // would show it twice.
    if (label.isBeingEdited())
        return;

    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    const juce::Font font(getLabelFont(label));
    g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
    g.setFont(font);
    const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
    // As many whole lines as the area holds, but at least one: 40 pixels with a font 15 high give
    // two.
    const int lines = juce::jmax(1, static_cast<int>(static_cast<float>(textArea.getHeight()) / font.getHeight()));
    g.drawFittedText(label.getText(), textArea, label.getJustificationType(), lines, label.getMinimumHorizontalScale());
}

juce::Font OrvaneLookAndFeel::getLabelFont(juce::Label& label) { return label.getFont(); }

void OrvaneLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float, float, float,
                                         juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only the two bar styles are drawn; any other linear slider stays blank. The bar is a plain
    // field holding the value as text, without a filled part for the position, so the position
    // arguments are unused.
    if (style != juce::Slider::LinearBar && style != juce::Slider::LinearBarVertical)
        return;
    const juce::Rectangle<float> bar(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                     static_cast<float>(height));
    const bool enabled = slider.isEnabled();
    g.setColour(enabled ? palette::panelRaised : palette::panel);
    g.fillRoundedRectangle(bar, 8.0f);
    g.setFont(outfit(typeface, 15.0f));
    g.setColour(enabled ? palette::ivory : palette::muted);
    g.drawText(slider.getTextFromValue(slider.getValue()), bar, juce::Justification::centred, true);
}

void OrvaneLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float pos,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> b(static_cast<float>(x + 3), static_cast<float>(y + 3),
                                   static_cast<float>(juce::jmax(width - 6, 0)),
                                   static_cast<float>(juce::jmax(height - 6, 0)));
    const float cx = b.getCentreX();
    const float cy = b.getCentreY();
    // The 3.5 taken off is the radius of the dot drawn on the ring, so the dot just stays inside
    // b. In a square of 60 the ring's radius is 26.5.
    const float r = juce::jmin(b.getWidth(), b.getHeight()) * 0.5f - 3.5f;
    const juce::PathStrokeType stroke(3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(cx, cy, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour(palette::line);
    g.strokePath(track, stroke);

    // A range on both sides of 0 (Stereo) is drawn from 0, else from the start.
    const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // Both origin and pos are shares of the slider's travel. With a linear range from -1 to 1 the
    // origin is 0.5, and a value of -0.5 gives a pos of 0.25, so the arc covers the quarter left
    // of the middle.
    const float origin = bipolar ? static_cast<float>(slider.valueToProportionOfLength(0.0)) : 0.0f;
    const float originAngle = startAngle + origin * (endAngle - startAngle);
    const float a = startAngle + pos * (endAngle - startAngle);
    // At the origin itself there is no arc to draw, only the track and the dot.
    if (std::abs(pos - origin) > 0.001f)
    {
        juce::Path value;
        // Below the origin the value's angle is the smaller one; sorting the two keeps the arc
        // running from the lower angle to the higher.
        value.addCentredArc(cx, cy, r, r, 0.0f, std::min(originAngle, a), std::max(originAngle, a), true);
        g.setGradientFill(palette::signal(b));
        g.strokePath(value, stroke);
    }

    g.setColour(palette::ivory);
    // Angles are clockwise from the top, hence the sine for x and a subtracted cosine for y.
    g.fillEllipse(juce::Rectangle<float>(7.0f, 7.0f).withCentre({cx + r * std::sin(a), cy - r * std::cos(a)}));
}

juce::Label* OrvaneLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // The base class builds the label and sets colours of its own on it, so the changes must come
    // after this call.
    auto* label = LookAndFeel_V4::createSliderTextBox(slider);
    label->setFont(juce::Font(15.0f)); // the default sans: Outfit's thin strokes blur small figures
    label->setJustificationType(juce::Justification::centred);
    label->setBorderSize(juce::BorderSize<int>(1, 2, 1, 2)); // the widest value fills the narrowest column
    label->setMinimumHorizontalScale(1.0f);                  // never squeezed: one size for every value
    label->setColour(juce::Label::textColourId, palette::ivory);
    label->setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour(juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    label->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour(juce::TextEditor::highlightColourId, palette::violet.withAlpha(0.35f));
    return label;
}

// Paints the background, the frame and the message, in that order, since the fill covers
// everything beneath it. No icon is drawn, whatever kind of alert it is.
void OrvaneLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                     juce::TextLayout& textLayout)
{
    // Square and opaque to its edges, like the menus.
    g.fillAll(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRect(alert.getLocalBounds(), 1);
    textLayout.draw(g, textArea.toFloat());
}

juce::Font OrvaneLookAndFeel::getAlertWindowTitleFont() { return outfit(typeface, 22.0f); }

juce::Font OrvaneLookAndFeel::getAlertWindowMessageFont() { return juce::Font(15.0f); }

juce::Font OrvaneLookAndFeel::getAlertWindowFont() { return juce::Font(15.0f); }
