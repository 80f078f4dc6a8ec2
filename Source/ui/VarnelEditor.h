#pragma once

// The plug-in window: the pattern field with its error line, the picture of
// the cycle, the Help, Undo and Mutate buttons, the preset menu, nine knobs,
// five selectors, three toggles, the tempo field and the notation panel.
//
// The editor owns no musical state. The controls are bound to the
// processor's parameters through attachments (identifiers from the parameter
// table); the pattern text lives in the processor. A tick every 33 ms or so
// ticks the processor (whose own timer rests while the window is on screen),
// reloads the field when the processor's text changed by itself (an
// evolution, a restored state), shows the error line and lets the view
// repaint what changed. The tick rides on the display's refresh callbacks,
// which the window gets anyway, so an idle window adds no timer of its own
// to wake the message thread. Everything here runs on the message thread.

#include "plugin/VarnelProcessor.h"
#include "ui/EditorButtons.h"
#include "ui/EditorLayout.h"
#include "ui/FieldMarks.h"
#include "ui/LookAndFeel.h"
#include "ui/NotationPanel.h"
#include "ui/NumberField.h"
#include "ui/PresetMenu.h"
#include "ui/SlotStrip.h"
#include "ui/VarnelView.h"

#include "mutate/Intent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class VarnelEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kDefaultWidth = 1040, kDefaultHeight = 476;
    // The minimum is the smallest size at which every text fits whole (the
    // knobs' widest values set the width).
    static constexpr int kMinWidth = 1004, kMinHeight = 440, kMaxWidth = 1900, kMaxHeight = 1000;
    static constexpr int kTimerMs = 33;
    static constexpr juce::int64 kNoticeMs = 1800;
    // With Tempo on Host, how long without a tempo from the host before the
    // tempo field says it runs on its own.
    static constexpr juce::int64 kNoHostTempoMs = 1000;
    static constexpr const char* kNoHostTempoNote = "no host tempo: ";

    // The knobs' and selectors' parameters, in layout order.
    static constexpr std::array<params::Param, EditorLayout::kKnobCount> kKnobParams{
        params::attack, params::release, params::length, params::dynamics, params::swing,
        params::drift,  params::mix,     params::stereo, params::filter};
    static_assert(kKnobParams[EditorLayout::kDriftKnob] == params::drift);
    // The place of a knob's parameter in kKnobParams (and `knobs`).
    static constexpr std::size_t knobIndex(params::Param param)
    {
        for (std::size_t i = 0; i < kKnobParams.size(); ++i)
            if (kKnobParams[i] == param)
                return i;
        return kKnobParams.size();
    }
    static constexpr std::array<params::Param, 5> kSelectorParams{params::cycle, params::audition, params::sync,
                                                                  params::trigger, params::evolve};

    explicit VarnelEditor(VarnelProcessor& processor);
    ~VarnelEditor() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    // The 33 ms tick; public so tests can tick without a message loop.
    void timerCallback();
    void parentHierarchyChanged() override;

    // Reloads the field from the processor and clears the preset shown.
    void refreshPatternField();
    // One mutation of the kind asked for (the Mutate button and its menu).
    void applyIntent(orvane::Intent intent);
    // The Undo button's click, and its shift-click (Ctrl+Shift+Z).
    void undo();
    void redo();
    // Builds the intent menu (the Mutate button's menu).
    juce::PopupMenu intentMenu() const;

    // The pattern field's font and lines for a text in a field of a size:
    // the largest font height from kFieldFontHeight down to
    // kFieldSmallestFontHeight (11 pixels to the em) at which every line,
    // wrapped at spaces, fits; the smallest, overflowing, when none does.
    static constexpr float kFieldFontHeight = 22.0f, kFieldSmallestFontHeight = 14.0f;
    static constexpr int kFieldLeftIndent = 14;
    struct FieldFit
    {
        float fontHeight = kFieldFontHeight;
        int lines = 1;
        int topIndent = 9;
        bool overflows = false;
    };
    static FieldFit fieldFitFor(const juce::String& text, int width, int height);
    float getFieldFontHeight() const noexcept { return fieldFontHeight; }

    // Shows a short message on the error line for 1.8 s (a parse error
    // takes precedence).
    void showNotice(const juce::String& text, juce::Colour colour);

    // Milliseconds since 1970; tests replace it.
    std::function<juce::int64()> now;

    // The underline under the pattern field's character at the error's
    // position (after the last one when the text ends too soon), in the
    // editor's coordinates; empty while the text parses.
    juce::Rectangle<int> errorMark() const;

    float getDnaFlash() const noexcept { return dnaFlash; }
    juce::int64 getNoticeUntilMs() const noexcept { return noticeUntilMs; }

private:
    struct Knob
    {
        juce::Slider slider;
        juce::Label label;
    };
    struct Selector
    {
        juce::ComboBox box;
        juce::Label label;
    };

    // The pointer over the pattern field (and its inner parts), for the
    // words it points at.
    struct FieldPointer : juce::MouseListener
    {
        explicit FieldPointer(VarnelEditor& e) : editor(e) {}
        void mouseMove(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        VarnelEditor& editor;
    };
    // Links the view and the field both ways (after buildViewArea).
    void buildPictureLinks();

    // The rows of the window, top to bottom as it shows them; each makes its
    // children, their callbacks and their parameter attachments.
    void buildHeader();
    void buildPatternRow();
    void buildErrorLine();
    void buildViewArea();
    void buildKnobRow();
    void buildSelectorBlock();

    void makeKnob(Knob& knob, params::Param param);
    void makeSelector(Selector& selector, const juce::String& labelText, params::Param param);
    void loadExample(const juce::String& example);
    void updateTempoField();
    void updateErrorLine(const VarnelProcessor::PatternStatus& status);
    void updateSlotStrip(const VarnelProcessor::PatternStatus& status);
    void fitFieldToLines();

    VarnelProcessor& processor;
    OrvaneLookAndFeel lookAndFeel;
    std::unique_ptr<juce::Drawable> makerLogo, productLogo;

public:
    // The children, in construction order; reachable for tests, changed only
    // by the editor.
    juce::TextEditor patternField;
    HelpButton helpButton;
    UndoButton undoButton;
    DnaButton dnaButton;
    PresetMenu presetMenu;
    juce::Label errorLabel;
    SlotStrip slotStrip; // in the error line's place while it is empty
    VarnelView view;
    NotationPanel notationPanel;
    std::array<Knob, EditorLayout::kKnobCount> knobs;
    juce::ToggleButton midiOutToggle;
    juce::ToggleButton driftVaryToggle;
    std::array<Selector, 5> selectors;
    juce::Label bpmLabel;
    std::unique_ptr<NumberField> tempoField; // none without a "tempo" parameter
    juce::ToggleButton bypassToggle;
    // Without a tooltip window the framework shows no tooltips. For as long
    // as one exists it asks the display where the pointer is, several times a
    // second, which would wake an idle program for nothing: it is made when
    // the pointer moves over the window and goes when the pointer leaves or
    // has rested for kRestMs (a tip shown by then goes with it).
    struct TooltipsWhileMoving : juce::MouseListener, juce::Timer
    {
        static constexpr int kRestMs = 5000;
        explicit TooltipsWhileMoving(VarnelEditor& e) : editor(e) {}
        void mouseMove(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void timerCallback() override; // the pointer rested: the window goes
        VarnelEditor& editor;
        std::unique_ptr<juce::TooltipWindow> window;
    };
    TooltipsWhileMoving tooltips{*this};
    // The picture's marks in the field: the word under the pointer in the
    // picture, the words sounding now.
    FieldMarks fieldMarks{patternField};

    // The links between the field and the picture, on each tick: the words
    // the view finds sounding are lit in the field, and the word under the
    // pointer in the field (or else at its caret, while it has the focus)
    // marks its steps in the picture. Nothing while the text has an error or
    // the field shows another text than the processor's.
    void updatePictureLinks(const VarnelProcessor::PatternStatus& status);
    // The field's character index of byte `byte` of its text, and back.
    int fieldCharOf(std::size_t byte) const;
    std::size_t fieldByteOf(int charIndex) const;

private:
    float dnaFlash = 0.0f;
    float fieldFontHeight = 22.0f;
    bool intentMenuOpen = false;
    int seenChangeCount = 0;
    juce::String notice;
    juce::Colour noticeColour;
    juce::int64 noticeUntilMs = 0;
    juce::int64 hostTempoSeenMs = 0; // the last tick with a host tempo, or not on Host
    int errorChar = -1;              // the error's character index in the text; -1 when none
    juce::Rectangle<int> errorMarkShown;
    std::weak_ptr<const orvane::Pattern> periodTakenFrom;
    // The display's refresh callbacks, while the window is on screen; the
    // tick runs on those at least kTimerMs apart.
    void onDisplayRefresh();
    void updateTickSource();
    std::unique_ptr<juce::VBlankAttachment> displayRefresh;
    juce::uint32 lastTickMs = 0;
    bool processorTicked = false;
    // Whether resized() keeps the size in the processor's state: not while
    // the constructor sizes the window.
    bool recordsSize = false;
    FieldPointer fieldPointer{*this};
    int fieldPointerChar = -1; // the field's character under the pointer; -1: none
    std::string fieldUtf8;     // the field's text as the byte offsets count
    juce::String fieldUtf8Of;  // the text fieldUtf8 was made from
    bool fieldInSync = false;  // the field shows the processor's text, which parses

    // Last, so they go first.
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::array<std::unique_ptr<SliderAttachment>, EditorLayout::kKnobCount> knobAttachments;
    std::array<std::unique_ptr<ComboBoxAttachment>, 5> selectorAttachments;
    std::unique_ptr<ButtonAttachment> driftVaryAttachment, midiOutAttachment, bypassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VarnelEditor)
};
