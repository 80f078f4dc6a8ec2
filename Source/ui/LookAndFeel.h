#pragma once

// The look of the framework's stock controls in the editor and the standalone
// window: flat dark surfaces from the palette, pill toggles, a gradient value
// arc on knobs, and the embedded Outfit typeface for the texts it draws.
// Each owner installs its own instance on its own component; it is never the
// application-wide default. Message thread only.

#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>

class OrvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Outfit from the embedded assets.
    OrvaneLookAndFeel();
    // The typeface from `fontData` instead; data that is not a font leaves the
    // typeface empty and every font falls back to the default sans-serif.
    OrvaneLookAndFeel(const void* fontData, std::size_t fontSize);

    // True when `data` starts with an sfnt header (TrueType, OpenType or the
    // old Apple tag) whose table directory, and every table it lists, lies
    // within `size` bytes. The framework's font loader crashes on anything
    // else, so nothing else is handed to it.
    static bool looksLikeFont(const void* data, std::size_t size) noexcept;

    // The typeface made from the data, or null when the data is not a font.
    static juce::Typeface::Ptr loadTypeface(const void* data, std::size_t size);

    // Outfit at `height` (the default sans-serif when the typeface is empty).
    juce::Font titleFont(float height) const;
    // The pill toggles' text (Bypass, MIDI out).
    juce::Font toggleFont() const { return titleFont(15.0f); }

    // The smallest text height anything is drawn at: 11 pixels to the em in
    // Outfit and in the default sans-serif, whose heights run 1.26 and 1.16
    // em. Secondary texts (labels, captions, the top bar) use it.
    static constexpr float kSmallTextHeight = 14.0f;
    // A menu item's two lines: its name, and what it does ("Name\nwhat it does").
    static constexpr int kMenuNameLineHeight = 20, kMenuDescriptionLineHeight = 17;

    const juce::Typeface::Ptr& getOutfit() const noexcept { return typeface; }

    // Overrides, in the order of the framework's interfaces.
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background, bool highlighted,
                              bool down) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override;
    void fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
    void drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;
    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    juce::Font getLabelFont(juce::Label& label) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& textLayout) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // Fill of a text button for its state: exposed for tests.
    static juce::Colour buttonFill(juce::Colour base, bool enabled, bool highlighted, bool down);

private:
    void setPaletteColours();

    juce::Typeface::Ptr typeface;
};
