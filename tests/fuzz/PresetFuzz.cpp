// Bytes -> a user preset file in a temporary folder -> loadUserPresets -> the
// editor's preset menu -> choosing the preset in it.
// Properties: at most one preset, listed under "User" with a name and a
// pattern; the menu's "User" part lists exactly it; choosing it sets the
// processor's text to its pattern and leaves every parameter finite and
// inside its range. Every input starts from the same processor state: the
// processor and its editor live for the whole run, and after an input that
// chose a preset (the one step that changes the processor) the state saved at
// start-up is restored.

#include "FuzzCheck.h"

#include "plugin/VarnelProcessor.h"
#include "support/TemporaryHome.h"
#include "ui/VarnelEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

using fuzzcheck::require;

namespace
{

// Made once and never destroyed: at exit the framework's own statics may
// already be gone.
struct Rig
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::File folder;
    juce::File file;
    VarnelProcessor processor;
    juce::MemoryBlock startState;
    VarnelEditor editor{processor};
    // A preset was chosen since the processor was last in the start state.
    bool changed = false;

    explicit Rig(const juce::File& presetFolder) : folder(presetFolder), file(folder.getChildFile("Fuzzed.json"))
    {
        folder.createDirectory();
        processor.getStateInformation(startState);
    }

    void reset()
    {
        processor.setStateInformation(startState.getData(), static_cast<int>(startState.getSize()));
        processor.undoHistory.clear();
        changed = false;
    }
};

Rig* rig = nullptr;

// The items of the preset menu's "User" part: (id, text).
std::vector<std::pair<int, juce::String>> userMenuItems(juce::ComboBox& box)
{
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator top(*box.getRootMenu()); top.next();)
    {
        const auto& item = top.getItem();
        if (item.text != "User" || item.subMenu == nullptr)
            continue;
        for (juce::PopupMenu::MenuItemIterator inner(*item.subMenu); inner.next();)
            items.emplace_back(inner.getItem().itemID, inner.getItem().text);
    }
    return items;
}

juce::ComboBox& presetBoxOf(VarnelEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* box = dynamic_cast<PresetMenu*>(child))
            return *box;
    require(false, "the editor has a preset menu");
    std::abort();
}

void checkParameters(VarnelProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        const float raw = *processor.parameters.getRawParameterValue(ranged->getParameterID());
        const auto& range = ranged->getNormalisableRange();
        require(std::isfinite(raw) && raw >= range.start && raw <= range.end,
                "a chosen preset leaves every parameter finite and inside its range");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static const testsupport::TemporaryHome home("varnel-fuzz-preset");
    rig = new Rig(home.folder.getChildFile("presets"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& processor = rig->processor;
    if (rig->changed)
        rig->reset();

    require(fuzzcheck::writeInPlace(rig->file.getFullPathName().toRawUTF8(), data, size), "the preset file is written");
    const auto presets = loadUserPresets(rig->folder);
    require(presets.size() <= 1, "one file gives at most one preset");
    for (const auto& preset : presets)
    {
        require(preset.category == "User", "a user preset is listed under User");
        require(preset.name.isNotEmpty(), "a user preset has a name");
        require(preset.pattern.isNotEmpty(), "a user preset has a pattern");
    }

    processor.userPresets = presets;
    rig->editor.presetMenu.rebuild();
    auto& box = presetBoxOf(rig->editor);
    const auto items = userMenuItems(box);
    require(items.size() == presets.size(), "the menu lists every user preset");
    if (presets.empty())
        return 0;
    require(items[0].first == PresetMenu::kFirstUserPresetId && items[0].second == presets[0].name,
            "the menu lists the preset by its name");

    rig->changed = true;
    rig->editor.presetMenu.choose(PresetMenu::kFirstUserPresetId);
    require(processor.getPatternText() == presets[0].pattern, "choosing a preset sets its pattern");
    checkParameters(processor);
    return 0;
}
