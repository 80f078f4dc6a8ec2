// The look and feel: the embedded typeface and its guard, fonts, button and
// toggle fills, popup item sizes, knobs, bars and text editor outlines.

#include "UiTestSupport.h"

#include "OrvaneAssets.h"
#include "ui/LookAndFeel.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Copies the embedded font into a vector, so a test can damage its copy while the resource itself,
// which is const, stays as it was. The braces hold two pointers, which the vector takes as the
// start and end of a range.
std::vector<unsigned char> fontBytes()
{
    const auto* data = reinterpret_cast<const unsigned char*>(OrvaneAssets::Outfit_ttf);
    return {data, data + OrvaneAssets::Outfit_ttfSize};
}

// Overwrites four bytes with the most significant first, the order font files use for their
// numbers: 0x00012345 becomes 00 01 23 45. Nothing checks the range, so at + 3 must lie inside the
// vector.
void putBigEndian32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t v)
{
    bytes[at] = static_cast<unsigned char>(v >> 24);
    bytes[at + 1] = static_cast<unsigned char>(v >> 16);
    bytes[at + 2] = static_cast<unsigned char>(v >> 8);
    bytes[at + 3] = static_cast<unsigned char>(v);
}

// Asks for the typeface the font really resolves to, since the name stored in a font can differ
// from the face it ends up with. A null face counts as not Outfit.
bool isOutfit(const juce::Font& font)
{
    auto face = font.getTypefacePtr();
    return face != nullptr && face->getName() == "Outfit";
}

juce::Colour pixel(const juce::Image& image, int x, int y) { return image.getPixelAt(x, y); }

} // namespace

TEST(LookAndFeelTypeface, TheEmbeddedFontLoadsAsOutfit)
{
    OrvaneLookAndFeel lookAndFeel;
    ASSERT_NE(lookAndFeel.getOutfit(), nullptr);
    EXPECT_EQ(lookAndFeel.getOutfit()->getName(), "Outfit");
    const auto title = lookAndFeel.titleFont(17.0f);
    EXPECT_TRUE(isOutfit(title));
    EXPECT_FLOAT_EQ(title.getHeight(), 17.0f);
    // Any font asked of this look and feel resolves to Outfit.
    EXPECT_EQ(lookAndFeel.getTypefaceForFont(juce::Font(12.0f)), lookAndFeel.getOutfit());
}

TEST(LookAndFeelTypeface, TheGuardAcceptsOnlyWholeFonts)
{
    // The damaged copies and the shortened sizes below all start from this font. It has to pass
    // the guard first, or their rejection would prove nothing about the damage.
    const auto good = fontBytes();
    ASSERT_TRUE(OrvaneLookAndFeel::looksLikeFont(good.data(), good.size()));

    auto noTables = good;
    // Bytes 4 and 5 of a TrueType header hold the number of tables. Zeroing both leaves a file of
    // the right length and signature that claims to have none.
    noTables[4] = noTables[5] = 0;
    auto tableOutside = good;
    // The header takes 12 bytes and each table record 16: tag, checksum, offset and length, four
    // bytes each. The first record's offset is therefore at 12 + 8 = 20. Setting it to the file
    // size makes the table start one byte past the last.
    putBigEndian32(tableOutside, 12 + 8, static_cast<std::uint32_t>(good.size())); // first table's offset
    const std::string text = "this is not a font at all";
    const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

    struct Case
    {
        const char* name;
        const void* data;
        std::size_t size;
    };
    // The sizes aim at different limits. 11 is one byte short of the 12 byte header, and 40 is the
    // header, one whole 16 byte record and 12 bytes of the next. Null comes with a size of 100 and
    // empty with a valid pointer, so neither argument can stand in for a check of the other. The
    // entries point into the buffers above, which must outlive the loop.
    const Case junk[] = {
        {"null", nullptr, 100},
        {"empty", good.data(), 0},
        {"header only", good.data(), 11},
        {"directory cut short", good.data(), 40},
        {"tables cut short", good.data(), good.size() / 2},
        {"no tables", noTables.data(), noTables.size()},
        {"table beyond the end", tableOutside.data(), tableOutside.size()},
        {"text", text.data(), text.size()},
        {"png", png, sizeof(png)},
    };
    for (const auto& c : junk)
    {
        SCOPED_TRACE(c.name);
        // The guard and the loader are tried on the same bytes, so a change that lets the two
        // disagree on a case shows up here.
        EXPECT_FALSE(OrvaneLookAndFeel::looksLikeFont(c.data, c.size));
        EXPECT_EQ(OrvaneLookAndFeel::loadTypeface(c.data, c.size), nullptr);
    }
}

TEST(LookAndFeelTypeface, JunkFontDataFallsBackToTheDefaultSansAndStillDraws)
{
    // Long enough to hold a header and a directory, so size alone does not give it away. Read as a
    // font, bytes 4 and 5 would be 0x7878, or 30840 tables, whose header and directory would need
    // 12 + 30840 * 16 = 493452 bytes.
    const std::string junk(4096, 'x');
    OrvaneLookAndFeel lookAndFeel(junk.data(), junk.size());
    EXPECT_EQ(lookAndFeel.getOutfit(), nullptr);
    const auto title = lookAndFeel.titleFont(17.0f);
    EXPECT_FALSE(isOutfit(title));
    EXPECT_EQ(title.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ(title.getHeight(), 17.0f);

    juce::TextButton button("Save");
    // JUCE asserts in debug builds if a look and feel is destroyed while something still refers to
    // it. The button is declared after the look and feel, so it is destroyed first, and the test
    // also detaches it at the end. Keep both when adding components.
    button.setLookAndFeel(&lookAndFeel);
    button.setSize(80, 30);
    const auto image = uitest::render(button);
    // Four pixels in from the left edge at mid height, which is meant to hit the fill beside the
    // centred caption.
    EXPECT_TRUE(uitest::near(pixel(image, 4, 15), palette::panelRaised));
    button.setLookAndFeel(nullptr);
}

TEST(LookAndFeelFonts, EachOperationUsesOutfitAtItsHeight)
{
    OrvaneLookAndFeel lookAndFeel;
    juce::TextButton button("Undo");
    juce::ComboBox box;
    box.setSize(160, 32);
    juce::Label comboText;
    // Sets both the bounds and the font of the label, so this call has to come before the label is
    // read in the table and in the bounds check below.
    lookAndFeel.positionComboBoxText(box, comboText);
    juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    // The caller owns the label this returns, hence the unique_ptr.
    std::unique_ptr<juce::Label> valueBox(lookAndFeel.createSliderTextBox(knob));

    // The two text button rows pass heights of 80 and 10 and expect the same 16, so the font must
    // not scale with the button.
    const struct
    {
        const char* name;
        juce::Font font;
        float height;
    } cases[] = {
        {"text button, tall", lookAndFeel.getTextButtonFont(button, 80), 16.0f},
        {"text button, short", lookAndFeel.getTextButtonFont(button, 10), 16.0f},
        {"popup menu", lookAndFeel.getPopupMenuFont(), 16.0f},
        {"combo box", lookAndFeel.getComboBoxFont(box), 17.0f},
        {"combo box text", comboText.getFont(), 17.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(isOutfit(c.font));
        EXPECT_FLOAT_EQ(c.font.getHeight(), c.height);
    }

    // Follows from the 160 by 32 box: 12 pixels are left free on the left, 160 - 12 - 124 = 24 on
    // the right, and one each above and below.
    EXPECT_EQ(comboText.getBounds(), juce::Rectangle<int>(12, 1, 124, 30));
    // Knob values in the default sans, never squeezed.
    EXPECT_EQ(valueBox->getFont(), juce::Font(15.0f));
    EXPECT_EQ(valueBox->getMinimumHorizontalScale(), 1.0f);
    EXPECT_EQ(valueBox->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ(valueBox->findColour(juce::Label::textColourId), palette::ivory);
    EXPECT_EQ(valueBox->findColour(juce::Label::backgroundColourId), juce::Colours::transparentBlack);
    EXPECT_EQ(valueBox->findColour(juce::Label::outlineWhenEditingColourId), juce::Colours::transparentBlack);

    // Labels keep their own font.
    juce::Label label({}, "Attack");
    label.setFont(juce::Font(13.0f));
    EXPECT_EQ(lookAndFeel.getLabelFont(label), juce::Font(13.0f));
}

TEST(LookAndFeelColours, TheTableIsSet)
{
    OrvaneLookAndFeel lookAndFeel;
    const struct
    {
        int id;
        juce::Colour colour;
    } cases[] = {
        {juce::ResizableWindow::backgroundColourId, palette::ink},
        {juce::TextEditor::highlightColourId, palette::violet.withAlpha(0.35f)},
        {juce::TextEditor::outlineColourId, juce::Colours::transparentBlack},
        {juce::CaretComponent::caretColourId, palette::amber},
        {juce::ComboBox::arrowColourId, palette::muted},
        {juce::PopupMenu::backgroundColourId, palette::panelRaised},
        {juce::PopupMenu::highlightedBackgroundColourId, palette::violet.withAlpha(0.35f)},
        {juce::TextButton::buttonColourId, palette::panelRaised},
        {juce::ToggleButton::textColourId, palette::ivory},
        {juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack},
    };
    // The colours are asked of the look and feel itself, with no component that could override
    // them. A failure prints the id in hex, the way JUCE's headers declare colour ids.
    for (const auto& c : cases)
        EXPECT_EQ(lookAndFeel.findColour(c.id), c.colour) << std::hex << c.id;
}

TEST(LookAndFeelButtons, FillFollowsTheState)
{
    // Any colour other than the default button colour will do here; it stands for a button that
    // was given its own.
    const auto own = juce::Colour(0xFF3060A0);
    // The rows also fix which state wins. A pressed button that is highlighted too gets the
    // pressed colour, and a disabled one ignores both flags and just turns more transparent.
    // Pressing swaps the default colour for the line colour but darkens any other, and the fourth
    // row shows it needs no highlight.
    const struct
    {
        const char* name;
        juce::Colour base;
        bool enabled, highlighted, down;
        juce::Colour expected;
    } cases[] = {
        {"plain", palette::panelRaised, true, false, false, palette::panelRaised},
        {"highlighted", palette::panelRaised, true, true, false, palette::panelRaised.brighter(0.08f)},
        {"pressed, default colour", palette::panelRaised, true, true, true, palette::line},
        {"pressed, own colour", own, true, false, true, own.darker(0.15f)},
        {"disabled", own, false, true, true, own.withAlpha(0.45f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrvaneLookAndFeel::buttonFill(c.base, c.enabled, c.highlighted, c.down), c.expected);
    }
    // darker(0.15) is about 13 % darker, not 15 %.
    const auto darker = own.darker(0.15f);
    // JUCE divides each channel by 1 + amount. Blue is 0xA0 = 160, and 160 / 1.15 is 139 once cut
    // to a whole number, a ratio of about 0.869. The 0.01 leaves room for that rounding.
    EXPECT_NEAR(darker.getBlue() / static_cast<float>(own.getBlue()), 1.0f / 1.15f, 0.01f);
}

TEST(LookAndFeelButtons, TextButtonPaintsItsFillAndDimsWhenDisabled)
{
    OrvaneLookAndFeel lookAndFeel;
    juce::TextButton button("Save preset");
    button.setLookAndFeel(&lookAndFeel);
    button.setSize(120, 32);
    auto image = uitest::snapshot(button, "laf-text-button");
    EXPECT_TRUE(uitest::near(pixel(image, 4, 16), palette::panelRaised));
    EXPECT_EQ(pixel(image, 0, 0).getAlpha(), 0); // rounded corner

    button.setEnabled(false);
    image = uitest::render(button);
    // Nothing opaque lies behind the button in the picture, so the alpha of the fill can be read
    // straight from the pixel: 0.45 * 255 = 114.75, give or take 2.
    EXPECT_NEAR(pixel(image, 4, 16).getAlpha(), 0.45f * 255.0f, 2.0f);
    button.setLookAndFeel(nullptr);
}

TEST(LookAndFeelToggles, DriftTogglesAreTextWithADotOthersArePills)
{
    OrvaneLookAndFeel lookAndFeel;
    // A bare lower case "drift" is expected as a pill, so containing the word is not enough to get
    // the dot. The two dotted captions have a capital, two spaces and a second word.
    const struct
    {
        const char* text;
        bool on;
        bool pill;
        juce::Colour mark; // pill fill, or dot colour
    } cases[] = {
        {"Drift  vary", true, false, palette::amber}, {"Drift  hold", false, false, palette::line},
        {"drift", true, true, palette::amber},        {"MIDI out", false, true, palette::panelRaised},
        {"Bypass", true, true, palette::amber},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        juce::ToggleButton toggle(c.text);
        toggle.setLookAndFeel(&lookAndFeel);
        toggle.setToggleState(c.on, juce::dontSendNotification);
        toggle.setSize(96, 24);
        // The state and the caption without spaces go into the picture's name, for example
        // "laf-toggle-on-driftvary", so no case overwrites the picture of another.
        const auto image = uitest::snapshot(toggle, juce::String("laf-toggle-") + (c.on ? "on-" : "off-")
                                                        + juce::String(c.text).removeCharacters(" ").toLowerCase());
        // The same point, (10, 12), serves both kinds: it lies within a pill's fill, but must stay
        // fully transparent on a text toggle. The dot is looked for four pixels from the right
        // edge instead.
        if (c.pill)
        {
            EXPECT_TRUE(uitest::near(pixel(image, 10, 12), c.mark));
        }
        else
        {
            EXPECT_EQ(pixel(image, 10, 12).getAlpha(), 0); // no background
            EXPECT_TRUE(uitest::near(pixel(image, 96 - 4, 12), c.mark, 8));
        }
        toggle.setLookAndFeel(nullptr);
    }
}

TEST(LookAndFeelPopupMenu, ItemSizes)
{
    OrvaneLookAndFeel lookAndFeel;
    const auto font = lookAndFeel.getPopupMenuFont();
    // An item is its text plus 58 pixels, which is why the empty one is 58 wide. Separators are 60
    // by 9 whatever their text. The second line of a two line item is measured in the small
    // default sans, not in Outfit, so a change to that font moves the expected width as well.
    const struct
    {
        const char* text;
        bool separator;
        int width, height;
    } cases[] = {
        {"", true, 60, 9},
        {"anything", true, 60, 9},
        {"", false, 58, 30},
        {"Surprise me", false, juce::roundToInt(font.getStringWidthFloat("Surprise me")) + 58, 30},
        // A name with what it does under it: as wide as the wider line, two lines tall.
        {"Fill\nthe last step becomes a fill", false,
         juce::roundToInt(
             juce::Font(OrvaneLookAndFeel::kSmallTextHeight).getStringWidthFloat("the last step becomes a fill"))
             + 58,
         49},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Starting from -1 shows up an output that was never written.
        int w = -1, h = -1;
        // The 99 is the standard item height passed in. None of the expected heights contains it,
        // so the test fails if it starts to influence the result.
        lookAndFeel.getIdealPopupMenuItemSize(c.text, c.separator, 99, w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
    // The width is measured in Outfit, which is narrower than the default sans.
    EXPECT_LT(font.getStringWidthFloat("Surprise me"), juce::Font(16.0f).getStringWidthFloat("Surprise me"));
}

// Menus are opaque to their corners (a menu's window is see-through only when
// its background is, and without a compositor what shows through is white),
// and a ticked item's tick is a light stroke no taller than a small letter,
// in the item's own colour.
TEST(LookAndFeelPopupMenu, OpaqueToTheCornersWithATickLikeTheText)
{
    OrvaneLookAndFeel lookAndFeel;
    EXPECT_TRUE(lookAndFeel.findColour(juce::PopupMenu::backgroundColourId).isOpaque());
    // The image starts out cleared, so a pixel the background drawing misses keeps an alpha of 0.
    juce::Image background(juce::Image::ARGB, 200, 120, true);
    {
        // The inner scope ends the Graphics before the pixels are read, so that no drawing is
        // still pending.
        juce::Graphics g(background);
        lookAndFeel.drawPopupMenuBackground(g, 200, 120);
    }
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {199, 0}, {0, 119}, {199, 119}, {2, 2}})
        EXPECT_EQ(pixel(background, x, y).getAlpha(), 255) << x << "," << y;

    // Draws one menu row on the raised panel colour, with the ticked and highlighted flags as the
    // difference between calls. The last null pointer means no special text colour, so the item
    // falls back on the look and feel's own colours.
    const auto item = [&](bool ticked, bool highlighted) {
        juce::Image image(juce::Image::ARGB, 200, 30, true);
        juce::Graphics g(image);
        g.fillAll(palette::panelRaised);
        lookAndFeel.drawPopupMenuItem(g, {0, 0, 200, 30}, false, true, highlighted, ticked, false, "1 bar", {}, nullptr,
                                      nullptr);
        uitest::writePng(image, juce::String("laf-menu-item") + (ticked ? "-ticked" : "")
                                    + (highlighted ? "-highlighted" : ""));
        return image;
    };
    const auto font = lookAndFeel.getPopupMenuFont();
    for (const bool highlighted : {false, true})
    {
        SCOPED_TRACE(highlighted ? "highlighted" : "plain");
        // Both pictures share the highlight state, so the row's background and text cancel out in
        // the comparison and the tick remains.
        const auto plain = item(false, highlighted);
        const auto ticked = item(true, highlighted);
        // The tick is what differs between the two pictures.
        juce::Rectangle<int> ink;
        // Counts the tick's pixels that come close to the full text colour. The soft edge pixels
        // of the stroke mostly fall outside the tolerance, so this measures its solid core.
        int solid = 0;
        const auto text = lookAndFeel.findColour(highlighted ? juce::PopupMenu::highlightedTextColourId
                                                             : juce::PopupMenu::textColourId);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
            {
                const auto a = plain.getPixelAt(x, y), b = ticked.getPixelAt(x, y);
                if (uitest::near(a, b, 8))
                    continue;
                // Grows the bounding box of the tick one differing pixel at a time; the first such
                // pixel starts it.
                ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({x, y, 1, 1});
                solid += b.getAlpha() > 200 && uitest::near(b, text, 40) ? 1 : 0;
                // A tick drawn in a lighter colour than the text would fail here, pixel by pixel.
                // The 3 allows for rounding when colours are blended.
                EXPECT_LE(uitest::brightness(b), uitest::brightness(text) + 3) << x << "," << y;
            }
        // Without this, a tick that is not drawn at all would pass the limits below, since an
        // empty box has no height and no solid pixels.
        ASSERT_FALSE(ink.isEmpty());
        // The limit scales with the menu font, plus two rows for soft edges. An ascent of 12, for
        // example, would allow 7 + 2 = 9 rows.
        EXPECT_LE(ink.getHeight(), juce::roundToInt(font.getAscent() * 0.6f) + 2);
        EXPECT_LE(ink.getRight(), 30);         // left of the text
        // Allows two solid pixels per row on average. A tick 8 rows high may have 16, while a
        // filled 8 by 8 shape would have 64.
        EXPECT_LE(solid, 2 * ink.getHeight()); // a stroke, not a filled glyph
    }
}

TEST(LookAndFeelSliders, KnobArcRunsFromAmberToVioletAndOnlyBarsAreDrawn)
{
    OrvaneLookAndFeel lookAndFeel;
    const auto pi = juce::MathConstants<float>::pi;
    // A knob over [low, 1] at `value`, its picture named `name` + value.
    auto knobOver = [&](double low, const juce::String& name, double value) {
        juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setLookAndFeel(&lookAndFeel);
        knob.setRange(low, 1.0);
        // JUCE measures these angles clockwise from the top, so 2 pi is the top again. The arc
        // sweeps 1.6 pi, or 288 degrees, with its gap at the bottom. The sample points and values
        // in this test are worked out from these two angles and must change with them.
        knob.setRotaryParameters(1.2f * pi, 2.8f * pi, true);
        knob.setValue(value, juce::dontSendNotification);
        knob.setSize(100, 100);
        auto image = uitest::snapshot(knob, name + juce::String(value));
        knob.setLookAndFeel(nullptr);
        return image;
    };
    auto knobImage = [&](double value) { return knobOver(0.0, "laf-knob-", value); };
    // Bounds (3, 3, 94, 94), centre (50, 50), radius 43.5: the arc passes
    // (6.5, 50) on the left and (93.5, 50) on the right.
    const auto atMin = knobImage(0.0);
    // At the minimum no part of the arc is lit, so both sides show the bare track.
    EXPECT_TRUE(uitest::near(pixel(atMin, 7, 50), palette::line, 6));
    EXPECT_TRUE(uitest::near(pixel(atMin, 93, 50), palette::line, 6));
    const auto atMax = knobImage(1.0);
    // The left point is at 1.5 pi, (1.5 - 1.2) / 1.6 = 0.1875 of the way along the arc, and the
    // right one at 0.8125. Neither is an end of the gradient, so the limits below test for a hue
    // rather than an exact palette colour.
    const auto left = pixel(atMax, 7, 50);
    const auto right = pixel(atMax, 93, 50);
    EXPECT_GT(left.getRed(), 230);
    EXPECT_GT(left.getGreen(), 140); // amber, not pink
    EXPECT_GT(right.getBlue(), 200);
    EXPECT_LT(right.getRed(), 160); // violet
    const auto top = pixel(atMax, 50, 7);
    EXPECT_GT(top.getRed(), 230);
    EXPECT_LT(top.getGreen(), 140); // pink in the middle
    // Checks nothing; the call is there for the picture of a partly turned knob.
    knobImage(0.6);

    // A range around 0 is drawn from the top (0) toward its side; the track
    // alone shows at the centre. The arc's left point is at -0.625, its right
    // at +0.625, its top at 0.
    auto bipolarImage = [&](double value) { return knobOver(-1.0, "laf-knob-bipolar-", value); };
    const auto isTrack = [](juce::Colour c) { return uitest::near(c, palette::line, 6); };
    const struct
    {
        double value;
        // True where the lit arc should cover the point. The checks use EXPECT_NE because a
        // covered point must not look like track, and an uncovered one must.
        bool left, upperLeft, upperRight, right;
    } bipolar[] = {
        {0.0, false, false, false, false}, {-0.4, false, true, false, false}, {-0.8, true, true, false, false},
        {0.25, false, false, true, false}, {0.8, false, false, true, true},
    };
    for (const auto& c : bipolar)
    {
        SCOPED_TRACE(c.value);
        // Take -0.4: the arc runs from 0 to -0.4, so it covers the point at -0.2 but stops short
        // of the left one at -0.625. At -0.8 it covers both. On the other side 0.25 passes just
        // the point at +0.2, and 0.8 both.
        const auto image = bipolarImage(c.value);
        // (29, 12) and (71, 12) lie on the arc at -0.2 and +0.2.
        EXPECT_NE(isTrack(pixel(image, 7, 50)), c.left);
        EXPECT_NE(isTrack(pixel(image, 29, 12)), c.upperLeft);
        EXPECT_NE(isTrack(pixel(image, 71, 12)), c.upperRight);
        EXPECT_NE(isTrack(pixel(image, 93, 50)), c.right);
    }

    for (auto style : {juce::Slider::LinearHorizontal, juce::Slider::LinearVertical, juce::Slider::LinearBar})
    {
        juce::Slider slider(style, juce::Slider::NoTextBox);
        slider.setLookAndFeel(&lookAndFeel);
        slider.setRange(0.0, 1.0);
        slider.setValue(0.5);
        slider.setSize(120, 28);
        const auto image = uitest::render(slider);
        const bool bar = style == juce::Slider::LinearBar;
        SCOPED_TRACE(static_cast<int>(style));
        // The image starts transparent, so an alpha of 0 here means the two plain linear styles
        // paint nothing at this point, while a bar has to be opaque.
        EXPECT_EQ(pixel(image, 4, 14).getAlpha(), bar ? 255 : 0);
        if (bar)
        {
            EXPECT_TRUE(uitest::near(pixel(image, 4, 14), palette::panelRaised));
        }
        slider.setLookAndFeel(nullptr);
    }
}

TEST(LookAndFeelTextEditor, OutlineOnlyWhileFocusedAndEditable)
{
    OrvaneLookAndFeel lookAndFeel;
    juce::Component window;
    // The editor gets the look and feel through its parent, so the window is the one place to set
    // and clear it.
    window.setLookAndFeel(&lookAndFeel);
    window.setSize(300, 80);
    juce::TextEditor editor;
    editor.setText("x ~ x [x x]");
    editor.setBounds(10, 10, 280, 46);
    window.addAndMakeVisible(editor);
    // A component can take keyboard focus when it is showing in a native window, so the test needs
    // a real one and not just an image.
    window.addToDesktop(0);
    window.setVisible(true);

    // Calls the two drawing methods directly, on a fresh image each time, so the text and caret
    // stay out of the picture while the editor still supplies its focus and read-only state. The
    // background goes first because the outline is drawn over it. The sample is the middle of the
    // top edge, at (140, 1).
    auto outlinePixel = [&] {
        juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g(image);
        lookAndFeel.fillTextEditorBackground(g, editor.getWidth(), editor.getHeight(), editor);
        lookAndFeel.drawTextEditorOutline(g, editor.getWidth(), editor.getHeight(), editor);
        return pixel(image, editor.getWidth() / 2, 1);
    };
    EXPECT_TRUE(uitest::near(outlinePixel(), palette::panel));

    editor.grabKeyboardFocus();
    // A machine without a usable display may refuse focus. The unfocused check above has run by
    // then, and the rest is skipped rather than failed.
    if (!editor.hasKeyboardFocus(true))
        GTEST_SKIP() << "no keyboard focus on this display";
    EXPECT_GT(outlinePixel().getRed(), palette::panel.getRed() + 60); // amber over the panel
    uitest::snapshot(window, "laf-text-editor-focused");

    // The test does not move the focus before this, so the check after it shows that read-only
    // alone is enough to drop the outline.
    editor.setReadOnly(true);
    EXPECT_TRUE(uitest::near(outlinePixel(), palette::panel));
    window.removeFromDesktop();
    window.setLookAndFeel(nullptr);
}

// Writes pictures of the stock controls as the editor uses them, side by
// side, and of the typefaces, for a look. What it asserts: the combo box is
// drawn on the raised panel colour.
TEST(LookAndFeelGallery, Pictures)
{
    OrvaneLookAndFeel lookAndFeel;
    juce::Component gallery;
    gallery.setLookAndFeel(&lookAndFeel);
    gallery.setSize(520, 200);

    juce::Label caption({}, "Cycle");
    caption.setFont(juce::Font(14.0f));
    caption.setColour(juce::Label::textColourId, palette::muted);
    caption.setBounds(16, 16, 58, 36);
    juce::ComboBox box;
    box.addItemList({"1 beat", "2 beats", "1 bar", "2 bars", "4 bars"}, 1);
    // The list above numbers its items from 1, so id 3 is "1 bar".
    box.setSelectedId(3, juce::dontSendNotification);
    box.setBounds(76, 18, 126, 32);
    juce::TextButton save("Save");
    save.setBounds(216, 18, 90, 32);
    juce::ToggleButton midi("MIDI out"), bypass("Bypass"), driftToggle("Drift  vary");
    midi.setBounds(320, 22, 96, 24);
    bypass.setBounds(424, 22, 84, 24);
    bypass.setToggleState(true, juce::dontSendNotification);
    driftToggle.setBounds(16, 70, 84, 18);
    driftToggle.setToggleState(true, juce::dontSendNotification);
    juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setRotaryParameters(1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, true);
    // The value box takes 18 of the knob's 100 pixels in height, which leaves 82 for the dial.
    knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 76, 18);
    knob.setRange(0.0, 100.0, 1.0);
    knob.setTextValueSuffix(" ms");
    knob.setValue(35.0);
    knob.setBounds(16, 92, 84, 100);
    juce::Slider bar(juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setRange(0.0, 1.0);
    bar.setValue(0.4);
    bar.setBounds(120, 100, 160, 28);
    juce::TextEditor field;
    field.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 22.0f, juce::Font::plain));
    field.setIndents(14, 9);
    field.setText("x ~ x [x x]");
    field.setBounds(120, 140, 380, 46);
    // Adding by pointer does not hand over ownership. The controls are locals declared after the
    // gallery, so they are destroyed before it and leave it on their own.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&caption, &box, &save, &midi, &bypass,
                                                                      &driftToggle, &knob, &bar, &field})
        gallery.addAndMakeVisible(c);

    juce::Image image(juce::Image::ARGB, gallery.getWidth(), gallery.getHeight(), true);
    {
        juce::Graphics g(image);
        // Fills the image first because the gallery is a plain component that paints no background
        // of its own.
        g.fillAll(palette::ink);
        gallery.paintEntireComponent(g, true);
    }
    uitest::writePng(image, "laf-gallery");

    // Both samples use the same height of 44 in rows of 55 pixels, so the two typefaces can be
    // compared line against line.
    juce::Image type(juce::Image::ARGB, 520, 120, true);
    {
        juce::Graphics g(type);
        g.fillAll(palette::ink);
        g.setColour(palette::ivory);
        g.setFont(lookAndFeel.titleFont(44.0f));
        g.drawText("Varnel Outfit 128", 10, 5, 500, 55, juce::Justification::centredLeft);
        g.setFont(juce::Font(44.0f));
        g.drawText("Varnel sans 128", 10, 60, 500, 55, juce::Justification::centredLeft);
    }
    uitest::writePng(type, "laf-type-sample");
    // The combo box starts at (76, 18) and is 32 high, so this is four pixels inside its left edge
    // at mid height, before its text, which starts 12 pixels in.
    EXPECT_TRUE(uitest::near(pixel(image, 80, 34), palette::panelRaised));
    gallery.setLookAndFeel(nullptr);
}
