#pragma once

// The preset menu: a box that shows the chosen preset and opens a menu of the
// factory presets by category, the user presets, "Save preset..." and "Show
// presets folder". Choosing a preset applies it to the processor (its
// parameters as gestures, its text as an undoable step); saving asks for a
// name in a dialog and writes a user preset. Message thread only.
//
// Unlike a stock combo box it reports every choice made in its menu, also the
// item already shown, so choosing the shown preset again re-applies it.

#include "plugin/VarnelProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetMenu : public juce::ComboBox
{
public:
    // Item ids: factory presets from 1 in the list's order, user presets from
    // kFirstUserPresetId (at most kMaxUserPresets of them, so they stay below
    // the two fixed items).
    static constexpr int kSavePresetId = 9000, kShowFolderId = 9001, kFirstUserPresetId = 5000;
    static constexpr int kMaxUserPresets = 3999;

    explicit PresetMenu(VarnelProcessor& processor);
    ~PresetMenu() override;

    // After a preset was applied: the owner reloads what shows the pattern
    // text (this box shows the preset again afterwards).
    std::function<void()> onApplied;
    // A short message for the owner to show (a save that failed).
    std::function<void(const juce::String& text, juce::Colour colour)> onNotice;
    // Opens a folder in the system's file browser; tests replace it.
    std::function<void(const juce::File&)> revealFolder;

    // Fills the menu from the factory presets and the processor's user
    // presets.
    void rebuild();
    // What choosing item `id` does, in the menu or by keys; also for tests.
    // An id that names no item is ignored.
    void choose(int id);
    // Shows the processor's current preset: its name, marked "Name *" once
    // the text or its settings changed; the placeholder when there is none.
    // The menu ticks the current preset, marked or not.
    void showCurrent();
    // Opens the save dialog, or brings an open one to the front.
    void promptSave();
    // Saves the current settings as the user preset `name` (trimmed; a blank
    // name saves nothing) and shows it; the save dialog's confirmation.
    void savePresetNamed(const juce::String& name);
    // Closes the save dialog without saving, if it is open.
    void closeSaveDialog();

    void showPopup() override;
    bool isMenuOpen() const noexcept { return menuOpen; }
    juce::AlertWindow* getSaveDialog() const noexcept { return saveDialog.getComponent(); }
    // The open save dialog's name field, or null.
    juce::TextEditor* getSaveNameField() const
    {
        return saveDialog != nullptr ? getSaveNameField(*saveDialog.getComponent()) : nullptr;
    }
    static juce::TextEditor* getSaveNameField(juce::AlertWindow& dialog);

private:
    const Preset* presetOf(int id) const;
    // The item of the processor's current preset; 0 when it is not listed.
    int idOfCurrent(const VarnelProcessor::PresetName& current) const;

    VarnelProcessor& processor;
    bool menuOpen = false;
    int lastChosenId = 0;
    juce::Component::SafePointer<juce::AlertWindow> saveDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetMenu)
};
