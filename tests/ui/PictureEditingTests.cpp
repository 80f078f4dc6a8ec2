// The picture as a way into the text, through the editor window: clicks,
// drags and keys on the pattern view edit the text with one undo entry each;
// the hit test at the cells' edges; hover links between the view and the
// field; the words sounding now lit in the field; and pictures of each.

#include "UiTestSupport.h"

#include "pattern/Parser.h"
#include "plugin/Params.h"
#include "plugin/VarnelProcessor.h"
#include "ui/FieldMarks.h"
#include "ui/Palette.h"
#include "ui/VarnelEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct PictureTest : public ::testing::Test
{
    std::unique_ptr<VarnelProcessor> processor = std::make_unique<VarnelProcessor>();
    std::unique_ptr<VarnelEditor> editor;
    VarnelView* view = nullptr;

    PictureTest()
    {
        editor = std::make_unique<VarnelEditor>(*processor);
        editor->now = [] { return juce::int64{1'000'000}; };
        view = &editor->view;
    }
    ~PictureTest() override
    {
        editor.reset();
        uitest::pumpMessages();
    }

    void tick() { editor->timerCallback(); }
    // A text as if typed, with no undo history before it.
    void start(const juce::String& text)
    {
        processor->setPatternText(text);
        processor->undoHistory.clear();
        tick();
        ASSERT_EQ(editor->patternField.getText(), text);
    }
    juce::String text() const { return processor->getPatternText(); }

    // The view's point at `phase` of the cycle, halfway up the cells.
    juce::Point<float> at(double phase) const
    {
        const auto main = view->currentAreas().main;
        return {main.getX() + static_cast<float>(phase) * main.getWidth(), main.getCentreY()};
    }
    void press(juce::Point<float> p) { view->mouseDown(uitest::mouseAt(*view, p.x, p.y, {}, p)); }
    void dragTo(juce::Point<float> from, juce::Point<float> p)
    {
        view->mouseDrag(uitest::mouseAt(*view, p.x, p.y, {}, from, true));
    }
    void release(juce::Point<float> from, juce::Point<float> p, bool dragged)
    {
        view->mouseUp(uitest::mouseAt(*view, p.x, p.y, {}, from, dragged));
    }
    void click(double phase, juce::ModifierKeys buttons = {})
    {
        const auto p = at(phase);
        view->mouseDown(uitest::mouseAt(*view, p.x, p.y, buttons, p));
        release(p, p, false);
    }
    void key(int code) { view->keyPressed(juce::KeyPress(code)); }

    // The engine's read-outs as a playing gate leaves them.
    void play(std::int64_t cycle, double phase)
    {
        processor->engine.patternActive.store(true);
        processor->engine.lastCycle.store(cycle);
        processor->engine.lastPhase.store(phase);
    }
    // The field's lit words as "text:light" in the field's characters.
    std::vector<std::string> litInField() const
    {
        std::vector<std::string> words;
        const auto field = editor->patternField.getText();
        for (const auto& w : editor->fieldMarks.getLit())
            words.push_back(field.substring(w.chars.getStart(), w.chars.getEnd()).toStdString() + ":"
                            + juce::String(w.light, 3).toStdString());
        return words;
    }
    bool showOnDesktop()
    {
        editor->addToDesktop(0);
        editor->setVisible(true);
        uitest::pumpMessages();
        return editor->isShowing();
    }
};

// A click at a place of the cycle toggles the step there: the processor and
// the field get the new text, and the round arrow takes it back.
TEST_F(PictureTest, AClickTogglesTheStepUnderThePointerAsOneUndoEntry)
{
    struct Case
    {
        const char* text;
        double phase; // where the click lands
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"x ~ x x", 0.55, "x ~ ~ x"},
        {"x ~ x x", 0.30, "x x x x"},
        {"x*4", 0.55, "[x x ~ x]"}, // a repeat is written out: one click, one step
        {"x(3,8) ~", 0.01, "[~ ~ ~ x ~ ~ x ~] ~"},
        {"x _ ~ x", 0.30, "~ _ ~ x"},  // a hold acts for its hit
        {"bd ~ sn", 0.40, "bd sn sn"}, // the nearest word of the sequence
        {"a = x ~ // kick\n\tbd a", 0.55, "a = ~ ~ // kick\n\tbd a"},
        {"[x, ~ hh]", 0.7, "[x, ~ ~]"}, // the layer whose cell starts last
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.phase));
        start(c.text);
        click(c.phase);
        EXPECT_EQ(text(), c.expected);
        EXPECT_EQ(editor->patternField.getText(), c.expected);
        EXPECT_TRUE(processor->patternStatus().canUndo);
        editor->undo();
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(editor->patternField.getText(), c.text);
        EXPECT_FALSE(processor->patternStatus().canUndo);
        editor->redo();
        EXPECT_EQ(text(), c.expected);
    }
    // Only the left button edits.
    start("x ~ x x");
    click(0.55, juce::ModifierKeys::rightButtonModifier);
    click(0.55, juce::ModifierKeys::middleButtonModifier);
    EXPECT_EQ(text(), "x ~ x x");
    click(0.55, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ(text(), "x ~ ~ x");
}

// While the text does not parse, the picture is of the last good pattern and
// an edit would not be of the text on screen: clicks, drags and keys do
// nothing, and nothing is outlined or lit.
TEST_F(PictureTest, NothingOnATextWithAnError)
{
    start("x ~ x x");
    processor->setPatternText("x ~ [x x");
    tick();
    const auto p = at(0.1);
    view->mouseMove(uitest::mouseAt(*view, p.x, p.y));
    click(0.1);
    press(p);
    dragTo(p, p.translated(0.0f, 40.0f));
    release(p, p.translated(0.0f, 40.0f), true);
    key(juce::KeyPress::rightKey);
    key(juce::KeyPress::spaceKey);
    key(juce::KeyPress::downKey);
    play(0, 0.1);
    tick();
    tick();
    EXPECT_EQ(text(), "x ~ [x x");
    EXPECT_FALSE(processor->patternStatus().canUndo);
    EXPECT_FALSE(view->getHoveredStep().has_value());
    EXPECT_TRUE(editor->fieldMarks.getHover().isEmpty());
    EXPECT_TRUE(editor->fieldMarks.getLit().empty());
}

// The hit test answers the step whose cell is drawn under the pointer, a
// quarter of a pixel either side of every edge, at the smallest and the
// largest window.
TEST_F(PictureTest, HitTestIsRightAtTheCellEdgesAtTheSmallestAndLargestSizes)
{
    const std::vector<std::pair<int, int>> sizes = {{VarnelEditor::kMinWidth, VarnelEditor::kMinHeight},
                                                    {VarnelEditor::kMaxWidth, VarnelEditor::kMaxHeight}};
    for (const auto& [w, h] : sizes)
        for (const char* pattern : {"x ~ x [x x]", "[x x x] x(3,8)", "x _ ~ [~ x]*3"})
        {
            SCOPED_TRACE(juce::String(w) + "x" + juce::String(h) + " " + pattern);
            editor->setSize(w, h);
            start(pattern);
            const auto areas = view->currentAreas();
            const auto main = areas.main;
            const auto steps = view->steps();
            ASSERT_FALSE(steps.empty());
            for (std::size_t i = 0; i < steps.size(); ++i)
            {
                const auto cell = VarnelView::cellBounds(areas, steps[i]);
                const float y = main.getY() + 1.0f;
                const auto after = view->stepAtPoint({cell.getX() + 0.25f, y});
                ASSERT_TRUE(after.has_value()) << i;
                EXPECT_EQ(steps[*after].start, steps[i].start) << i; // this cell, or one starting with it
                if (steps[i].start > 0.0)
                {
                    const auto before = view->stepAtPoint({cell.getX() - 0.25f, y});
                    ASSERT_TRUE(before.has_value()) << i;
                    EXPECT_LT(steps[*before].start, steps[i].start) << i;
                }
            }
            // Outside the cells' area: nothing.
            EXPECT_FALSE(view->stepAtPoint({main.getX() - 0.25f, main.getCentreY()}));
            EXPECT_FALSE(view->stepAtPoint({main.getRight(), main.getCentreY()}));
            EXPECT_FALSE(view->stepAtPoint({main.getCentreX(), main.getY() - 0.5f}));
            EXPECT_FALSE(view->stepAtPoint({main.getCentreX(), main.getBottom()}));
            EXPECT_TRUE(view->stepAtPoint({main.getRight() - 0.25f, main.getBottom() - 0.5f}));
        }
}

// The step under the pointer outlines the steps of its word and marks the
// word in the field (in the field's characters, past «» of two bytes each);
// the word at the field's caret marks its steps in the picture.
TEST_F(PictureTest, HoverLinksStepsAndWordsBothWays)
{
    // «» take two bytes each: «x» is byte 9 and character 7.
    const juce::String pattern = juce::String::fromUTF8("// \xc2\xab"
                                                        "a\xc2\xbb\nx*2 ~ hh _");
    start(pattern);
    const auto field = editor->patternField.getText();
    const auto hoverAt = [&](double phase) {
        const auto p = at(phase);
        view->mouseMove(uitest::mouseAt(*view, p.x, p.y));
        const auto r = editor->fieldMarks.getHover();
        return field.substring(r.getStart(), r.getEnd()) + "@" + juce::String(r.getStart());
    };
    EXPECT_EQ(hoverAt(0.1), "x@7");               // the field's character 7 is byte 9
    EXPECT_EQ(view->getLinkedSteps().size(), 2u); // both steps of «x*2»
    EXPECT_EQ(hoverAt(0.3), "~@11");
    EXPECT_EQ(view->getLinkedSteps().size(), 1u);
    EXPECT_EQ(hoverAt(0.8), "hh@13"); // a hold marks the word it lengthens
    EXPECT_EQ(view->getLinkedSteps().size(), 2u);
    view->mouseExit(uitest::mouseAt(*view, 0.0f, 0.0f));
    EXPECT_TRUE(editor->fieldMarks.getHover().isEmpty());
    EXPECT_FALSE(view->getHoveredStep().has_value());

    if (!showOnDesktop())
        GTEST_SKIP() << "no window on this display";
    // The caret in the field marks the steps of its word.
    const auto markedAt = [&](int caret) {
        editor->patternField.grabKeyboardFocus();
        editor->patternField.setCaretPosition(caret);
        tick();
        std::vector<double> starts;
        for (const auto i : view->getMarkedSteps())
            starts.push_back(view->steps()[i].start);
        return starts;
    };
    EXPECT_EQ(markedAt(7), (std::vector<double>{0.0, 0.125}));
    EXPECT_EQ(markedAt(14), (std::vector<double>{0.5}));  // inside «hh»
    EXPECT_EQ(markedAt(16), (std::vector<double>{0.75})); // the «_»
    EXPECT_EQ(markedAt(2), std::vector<double>{});        // in the comment

    // The pointer over the field, as the window's peer delivers it: on a
    // word its steps, beside the text nothing (though the field answers
    // the nearest character for any place).
    view->grabKeyboardFocus();
    const auto pointAt = [&](juce::Point<int> inField) {
        const auto p = (inField + editor->patternField.getPosition()).toFloat();
        editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, {}, 0.0f, 0.0f,
                                            juce::Time::currentTimeMillis());
        std::vector<double> starts;
        for (const auto i : view->getMarkedSteps())
            starts.push_back(view->steps()[i].start);
        return starts;
    };
    const auto hh = editor->patternField.getTextBounds({13, 15}).getBounds();
    EXPECT_EQ(pointAt(hh.getCentre()), (std::vector<double>{0.5}));
    EXPECT_EQ(pointAt({editor->patternField.getWidth() - 20, hh.getCentreY()}), std::vector<double>{});
    EXPECT_EQ(pointAt(hh.getCentre()), (std::vector<double>{0.5}));
    pointAt({editor->patternField.getRight() + 200, editor->patternField.getBottom() + 300}); // off the field
    view->grabKeyboardFocus();
    tick();
    EXPECT_TRUE(view->getMarkedSteps().empty());
}

// A drag up or down on a hit writes its level at each step, heard at once,
// and the whole drag is one undo entry.
TEST_F(PictureTest, ADragWritesTheLevelLiveAndEndsAsOneUndoEntry)
{
    start("x ~ x _");
    const float height = view->currentAreas().main.getHeight();
    const auto from = at(0.6);
    press(from);
    dragTo(from, from.translated(0.0f, 2.0f)); // under the drag's start: still a click
    EXPECT_EQ(text(), "x ~ x _");
    dragTo(from, from.translated(0.0f, 0.25f * height));
    EXPECT_EQ(text(), "x ~ x^0.75 _");                   // heard while dragging
    dragTo(from, from.translated(30.0f, 0.5f * height)); // sideways makes no difference
    EXPECT_EQ(text(), "x ~ x^0.50 _");
    dragTo(from, from.translated(0.0f, 2.0f * height)); // to the bottom: the lowest level
    EXPECT_EQ(text(), "x ~ x^0.05 _");
    dragTo(from, from.translated(0.0f, 0.6f * height));
    release(from, from.translated(0.0f, 0.6f * height), true);
    EXPECT_EQ(text(), "x ~ x^0.40 _");
    EXPECT_EQ(editor->patternField.getText(), "x ~ x^0.40 _");

    // One entry: the round arrow goes back to before the drag.
    editor->undoButton.triggerClick();
    uitest::pumpMessages();
    EXPECT_EQ(text(), "x ~ x _");
    EXPECT_FALSE(processor->patternStatus().canUndo);

    // A drag up from a lower level, on the hold of the hit.
    start("x^0.5 _ ~ ~");
    const auto hold = at(0.3);
    press(hold);
    dragTo(hold, hold.translated(0.0f, -0.2f * height));
    release(hold, hold.translated(0.0f, -0.2f * height), true);
    EXPECT_EQ(text(), "x^0.70 _ ~ ~");
    // A drag that ends where it began changes nothing and adds no entry.
    press(hold);
    dragTo(hold, hold.translated(0.0f, 0.1f * height));
    dragTo(hold, hold);
    release(hold, hold, true);
    EXPECT_EQ(text(), "x^0.70 _ ~ ~");
    editor->undo();
    EXPECT_EQ(text(), "x^0.5 _ ~ ~");
    EXPECT_FALSE(processor->patternStatus().canUndo);
}

// Left and Right move the step cursor in time order, Space and Return
// toggle, Up and Down change the level by 0.05: each key one undo entry; the
// accessibility value names the step.
TEST_F(PictureTest, KeysMoveTheCursorAndEditWithOneUndoEntryEach)
{
    start("x ~ [x x]");
    // Tab reaches the view as it reaches the other controls.
    editor->setVisible(true);
    const auto focusable = editor->createKeyboardFocusTraverser()->getAllComponents(editor.get());
    EXPECT_NE(std::find(focusable.begin(), focusable.end(), view), focusable.end());
    auto handler = view->createAccessibilityHandler();
    const auto value = [&] { return handler->getValueInterface()->getCurrentValueAsString(); };
    key(juce::KeyPress::rightKey);
    EXPECT_EQ(value(), juce::String::fromUTF8("step 1 of 4, hit, level 1, from \xc2\xab"
                                              "x\xc2\xbb at 1"));
    key(juce::KeyPress::rightKey);
    EXPECT_EQ(value(), juce::String::fromUTF8("step 2 of 4, rest, from \xc2\xab~\xc2\xbb at 3"));
    key(juce::KeyPress::spaceKey);
    EXPECT_EQ(text(), "x x [x x]");
    key(juce::KeyPress::downKey);
    EXPECT_EQ(text(), "x x^0.95 [x x]");
    key(juce::KeyPress::downKey);
    EXPECT_EQ(value(), juce::String::fromUTF8("step 2 of 4, hit, level 0.9, from \xc2\xab"
                                              "x\xc2\xbb at 3"));
    key(juce::KeyPress::upKey);
    EXPECT_EQ(text(), "x x^0.95 [x x]");
    for (int i = 0; i < 5; ++i)
        key(juce::KeyPress::rightKey); // stops at the last step
    EXPECT_EQ(value(), juce::String::fromUTF8("step 4 of 4, hit, level 1, from \xc2\xab"
                                              "x\xc2\xbb at 13"));
    key(juce::KeyPress::returnKey);
    EXPECT_EQ(text(), "x x^0.95 [x ~]");
    key(juce::KeyPress::upKey); // a rest has no level
    EXPECT_EQ(text(), "x x^0.95 [x ~]");
    EXPECT_EQ(editor->patternField.getText(), "x x^0.95 [x ~]");

    const std::vector<juce::String> back = {"x x^0.95 [x x]", "x x^0.90 [x x]", "x x^0.95 [x x]", "x x [x x]",
                                            "x ~ [x x]"};
    for (const auto& expected : back)
    {
        editor->undo();
        EXPECT_EQ(text(), expected);
    }
    EXPECT_FALSE(processor->patternStatus().canUndo);
}

// Which words sound at a phase: a hit's word while it sounds, fading with
// the release after it; rests light nothing.
TEST(PictureLitWords, TheWordsSoundingAtAPhase)
{
    struct Case
    {
        const char* text;
        double phase;
        double release;               // the release's time constant, in cycles
        std::vector<std::string> lit; // "word:light"
    };
    const std::vector<Case> cases = {
        {"x ~ y z", 0.10, 0.001, {"x:1.000"}},
        {"x ~ y z", 0.30, 0.001, {}},                          // a rest: x has faded
        {"x ~ y z", 0.30, 0.1, {"x:0.500"}},                   // fading: e^-0.5 in eighths
        {"x ~ y z", 0.60, 0.1, {"y:1.000"}},                   // x has faded below an eighth
        {"x*4 ~", 0.30, 0.001, {"x:1.000"}},                   // one word for its four hits
        {"[bd, ~ sn]", 0.70, 0.001, {"bd:1.000", "sn:1.000"}}, // layers sound together
        {"~ ~ ~ x", 0.02, 0.1, {"x:0.750"}},                   // the last hit fades into the next cycle
        {"a = x ~\nbd a", 0.30, 0.001, {"bd:1.000"}},
        {"a = x ~\nbd a", 0.55, 0.001, {"x:1.000"}}, // the word inside the definition
        {"x _ ~ ~", 0.40, 0.001, {"x:1.000"}},       // held: still the hit's word
        {"x:0.5 ~", 0.30, 0.001, {}},                // its length scale ends it early
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.phase));
        const auto parsed = orvane::parse(c.text, {});
        ASSERT_TRUE(parsed.ok) << parsed.error;
        orvane::StepSink sink;
        parsed.pattern.renderSteps(0, sink);
        std::vector<std::string> lit;
        for (const auto& w : VarnelView::litWords(sink.steps(), c.phase, c.release, 1.0))
            lit.push_back(std::string(c.text).substr(w.range.begin, w.range.end - w.range.begin) + ":"
                          + juce::String(w.light, 3).toStdString());
        EXPECT_EQ(lit, c.lit);
    }
}

// Through the editor: the word of the step playing is lit in the field at a
// few phases; nothing while the clock stands still, the gate is bypassed or
// the text has an error.
TEST_F(PictureTest, TheWordPlayingIsLitInTheField)
{
    processor->parameters.getParameter(params::idOf(params::release))->setValueNotifyingHost(0.0f);
    start("kick ~ snare [hat hat]");
    using Words = std::vector<std::string>;
    const auto litAt = [&](std::int64_t cycle, double phase) {
        play(cycle, phase);
        tick();
        return litInField();
    };
    EXPECT_EQ(litAt(0, 0.10), Words{"kick:1.000"});
    EXPECT_EQ(litAt(0, 0.30), Words{});
    EXPECT_EQ(litAt(0, 0.55), Words{"snare:1.000"});
    EXPECT_EQ(litAt(1, 0.80), Words{"hat:1.000"});
    EXPECT_EQ(litAt(1, 0.90), Words{"hat:1.000"}); // the second «hat»
    ASSERT_EQ(editor->fieldMarks.getLit().size(), 1u);
    EXPECT_EQ(editor->fieldMarks.getLit().front().chars, juce::Range<int>(18, 21));

    // The clock stands still (a stopped host): the light goes after a few ticks.
    for (int i = 0; i < 8; ++i)
        tick();
    EXPECT_EQ(litInField(), Words{});
    EXPECT_EQ(litAt(2, 0.05), Words{"kick:1.000"});
    processor->engine.patternActive.store(false);
    tick();
    EXPECT_EQ(litInField(), Words{});

    // Alternation: each cycle lights its own word.
    start("<a b> ~");
    EXPECT_EQ(litAt(0, 0.1), Words{"a:1.000"});
    EXPECT_EQ(litAt(1, 0.1), Words{"b:1.000"});
    processor->setPatternText("<a b> ~ [");
    EXPECT_EQ(litAt(1, 0.15), Words{});
}

// On screen, a tick repaints of the field only the words whose light changed,
// and nothing while the same word stays lit.
TEST_F(PictureTest, OnlyTheWordsWhoseLightChangedAreRepainted)
{
    processor->parameters.getParameter(params::idOf(params::release))->setValueNotifyingHost(0.0f);
    start("kick ~ snare [hat hat]");
    if (!showOnDesktop())
        GTEST_SKIP() << "no window on this display";
    auto* peer = editor->getPeer();
    const auto& marks = editor->fieldMarks;
    // The caret's blinking repaints the field (and the marks behind it) on
    // its own clock.
    editor->patternField.setCaretVisible(false);
    // One tick as the display's refresh runs it: the repaints it asks for
    // are drawn once the display has finished the previous picture, which on
    // a loaded machine can take a while; each step waits until nothing more
    // is drawn, so a late picture is not counted as the next step's.
    const auto step = [&](double phase) {
        play(0, phase);
        tick();
        for (int quiet = 0, i = 0; quiet < 6 && i < 300; ++i)
        {
            const int count = marks.getPaintCount();
            uitest::pumpMessages();
            peer->performAnyPendingRepaintsNow();
            juce::Thread::sleep(10);
            quiet = marks.getPaintCount() == count ? quiet + 1 : 0;
        }
    };
    const auto bounds = [&](juce::Range<int> chars) {
        return editor->patternField.getTextBounds(chars).getBounds().expanded(3);
    };
    for (int i = 0; i < 20; ++i)
        step(0.001 * i); // the window's first paints, then kick lit throughout
    // A slow build (a sanitizer) may still be drawing the window's first
    // pictures: wait until a tick paints nothing (the clock moving on, or
    // the light would go as for a stopped host).
    for (int settled = 0, i = 0; settled < 3 && i < 200; ++i)
    {
        const int count = marks.getPaintCount();
        step(0.019 + 1.0e-5 * i);
        settled = marks.getPaintCount() == count ? settled + 1 : 0;
    }
    const int before = marks.getPaintCount();
    step(0.021);
    step(0.022);
    EXPECT_EQ(marks.getPaintCount(), before); // the same word, the same light
    step(0.26);                               // kick goes out, snare is not lit yet
    step(0.20);                               // kick again
    step(0.27);
    EXPECT_GT(marks.getPaintCount(), before);
    EXPECT_TRUE(bounds({0, 4}).contains(marks.getLastPaintClip())) << marks.getLastPaintClip().toString();
    const int beforeSnare = marks.getPaintCount();
    step(0.3);
    EXPECT_EQ(marks.getPaintCount(), beforeSnare);
    step(0.6); // snare lights up
    EXPECT_EQ(marks.getPaintCount(), beforeSnare + 1);
    EXPECT_TRUE(bounds({7, 12}).contains(marks.getLastPaintClip())) << marks.getLastPaintClip().toString();
}

// Pictures of the window: a step hovered (outlined with its word's other
// steps, the word marked in the field), a click's result, the word playing
// lit, the keyboard's step cursor. What they assert: the outline and the
// marks are drawn in their colours.
TEST_F(PictureTest, Pictures)
{
    start("kick ~ kick*2 [~ snare] // verse");
    auto p = at(0.6);
    view->mouseMove(uitest::mouseAt(*view, p.x, p.y));
    auto image = uitest::snapshot(*editor, "picture-hover");
    const auto hovered = VarnelView::cellBounds(view->currentAreas(), view->steps()[*view->getHoveredStep()]);
    const auto outline = image.getPixelAt(view->getX() + juce::roundToInt(hovered.getCentreX()),
                                          view->getY() + juce::roundToInt(hovered.getY() + 0.5f));
    EXPECT_GT(uitest::brightness(outline), 150.0f);
    const auto mark = editor->fieldMarks.getHover();
    EXPECT_EQ(editor->patternField.getText().substring(mark.getStart(), mark.getEnd()), "kick");

    click(0.6);
    tick();
    EXPECT_EQ(text(), "kick ~ [~ kick] [~ snare] // verse");
    uitest::snapshot(*editor, "picture-clicked");
    view->mouseExit(uitest::mouseAt(*view, 0.0f, 0.0f));

    play(0, 0.80);
    tick();
    play(0, 0.88);
    tick();
    ASSERT_EQ(litInField(), std::vector<std::string>{"snare:1.000"});
    image = uitest::snapshot(*editor, "picture-lit");
    const auto word = editor->patternField.getTextBounds(editor->fieldMarks.getLit().front().chars).getBounds();
    const auto backing =
        image.getPixelAt(editor->patternField.getX() + word.getX(), editor->patternField.getY() + word.getCentreY());
    EXPECT_GT(backing.getRed(), palette::panel.getRed() + 30); // the signal colour shows behind the word

    // Several lines: the word inside a definition is lit where it is written,
    // and the step under the pointer marks it there too.
    processor->parameters.getParameter(params::idOf(params::release))->setValueNotifyingHost(0.0f);
    start("a = x ~ x^0.5 [x x]\n// main\na ~ a*2 hat");
    play(0, 0.628);
    tick();
    play(0, 0.63); // the first hit of the second «a»
    tick();
    ASSERT_EQ(litInField(), std::vector<std::string>{"x:1.000"});
    EXPECT_EQ(editor->fieldMarks.getLit().front().chars.getStart(), 4);
    p = at(0.15); // «x^0.5» of the first «a»
    view->mouseMove(uitest::mouseAt(*view, p.x, p.y));
    EXPECT_EQ(editor->fieldMarks.getHover(), juce::Range<int>(8, 9));
    uitest::snapshot(*editor, "picture-lines");
    view->mouseExit(uitest::mouseAt(*view, 0.0f, 0.0f));

    if (!showOnDesktop())
        GTEST_SKIP() << "no window on this display";
    start("kick ~ [~ kick] [~ snare] // verse");
    processor->engine.patternActive.store(false);
    view->grabKeyboardFocus();
    key(juce::KeyPress::rightKey);
    key(juce::KeyPress::rightKey);
    tick();
    // The cursor's word is marked in the field, as the pointer's is.
    const auto cursorWord = editor->fieldMarks.getHover();
    EXPECT_EQ(editor->patternField.getText().substring(cursorWord.getStart(), cursorWord.getEnd()), "~");
    EXPECT_EQ(cursorWord.getStart(), 17); // the rest of «[~ snare]»
    image = uitest::snapshot(*editor, "picture-cursor");
    const auto cursor = VarnelView::cellBounds(view->currentAreas(), view->steps()[*view->getCursorStep()]);
    EXPECT_TRUE(uitest::near(image.getPixelAt(view->getX() + juce::roundToInt(cursor.getCentreX()),
                                              view->getY() + juce::roundToInt(cursor.getY() + 1.0f)),
                             palette::amber, 60));
}

} // namespace
