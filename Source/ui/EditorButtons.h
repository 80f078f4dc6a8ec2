#pragma once

// The three small buttons of the pattern row: Help ("?", toggles the
// notation panel), Undo (an arrow) and Mutate (a double helix, its label and
// an arrow that opens the menu of kinds of change). Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DnaButton : public juce::Button
{
public:
    DnaButton();

    // Width of the arrow zone at the right end, which opens the menu.
    static constexpr int kArrowZone = 26;

    // Called when the user asks for the menu: a right click, a control
    // click, or a press in the arrow zone. Such a press never clicks.
    std::function<void()> onMenu;
    // The after-glow of a mutation, 0 to 1; set by the editor.
    void setFlash(float newFlash);
    float getFlash() const noexcept { return flash; }

    // Whether a press at local x with these modifiers asks for the menu.
    bool asksForMenu(const juce::MouseEvent& e) const;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    float flash = 0.0f;
    bool menuPressed = false;
};

class UndoButton : public juce::Button
{
public:
    UndoButton();
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    // Shift was held at the click being delivered (a redo).
    bool isShiftClick() const noexcept { return shiftClick; }

private:
    void clicked(const juce::ModifierKeys& modifiers) override { shiftClick = modifiers.isShiftDown(); }
    bool shiftClick = false;
};

class HelpButton : public juce::Button
{
public:
    HelpButton();
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};
