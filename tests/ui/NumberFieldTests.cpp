// The number field on the processor's tempo parameter (40 to 240 BPM, step
// 0.1): drags, steps, the wheel, keys, typing, the inactive state.

#include "UiTestSupport.h"

#include "plugin/Params.h"
#include "plugin/VarnelProcessor.h"
#include "ui/LookAndFeel.h"
#include "ui/NumberField.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{

// Counts the host-visible gestures of one parameter.
struct GestureLog final : juce::AudioProcessorParameter::Listener
{
    // Begins and ends are counted apart, so a test can tell a gesture left open from one that
    // never began. Assigning {} to the log sets the three counters back to zero.
    int begins = 0;
    int ends = 0;
    int changes = 0;
    void parameterValueChanged(int, float) override { ++changes; }
    // The conditional yields the counter itself, not a copy, so the increment lands on whichever
    // one was chosen.
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
};

// The members are public because the step table's lambdas reach them through a NumberFieldTest
// reference, which protected access would not allow from a TEST_F class. In the 126 by 32 field, x
// = 50 falls on the value and x = 115 on the arrows, with y = 4 for up and y = 28 for down.
class NumberFieldTest : public ::testing::Test
{
public:
    NumberFieldTest()
        : tempo(
            *dynamic_cast<juce::RangedAudioParameter*>(processor.parameters.getParameter(params::idOf(params::tempo)))),
          field(tempo, nullptr)
    {
        field.setSize(126, 32);
        field.setLookAndFeel(&lookAndFeel); // as inside the editor, for the snapshots
        tempo.addListener(&log);
    }
    ~NumberFieldTest() override
    {
        // The log is declared last and so destroyed first; it has to leave the parameter's
        // listener list before that happens.
        tempo.removeListener(&log);
        field.setLookAndFeel(nullptr);
    }

    // The parameter stores a normalised 0 to 1 value; this turns it back into BPM.
    float tempoValue() const { return tempo.convertFrom0to1(tempo.getValue()); }

    // Sends the mouse-down alone, so a test using it sees what happens before any release.
    void press(float x, float y, juce::ModifierKeys mods = {}) { field.mouseDown(uitest::mouseAt(field, x, y, mods)); }
    // Plays press, move and release at a fixed x, so only the vertical distance counts. The last
    // two events carry the press point as well as their own position.
    void drag(float fromY, float toY, juce::ModifierKeys mods = {})
    {
        press(50.0f, fromY, mods);
        field.mouseDrag(uitest::mouseAt(field, 50.0f, toY, mods, {50.0f, fromY}, true));
        field.mouseUp(uitest::mouseAt(field, 50.0f, toY, mods, {50.0f, fromY}, true));
    }
    void wheel(float deltaY)
    {
        // Value-initialised, so the fields not set here are zero or false and only deltaY
        // describes the movement.
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        field.mouseWheelMove(uitest::mouseAt(field, 50.0f, 16.0f), details);
    }
    void type(const juce::String& text)
    {
        field.beginEdit();
        // A failed ASSERT here returns from this helper only; the calling test carries on.
        ASSERT_NE(field.getTextEditor(), nullptr);
        field.getTextEditor()->setText(text);
    }

    // The order of these members matters: tempo refers into processor and field is built on tempo,
    // so each must follow what it uses. Destruction runs in reverse, so the look and feel and the
    // processor outlive the field.
    OrvaneLookAndFeel lookAndFeel;
    VarnelProcessor processor;
    juce::RangedAudioParameter& tempo;
    NumberField field;
    GestureLog log;
};

} // namespace

TEST_F(NumberFieldTest, StartsWithTheParameterValue)
{
    EXPECT_FLOAT_EQ(field.getValue(), 120.0f);
    EXPECT_FLOAT_EQ(field.stepSize(), 0.1f);
    EXPECT_TRUE(field.getWantsKeyboardFocus());
}

TEST_F(NumberFieldTest, DragsMoveTheValueInOneGesture)
{
    // One pixel is worth 1 BPM, or 0.1 with Shift: from y = 16 to 6 is 10 px, giving 130 or 121.
    // Two pixels still count as a click and open the text box, while three move the value. The far
    // cases travel about 2000 px and stop at 240 and 40.
    const struct
    {
        const char* name;
        float toY; // from y = 16
        bool shift;
        float expected;
        bool opensTextBox;
    } cases[] = {
        {"10 px up", 6.0f, false, 130.0f, false},          {"10 px up with Shift", 6.0f, true, 121.0f, false},
        {"10 px down", 26.0f, false, 110.0f, false},       {"3 px up moves", 13.0f, false, 123.0f, false},
        {"2 px is a click", 14.0f, false, 120.0f, true},   {"far up clamps", -2000.0f, false, 240.0f, false},
        {"far down clamps", 2000.0f, false, 40.0f, false}, {"3 px up with Shift", 13.0f, true, 120.3f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        tempo.setValueNotifyingHost(tempo.convertTo0to1(120.0f));
        // Cleared after the value is put back to 120, so that change is not counted.
        log = {};
        drag(16.0f, c.toY, c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys::noModifiers);
        EXPECT_NEAR(tempoValue(), c.expected, 1e-3);
        EXPECT_NEAR(field.getValue(), c.expected, 1e-3);
        // Holds for the 2 px click too: it opens and closes a gesture although the value stays at
        // 120.
        EXPECT_EQ(log.begins, 1);
        EXPECT_EQ(log.ends, 1);
        EXPECT_EQ(field.isEditing(), c.opensTextBox);
        // The click case leaves the text box open; closing it lets the next case start from a
        // field that is not editing.
        field.endEdit(false);
    }
}

TEST_F(NumberFieldTest, ArrowsWheelAndKeysStepAsCompleteGestures)
{
    const struct
    {
        const char* name;
        // Each action takes the fixture as an argument, so the lambdas need no capture and the
        // table can hold mouse, wheel and key input alike.
        std::function<void(NumberFieldTest&)> act;
        float expected;
    } cases[] = {
        {"up arrow", [](NumberFieldTest& t) { t.press(115.0f, 4.0f); }, 120.1f},
        {"down arrow", [](NumberFieldTest& t) { t.press(115.0f, 28.0f); }, 119.9f},
        {"wheel up", [](NumberFieldTest& t) { t.wheel(0.2f); }, 120.1f},
        {"wheel down", [](NumberFieldTest& t) { t.wheel(-0.2f); }, 119.9f},
        {"up key", [](NumberFieldTest& t) { EXPECT_TRUE(t.field.keyPressed(juce::KeyPress(juce::KeyPress::upKey))); },
         120.1f},
        {"down key",
         [](NumberFieldTest& t) { EXPECT_TRUE(t.field.keyPressed(juce::KeyPress(juce::KeyPress::downKey))); }, 119.9f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        tempo.setValueNotifyingHost(tempo.convertTo0to1(120.0f));
        log = {};
        c.act(*this);
        EXPECT_NEAR(tempoValue(), c.expected, 1e-3);
        // Checked before the release below, so an arrow press must both begin and end its gesture
        // on mouse-down.
        EXPECT_EQ(log.begins, 1);
        EXPECT_EQ(log.ends, 1);
        field.mouseUp(uitest::mouseAt(field, 115.0f, 4.0f));
        EXPECT_FALSE(field.isEditing()); // a press on the arrows never opens the text box
    }

    // A wheel event with no vertical movement changes nothing, and an unused key returns false so
    // that it can travel on to parent components.
    log = {};
    wheel(0.0f);
    EXPECT_FALSE(field.keyPressed(juce::KeyPress('a')));
    EXPECT_EQ(log.changes, 0);

    // Normalised 1 is 240 BPM; a further step up has to stay there.
    tempo.setValueNotifyingHost(1.0f);
    press(115.0f, 4.0f); // at the top of the range
    EXPECT_NEAR(tempoValue(), 240.0f, 1e-3);
}

TEST_F(NumberFieldTest, TextBoxOpensOnReturnSpaceClickAndDoubleClick)
{
    EXPECT_TRUE(field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    ASSERT_TRUE(field.isEditing());
    // The box keeps 4 px on the left, 3 px above and below, and 26 px on the right for the arrows:
    // 126 - 30 = 96 wide and 32 - 6 = 26 high.
    EXPECT_EQ(field.getTextEditor()->getBounds(), juce::Rectangle<int>(4, 3, 96, 26));
    EXPECT_EQ(field.getTextEditor()->getText(), "120 bpm");
    EXPECT_FALSE(field.keyPressed(juce::KeyPress(juce::KeyPress::upKey))); // not while typing
    press(115.0f, 4.0f);
    EXPECT_FLOAT_EQ(field.getValue(), 120.0f);
    uitest::snapshot(field, "number-field-typing");
    field.endEdit(false);

    EXPECT_TRUE(field.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_TRUE(field.isEditing());
    field.endEdit(false);

    field.mouseDoubleClick(uitest::mouseAt(field, 50.0f, 16.0f));
    EXPECT_TRUE(field.isEditing());
    // Resizing with the box open must move the box along: 150 - 30 = 120 wide.
    field.setSize(150, 32);
    EXPECT_EQ(field.getTextEditor()->getBounds(), juce::Rectangle<int>(4, 3, 120, 26));
    field.endEdit(false);
    EXPECT_FALSE(field.isEditing());
}

TEST_F(NumberFieldTest, TypedTextSetsTheValue)
{
    // Surrounding spaces and the unit are accepted, and numbers outside the range are clamped: 999
    // gives 240 and -5 gives 40. Text without a number leaves 120 in place. Escape drops the typed
    // 150, but losing focus applies 88 just as Return would.
    const struct
    {
        const char* typed;
        int how; // 0 Return, 1 Escape, 2 focus lost
        float expected;
    } cases[] = {
        {"150", 0, 150.0f}, {" 97.5 ", 0, 97.5f}, {"999", 0, 240.0f}, {"-5", 0, 40.0f},   {"133 bpm", 0, 133.0f},
        {"abc", 0, 120.0f}, {"", 0, 120.0f},      {"   ", 0, 120.0f}, {"150", 1, 120.0f}, {"88", 2, 88.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.typed) + " / " + juce::String(c.how));
        tempo.setValueNotifyingHost(tempo.convertTo0to1(120.0f));
        log = {};
        type(c.typed);
        // Fetched before the callback and not used after it, because the callback closes the box.
        auto* editor = field.getTextEditor();
        if (c.how == 0)
            field.textEditorReturnKeyPressed(*editor);
        else if (c.how == 1)
            field.textEditorEscapeKeyPressed(*editor);
        else
            field.textEditorFocusLost(*editor);
        EXPECT_FALSE(field.isEditing());
        EXPECT_NEAR(tempoValue(), c.expected, 1e-3);
        // Text that is rejected or cancelled must not produce an empty gesture in the host.
        EXPECT_EQ(log.begins, c.expected != 120.0f ? 1 : 0);
    }
}

TEST_F(NumberFieldTest, InactiveFieldIgnoresEverythingAndClosesItsTextBox)
{
    type("200");
    field.setInactive(true);
    EXPECT_FALSE(field.isEditing()); // closed without applying
    EXPECT_FLOAT_EQ(field.getValue(), 120.0f);

    // Both start as true, so reading false afterwards shows that the call really wrote them.
    bool clicksSelf = true, clicksChildren = true;
    field.getInterceptsMouseClicks(clicksSelf, clicksChildren);
    EXPECT_FALSE(clicksSelf);
    EXPECT_FALSE(clicksChildren);

    // These calls go straight to the handlers, past the mouse interception checked above, so each
    // handler must itself refuse to act while inactive.
    log = {};
    wheel(1.0f);
    EXPECT_FALSE(field.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    EXPECT_FALSE(field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    field.mouseDoubleClick(uitest::mouseAt(field, 50.0f, 16.0f));
    press(115.0f, 4.0f);
    drag(16.0f, 0.0f);
    field.beginEdit();
    EXPECT_FALSE(field.isEditing());
    // Neither counter can be negative, so a zero sum means both are zero.
    EXPECT_EQ(log.changes + log.begins, 0);

    const auto image = uitest::snapshot(field, "number-field-inactive");
    EXPECT_TRUE(uitest::near(image.getPixelAt(3, 16), palette::panel));

    field.setInactive(false);
    field.getInterceptsMouseClicks(clicksSelf, clicksChildren);
    EXPECT_TRUE(clicksSelf);
    // A delta of 1.0 gives the same single 0.1 step as 0.2 does in the stepping test: direction
    // counts here, not size.
    wheel(1.0f);
    EXPECT_NEAR(tempoValue(), 120.1f, 1e-3);
}

TEST_F(NumberFieldTest, PaintsValueArrowsAndSurface)
{
    const auto image = uitest::snapshot(field, "number-field");
    EXPECT_TRUE(uitest::near(image.getPixelAt(3, 16), palette::panelRaised));
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
    // The up arrow's tip at (115, 5.5): muted at alpha 0.7 over the surface.
    const auto tip = image.getPixelAt(115, 7);
    EXPECT_GT(uitest::brightness(tip), uitest::brightness(palette::panelRaised) + 25.0f);
    // Some ivory text in the middle.
    float brightest = 0.0f;
    // Which pixels a glyph covers depends on the font, so the row is scanned for its brightest
    // pixel instead of testing one point.
    for (int x = 20; x < 90; ++x)
        brightest = std::max(brightest, uitest::brightness(image.getPixelAt(x, 16)));
    EXPECT_GT(brightest, 180.0f);
}

TEST_F(NumberFieldTest, TellsAssistiveTechnologyWhatItIs)
{
    auto handler = field.createAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_TRUE(handler->getHelp().isNotEmpty());
    // Help was already present without a tooltip. The same handler must now return the tooltip, so
    // the text has to be looked up when asked for, not fixed at creation.
    field.setTooltip("Drag, type or step. Used when Tempo is Manual, or when no host tempo exists.");
    EXPECT_EQ(handler->getHelp(), field.getTooltip());
    auto* value = handler->getValueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->getCurrentValue(), 120.0);
    // Values set through accessibility are clamped to the parameter's range as well.
    value->setValue(500.0);
    EXPECT_NEAR(tempoValue(), 240.0f, 1e-3);
}

namespace
{
// A field that notes whether its last paint drew the focus ring.
struct WatchedField : NumberField
{
    using NumberField::NumberField;
    void paint(juce::Graphics& g) override
    {
        ++paints;
        // Worked out from the focus state at the moment of painting, not from pixels, so it keeps
        // its old value until the next paint; that is how a missing repaint shows up. Passing true
        // also counts focus in child components, hence the separate check for an open text box.
        ringDrawn = hasKeyboardFocus(true) && !isEditing();
        NumberField::paint(g);
    }
    int paints = 0;
    bool ringDrawn = false;
};
} // namespace

// After a typed value, the focus moving on (to the pattern field) takes the
// ring away at once: no stale ring stays beside the other field's.
TEST_F(NumberFieldTest, TheFocusRingLeavesWithTheFocus)
{
    WatchedField watched(tempo, nullptr);
    juce::TextEditor other;
    // Declared after its two children, so it is destroyed first, while they still exist.
    juce::Component window;
    window.setLookAndFeel(&lookAndFeel);
    window.setSize(300, 100);
    watched.setBounds(10, 10, 126, 32);
    other.setBounds(10, 50, 200, 32);
    window.addAndMakeVisible(watched);
    window.addAndMakeVisible(other);
    // Keyboard focus needs a native window, so the components go on the desktop here rather than
    // being driven directly.
    window.addToDesktop(0);
    window.setVisible(true);
    // The display draws what is asked once it has shown the last picture.
    const auto settle = [&] {
        // Several rounds, because handling messages can ask for repaints that are only shown in a
        // later round.
        for (int i = 0; i < 4; ++i)
        {
            uitest::pumpMessages();
            if (auto* peer = window.getPeer())
                peer->performAnyPendingRepaintsNow();
            juce::Thread::sleep(30);
        }
    };
    watched.grabKeyboardFocus();
    settle();
    if (!watched.hasKeyboardFocus(true))
    {
        // GTEST_SKIP returns at once, so the window is taken down before it.
        window.removeFromDesktop();
        window.setLookAndFeel(nullptr);
        GTEST_SKIP() << "no keyboard focus on this display";
    }
    watched.beginEdit();
    watched.getTextEditor()->setText("130");
    watched.textEditorReturnKeyPressed(*watched.getTextEditor());
    settle();
    EXPECT_NEAR(tempoValue(), 130.0f, 1e-3f);

    // With false, focus in a child does not count: the field itself must hold it again. Without
    // this and the ring being drawn, the checks after the focus moves would prove nothing.
    ASSERT_TRUE(watched.hasKeyboardFocus(false)); // back from its text field
    ASSERT_TRUE(watched.ringDrawn);
    // Compared after the focus moves, to show that losing focus caused a new paint.
    const int before = watched.paints;
    other.grabKeyboardFocus();
    settle();
    EXPECT_GT(watched.paints, before);
    EXPECT_FALSE(watched.ringDrawn);
    window.removeFromDesktop();
    window.setLookAndFeel(nullptr);
}
