#pragma once

// A compact numeric control bound to one plug-in parameter: a rounded box
// showing the value as text, with step arrows at its right end. Drag up and
// down (Shift for fine steps), step with the arrows, the wheel or the up and
// down keys, or type after a click, a double-click, Return or Space. Every
// change goes through a parameter attachment: a drag is one gesture, a step
// or a typed value a complete gesture of its own. Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class NumberField : public juce::Component, public juce::SettableTooltipClient, public juce::TextEditor::Listener
{
public:
    NumberField(juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager);
    ~NumberField() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed(const juce::KeyPress& key) override;
    // The focus ring is drawn only while the field (or its text field) has
    // the focus: every change of focus repaints it.
    void focusGained(FocusChangeType) override { repaint(); }
    void focusLost(FocusChangeType) override { repaint(); }
    void focusOfChildComponentChanged(FocusChangeType) override { repaint(); }

    // Return and focus loss apply the typed text; Escape drops it.
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;

    // Opens the inline text field (not while inactive).
    void beginEdit();
    // Closes it; with `apply`, a typed value that holds a number is set.
    void endEdit(bool apply);

    // An inactive field is dimmed, takes no clicks, keys, wheel or typing;
    // a text field open at that moment closes without applying.
    void setInactive(bool shouldBeInactive);
    bool isInactive() const noexcept { return inactive; }

    // A few words shown before the value, in the accent colour, the text
    // made smaller to fit ("no host tempo: 120 bpm"); empty: none.
    void setNote(const juce::String& newNote);
    const juce::String& getNote() const noexcept { return note; }
    // The text the field shows when not typing.
    juce::String shownText() const { return note + valueText(); }

    bool isEditing() const noexcept { return textEditor != nullptr; }
    juce::TextEditor* getTextEditor() const noexcept { return textEditor.get(); }
    float getValue() const noexcept { return value; }

    // The step of one arrow click, wheel notch or key press: 1 for integer
    // and choice parameters, else the range's interval, else a hundredth of
    // the range.
    float stepSize() const;
    // Where a drag that moved `dy` pixels up (negative: down) from
    // `startValue` lands; `fine` is Shift held. Clamped and snapped.
    float dragTarget(float startValue, int dy, bool fine) const;
    // The arrow zones in local coordinates.
    juce::Rectangle<float> upArrowZone() const;
    juce::Rectangle<float> downArrowZone() const;
    // The text field's place while typing.
    juce::Rectangle<int> editorBounds() const;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    class AccessibleValue;

    float clamp(float v) const;
    void step(int direction);
    juce::String valueText() const;

    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    float value = 0.0f;
    std::unique_ptr<juce::TextEditor> textEditor;
    bool dragging = false;
    bool dragMoved = false;
    bool inactive = false;
    juce::String note;
    float dragStartValue = 0.0f;
    int dragStartY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NumberField)
};
