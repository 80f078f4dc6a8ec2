/*
 * Fills a combo box from the factory and user presets and turns a chosen item into an applied
 * preset, a save dialog or an opened folder. Item ids tie it together: rebuild() hands them out by
 * list position, presetOf() turns one back into a preset, and idOfCurrent() finds the one for the
 * processor's current preset. Menu, keys and assistive technology meet in choose(). showCurrent()
 * sets the box without notification, so updating the display does not choose again. Since ids are
 * positions, the menu has to be rebuilt when the user list changes.
 */
#include "ui/PresetMenu.h"

#include "ui/Palette.h"

#include <algorithm>

namespace
{
// "Save preset": the alert window in the owner's look, with a name field of
// its own height (the framework's text boxes are 22 pixels high, their text
// touching the border).
class SaveDialog : public juce::AlertWindow
{
public:
    SaveDialog(juce::Component* owner, juce::LookAndFeel& look)
        : juce::AlertWindow("Save preset", "Name this pattern and its settings.", juce::MessageBoxIconType::NoIcon,
                            owner)
    {
        setLookAndFeel(&look);
        name.setFont(juce::Font(17.0f));
        name.setIndents(12, 10);
        name.setTextToShowWhenEmpty("Name", palette::muted);
        name.setSelectAllWhenFocused(true);
        name.setEscapeAndReturnKeysConsumed(false); // Return saves, Escape cancels
        name.setSize(320, 40);
        addCustomComponent(&name);
        // The button values become the dialog's result: promptSave() saves on 1 and ignores the
        // rest.
        addButton("Save", 1, juce::KeyPress(juce::KeyPress::returnKey));
        addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    }
    ~SaveDialog() override
    {
        // The window does not own custom components, and `name` is destroyed before the base
        // class; it is taken out while both still exist.
        removeCustomComponent(0);
        setLookAndFeel(nullptr);
    }

    juce::TextEditor name;
};
} // namespace

PresetMenu::PresetMenu(VarnelProcessor& p) : processor(p)
{
    revealFolder = [](const juce::File& folder) { folder.revealToUser(); };
    rebuild();
    setTextWhenNothingSelected("Presets");
    // Keys and assistive technology change the selection without the menu.
    onChange = [this] { choose(getSelectedId()); };
}

// The dialog is a window of its own that uses this box's look, so it would otherwise stay open
// after the box is gone.
PresetMenu::~PresetMenu() { closeSaveDialog(); }

void PresetMenu::rebuild()
{
    // This drops the selection as well, which is why savePresetNamed() calls showCurrent() after
    // rebuilding.
    clear(juce::dontSendNotification);
    auto& root = *getRootMenu();
    const auto& factory = factoryPresets();
    juce::String category;
    juce::PopupMenu pending;
    for (std::size_t i = 0; i < factory.size(); ++i)
    {
        // A submenu is closed when the category changes, so presets of one category must stand
        // together in the list. Categories A, A, B give A with ids 1 and 2 and B with id 3; a
        // later A would open a second submenu of that name.
        if (factory[i].category != category)
        {
            if (category.isNotEmpty())
                root.addSubMenu(category, pending);
            category = factory[i].category;
            pending = {};
        }
        // Counted from 1 because the combo box uses id 0 for no selection.
        pending.addItem(static_cast<int>(i) + 1, factory[i].name);
    }
    // The loop adds a group when the next one begins, so the last group is added here.
    if (category.isNotEmpty())
        root.addSubMenu(category, pending);

    const auto& user = processor.userPresets;
    if (!user.empty())
    {
        juce::PopupMenu userMenu;
        // With the full 3999 entries the last id is 5000 + 3998 = 8998, below the commands at 9000
        // and 9001.
        const auto count = std::min<std::size_t>(user.size(), kMaxUserPresets);
        for (std::size_t i = 0; i < count; ++i)
            userMenu.addItem(kFirstUserPresetId + static_cast<int>(i), user[i].name);
        root.addSubMenu("User", userMenu);
    }
    root.addSeparator();
    root.addItem(kSavePresetId, "Save preset...");
    root.addItem(kShowFolderId, "Show presets folder");
}

// The pointer leads into the preset lists themselves, so it must not be kept across a reload of
// the user presets.
const Preset* PresetMenu::presetOf(int id) const
{
    const auto& factory = factoryPresets();
    const auto& user = processor.userPresets;
    if (id >= 1 && id <= static_cast<int>(factory.size()))
        return &factory[static_cast<std::size_t>(id - 1)];
    // The same cap as in rebuild(): the save command gives 9000 - 5000 = 4000, which is not below
    // 3999, so a command id finds no preset even with a full list.
    if (id >= kFirstUserPresetId
        && id - kFirstUserPresetId < static_cast<int>(std::min<std::size_t>(user.size(), kMaxUserPresets)))
        return &user[static_cast<std::size_t>(id - kFirstUserPresetId)];
    return nullptr;
}

void PresetMenu::choose(int id)
{
    if (id == kShowFolderId)
    {
        // Picked by keys, the command's own text stands in the box; this puts the preset back.
        showCurrent();
        const auto folder = userPresetFolder();
        // Creates the folder if it is missing, so there is something to reveal before the first
        // save.
        folder.createDirectory();
        if (revealFolder)
            revealFolder(folder);
        return;
    }
    if (id == kSavePresetId)
    {
        // Chosen in the menu, the box still shows the preset (which the save
        // is likely named after); chosen by keys, it shows the command.
        if (getSelectedId() == kSavePresetId)
            showCurrent();
        promptSave();
        return;
    }
    const Preset* preset = presetOf(id);
    if (preset == nullptr)
        return;

    const auto chosen = *preset; // the list may be reloaded meanwhile
    // Recorded before the display is updated, so idOfCurrent() can tell this preset from another
    // with the same name and category.
    lastChosenId = id;
    // Read before applying, which replaces the text. It goes to undo just when the preset brings a
    // different pattern, so choosing the same one again adds no empty step.
    const auto before = processor.getPatternText();
    processor.applyPreset(chosen);
    if (before != chosen.pattern)
        processor.pushUndo(before);
    if (onApplied)
        onApplied();
    showCurrent();
}

void PresetMenu::promptSave()
{
    if (auto* open = saveDialog.getComponent())
    {
        open->toFront(true);
        return;
    }
    // Centred on the window that holds the box, as its owner's dialog.
    auto* dialog = new SaveDialog(getParentComponent(), getLookAndFeel());
    // A safe pointer: the window deletes itself when dismissed, and this then reads as null, so
    // the next call opens a new dialog.
    saveDialog = dialog;
    // The callback may run after this box is gone (the window closed): it
    // holds safe pointers to both.
    dialog->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [safe = juce::Component::SafePointer<PresetMenu>(this),
                                 window = juce::Component::SafePointer<juce::AlertWindow>(dialog)](int result) {
                                    if (safe == nullptr || window == nullptr || result != 1)
                                        return;
                                    if (auto* field = getSaveNameField(*window))
                                        safe->savePresetNamed(field->getText());
                                }),
                            true);
    // Typing goes to the name at once.
    dialog->name.grabKeyboardFocus();
}

juce::TextEditor* PresetMenu::getSaveNameField(juce::AlertWindow& dialog)
{
    auto* save = dynamic_cast<SaveDialog*>(&dialog);
    return save != nullptr ? &save->name : nullptr;
}

void PresetMenu::closeSaveDialog()
{
    // Deleting the window nulls the callback's pointer to it, so a callback still pending returns
    // without saving.
    if (auto* dialog = saveDialog.getComponent())
        delete dialog;
}

void PresetMenu::savePresetNamed(const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return;
    // A failed save returns before the rebuild, leaving the menu and the shown preset as they
    // were.
    if (!processor.saveUserPreset(trimmed))
    {
        if (onNotice)
            onNotice("Preset not saved", palette::error);
        return;
    }
    rebuild();
    showCurrent();
}

// Compares name and category, so a `lastChosenId` that means another preset after a reload is not
// trusted. Failing that, the first match counts, factory presets before user presets.
int PresetMenu::idOfCurrent(const VarnelProcessor::PresetName& current) const
{
    if (current.name.isEmpty())
        return 0;
    // Of presets with the same name, the one chosen here.
    if (const auto* chosen = presetOf(lastChosenId))
        if (chosen->category == current.category && chosen->name == current.name)
            return lastChosenId;
    const auto& factory = factoryPresets();
    for (std::size_t i = 0; i < factory.size(); ++i)
        if (factory[i].category == current.category && factory[i].name == current.name)
            return static_cast<int>(i) + 1;
    const auto count = std::min<std::size_t>(processor.userPresets.size(), kMaxUserPresets);
    for (std::size_t i = 0; i < count; ++i)
        if (processor.userPresets[i].category == current.category && processor.userPresets[i].name == current.name)
            return kFirstUserPresetId + static_cast<int>(i);
    return 0;
}

void PresetMenu::showCurrent()
{
    const auto current = processor.currentPreset();
    const int id = idOfCurrent(current);
    if (current.name.isEmpty())
    {
        if (getSelectedId() != 0 || getText().isNotEmpty())
            setSelectedId(0, juce::dontSendNotification);
    }
    else if (id != 0 && !processor.currentPresetModified())
    {
        if (getSelectedId() != id)
            setSelectedId(id, juce::dontSendNotification);
    }
    else
    {
        // Changed since it was applied (or no longer listed): the name, marked.
        const auto marked = current.name + " *";
        // No item normally bears the marked text, so setting it leaves the selected id at 0. Once
        // the preset counts as unmodified again, the ids differ and the plain name returns.
        if (getText() != marked)
            setText(marked, juce::dontSendNotification);
    }
}

void PresetMenu::showPopup()
{
    // Works on a copy, so the ticks and the look set here do not stay in the box's own menu.
    auto menu = *getRootMenu();
    const int shown = idOfCurrent(processor.currentPreset());
    // The iterator descends into submenus. Entries with id 0, such as separators and submenu
    // headings, are passed over; otherwise they would be ticked when no preset is current.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().itemID != 0)
            it.getItem().isTicked = it.getItem().itemID == shown;

    auto& lf = getLookAndFeel();
    menu.setLookAndFeel(&lf);
    // The box's own text label (its only child) places the menu as the
    // stock popup does.
    auto options = juce::PopupMenu::Options().withTargetComponent(this).withMinimumWidth(getWidth());
    for (auto* child : getChildren())
        if (auto* textLabel = dynamic_cast<juce::Label*>(child))
            options = lf.getOptionsForComboBoxPopupMenu(*this, *textLabel);
    menuOpen = true;
    menu.showMenuAsync(options, [safe = juce::Component::SafePointer<PresetMenu>(this)](int result) {
        if (safe == nullptr)
            return;
        safe->menuOpen = false;
        // The combo box treats its popup as open until told otherwise and would not open it again
        // without this call.
        safe->hidePopup();
        // A result of 0 means the menu was dismissed. Calling choose() directly, without a change
        // of selection, is what lets the shown preset be chosen again.
        if (result != 0)
            safe->choose(result);
    });
}
