/*
 * Turns mouse, wheel, key, typed and assistive input into values for one parameter and draws the
 * value that comes back. Input handlers do not write `value` themselves: they hand a target to
 * `attachment`, whose callback stores the value and repaints. Three states decide what input does:
 * `inactive`, `dragging` and an open `textEditor`. A press outside the arrows opens a gesture,
 * which has to be closed either on release or when the field goes inactive, and a press that did
 * not move turns into typing.
 */
#include "ui/NumberField.h"

#include "ui/Palette.h"

#include <cmath>

namespace
{
// Shared by the arrow hit zones and the painted arrows. paint() and editorBounds() reserve room
// for the arrows with figures of their own (22 and 30), so a new width has to be carried there
// too.
constexpr float kStepZoneWidth = 22.0f;
constexpr int kDragThreshold = 3; // pixels before a press becomes a drag
constexpr const char* kDefaultHelp =
    "Drag up or down, click to type, or step with the arrows, the wheel or the arrow keys.";
} // namespace

// What assistive technology reads and sets: the value in the parameter's own
// units, within its range, read-only while the field is inactive.
class NumberField::AccessibleValue final : public juce::AccessibilityRangedNumericValueInterface
{
public:
    explicit AccessibleValue(NumberField& f) : field(f) {}

    bool isReadOnly() const override { return field.inactive; }
    double getCurrentValue() const override { return field.value; }
    void setValue(double newValue) override
    {
        // Assistive technology may still hold this object while the field is inactive, so the
        // write is checked here as well as in isReadOnly().
        if (!field.inactive)
            field.attachment.setValueAsCompleteGesture(field.clamp(static_cast<float>(newValue)));
    }
    AccessibleValueRange getRange() const override
    {
        const auto& range = field.parameter.getNormalisableRange();
        // The interval reported is the step of an arrow click, so both ways of stepping move
        // equally far.
        return {{range.start, range.end}, field.stepSize()};
    }

private:
    NumberField& field;
};

namespace
{
// Presents the field as a slider whose press action opens the text field. The tooltip set by the
// owner takes precedence as help; the default text stands in when it is empty.
class NumberFieldHandler final : public juce::AccessibilityHandler
{
public:
    NumberFieldHandler(NumberField& f, std::unique_ptr<juce::AccessibilityValueInterface> valueInterface)
        : AccessibilityHandler(
            f, juce::AccessibilityRole::slider,
            juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [&f] { f.beginEdit(); }),
            Interfaces{std::move(valueInterface)}),
          field(f)
    {
    }

    juce::String getHelp() const override
    {
        const auto tip = field.getTooltip();
        return tip.isNotEmpty() ? tip : juce::String(kDefaultHelp);
    }

private:
    NumberField& field;
};
} // namespace

NumberField::NumberField(juce::RangedAudioParameter& param, juce::UndoManager* undoManager)
    : parameter(param), attachment(
                            param,
                            [this](float newValue) {
                                // Arrives in the parameter's own units, also for changes made by
                                // the host, so the display follows automation too.
                                value = newValue;
                                repaint();
                            },
                            undoManager)
{
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    setTitle(param.getName(64));
    // Has to wait for the constructor body: `value` is declared after `attachment`, so its
    // initialiser would put 0 over a value delivered while the members were still being built.
    attachment.sendInitialUpdate();
}

// Stops listening first, so that losing focus during teardown does not call endEdit() on a field
// that is being destroyed.
NumberField::~NumberField()
{
    if (textEditor != nullptr)
        textEditor->removeListener(this);
}

// Keeps to the range's ends but does not snap to its interval; dragTarget() snaps on its own.
float NumberField::clamp(float v) const
{
    const auto& range = parameter.getNormalisableRange();
    return juce::jlimit(range.start, range.end, v);
}

float NumberField::stepSize() const
{
    // The type is asked before the range, so whole-number and choice parameters move by one item.
    // A continuous range of 0 to 10 without an interval steps by 0.1.
    if (dynamic_cast<const juce::AudioParameterInt*>(&parameter) != nullptr
        || dynamic_cast<const juce::AudioParameterChoice*>(&parameter) != nullptr)
        return 1.0f;
    const auto& range = parameter.getNormalisableRange();
    if (range.interval > 0.0f)
        return range.interval;
    return (range.end - range.start) / 100.0f;
}

float NumberField::dragTarget(float startValue, int dy, bool fine) const
{
    const auto& range = parameter.getNormalisableRange();
    // The full range takes 200 pixels, or 2000 with Shift. On a range of 0 to 100 from 50, 30
    // pixels up give 50 + 30 * 0.5 = 65; with Shift, 25 pixels give 51.25, which an interval of 1
    // snaps to 51.
    const float perPixel = (range.end - range.start) / (fine ? 2000.0f : 200.0f);
    float v = clamp(startValue + static_cast<float>(dy) * perPixel);
    if (range.interval > 0.0f)
        v = range.snapToLegalValue(v); // the range's own rule, or the nearest multiple of the interval
    return v;
}

// The upper half of the right-hand strip. In a field of 100 by 30 it covers x 78 to 100 and y 0 to
// 15, and the lower zone starts at 15; a rectangle excludes its bottom edge, so no point lies in
// both.
juce::Rectangle<float> NumberField::upArrowZone() const
{
    const auto b = getLocalBounds().toFloat();
    const float zw = juce::jmin(b.getWidth(), kStepZoneWidth);
    const float hh = juce::jmin(b.getHeight(), b.getHeight() * 0.5f);
    return {b.getRight() - zw, b.getY(), zw, hh};
}

juce::Rectangle<float> NumberField::downArrowZone() const
{
    const auto b = getLocalBounds().toFloat();
    const float zw = juce::jmin(b.getWidth(), kStepZoneWidth);
    const float hh = juce::jmin(b.getHeight(), b.getHeight() * 0.5f);
    return {b.getRight() - zw, b.getBottom() - hh, zw, hh};
}

juce::Rectangle<int> NumberField::editorBounds() const
{
    const auto b = getLocalBounds();
    // At 100 by 30 this is 70 wide from x 4, ending at 74, just short of the arrows at 78. The
    // jmax calls keep a tiny field from giving a negative size.
    return {b.getX() + 4, b.getY() + 3, juce::jmax(b.getWidth() - 30, 0), juce::jmax(b.getHeight() - 6, 0)};
}

// getText() expects a normalised value, hence the conversion from the parameter's units.
juce::String NumberField::valueText() const { return parameter.getText(parameter.convertTo0to1(value), 0); }

void NumberField::step(int direction)
{
    attachment.setValueAsCompleteGesture(clamp(value + static_cast<float>(direction) * stepSize()));
}

void NumberField::setInactive(bool shouldBeInactive)
{
    if (inactive == shouldBeInactive)
        return;
    inactive = shouldBeInactive;
    if (inactive)
    {
        // mouseUp() returns early once `dragging` is false, so the open gesture must be closed
        // here or the host would see it go on.
        if (dragging)
        {
            attachment.endGesture();
            dragging = false;
        }
        endEdit(false);
    }
    // Clicks then pass to whatever lies behind. Keys do not depend on this setting, which is why
    // keyPressed() checks `inactive` itself.
    setInterceptsMouseClicks(!inactive, !inactive);
    repaint();
}

void NumberField::resized()
{
    if (textEditor != nullptr)
        textEditor->setBounds(editorBounds());
}

void NumberField::mouseDown(const juce::MouseEvent& e)
{
    if (isEditing() || inactive)
        return;
    grabKeyboardFocus();
    dragMoved = false;
    const auto p = e.position;
    // Arrows act on the press and leave `dragging` false, so the drag and release that follow do
    // nothing.
    if (upArrowZone().contains(p))
    {
        step(+1);
        return;
    }
    if (downArrowZone().contains(p))
    {
        step(-1);
        return;
    }
    // The gesture is opened before it is known whether this is a drag or a click; mouseUp() closes
    // it in both cases.
    dragging = true;
    dragStartValue = value;
    dragStartY = e.getPosition().y;
    attachment.beginGesture();
}

void NumberField::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    // Screen y grows downwards, so the subtraction makes an upward move positive.
    const int dy = dragStartY - e.getPosition().y;
    if (!dragMoved)
    {
        if (std::abs(dy) < kDragThreshold)
            return;
        // Stays set until the next press: a drag that returns to its start is still a drag and
        // does not open the text field.
        dragMoved = true;
    }
    attachment.setValueAsPartOfGesture(dragTarget(dragStartValue, dy, e.mods.isShiftDown()));
}

void NumberField::mouseUp(const juce::MouseEvent&)
{
    if (!dragging)
        return;
    // Closed before beginEdit(), because a typed value is sent later as a complete gesture of its
    // own.
    attachment.endGesture();
    dragging = false;
    if (!dragMoved)
        beginEdit(); // a plain click on the value starts typing
}

void NumberField::mouseDoubleClick(const juce::MouseEvent&)
{
    if (!isEditing())
        beginEdit();
}

void NumberField::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (isEditing() || inactive)
        return;
    // Just the sign counts: a small delta moves one step, as a large one does, and a purely
    // sideways scroll moves none.
    if (wheel.deltaY > 0.0f)
        step(+1);
    else if (wheel.deltaY < 0.0f)
        step(-1);
}

bool NumberField::keyPressed(const juce::KeyPress& key)
{
    // Returning false lets the key travel on to the parent, including keys the open text field
    // passed up.
    if (isEditing() || inactive)
        return false;
    if (key == juce::KeyPress::upKey)
    {
        step(+1);
        return true;
    }
    if (key == juce::KeyPress::downKey)
    {
        step(-1);
        return true;
    }
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        beginEdit();
        return true;
    }
    return false;
}

void NumberField::beginEdit()
{
    if (inactive || isEditing())
        return;
    textEditor = std::make_unique<juce::TextEditor>();
    textEditor->setFont(juce::Font(14.0f));
    textEditor->setJustification(juce::Justification::centred);
    textEditor->setIndents(2, 0);
    textEditor->setText(valueText(), false);
    // Set before the focus is taken, so the old value is selected and the first key typed replaces
    // it.
    textEditor->setSelectAllWhenFocused(true);
    textEditor->addListener(this);
    // The editor must be a visible child before it can take the keyboard focus.
    addAndMakeVisible(*textEditor);
    textEditor->setBounds(editorBounds());
    textEditor->grabKeyboardFocus();
    repaint();
}

void NumberField::endEdit(bool apply)
{
    // Makes a repeated call harmless to the value: with no editor open, nothing is applied.
    if (textEditor == nullptr)
    {
        repaint();
        return;
    }
    // Taken out first, so the focus change that removing it causes finds no
    // field to close a second time.
    auto closing = std::move(textEditor);
    const auto text = closing->getText().trim();
    closing->removeListener(this);
    removeChildComponent(closing.get());
    closing.reset();

    // Text without a digit holds no number; the parameter's own reading would
    // turn it into the range's start. Choice and switch parameters read names.
    const bool readsNames = dynamic_cast<const juce::AudioParameterChoice*>(&parameter) != nullptr
                            || dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr;
    // The text is read as a normalised value, then brought back to units for the attachment. On a
    // numeric parameter "abc" leaves the value alone, while "12 ms" passes the digit test; blank
    // text changes nothing.
    if (apply && text.isNotEmpty() && (readsNames || text.containsAnyOf("0123456789")))
        attachment.setValueAsCompleteGesture(clamp(parameter.convertFrom0to1(parameter.getValueForText(text))));
    repaint();
}

void NumberField::textEditorReturnKeyPressed(juce::TextEditor&) { endEdit(true); }
void NumberField::textEditorEscapeKeyPressed(juce::TextEditor&) { endEdit(false); }
void NumberField::textEditorFocusLost(juce::TextEditor&) { endEdit(true); }

void NumberField::setNote(const juce::String& newNote)
{
    if (note == newNote)
        return;
    note = newNote;
    repaint();
}

void NumberField::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();

    g.setColour(inactive ? palette::panel : palette::panelRaised);
    g.fillRoundedRectangle(b, 8.0f);

    if (!isEditing())
    {
        // The argument counts children too, matching the repaint when a child's focus changes.
        if (hasKeyboardFocus(true))
        {
            g.setColour(palette::amber.withAlpha(0.6f));
            g.drawRoundedRectangle(x + 0.75f, y + 0.75f, w - 1.5f, h - 1.5f, 8.0f, 1.0f);
        }
        // Leaves 10 pixels at the left and 22 for the arrows: a width of 100 gives text from x 10
        // to 78.
        const float textWidth = juce::jmax(juce::jmax(w - 22.0f, 0.0f) - 10.0f, 0.0f);
        auto area = juce::Rectangle<float>(x + 10.0f, y, textWidth, h);
        if (note.isNotEmpty())
        {
            // Two lines: the note (without its colon) over the value.
            const float half = juce::jmax(h * 0.5f - 2.0f, 0.0f);
            g.setFont(juce::Font(11.0f));
            g.setColour(palette::amber);
            // At a height of 30, `half` is 13: the note takes y 2 to 13 and the value starts at
            // 14. A note "Tempo: " loses its blank first, then its colon.
            g.drawText(note.trimEnd().trimCharactersAtEnd(":"), area.withTrimmedBottom(h - half).withTrimmedTop(2.0f),
                       juce::Justification::centredBottom, true);
            area = area.withTrimmedTop(half + 1.0f);
        }
        g.setFont(juce::Font(note.isNotEmpty() ? 13.0f : 14.0f));
        g.setColour(inactive ? palette::muted : palette::ivory);
        g.drawText(valueText(), area,
                   note.isNotEmpty() ? juce::Justification::centredTop : juce::Justification::centred, true);
    }

    // Repeats the geometry of the two arrow zones, so each triangle sits in the middle of the area
    // that reacts to it. The arrows are drawn while typing too.
    const float zw = juce::jmin(w, kStepZoneWidth);
    const float zx = x + w - zw;
    const float hh = juce::jmin(h, h * 0.5f);
    const float cx = zx + zw * 0.5f;
    g.setColour(palette::muted.withAlpha(inactive ? 0.3f : 0.7f));
    juce::Path arrows;
    const float upY = y + hh * 0.5f;
    arrows.addTriangle(cx - 3.5f, upY + 2.0f, cx + 3.5f, upY + 2.0f, cx, upY - 2.5f);
    const float downY = y + h - hh + hh * 0.5f;
    arrows.addTriangle(cx - 3.5f, downY - 2.0f, cx + 3.5f, downY - 2.0f, cx, downY + 2.5f);
    g.fillPath(arrows);
}

std::unique_ptr<juce::AccessibilityHandler> NumberField::createAccessibilityHandler()
{
    return std::make_unique<NumberFieldHandler>(*this, std::make_unique<AccessibleValue>(*this));
}
