// The editor window: its layout, the pattern text's flow between field and
// processor, the error line, Mutate and Undo, presets, typed knob values,
// the window's lifecycle, and snapshots of the whole window.

#include "UiTestSupport.h"

#include "mutate/Intent.h"
#include "mutate/Mutate.h"
#include "pattern/Parser.h"
#include "plugin/Params.h"
#include "plugin/Presets.h"
#include "plugin/VarnelProcessor.h"
#include "support/TestPlayHead.h"
#include "ui/EditorLayout.h"
#include "ui/KnobText.h"
#include "ui/Palette.h"
#include "ui/VarnelEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace
{
using Box = juce::Rectangle<int>;

// Drives a VarnelEditor on a VarnelProcessor and compares what the window shows with what the
// processor holds after typing, clicks, host calls and ticks. Text goes from the field to the
// processor through an asynchronous change message, and a change made in the processor reaches the
// field on an editor tick, so the order of typing, pumping messages and ticking matters in nearly
// all the window tests. Timed notices run on a clock the tests advance by hand. Layout and knob
// text are checked as plain calculations without a window, while tests that need keyboard focus or
// menus first try to show the editor on the desktop.
const juce::String kStart = "x ~ x [x x] ~ x x ~";

// Owns one processor and the editor open on it. The processor is declared first, so it is
// destroyed after the editor that was built on it. A test that replaces the processor has to keep
// the same order: reset the editor, replace the processor, then call open().
struct EditorTest : public ::testing::Test
{
    std::unique_ptr<VarnelProcessor> processor = std::make_unique<VarnelProcessor>();
    std::unique_ptr<VarnelEditor> editor;
    // Calls of the replaced "show folder" action; no file manager is opened by a test.
    int reveals = 0;
    // The milliseconds the editor reads through its now hook. They move only when a test adds to
    // them, so a time limit can be checked to the millisecond without waiting.
    juce::int64 clock = 1'000'000;

    EditorTest()
    {
        // Set before the editor exists, so the field starts with this text and a test can type
        // without a first tick.
        processor->setPatternText(kStart);
        open();
    }
    ~EditorTest() override
    {
        // The editor goes first and the queue is emptied after it, so messages posted during its
        // teardown are delivered while the processor is still alive.
        editor.reset();
        uitest::pumpMessages();
    }

    void open()
    {
        // The new editor is built before the assignment destroys an old one, so for a moment both
        // exist if a test calls this without a reset.
        editor = std::make_unique<VarnelEditor>(*processor);
        // The hooks belong to one editor object, so each reopening has to set them again. The
        // constructor itself has already run without them.
        editor->presetMenu.revealFolder = [this](const juce::File&) { ++reveals; };
        editor->now = [this] { return clock; };
    }

    // Takes the value in the parameter's own units, a choice as its index from zero: 3 for Evolve
    // is its fourth entry, "Every 4". The conversion is needed because setValueNotifyingHost takes
    // values from 0 to 1.
    void setParameter(params::Param p, float value)
    {
        auto* parameter = processor->parameters.getParameter(params::idOf(p));
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
    float parameterValue(params::Param p) const { return processor->rawValue(p); }

    // One keystroke at the end of the field, delivered as the framework does.
    // Types at the end of the field and waits (at most two seconds) for the
    // field's asynchronous change message to reach the processor, as it would
    // before the editor's next tick; under a sanitizer a single pass over the
    // queue can come too early.
    void type(const juce::String& text)
    {
        // Also drops a selection, which insertTextAtCaret would otherwise replace with the new
        // text.
        editor->patternField.moveCaretToEnd();
        editor->patternField.insertTextAtCaret(text);
        for (int waited = 0; waited < 2000; ++waited)
        {
            uitest::pumpMessages();
            // The processor holding the field's text is the sign that the message has arrived.
            // When that does not happen the loop ends without a failure of its own, and the
            // caller's expectations report it.
            if (processor->getPatternText() == editor->patternField.getText())
                break;
            juce::Thread::sleep(1);
        }
    }
    // Calls the timer's callback directly, so a test decides how many ticks have passed instead of
    // waiting for them.
    void tick() { editor->timerCallback(); }

    // Plays blocks through the processor with Evolve on (every cycle of one
    // beat at 120 bpm), ticking its timer every 30 ms of audio as the message
    // loop would, until it commits an evolution; Evolve is off again after.
    // The editor's own timer does not tick meanwhile, unless `tickEvery30ms`
    // is the editor's tick.
    ::testing::AssertionResult evolveOnce(std::function<void()> tickEvery30ms = {})
    {
        // By default only the processor is ticked, so the field still shows the old text when an
        // evolution has been committed.
        if (!tickEvery30ms)
            tickEvery30ms = [this] { processor->timerCallback(); };
        // 480 samples at 48 kHz are 10 ms, so every third block makes the 30 ms between ticks.
        constexpr int kBlock = 480;
        testsupport::TestPlayHead head;
        head.plays(120.0, 0.0);
        processor->setPlayHead(&head);
        processor->setPlayConfigDetails(2, 2, 48000.0, kBlock);
        processor->prepareToPlay(48000.0, kBlock);
        setParameter(params::cycle, 0.0f);
        setParameter(params::evolve, 1.0f);
        // Read after the parameters are set; from here on a changed count is taken as the
        // committed evolution.
        const auto before = processor->patternStatus().changeCount;
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        // The limit of 2000 blocks is 20 seconds of audio, or 40 beats at 120 bpm, so a processor
        // that does not evolve ends in a failure and not in an endless loop.
        for (int block = 0; block < 2000 && processor->patternStatus().changeCount == before; ++block)
        {
            // Two quarter notes a second at 120 bpm: each block moves the position by 480 * 2 /
            // 48000 = 0.02, so a beat takes 50 blocks.
            head.ppq = block * kBlock * 2.0 / 48000.0;
            buffer.clear();
            processor->processBlock(buffer, midi);
            if (block % 3 == 2)
                tickEvery30ms();
        }
        setParameter(params::evolve, 0.0f);
        // The play head is a local of this function, so the processor must not keep its address
        // after the return.
        processor->setPlayHead(nullptr);
        if (processor->patternStatus().changeCount == before)
            return ::testing::AssertionFailure() << "no evolution was committed";
        return ::testing::AssertionSuccess();
    }
    juce::String field() const { return editor->patternField.getText(); }

    // Shows the editor in a window of its own (for keyboard focus and menus).
    bool showOnDesktop()
    {
        editor->addToDesktop(0);
        editor->setVisible(true);
        uitest::pumpMessages();
        // False where the display shows no window; callers then skip or leave out the part that
        // needs one.
        return editor->isShowing();
    }
};

// --- Layout ------------------------------------------------------------------

TEST(EditorLayoutTest, DefaultSizeMatchesTheTable)
{
    const auto l = layoutFor(1040, 476);
    // Each row pairs the computed box with its expected x, y, width and height. The right-hand
    // pieces end 22 pixels from the edge: the preset box at 828 + 190 = 1018 and the tempo field
    // at 892 + 126 = 1018, with a window of 1040.
    const std::vector<std::pair<const char*, std::pair<Box, Box>>> rows{
        {"bypass", {l.bypassToggle, {769, 12, 84, 24}}},
        {"midi out", {l.midiOutToggle, {665, 12, 96, 24}}},
        {"pattern field", {l.patternField, {22, 52, 566, 46}}},
        {"help", {l.helpButton, {596, 52, 40, 46}}},
        {"undo", {l.undoButton, {642, 52, 40, 46}}},
        {"mutate", {l.mutateButton, {688, 52, 132, 46}}},
        {"presets", {l.presetBox, {828, 52, 190, 46}}},
        {"error", {l.errorLabel, {26, 98, 992, 20}}},
        {"view", {l.view, {22, 124, 996, 202}}},
        {"notation", {l.notationPanel, {22, 124, 996, 338}}},
        {"cycle label", {l.selectorLabels[0], {642, 340, 58, 36}}},
        {"source label", {l.selectorLabels[1], {642, 380, 58, 36}}},
        {"tempo label", {l.selectorLabels[2], {642, 420, 58, 36}}},
        {"cycle", {l.selectors[0], {700, 342, 126, 32}}},
        {"source", {l.selectors[1], {700, 382, 126, 32}}},
        {"tempo", {l.selectors[2], {700, 422, 126, 32}}},
        {"trigger label", {l.selectorLabels[3], {834, 340, 58, 36}}},
        {"evolve label", {l.selectorLabels[4], {834, 380, 58, 36}}},
        {"bpm label", {l.bpmLabel, {834, 420, 58, 36}}},
        {"trigger", {l.selectors[3], {892, 342, 126, 32}}},
        {"evolve", {l.selectors[4], {892, 382, 126, 32}}},
        {"tempo field", {l.tempoField, {892, 422, 126, 32}}},
        {"drift toggle", {l.driftVaryToggle, {347, 340, 80, 18}}},
    };
    for (const auto& [name, boxes] : rows)
        EXPECT_EQ(boxes.first, boxes.second) << name;
    // Columns of 65 pixels, Drift's as wide as its toggle; each knob 57 high
    // over its value box, as wide as its column.
    const std::array<int, EditorLayout::kKnobCount> columnX{22, 87, 152, 217, 282, 347, 427, 492, 557};
    // The first five columns take 5 * 65 = 325 pixels, so Drift's starts at 22 + 325 = 347. It is
    // 80 wide, which puts the next one at 427 and not at 412.
    for (std::size_t i = 0; i < columnX.size(); ++i)
    {
        const int w = i == EditorLayout::kDriftKnob ? 80 : 65;
        EXPECT_EQ(l.knobLabels[i], Box(columnX[i], 340, w, 18)) << i;
        EXPECT_EQ(l.knobs[i], Box(columnX[i], 362, w, 77)) << i;
    }
}

TEST(EditorLayoutTest, MinimumSize)
{
    const auto l = layoutFor(VarnelEditor::kMinWidth, VarnelEditor::kMinHeight);
    // The whole loss of height falls on the view: 440 is 36 less than the default 476, and 202 -
    // 36 = 166. The rows below keep their distance from its lower edge.
    EXPECT_EQ(l.view.getHeight(), 166);
    int x = 22;
    for (std::size_t i = 0; i < EditorLayout::kKnobCount; ++i)
    {
        // The columns shrink from 65 to 61 pixels and the knobs from 77 to 73 with them, while
        // Drift's column keeps the 80 pixels its toggle takes.
        const int w = i == EditorLayout::kDriftKnob ? 80 : 61;
        EXPECT_EQ(l.knobLabels[i], Box(x, l.view.getBottom() + 14, w, 18)) << i;
        EXPECT_EQ(l.knobs[i], Box(x, l.view.getBottom() + 36, w, 73)) << i;
        // Added up column by column, because the wider Drift column shifts those after it.
        x += w;
    }
    // The selector block keeps its width and sits at the right edge.
    EXPECT_EQ(l.selectors[4].getRight(), VarnelEditor::kMinWidth - 22);
    // The same sum at the default width gives 1040 - 22 - 392 + 16 = 642, the x of the cycle label
    // in the table above.
    EXPECT_EQ(l.selectorLabels[0].getX(), VarnelEditor::kMinWidth - 22 - 392 + 16);
}

TEST(EditorLayoutTest, DefaultMinimumAndLargestSizesHaveNoEmptyCutOrOverlappingPieces)
{
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{
             {1040, 476}, {VarnelEditor::kMinWidth, VarnelEditor::kMinHeight}, {1900, 1000}})
    {
        SCOPED_TRACE(juce::String(w) + "x" + juce::String(h));
        const auto l = layoutFor(w, h);
        // The notation panel is not in the list because it lies over the view and the controls
        // below it on purpose; its lower edge is checked on its own at the end. A new control has
        // to be added here to be covered.
        std::vector<std::pair<juce::String, Box>> pieces{
            {"bypass", l.bypassToggle}, {"midi out", l.midiOutToggle}, {"field", l.patternField},
            {"help", l.helpButton},     {"undo", l.undoButton},        {"mutate", l.mutateButton},
            {"presets", l.presetBox},   {"error", l.errorLabel},       {"view", l.view},
            {"bpm", l.bpmLabel},        {"tempo field", l.tempoField},
        };
        for (std::size_t i = 0; i < 5; ++i)
        {
            pieces.push_back({"selector label " + juce::String(i), l.selectorLabels[i]});
            pieces.push_back({"selector " + juce::String(i), l.selectors[i]});
        }
        for (std::size_t i = 0; i < EditorLayout::kKnobCount; ++i)
        {
            if (i != EditorLayout::kDriftKnob) // the Drift label is hidden; its toggle takes the place
                pieces.push_back({"knob label " + juce::String(i), l.knobLabels[i]});
            pieces.push_back({"knob " + juce::String(i), l.knobs[i]});
        }
        pieces.push_back({"drift toggle", l.driftVaryToggle});
        const Box window(0, 0, w, h);
        // Starting the inner loop at i + 1 compares each pair once and no piece with itself. Boxes
        // that only touch do not intersect: the cycle label ends at 642 + 58 = 700, where its
        // selector begins.
        for (std::size_t i = 0; i < pieces.size(); ++i)
        {
            EXPECT_FALSE(pieces[i].second.isEmpty()) << pieces[i].first;
            EXPECT_TRUE(window.contains(pieces[i].second)) << pieces[i].first;
            for (std::size_t j = i + 1; j < pieces.size(); ++j)
                EXPECT_FALSE(pieces[i].second.intersects(pieces[j].second))
                    << pieces[i].first << " overlaps " << pieces[j].first;
        }
        // The toggle keeps the width its text and dot need.
        EXPECT_EQ(l.driftVaryToggle.getWidth(), 80);
        // At the default size this is 362 - 22 + 122 = 462, the same as the panel's 124 + 338.
        EXPECT_EQ(l.notationPanel.getBottom(), l.knobs[0].getY() - 22 + 122);
    }
}

TEST(EditorLayoutTest, TinySizesGiveNothingNegative)
{
    // All three sizes are too small for the margins and rows: at a width of 30 the two margins of
    // 22 pixels alone would leave -14, which has to come out as an empty box and not as a negative
    // one.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 0}, {30, 20}, {200, 100}})
    {
        const auto l = layoutFor(w, h);
        for (const auto& box : {l.bypassToggle, l.patternField, l.presetBox, l.errorLabel, l.view, l.notationPanel,
                                l.tempoField, l.knobs.back(), l.selectors[4]})
        {
            EXPECT_GE(box.getWidth(), 0) << w << "x" << h;
            EXPECT_GE(box.getHeight(), 0) << w << "x" << h;
        }
    }
}

TEST_F(EditorTest, ChildrenTakeTheLayoutsPlacesAndSizeLimits)
{
    // With no size saved in the processor, a new editor opens at the default size.
    EXPECT_EQ(editor->getWidth(), 1040);
    EXPECT_EQ(editor->getHeight(), 476);
    const auto l = layoutFor(1040, 476);
    EXPECT_EQ(editor->patternField.getBounds(), l.patternField);
    EXPECT_EQ(editor->dnaButton.getBounds(), l.mutateButton);
    EXPECT_EQ(editor->view.getBounds(), l.view);
    EXPECT_EQ(editor->knobs.back().slider.getBounds(), l.knobs.back());
    ASSERT_NE(editor->tempoField, nullptr);
    EXPECT_EQ(editor->tempoField->getBounds(), l.tempoField);
    EXPECT_FALSE(editor->notationPanel.isVisible());
    EXPECT_FALSE(editor->knobs[VarnelEditor::knobIndex(params::drift)].label.isVisible());

    // The constrainer carries the limits for resizing by the user or the host; the setSize call at
    // the end sets the bounds directly.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), VarnelEditor::kMinWidth);
    EXPECT_EQ(constrainer->getMinimumHeight(), 440);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1000);
    editor->setSize(VarnelEditor::kMinWidth, VarnelEditor::kMinHeight);
    EXPECT_EQ(editor->view.getHeight(), 166);
}

// Every text of the window fits whole in the place its control gives it, at
// the default, the minimum and the largest size: knob names and the widest
// value each knob can show, selector names and choices, the toggles', the
// tempo's and the preset box's texts. The minimum size is the smallest where
// they all fit: one pixel narrower, some text no longer does.
struct TextFit
{
    juce::String what;
    // The text's width in its control's font; the text fits while this is not above the room, both
    // in pixels.
    float needed;
    float room;
};

// Measures the window at its present size, so the caller sets the size first. It only collects the
// widths and leaves the judgement to the caller, which wants every text to fit at three sizes and
// at least one not to fit just below the minimum.
std::vector<TextFit> textFits(VarnelEditor& editor)
{
    std::vector<TextFit> fits;
    const auto add = [&fits](const juce::String& what, const juce::Font& font, const juce::String& text, float room) {
        fits.push_back({what + " «" + text + "»", font.getStringWidthFloat(text), room});
    };
    // The width left for text once the look and feel's border is taken off the label's bounds.
    const auto labelRoom = [](juce::Label& label) {
        return static_cast<float>(
            label.getLookAndFeel().getLabelBorderSize(label).subtractedFrom(label.getLocalBounds()).getWidth());
    };
    for (std::size_t i = 0; i < editor.knobs.size(); ++i)
    {
        auto& knob = editor.knobs[i];
        if (knob.label.isVisible())
            add("knob label", knob.label.getFont(), knob.label.getText(), labelRoom(knob.label));
        auto& slider = knob.slider;
        // The value box is the slider's only label child.
        juce::Label* valueBox = nullptr;
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                valueBox = label;
        // A knob without a value box is entered as needing 1 pixel with 0 available, so it fails
        // the caller's check by name instead of dropping out of the measurement.
        if (valueBox == nullptr)
        {
            fits.push_back({"value box of knob " + juce::String(i), 1.0f, 0.0f});
            continue;
        }
        const auto range = slider.getRange();
        // The widest text need not belong to either end of the range: Stereo, for one, shows
        // "centre" at zero. Points inside the range and just off its ends are therefore measured
        // as well.
        for (const double proportion : {0.0, 0.001, 0.1, 0.33, 0.5, 0.77, 0.999, 1.0})
        {
            const auto text = slider.getTextFromValue(range.getStart() + proportion * range.getLength());
            add("knob value", valueBox->getFont(), text, labelRoom(*valueBox));
        }
    }
    for (auto& selector : editor.selectors)
    {
        add("selector label", selector.label.getFont(), selector.label.getText(), labelRoom(selector.label));
        auto& box = selector.box;
        auto font = box.getLookAndFeel().getComboBoxFont(box);
        juce::Label probe;
        // The look and feel places a spare label as it would the box's own text label, which gives
        // the room beside the arrow without reaching into the box.
        box.getLookAndFeel().positionComboBoxText(box, probe);
        for (int i = 0; i < box.getNumItems(); ++i)
            add("selector", font, box.getItemText(i), labelRoom(probe));
    }
    add("bpm label", editor.bpmLabel.getFont(), editor.bpmLabel.getText(), labelRoom(editor.bpmLabel));
    auto& presets = editor.presetMenu;
    juce::Label probe;
    presets.getLookAndFeel().positionComboBoxText(presets, probe);
    add("presets", presets.getLookAndFeel().getComboBoxFont(presets), presets.getTextWhenNothingSelected(),
        labelRoom(probe));
    // Casting to a reference throws if the window uses another look and feel, so the test stops
    // here instead of measuring with the wrong fonts.
    auto& lookAndFeel = dynamic_cast<OrvaneLookAndFeel&>(editor.getLookAndFeel());
    // The caption has the toggle's width less 16 pixels: at the default size 96 - 16 = 80 for MIDI
    // out and 84 - 16 = 68 for bypass.
    for (auto* toggle : {&editor.bypassToggle, &editor.midiOutToggle})
        add("toggle", lookAndFeel.toggleFont(), toggle->getButtonText(),
            static_cast<float>(toggle->getWidth()) - 16.0f);
    // The Drift toggle's text, centred, and its dot 8 pixels wide at the right.
    for (const auto* text : {"Drift  hold", "Drift  vary"})
        add("drift toggle", juce::Font(OrvaneLookAndFeel::kSmallTextHeight), text,
            static_cast<float>(editor.driftVaryToggle.getWidth()) - 16.0f);
    return fits;
}

TEST_F(EditorTest, EveryTextFitsWholeAtTheMinimumDefaultAndLargestSizes)
{
    // The fonts' measured widths decide here, so a changed caption, font or column width can fail
    // this test at one size and pass at the others.
    for (const auto& [w, h] :
         std::vector<std::pair<int, int>>{{VarnelEditor::kDefaultWidth, VarnelEditor::kDefaultHeight},
                                          {VarnelEditor::kMinWidth, VarnelEditor::kMinHeight},
                                          {VarnelEditor::kMaxWidth, VarnelEditor::kMaxHeight}})
    {
        SCOPED_TRACE(juce::String(w) + "x" + juce::String(h));
        editor->setSize(w, h);
        for (const auto& fit : textFits(*editor))
            EXPECT_LE(fit.needed, fit.room) << fit.what;
    }
    // setSize does not go through the constrainer, so the window can be made one pixel narrower
    // than its limit.
    editor->setSize(VarnelEditor::kMinWidth - 1, VarnelEditor::kMinHeight);
    bool oneDoesNotFit = false;
    for (const auto& fit : textFits(*editor))
        oneDoesNotFit = oneDoesNotFit || fit.needed > fit.room;
    EXPECT_TRUE(oneDoesNotFit) << "the minimum width could be smaller";
}

// WCAG's contrast ratio of a text colour (composited over the background when
// it is see-through) against its background.
double contrast(juce::Colour text, juce::Colour background)
{
    // Turns one 8-bit sRGB channel into linear light, 0 to 0 and 255 to 1. Values up to 10 take
    // the straight part, since 10 / 255 = 0.0392 is still below the threshold; from 11 on the
    // power curve applies.
    const auto linear = [](juce::uint8 v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](juce::Colour c) {
        return 0.2126 * linear(c.getRed()) + 0.7152 * linear(c.getGreen()) + 0.0722 * linear(c.getBlue());
    };
    const double a = luminance(background.overlaidWith(text)), b = luminance(background);
    // The lighter of the two goes on top, so light text on dark and dark text on light are rated
    // alike. Black against white gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Every text a user reads reaches 4.5:1 against what is behind it and is at
// least 11 pixels to the em: the texts drawn in the palette's colours, each
// on the surfaces it is drawn on, and every label of the window.
TEST_F(EditorTest, EveryTextIsLegible)
{
    using namespace palette;
    // These pairs are kept by hand, because text painted straight onto a surface has no component
    // to ask for its colours. A new combination of text and surface needs a row here.
    const struct
    {
        const char* what;
        juce::Colour text, background;
    } pairs[] = {
        {"labels, captions, top bar", muted, ink},
        {"placeholder, inactive field, arrows' texts", muted, panelRaised},
        {"view notes, notation header", muted, panel},
        {"menu text on the highlight", ivory, panelRaised.overlaidWith(violet.withAlpha(0.35f))},
        {"values and fields", ivory, panel},
        {"notation meanings", ivory.withAlpha(0.85f), panel},
        {"notation syntax", amber, panel},
        {"error line", error, ink},
        {"toggle on", ink, amber},
    };
    for (const auto& p : pairs)
        EXPECT_GE(contrast(p.text, p.background), 4.5) << p.what;

    // Held in a std::function because the lambda calls itself for the children.
    std::function<void(juce::Component&)> visit = [&](juce::Component& c) {
        // isVisible tells only the label's own flag, so a visible label inside a hidden panel is
        // checked too.
        if (auto* label = dynamic_cast<juce::Label*>(&c); label != nullptr && label->isVisible())
        {
            SCOPED_TRACE(label->getText().toStdString());
            // Measured by the em, not by getHeight, which spans ascent and descent and gives a
            // larger number for the same letters.
            EXPECT_GE(label->getFont().getHeightInPoints(), 11.0f);
            // The error line is left out because its colour is set with each message; the table
            // above has both the error colour and the muted one against the same background.
            if (label->getText().isNotEmpty() && label != &editor->errorLabel)
            {
                EXPECT_GE(contrast(label->findColour(juce::Label::textColourId), ink), 4.5);
            }
        }
        for (auto* child : c.getChildren())
            visit(*child);
    };
    visit(*editor);
    EXPECT_GE(juce::Font(OrvaneLookAndFeel::kSmallTextHeight).getHeightInPoints(), 11.0f);
    auto& lookAndFeel = dynamic_cast<OrvaneLookAndFeel&>(editor->getLookAndFeel());
    EXPECT_GE(lookAndFeel.titleFont(OrvaneLookAndFeel::kSmallTextHeight).getHeightInPoints(), 11.0f);
}

// --- Controls bound to the parameters ------------------------------------------

TEST_F(EditorTest, ControlsFollowTheirParameters)
{
    setParameter(params::swing, 0.25f);
    setParameter(params::dynamics, 0.4f);
    setParameter(params::evolve, 3.0f);
    setParameter(params::bypass, 1.0f);
    setParameter(params::driftVary, 1.0f);
    uitest::pumpMessages(); // attachments update asynchronously off the message thread
    EXPECT_NEAR(editor->knobs[VarnelEditor::knobIndex(params::swing)].slider.getValue(), 0.25, 1e-6);
    EXPECT_NEAR(editor->knobs[VarnelEditor::knobIndex(params::dynamics)].slider.getValue(), 0.4, 1e-6);
    // JUCE keeps combo box id 0 for "nothing selected", so ids run one above the choice index:
    // Evolve's value 3 is id 4.
    EXPECT_EQ(editor->selectors[4].box.getSelectedId(), 4);
    EXPECT_EQ(editor->selectors[4].box.getText(), "Every 4");
    EXPECT_TRUE(editor->bypassToggle.getToggleState());
    EXPECT_EQ(editor->driftVaryToggle.getButtonText(), "Drift  vary");

    // The other direction, from control to parameter. The synchronous notification writes the
    // parameter before the call returns, so no messages need pumping.
    editor->selectors[0].box.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(params::choiceOf(processor->rawValues, params::cycle), 0);
    editor->midiOutToggle.setToggleState(true, juce::sendNotificationSync);
    EXPECT_TRUE(params::isOn(processor->rawValues, params::midiOut));
}

TEST_F(EditorTest, TextsAndTooltips)
{
    EXPECT_EQ(editor->driftVaryToggle.getButtonText(), "Drift  hold");
    EXPECT_EQ(editor->midiOutToggle.getButtonText(), "MIDI out");
    // Nothing is selected yet, so the box has no text of its own and draws the placeholder checked
    // next.
    EXPECT_EQ(editor->presetMenu.getText(), "");
    EXPECT_EQ(editor->presetMenu.getTextWhenNothingSelected(), "Presets");
    EXPECT_EQ(editor->selectors[1].label.getText(), "Source");
    EXPECT_EQ(editor->selectors[2].box.getItemText(1), "Manual");
    EXPECT_EQ(editor->selectors[3].box.getNumItems(), 4);
    EXPECT_EQ(editor->selectors[3].box.getItemText(2), "Audio");
    EXPECT_TRUE(editor->selectors[3].box.getTooltip().contains("Audio: each hit heard in the side-chain"));
    EXPECT_EQ(editor->undoButton.getTooltip(),
              "Undo the last mutation, evolution or preset. Shift-click (or Ctrl+Shift+Z): redo.");
    EXPECT_EQ(editor->helpButton.getTooltip(), "Pattern notation");
    // The label comes from the parameter table, while the tooltips are spelled out here, so a
    // reworded tooltip has to be changed in both places.
    for (const auto& [param, tooltip] : std::vector<std::pair<params::Param, juce::String>>{
             {params::dynamics,
              "How much of each hit's level, length and tie is heard: 0 % plays every hit full and flat"},
             {params::stereo, "Offsets the right channel's gate by up to one grid step"},
             {params::filter, "A low-pass that closes with the gate"},
         })
    {
        auto& knob = editor->knobs[VarnelEditor::knobIndex(param)];
        EXPECT_EQ(knob.label.getText(), params::kTable[param].name);
        EXPECT_EQ(knob.slider.getTooltip(), tooltip);
    }
    EXPECT_EQ(editor->tempoField->getTooltip(),
              "Drag, type or step. Used when Tempo is Manual, or when no host tempo exists.");
    // The tooltip window that shows them: TheTooltipWindowLivesWhileThePointerIsOverTheWindow.
}

// --- The pattern text's flow -----------------------------------------------------

struct FlowCase
{
    const char* name;
    // Brings a new text in by one route; the tick that follows is run's.
    std::function<void(EditorTest&)> act;
    // A function and not a string, because the result of a mutation or evolution is known only
    // after act has run.
    std::function<juce::String(EditorTest&)> expectedField;
    bool presetShown;
    // The button also serves redo, so this is true when only an undone step is left.
    bool undoEnabled;
};

// Runs one route of the text at a time through the same checks. It adds no state to the fixture,
// but each case needs a fresh processor, or the undo steps of the case before would decide whether
// the button is enabled.
class TextFlowTest : public EditorTest
{
public:
    void run(const FlowCase& c)
    {
        c.act(*this);
        tick();
        // Taken before the "k" is typed: for a mutation it reads the processor's text, which the
        // keystroke then changes.
        const auto expected = c.expectedField(*this);
        EXPECT_EQ(field(), expected) << c.name;
        EXPECT_EQ(editor->presetMenu.getSelectedId() != 0, c.presetShown) << c.name;
        EXPECT_EQ(editor->undoButton.isEnabled(), c.undoEnabled) << c.name;
        // Typing after the change shows that field and processor really hold the same text. If the
        // new text had reached only the processor, the keystroke would send the field's old text
        // plus "k" and overwrite it.
        type("k");
        tick();
        EXPECT_EQ(processor->getPatternText(), expected + "k") << c.name;
        EXPECT_EQ(field(), expected + "k") << c.name;
    }
};

// Builds the state a host would have saved with this text, using a processor of its own so that
// the one under test is not touched. The result is MemoryBlock's own base64 form, which the caller
// turns back with fromBase64Encoding.
juce::String stateWith(const juce::String& text)
{
    VarnelProcessor other;
    other.setPatternText(text);
    juce::MemoryBlock block;
    other.getStateInformation(block);
    return block.toBase64Encoding();
}

TEST_F(TextFlowTest, EveryRouteOfTheTextReachesFieldAndProcessor)
{
    const auto processorText = [](EditorTest& t) { return t.processor->getPatternText(); };
    // Typing and a restored host state leave nothing to undo; a mutation, a preset, a notation
    // example and an evolution each do.
    const std::vector<FlowCase> cases{
        {"typing", [](EditorTest& t) { t.type(" x"); }, [](EditorTest&) { return kStart + " x"; }, false, false},
        {"mutate", [](EditorTest& t) { t.editor->applyIntent(orvane::Intent::SurpriseMe); }, processorText, false,
         true},
        {"undo",
         [](EditorTest& t) {
             // The undo step must exist before undo is called, so the mutation runs in the same
             // case.
             t.editor->applyIntent(orvane::Intent::SurpriseMe);
             t.editor->undo();
         },
         [](EditorTest&) { return kStart; }, false, true}, // the undone mutation can be redone
        {"preset", [](EditorTest& t) { t.editor->presetMenu.choose(1); },
         [](EditorTest&) { return factoryPresets()[0].pattern; }, true, true},
        {"notation example", [](EditorTest& t) { t.editor->notationPanel.onLoad("x*4 ~"); },
         [](EditorTest&) { return juce::String("x*4 ~"); }, false, true},
        {"evolution, field unfocused",
         [](EditorTest& t) {
             // A failed ASSERT leaves only this lambda; run still goes on to its own checks.
             ASSERT_TRUE(t.evolveOnce());
             ASSERT_NE(t.processor->getPatternText(), kStart);
         },
         processorText, false, true},
        {"host state",
         [](EditorTest& t) {
             juce::MemoryBlock block;
             block.fromBase64Encoding(stateWith("x ~ ~ x ~"));
             t.processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
         },
         [](EditorTest&) { return juce::String("x ~ ~ x ~"); }, false, false},
    };
    for (const auto& c : cases)
    {
        // The editor is closed before the processor it was built on is replaced.
        editor.reset();
        processor = std::make_unique<VarnelProcessor>();
        processor->setPatternText(kStart);
        open();
        run(c);
    }
}

TEST_F(EditorTest, AnEvolutionWaitsWhileTheFieldHasFocus)
{
    if (!showOnDesktop())
        GTEST_SKIP() << "no window on this display";
    editor->patternField.grabKeyboardFocus();
    if (!editor->patternField.hasKeyboardFocus(true))
        GTEST_SKIP() << "no keyboard focus on this display";
    // evolveOnce ticks only the processor here, so the editor has not yet looked at the evolved
    // text when the next tick runs.
    ASSERT_TRUE(evolveOnce());
    ASSERT_NE(processor->getPatternText(), kStart);
    tick();
    EXPECT_EQ(field(), kStart); // the user is typing: not overwritten
    // The keystroke sends the field's whole text, so the evolution held back from the field is
    // replaced by what the user sees plus the new letter.
    type("k");
    tick();
    EXPECT_EQ(processor->getPatternText(), kStart + "k");

    // Focus elsewhere: the field and the processor agree again.
    editor->grabKeyboardFocus();
    // With the focus gone, the tick may bring the field up to date again.
    tick();
    EXPECT_EQ(field(), processor->getPatternText());
}

// While the window is open its tick is the processor's: evolutions are still
// prepared and committed with only the editor's timer running.
TEST_F(EditorTest, TheEditorsTickDrivesTheProcessor)
{
    ASSERT_TRUE(evolveOnce([this] { tick(); }));
    tick();
    EXPECT_EQ(field(), processor->getPatternText());
}

TEST_F(EditorTest, StateRestoredWhileTheCountIsUnchangedStillReachesTheField)
{
    // The standalone's "Load state..." path: the text changes under the field
    // with the count the editor has already seen.
    processor->parameters.state.setProperty("pattern", "x ~ x ~ ~", nullptr);
    processor->applyPatternFromState();
    // This tick has only the text itself to go by, since the change count gives no sign of a new
    // one.
    tick();
    EXPECT_EQ(field(), "x ~ x ~ ~");
    type("k");
    // Had the field kept its old text, the keystroke would have put kStart plus "k" here and lost
    // the restored pattern.
    EXPECT_EQ(processor->getPatternText(), "x ~ x ~ ~k");
}

// The pattern field keeps its text at 11 pixels to the em or more (a text of
// several lines, a long line) and never scrolls sideways: a long pattern
// wraps, its start in view with the caret at its end.
TEST_F(EditorTest, PatternFieldStaysLegibleAndShowsItsStart)
{
    const auto field = layoutFor(VarnelEditor::kMinWidth, VarnelEditor::kMinHeight).patternField;
    const juce::String longLine = "x ~ x [x x] ~ x*2 <x [x x]> ~ x(3,8) x? ~ [x x x] ~ x x ~ x ~ [~ x] x*3 ~ x x";
    const struct
    {
        const char* what;
        juce::String text;
        // Equal limits ask for one exact height; the long line may take any height from 14 to 20.
        float minHeight, maxHeight;
        // True when the text does not fit the field even at the chosen height, as with five lines
        // at 14 pixels.
        bool overflows;
    } cases[] = {
        {"one short line", kStart, 22.0f, 22.0f, false},
        {"two lines", "a = x ~ x\na a", 20.0f, 20.0f, false},
        {"three lines", "a = x ~ x [x x]\n// main\na ~ a a*2", 14.0f, 14.0f, false},
        {"five lines", "a = x\nb = ~ x\nc = x x\n// all\na b c", 14.0f, 14.0f, true},
        {"a long line", longLine, 14.0f, 20.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Computed from text and field size alone, so these cases leave the open editor as it is.
        const auto fit = VarnelEditor::fieldFitFor(c.text, field.getWidth(), field.getHeight());
        EXPECT_GE(fit.fontHeight, c.minHeight);
        EXPECT_LE(fit.fontHeight, c.maxHeight);
        EXPECT_EQ(fit.overflows, c.overflows);
        EXPECT_GE(juce::Font(juce::Font::getDefaultMonospacedFontName(), fit.fontHeight, juce::Font::plain)
                      .getHeightInPoints(),
                  11.0f);
    }

    editor->setSize(VarnelEditor::kMinWidth, VarnelEditor::kMinHeight);
    processor->setPatternText(longLine);
    tick();
    editor->patternField.moveCaretToEnd();
    // The first character's place relative to the field: a negative x or y would mean that the
    // field has scrolled past its start to follow the caret.
    const auto first = editor->patternField.getTextBounds({0, 1}).getBounds();
    EXPECT_GE(first.getX(), 0);
    EXPECT_LT(first.getX(), 30);
    EXPECT_GE(first.getY(), 0);
    EXPECT_LT(editor->getFieldFontHeight(), 22.0f);
    uitest::snapshot(*editor, "editor-long-pattern");
}

TEST_F(EditorTest, LineBreaksSurviveEditing)
{
    const juce::String text = "a = x ~ x x\n// the main line\na ~ a a";
    processor->setPatternText(text);
    tick();
    EXPECT_EQ(field(), text);
    type("x");
    EXPECT_EQ(processor->getPatternText(), text + "x");
    // Pasting keeps a pasted text's lines too.
    editor->patternField.setHighlightedRegion({0, editor->patternField.getTotalNumChars()});
    // The whole text is selected, so this replaces it, as pasting over a selection does.
    editor->patternField.insertTextAtCaret("b = x x\nb ~");
    uitest::pumpMessages();
    EXPECT_EQ(processor->getPatternText(), "b = x x\nb ~");
    // -1 stands for no error. It shows that the line break still separates the definition from the
    // main line.
    EXPECT_EQ(processor->errorPosition, -1) << processor->lastError;
}

// --- Error line --------------------------------------------------------------------

TEST_F(EditorTest, ErrorLineShowsMessageAndPositionFromOne)
{
    // Three kinds of failure: a text that ends too soon, a bracket that closes nothing and a
    // character the notation does not know.
    for (const juce::String text : {"[x x", "x ~ ]", "%"})
    {
        processor->setPatternText(text);
        tick();
        ASSERT_GE(processor->errorPosition, 0) << text;
        // errorPosition counts from zero and the label from one: "[x" fails at 2 and is shown with
        // "(at 3)".
        EXPECT_EQ(editor->errorLabel.getText(),
                  processor->lastError + "  (at " + juce::String(processor->errorPosition + 1) + ")");
        EXPECT_EQ(editor->errorLabel.findColour(juce::Label::textColourId), palette::error);
    }
    processor->setPatternText("x ~");
    tick();
    EXPECT_EQ(editor->errorLabel.getText(), "");
}

TEST_F(EditorTest, TheErrorsCharacterIsUnderlinedInTheField)
{
    struct Case
    {
        juce::String text;
        int character; // the character under which the mark lies
    };
    // In the third text the bracket is character 7 but byte 8, because the accented letter takes
    // two bytes. A mark placed by a byte offset would lie one character too far to the right.
    const Case cases[] = {
        {"x ~ ]", 4},
        {"[x x", 4},                                     // the text ends too soon: the mark follows its last character
        {juce::String::fromUTF8("// \xc3\xa9\nx ]"), 7}, // a two-byte character before the error
    };
    for (const auto& c : cases)
    {
        processor->setPatternText(c.text);
        tick();
        ASSERT_GE(processor->errorPosition, 0) << c.text;
        const auto mark = editor->errorMark();
        ASSERT_FALSE(mark.isEmpty()) << c.text;
        // The mark is in the editor's coordinates and the text bounds are in the field's, so the
        // field's position is added before they are compared.
        const auto origin = editor->patternField.getPosition();
        const int length = c.text.length();
        // When the text ends too soon there is no character at the error, so the last one's box
        // moved right by its own width gives the expected place: for "[x x" just after character
        // 3.
        const auto glyph =
            c.character < length
                ? editor->patternField.getTextBounds({c.character, c.character + 1}).getBounds()
                : editor->patternField.getTextBounds({length - 1, length})
                      .getBounds()
                      .withX(editor->patternField.getTextBounds({length - 1, length}).getBounds().getRight());
        EXPECT_NEAR(mark.getX(), glyph.getX() + origin.x, 1) << c.text;
        EXPECT_GE(mark.getY(), glyph.getBottom() + origin.y) << c.text;
        // The mark must start below the character's box, by no more than 3 pixels.
        EXPECT_LE(mark.getY(), glyph.getBottom() + origin.y + 3) << c.text;
    }
    processor->setPatternText("x ~");
    tick();
    EXPECT_TRUE(editor->errorMark().isEmpty());
}

TEST_F(EditorTest, WhileTheTextFailsThePictureIsDimmedAndSaysWhatPlays)
{
    processor->setPatternText("x x x x");
    tick();
    EXPECT_FALSE(editor->view.stale);
    // Renders the view again on each call and returns its brightest pixel, leaving out 20 pixels
    // along every edge.
    const auto brightest = [this] {
        const auto image = uitest::render(editor->view);
        float most = 0.0f;
        for (int y = 20; y < image.getHeight() - 20; ++y)
            for (int x = 20; x < image.getWidth() - 20; ++x)
                most = std::max(most, uitest::brightness(image.getPixelAt(x, y)));
        return most;
    };
    // The reference is measured on a text that parses, so the dimming is judged against this
    // view's own colours.
    const float good = brightest();
    type(" [");
    tick();
    EXPECT_TRUE(editor->view.stale);
    EXPECT_TRUE(editor->view.readInputs().stale);
    // Dimmed means that the brightest pixel has less than 60 % of the brightness it had while the
    // text was good.
    EXPECT_LT(brightest(), good * 0.6f);
    // Completes the open bracket to "x x x x [x]", which parses again.
    type("x]");
    tick();
    EXPECT_FALSE(editor->view.stale);
}

TEST_F(EditorTest, OnHostWithoutAHostTempoTheTempoFieldSaysSoAfterASecond)
{
    constexpr int kBlock = 512;
    processor->setPlayConfigDetails(2, 2, 48000.0, kBlock);
    processor->prepareToPlay(48000.0, kBlock);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    // Plays a single block with the given play head and then detaches it, so the processor does
    // not keep the address of a head that belongs to the test.
    const auto play = [&](juce::AudioPlayHead* head) {
        processor->setPlayHead(head);
        processor->processBlock(buffer, midi);
        processor->setPlayHead(nullptr);
    };
    auto& field = *editor->tempoField;
    ASSERT_EQ(editor->selectors[2].box.getText(), "Host");

    play(nullptr); // a host that sends no position, as Ardour to an LV2 on an audio track
    // The tick that first sees the missing tempo starts the wait: 999 ms later the field is still
    // plain, at 1000 ms it says what is missing.
    tick();
    clock += 999;
    tick();
    EXPECT_EQ(field.shownText(), "120 bpm");
    clock += 1;
    tick();
    EXPECT_EQ(field.shownText(), "no host tempo: 120 bpm");
    EXPECT_FALSE(field.isInactive()); // it is the tempo that plays: it can be set
    EXPECT_TRUE(field.getTooltip().contains("give the plug-in one")) << field.getTooltip();
    uitest::snapshot(*editor, "editor-no-host-tempo");

    testsupport::TestPlayHead head;
    head.plays(96.0, 0.0);
    play(&head);
    tick();
    // The field still shows its own tempo of 120, not the host's 96, and is inactive because the
    // host's is the one that plays.
    EXPECT_EQ(field.shownText(), "120 bpm");
    EXPECT_TRUE(field.isInactive());
    EXPECT_FALSE(field.getTooltip().contains("Ardour"));

    // Manual never asks for a host.
    editor.reset();
    // A new processor starts without the block played with a host tempo above; the editor on the
    // old one is already gone.
    processor = std::make_unique<VarnelProcessor>();
    open();
    // Id 2 is the second entry, "Manual".
    editor->selectors[2].box.setSelectedId(2, juce::sendNotificationSync);
    // Ticks at 0, 1000 and 2000 ms, well past the second after which the Host setting would show
    // its message.
    for (int i = 0; i < 3; ++i, clock += 1000)
        tick();
    EXPECT_EQ(editor->tempoField->shownText(), "120 bpm");
}

TEST_F(EditorTest, RefusedVerbShowsItsSentence)
{
    processor->setPatternText("transpose(2, x x x x)");
    // The refusal takes the same way as a syntax error: the text stays in the field and the
    // sentence appears on the error line.
    tick();
    EXPECT_TRUE(editor->errorLabel.getText().contains("a gate has no notes to move")) << editor->errorLabel.getText();
}

TEST_F(EditorTest, NoticeShowsForItsTimeAndGivesWayToAnError)
{
    editor->showNotice("Push: nothing fits this pattern", palette::muted);
    tick();
    EXPECT_EQ(editor->errorLabel.getText(), "Push: nothing fits this pattern");
    EXPECT_EQ(editor->errorLabel.findColour(juce::Label::textColourId), palette::muted);
    // The notice lasts 1800 ms from the call: it still stands at 1799 and is gone at 1800.
    clock += 1799;
    tick();
    EXPECT_EQ(editor->errorLabel.getText(), "Push: nothing fits this pattern");
    clock += 1;
    tick();
    EXPECT_EQ(editor->errorLabel.getText(), "");

    editor->showNotice("Push: nothing fits this pattern", palette::muted);
    // The clock has not moved since the second notice, so its time is not up and only the error
    // can have pushed it off the line.
    processor->setPatternText("[x");
    tick();
    EXPECT_TRUE(editor->errorLabel.getText().endsWith("(at 3)")) << editor->errorLabel.getText();
}

// --- Mutate and Undo ----------------------------------------------------------------

TEST_F(EditorTest, MutationsFillTheHistoryAndUndoWalksBack)
{
    // A fixed seed makes the run of mutations the same each time.
    processor->random.setSeed(7);
    std::vector<juce::String> before; // the text before each successful mutation
    // A mutation may find nothing to change, so more tries than successes are allowed; the limit
    // ends the loop should they keep failing.
    for (int tries = 0; before.size() < 70 && tries < 2000; ++tries)
    {
        const auto text = processor->getPatternText();
        const auto count = processor->changeCount;
        editor->applyIntent(orvane::Intent::SurpriseMe);
        // Only a raised count means that a new text was installed. A try without one adds no undo
        // step and must not be entered in the list.
        if (processor->changeCount != count)
        {
            before.push_back(text);
            EXPECT_EQ(field(), processor->getPatternText());
            EXPECT_EQ(editor->getDnaFlash(), 1.0f);
        }
    }
    ASSERT_EQ(before.size(), 70u);
    // The history keeps 64 steps, so of 70 mutations the six oldest are dropped.
    EXPECT_EQ(processor->undoHistory.size(), 64u);
    tick();
    EXPECT_TRUE(editor->undoButton.isEnabled());
    for (int i = 0; i < 64; ++i)
        editor->undo();
    // 64 undos reach the oldest step still kept. Entries 0 to 5 were dropped, so that is
    // before[6], the text before the seventh mutation.
    EXPECT_EQ(processor->getPatternText(), before[6]);
    EXPECT_EQ(field(), before[6]);
    EXPECT_TRUE(editor->undoButton.isEnabled()); // for a redo
    EXPECT_FALSE(processor->patternStatus().canUndo);
    editor->undo(); // empty: only reloads
    EXPECT_EQ(processor->getPatternText(), before[6]);
}

TEST_F(EditorTest, RedoTakesBackUndosUntilTheNextChange)
{
    const juce::KeyPress undoKey('z', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress redoKey('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    // The button's click handler reads the global modifier state. triggerClick only posts the
    // click, so the messages are pumped before the old modifiers are put back.
    const auto shiftClick = [this] {
        const auto saved = juce::ModifierKeys::currentModifiers;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
        editor->undoButton.triggerClick();
        uitest::pumpMessages();
        juce::ModifierKeys::currentModifiers = saved;
    };
    // The second argument records an undo step, so the history now leads from kStart over "x x" to
    // "x x x".
    processor->replacePatternText("x x", true);
    processor->replacePatternText("x x x", true);
    editor->undoButton.triggerClick();
    uitest::pumpMessages();
    // The button's undo brought back "x x" and the key takes the second step to kStart, so both
    // ways share one history.
    EXPECT_TRUE(editor->keyPressed(undoKey));
    EXPECT_EQ(field(), kStart);
    tick();
    EXPECT_TRUE(editor->undoButton.isEnabled()); // something to redo

    EXPECT_TRUE(editor->keyPressed(redoKey));
    EXPECT_EQ(field(), "x x");
    shiftClick();
    EXPECT_EQ(field(), "x x x");
    EXPECT_EQ(processor->getPatternText(), "x x x");
    editor->redo(); // nothing left to redo
    EXPECT_EQ(field(), "x x x");
    editor->undo();
    EXPECT_EQ(field(), "x x");

    // A new change, typed or made, leaves nothing to redo.
    type(" ~");
    // Typing has emptied the redo list, so this must leave "x x ~" alone.
    editor->redo();
    EXPECT_EQ(processor->getPatternText(), "x x ~");
    // Typing recorded no undo step of its own, so this goes past "x x" straight to kStart, the
    // text before the first recorded change.
    editor->undo();
    EXPECT_EQ(processor->getPatternText(), kStart);
    processor->random.setSeed(3);
    // The undo above left one entry to redo. A mutation that changes nothing leaves it there, so
    // the loop goes on until one succeeds or 50 tries are used up.
    for (int tries = 0; tries < 50 && processor->redoHistory.size() == 1; ++tries)
        editor->applyIntent(orvane::Intent::SurpriseMe);
    EXPECT_TRUE(processor->redoHistory.empty());
}

TEST_F(EditorTest, FlashFadesInThirteenTicks)
{
    processor->random.setSeed(3);
    // The flash starts only with a mutation that changed the text, so the loop tries until one
    // did.
    for (int i = 0; i < 20 && editor->getDnaFlash() == 0.0f; ++i)
        editor->applyIntent(orvane::Intent::SurpriseMe);
    ASSERT_EQ(editor->getDnaFlash(), 1.0f);
    for (int i = 0; i < 12; ++i)
        tick();
    EXPECT_GT(editor->getDnaFlash(), 0.0f);
    // The thirteenth tick has to land on exactly 0 and not on a small remainder: the checks after
    // it compare for equality, in the editor and in the button.
    tick();
    EXPECT_EQ(editor->getDnaFlash(), 0.0f);
    EXPECT_EQ(editor->dnaButton.getFlash(), 0.0f);
}

TEST_F(EditorTest, MutationOnlyInstallsWhatTheGateCanPlay)
{
    // The mutation engine reads transpose(); the gate refuses it.
    const juce::String text = "transpose(2, x ~ x [x x])";
    processor->setPatternText(text);
    // The rest of the test needs a text the gate refuses, so this stops it if the gate should come
    // to accept transpose().
    ASSERT_GE(processor->errorPosition, 0);
    bool engineChangesIt = false;
    // Shows first that the engine does rewrite this text for some seed between 1 and 20. Otherwise
    // an unchanged text below could just mean that there was nothing to mutate.
    for (unsigned seed = 1; seed <= 20; ++seed)
        engineChangesIt =
            engineChangesIt
            || orvane::mutate(text.toStdString(), seed, orvane::Intent::SurpriseMe, {}) != text.toStdString();
    ASSERT_TRUE(engineChangesIt) << "the mutation engine leaves this text alone: the test would prove nothing";
    for (int i = 0; i < 20; ++i)
    {
        editor->applyIntent(orvane::Intent::SurpriseMe);
        EXPECT_EQ(processor->getPatternText(), text);
    }
    // A refused mutation must not leave an undo step behind either.
    EXPECT_TRUE(processor->undoHistory.empty());
    // Moving the clock before the tick shows that the notice's end was fixed when it was raised,
    // at the old time plus 1800, and that the tick does not push it on.
    clock += 10;
    tick();
    EXPECT_EQ(editor->getNoticeUntilMs(), clock - 10 + 1800);
    // The parse error takes precedence over the notice.
    EXPECT_TRUE(editor->errorLabel.getText().contains("(at ")) << editor->errorLabel.getText();
}

TEST_F(EditorTest, NothingToChangeShowsTheNotice)
{
    // Some kind of change finds nothing in a lone rest or hit.
    bool found = false;
    // Goes through the intents 1 to 7 on each text and stops at the first that leaves the text as
    // it was.
    for (const juce::String text : {"~", "x"})
        for (int i = 1; i < 8 && !found; ++i)
        {
            processor->setPatternText(text);
            const auto intent = static_cast<orvane::Intent>(i);
            editor->applyIntent(intent);
            if (processor->getPatternText() != text)
            {
                // An intent that did change the text has left an undo step; it is removed so that
                // the disabled Undo button can be checked once a fitting case is found.
                processor->undoHistory.clear();
                continue;
            }
            found = true;
            tick();
            EXPECT_EQ(editor->errorLabel.getText(),
                      juce::String(orvane::intentName(intent)) + ": nothing fits this pattern");
            EXPECT_EQ(editor->errorLabel.findColour(juce::Label::textColourId), palette::muted);
            EXPECT_FALSE(editor->undoButton.isEnabled());
        }
    // Without this the test would pass even if every intent changed both texts and no notice had
    // been looked at.
    EXPECT_TRUE(found);
}

TEST_F(EditorTest, IntentMenuListsTheEightRhythmIntentsThenAccent)
{
    const auto menu = editor->intentMenu();
    juce::StringArray names;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        // Separators are noted as "-", so the joined list also fixes where the menu is divided.
        if (it.getItem().isSeparator)
        {
            names.add("-");
            continue;
        }
        // An item's id is its intent's value + 1, the value the menu's handler mutates with.
        const auto intent = static_cast<orvane::Intent>(it.getItem().itemID - 1);
        EXPECT_TRUE(it.getItem().isEnabled);
        // Each says what it does, on a line under its name.
        const auto lines = juce::StringArray::fromLines(it.getItem().text);
        // Fatal, because the checks below index both lines.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], orvane::intentName(intent));
        EXPECT_EQ(lines[1], orvane::intentDescription(intent));
        EXPECT_GT(lines[1].length(), 10);
        names.add(lines[0]);
    }
    EXPECT_EQ(names.joinIntoString("|"), "Surprise me|Push|Fill|Ghost|Roll|Space|Answer|Shuffle|-|Accent");

    // A picture of the menu as it opens (intent-menu.png).
    if (!showOnDesktop())
        return;
    editor->dnaButton.onMenu();
    uitest::pumpMessages();
    // An open menu is a desktop window of its own, so any showing window other than the editor is
    // taken for it.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i); window != editor.get() && window->isShowing())
            uitest::snapshot(*window, "intent-menu");
    // Closed and pumped here, so the menu is gone before the fixture takes the editor away.
    juce::PopupMenu::dismissAllActiveMenus();
    uitest::pumpMessages();
}

TEST_F(EditorTest, MutateButtonRoutesMenuPressesAwayFromTheClick)
{
    auto& button = editor->dnaButton;
    int menus = 0, clicks = 0;
    // Both handlers are replaced by counters, so no menu opens and no text changes during the
    // presses.
    button.onMenu = [&menus] { ++menus; };
    button.onClick = [&clicks] { ++clicks; };
    const float w = static_cast<float>(button.getWidth());
    struct Press
    {
        const char* name;
        float x;
        juce::ModifierKeys mods;
        bool menu;
    };
    // The last 25 pixels or so open the menu: a press at width - 25 belongs to the arrow, one at
    // width - 27 to the button itself.
    const std::vector<Press> presses{
        {"right click", 40.0f, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), true},
        {"control click", 40.0f,
         juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier), true},
        {"arrow zone", w - 10.0f, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), true},
        {"arrow zone edge", w - 25.0f, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), true},
        {"plain click", 40.0f, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), false},
        {"just left of the arrow", w - 27.0f, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), false},
    };
    for (const auto& p : presses)
    {
        menus = 0;
        clicks = 0;
        button.mouseDown(uitest::mouseAt(button, p.x, 20.0f, p.mods));
        EXPECT_EQ(menus, p.menu ? 1 : 0) << p.name;
        // A menu press must not put the button down, because a button that is down turns the
        // release into a click and would mutate as well.
        EXPECT_EQ(button.isDown(), !p.menu) << p.name; // a plain press starts the button's own click
        button.mouseUp(uitest::mouseAt(button, p.x, 20.0f, p.mods));
        uitest::pumpMessages();
        // Clicks are counted only after menu presses; that a plain click mutates is shown
        // separately with triggerClick below.
        if (p.menu)
        {
            EXPECT_EQ(clicks, 0) << p.name << ": the release after a menu press mutated";
        }
        EXPECT_FALSE(button.isDown()) << p.name;
    }
    // A click mutates with "Surprise me".
    button.onClick = [this] { editor->applyIntent(orvane::Intent::SurpriseMe); };
    processor->random.setSeed(5);
    const auto count = processor->changeCount;
    // triggerClick only posts a click, so all of them are queued here and handled by the pump
    // after the loop. Several are sent because a single mutation may find nothing to change.
    for (int i = 0; i < 10 && processor->changeCount == count; ++i)
        button.triggerClick();
    uitest::pumpMessages();
    EXPECT_NE(processor->changeCount, count);
}

// Evolution while blocks play: an undo drops an evolution waiting for its
// cycle, also when the text it brings back does not parse; heard through the
// output against a processor that never evolves.
struct Player
{
    static constexpr double kRate = 48000.0;
    // 60 blocks of 400 samples are 24000 samples, half a second or one beat at 120 bpm, which is
    // one cycle at the shortest Cycle choice set below. A cycle therefore starts exactly at a
    // block's start.
    static constexpr int kBlock = 400, kBlocksPerCycle = 60;
    VarnelProcessor processor;
    testsupport::TestPlayHead head;
    juce::AudioBuffer<float> buffer{2, kBlock};
    juce::MidiBuffer midi;
    long long block = 0;

    Player(const juce::String& text, float evolve)
    {
        head.plays(120.0, 0.0);
        processor.setPlayHead(&head);
        processor.setPlayConfigDetails(2, 2, kRate, kBlock);
        processor.prepareToPlay(kRate, kBlock);
        // A short attack and release keep the gate's steps sharp, so a different pattern shows
        // clearly in the output.
        for (const auto& [p, v] : std::vector<std::pair<params::Param, float>>{
                 {params::cycle, 0.0f}, {params::attack, 0.1f}, {params::release, 1.0f}, {params::evolve, evolve}})
        {
            auto* parameter = processor.parameters.getParameter(params::idOf(p));
            parameter->setValueNotifyingHost(parameter->convertTo0to1(v));
        }
        processor.setPatternText(text);
    }
    void play()
    {
        // One quarter note per cycle: block 0 is at 0, block 30 at 0.5 and block 60 at 1. The
        // counter moves on after the position is taken.
        head.ppq = static_cast<double>(block++) / kBlocksPerCycle;
        // Written anew for every block because processBlock overwrites the buffer. With a constant
        // input the output follows the gate, so two players can be compared sample by sample.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, kBlock);
        processor.processBlock(buffer, midi);
        // Every third block, which is 1200 samples or 25 ms of audio.
        if (block % 3 == 0)
            processor.timerCallback();
    }
};

TEST(EditorUndoTest, UndoWhileAnEvolutionWaitsIsNeverHeard)
{
    // The first text parses and the second does not; the waiting evolution has to be dropped in
    // both cases.
    for (const juce::String undoEntry : {"x x x ~ ~ ~ x ~", "x [ ~"})
    {
        const juce::String start = "x ~ x [x x] ~ x x ~";
        Player evolving(start, 1.0f); // every cycle
        // The same text and settings without Evolve: it gives the output that must be heard if the
        // evolution is really dropped.
        Player reference(start, 0.0f);
        evolving.processor.random.setSeed(11);
        // Put into the history by hand, so the undo below returns to a text the reference can be
        // given too.
        evolving.processor.undoHistory.push_back(undoEntry);
        VarnelEditor editor(evolving.processor);

        // A negative cycle means that no evolution is waiting. Both players run block by block
        // together, which keeps their positions equal; the wait ends after 20 cycles at the
        // latest.
        while (evolving.processor.pendingEvolveCycle < 0 && evolving.block < 20 * Player::kBlocksPerCycle)
        {
            evolving.play();
            reference.play();
        }
        ASSERT_GE(evolving.processor.pendingEvolveCycle, 0) << "no evolution was prepared";
        // Kept now, because the undo may clear it and the loop at the end needs the cycle in which
        // the evolution would have started.
        const auto pendingCycle = evolving.processor.pendingEvolveCycle;

        editor.undo();
        // The reference gets the same text between the same two blocks, so any later difference
        // comes from the evolution.
        reference.processor.setPatternText(undoEntry);
        EXPECT_EQ(evolving.processor.getPatternText(), undoEntry);
        // Switched off at once, so no later evolution is prepared either.
        auto* evolve = evolving.processor.parameters.getParameter(params::idOf(params::evolve));
        evolve->setValueNotifyingHost(0.0f);

        int differing = 0;
        // Runs to the end of the cycle after the pending one, so the whole cycle in which the
        // evolution would have started is compared. Pending cycle 3, for example, means playing up
        // to block 300.
        while (evolving.block < (pendingCycle + 2) * Player::kBlocksPerCycle)
        {
            evolving.play();
            reference.play();
            // Compared for exact equality: both processors do the same arithmetic on the same
            // input, so no tolerance is needed.
            for (int i = 0; i < Player::kBlock; ++i)
                differing += evolving.buffer.getSample(0, i) != reference.buffer.getSample(0, i) ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << "undo to «" << undoEntry << "»: the evolution was heard";
    }
}

// --- Presets ------------------------------------------------------------------------

TEST_F(EditorTest, PresetMenuHasCategoriesInOrderAndTheFixedItems)
{
    // Placed in the list directly, without files, so the menu is tested apart from saving and
    // loading.
    processor->userPresets = {Preset{"User", "Mine", "x ~"}, Preset{"User", "Yours", "x x"}};
    editor->presetMenu.rebuild();
    auto* root = editor->presetMenu.getRootMenu();
    juce::StringArray top;
    std::vector<int> factoryIds, userIds, plainIds;
    for (juce::PopupMenu::MenuItemIterator it(*root); it.next();)
    {
        auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            top.add(item.text);
            // The "User" submenu is told apart by its title; the ids of all other submenus are
            // gathered in menu order.
            for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu); sub.next();)
                (item.text == "User" ? userIds : factoryIds).push_back(sub.getItem().itemID);
        }
        else if (!item.isSeparator)
        {
            plainIds.push_back(item.itemID);
            top.add(item.text);
        }
    }
    EXPECT_EQ(top.joinIntoString("|"),
              "Pulse|Clave|Breaks|Groove|Evolving|Dynamics|Weird|Accents|Live|User|Save preset...|Show presets folder");
    ASSERT_EQ(factoryIds.size(), 67u);
    // Factory ids are the preset's index plus one, without gaps across the categories, since id 0
    // means nothing selected. Other tests rely on this: choose(13) applies factoryPresets()[12].
    for (std::size_t i = 0; i < factoryIds.size(); ++i)
        EXPECT_EQ(factoryIds[i], static_cast<int>(i) + 1);
    EXPECT_EQ(userIds, (std::vector<int>{5000, 5001}));
    EXPECT_EQ(plainIds, (std::vector<int>{9000, 9001}));
}

TEST_F(EditorTest, UserPresetsAreListedBelowTheSaveItem)
{
    // More presets than there are ids between the first user id, 5000, and the save item's 9000.
    processor->userPresets.assign(4100, Preset{"User", "Many", "x"});
    editor->presetMenu.rebuild();
    int highest = 0, count = 0;
    for (juce::PopupMenu::MenuItemIterator it(*editor->presetMenu.getRootMenu(), true); it.next();)
        if (it.getItem().itemID >= 5000 && it.getItem().itemID < 9000)
        {
            highest = std::max(highest, it.getItem().itemID);
            ++count;
        }
    // Ids 5000 to 8998 are 3999 entries; the other 101 presets are not listed.
    EXPECT_EQ(count, 3999);
    EXPECT_EQ(highest, 8998);
    editor->presetMenu.choose(8998);
    EXPECT_EQ(editor->presetMenu.getSelectedId(), 8998);
    editor->presetMenu.choose(8999); // not listed: ignored
    EXPECT_EQ(editor->presetMenu.getSelectedId(), 8998);
}

// Counts the begin/end gestures and value changes a host sees.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Keyed by parameter index. A parameter without any call has no entry, so the keys also tell
    // which parameters were touched.
    std::map<int, int> begins, ends, changes;
    std::vector<bool> insideAtChange;
    // Whether a gesture is open now for each parameter.
    std::map<int, bool> inside;
    void parameterValueChanged(int index, float) override
    {
        ++changes[index];
        // An index that has had no gesture reads as false here, so a change without a begin is
        // recorded as lying outside.
        insideAtChange.push_back(inside[index]);
    }
    void parameterGestureChanged(int index, bool starting) override
    {
        (starting ? begins : ends)[index]++;
        inside[index] = starting;
    }
};

TEST_F(EditorTest, ApplyingAPresetSetsItsParametersAsGesturesAndTheText)
{
    GestureCounter counter;
    for (auto* p : processor->getParameters())
        p->addListener(&counter);
    const auto& preset = factoryPresets()[12];
    editor->presetMenu.choose(13);
    // The listener is a local and the processor outlives it, so it has to be removed from every
    // parameter before the test ends.
    for (auto* p : processor->getParameters())
        p->removeListener(&counter);

    std::set<juce::String> touched;
    for (const auto& [index, n] : counter.begins)
    {
        touched.insert(processor->getParameters()[index]->getName(64));
        // One begin and one end for each parameter, so a host recording automation sees one
        // gesture and none left open.
        EXPECT_EQ(n, 1);
        EXPECT_EQ(counter.ends[index], 1);
    }
    // Every setting that shapes the sound; none of the routing.
    EXPECT_EQ(touched, (std::set<juce::String>{"Attack", "Release", "Length", "Swing", "Drift", "Drift Vary", "Mix",
                                               "Cycle", "Dynamics"}));
    // A changed parameter must be among those with a gesture, so a routing parameter set without
    // one does not slip past the set above.
    for (const auto& [index, n] : counter.changes)
        EXPECT_TRUE(counter.begins.count(index)) << "changed outside a gesture: " << index;
    for (bool inside : counter.insideAtChange)
        EXPECT_TRUE(inside);
    EXPECT_EQ(processor->getPatternText(), preset.pattern);
    EXPECT_EQ(field(), preset.pattern);
    // The tolerance allows for the way through the parameter's 0 to 1 range and back.
    EXPECT_NEAR(parameterValue(params::swing), preset.swing, 1e-3);
    EXPECT_EQ(params::choiceOf(processor->rawValues, params::cycle), preset.cycle);
    EXPECT_EQ(editor->presetMenu.getText(), preset.name);
}

TEST_F(EditorTest, ChoosingTheShownPresetAgainReappliesIt)
{
    const auto& preset = factoryPresets()[3];
    editor->presetMenu.choose(4);
    // Picks a value well away from the preset's, whichever half of the range it lies in, so the
    // second choice has something to bring back.
    setParameter(params::swing, preset.swing > 0.5f ? 0.1f : 0.9f);
    setParameter(params::mix, 0.3f);
    // No tick has run since the knobs moved, so the box still has id 4 selected. Choosing an id
    // that is already selected is no change to a JUCE combo box, yet the preset must be applied.
    editor->presetMenu.choose(4);
    EXPECT_NEAR(parameterValue(params::swing), preset.swing, 1e-3);
    EXPECT_NEAR(parameterValue(params::mix), preset.mix, 1e-3);
    EXPECT_EQ(editor->presetMenu.getSelectedId(), 4);
}

// The box keeps the preset's name while the sound is the preset's, marks it
// once the text or a setting the preset gives changes, and drops the mark when
// the change is undone; a routing choice the preset leaves alone changes
// nothing; a restored state shows the preset it was saved with.
TEST_F(EditorTest, TheShownPresetIsMarkedOnceChangedAndComesBackWithTheState)
{
    const auto& preset = factoryPresets()[3];
    const juce::String name = preset.name, marked = preset.name + " *";
    editor->presetMenu.choose(4);
    tick();
    EXPECT_EQ(editor->presetMenu.getText(), name);

    struct Step
    {
        const char* what;
        std::function<void(EditorTest&)> act;
        bool changed;
    };
    // The steps build on one another: each starts from what the one before left, so they cannot be
    // reordered freely. Every "back" step undoes the change just made.
    const std::vector<Step> steps{
        {"typed", [](EditorTest& t) { t.type(" x"); }, true},
        {"undone by retyping", [&](EditorTest& t) { t.processor->setPatternText(preset.pattern); }, false},
        {"a knob", [](EditorTest& t) { t.setParameter(params::release, 300.0f); }, true},
        {"the knob back", [&](EditorTest& t) { t.setParameter(params::release, preset.release); }, false},
        {"the trigger, not the preset's", [](EditorTest& t) { t.setParameter(params::trigger, 1.0f); }, false},
        {"mutated", [](EditorTest& t) { t.editor->applyIntent(orvane::Intent::SurpriseMe); }, true},
        {"mutation undone", [](EditorTest& t) { t.editor->undo(); }, false},
    };
    for (const auto& step : steps)
    {
        step.act(*this);
        tick();
        EXPECT_EQ(editor->presetMenu.getText(), step.changed ? marked : name) << step.what;
        // A marked name is shown as plain text with no id selected, so the id is 0 for as long as
        // the sound differs.
        EXPECT_EQ(editor->presetMenu.getSelectedId() != 0, !step.changed) << step.what;
    }

    // Saved in a changed state, so the new window has to show the mark at once, before its first
    // tick.
    setParameter(params::mix, 0.25f);
    juce::MemoryBlock block;
    processor->getStateInformation(block);
    editor.reset();
    processor = std::make_unique<VarnelProcessor>();
    processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    open();
    EXPECT_EQ(editor->presetMenu.getText(), marked);
    // With the one changed knob put back the mark goes, which shows that the state carries the
    // preset itself and not just the text in the box.
    setParameter(params::mix, preset.mix);
    tick();
    EXPECT_EQ(editor->presetMenu.getText(), name);
}

// The window opens at the size it was left at, in the same session or from a
// saved state; a saved size outside the limits is brought inside them, one
// no window could have is ignored.
TEST_F(EditorTest, TheWindowSizeComesBackWithTheState)
{
    // The next open() works on the same processor without saving a state, so the size has to be
    // kept there.
    editor->setSize(1300, 620);
    open();
    EXPECT_EQ(editor->getBounds().getBottomRight(), juce::Point<int>(1300, 620));

    // Saves the present state, replaces its size attributes if any are given, loads it into a new
    // processor and returns the size of a window opened on that. Each call starts from the state
    // the previous one left.
    const auto reopened = [this](const juce::String& sizeAttributes) {
        juce::MemoryBlock block;
        processor->getStateInformation(block);
        auto xml = VarnelProcessor::xmlOfState(block.getData(), static_cast<int>(block.getSize()));
        if (sizeAttributes.isNotEmpty())
        {
            xml->removeAttribute("editorWidth");
            xml->removeAttribute("editorHeight");
            // The pairs are written as "name=value" with a space between, and the values stay
            // text, which allows one that is not a number.
            for (const auto& pair : juce::StringArray::fromTokens(sizeAttributes, " ", ""))
                xml->setAttribute(pair.upToFirstOccurrenceOf("=", false, false),
                                  pair.fromFirstOccurrenceOf("=", false, false));
        }
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary(*xml, changed);
        editor.reset();
        processor = std::make_unique<VarnelProcessor>();
        processor->setStateInformation(changed.getData(), static_cast<int>(changed.getSize()));
        open();
        return editor->getBounds().getBottomRight();
    };
    EXPECT_EQ(reopened(""), juce::Point<int>(1300, 620));
    // Both values are usable but too small, so each is raised to its minimum.
    EXPECT_EQ(reopened("editorWidth=400 editorHeight=300"),
              juce::Point<int>(VarnelEditor::kMinWidth, VarnelEditor::kMinHeight));
    // One impossible value discards the pair: the height of 600 would be allowed, yet the default
    // height is expected.
    EXPECT_EQ(reopened("editorWidth=-5 editorHeight=600"),
              juce::Point<int>(VarnelEditor::kDefaultWidth, VarnelEditor::kDefaultHeight));
    // A width that is no number is treated as the impossible one is, and the default size applies.
    EXPECT_EQ(reopened("editorWidth=wide editorHeight=600"),
              juce::Point<int>(VarnelEditor::kDefaultWidth, VarnelEditor::kDefaultHeight));
}

// The tooltip window asks the display where the pointer is several times a
// second for as long as it exists: it is there once the pointer moves over
// the window, from part to part, and goes when the pointer leaves or rests.
TEST_F(EditorTest, TheTooltipWindowLivesWhileThePointerIsOverTheWindow)
{
    if (!showOnDesktop())
        GTEST_SKIP() << "no window on this display";
    // Counts the tooltip windows among the editor's direct children; a second one beside the first
    // would show as 2.
    const auto tooltipWindows = [this] {
        int n = 0;
        for (auto* child : editor->getChildren())
            n += dynamic_cast<juce::TooltipWindow*>(child) != nullptr ? 1 : 0;
        return n;
    };
    // Sends a move without buttons through the window's peer, so the enter and exit events reach
    // the components as they do for a real pointer. The point is relative to the window.
    const auto pointerAt = [this](juce::Point<int> p) {
        editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), {}, 0.0f, 0.0f,
                                            juce::Time::currentTimeMillis());
    };
    EXPECT_EQ(tooltipWindows(), 0);
    pointerAt(editor->knobs.front().slider.getBounds().getCentre());
    EXPECT_EQ(tooltipWindows(), 1);
    pointerAt(editor->view.getBounds().getCentre());
    pointerAt(editor->patternField.getBounds().getCentre());
    EXPECT_EQ(tooltipWindows(), 1);
    // 300 pixels beyond the lower right corner, which counts as leaving the window.
    pointerAt({editor->getWidth() + 300, editor->getHeight() + 300});
    EXPECT_EQ(tooltipWindows(), 0);

    pointerAt(editor->knobs.front().slider.getBounds().getCentre());
    EXPECT_EQ(tooltipWindows(), 1);
    EXPECT_TRUE(editor->tooltips.isTimerRunning());
    // Stands for the time running out without a move. The timer must stop as well, or it would
    // keep firing with nothing left to take away.
    editor->tooltips.timerCallback(); // the pointer rested
    EXPECT_EQ(tooltipWindows(), 0);
    EXPECT_FALSE(editor->tooltips.isTimerRunning());
}

// The framework repaints a window at its display's refresh rate, and at
// 100 Hz where the display reports none (a virtual display, a desktop without
// a window manager). A new editor takes such a display to refresh at 60 Hz and
// leaves a rate the display reports alone.
TEST(EditorDisplayTest, ADisplayWithoutARefreshRateIsTakenToRefreshAtSixtyHertz)
{
    // The list belongs to the desktop, which gives it out as const; the cast lets the test set
    // refresh rates that the real display may not have.
    auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()).displays;
    if (displays.isEmpty())
        GTEST_SKIP() << "no display";
    // The desktop is shared by all tests of the program, so the list is copied here and put back
    // at the end.
    const auto kept = displays;
    displays.getReference(0).verticalFrequencyHz.reset();
    if (displays.size() >= 2)
        displays.getReference(1).verticalFrequencyHz = 144.0;

    VarnelProcessor processor;
    // Built only after the rates are set, because it is a new editor that fills in the missing
    // one. The fixture would have opened its editor too early.
    VarnelEditor editor(processor);
    EXPECT_EQ(displays[0].verticalFrequencyHz, std::optional<double>(60.0));
    if (displays.size() >= 2)
    {
        EXPECT_EQ(displays[1].verticalFrequencyHz, std::optional<double>(144.0));
    }
    displays = kept;
}

TEST_F(EditorTest, PresetsAndExamplesCanBeUndoneButNotTheirKnobs)
{
    const auto& preset = factoryPresets()[0];
    setParameter(params::mix, 0.4f);
    editor->presetMenu.choose(1);
    editor->notationPanel.onLoad("x ~ x ~");
    editor->notationPanel.onLoad("x ~ x ~"); // the same text: no second step
    // The preset and the first example make one step each.
    EXPECT_EQ(processor->undoHistory.size(), 2u);
    editor->undo();
    EXPECT_EQ(field(), preset.pattern);
    // The second undo goes past the preset to the text from before it.
    editor->undo();
    EXPECT_EQ(field(), kStart);
    EXPECT_NEAR(parameterValue(params::mix), preset.mix, 1e-3); // knobs stay
    EXPECT_TRUE(editor->notationPanel.onLoad != nullptr);
}

TEST_F(EditorTest, FixedItemsLeaveTheBoxShowingPresets)
{
    editor->presetMenu.choose(9001);
    EXPECT_EQ(reveals, 1);
    // The folder is created on demand, as nothing has been saved yet.
    EXPECT_TRUE(userPresetFolder().isDirectory());
    // The two fixed items are commands, so they must not stay selected as a preset would.
    EXPECT_EQ(editor->presetMenu.getSelectedId(), 0);

    editor->presetMenu.choose(9000);
    EXPECT_EQ(editor->presetMenu.getSelectedId(), 0);
    auto* dialog = editor->presetMenu.getSaveDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(editor->presetMenu.getSaveNameField(), nullptr);
    editor->presetMenu.getSaveNameField()->setText("  Night Gate ");
    // Result 1 confirms the dialog. The result is handled through a message, so the save has not
    // happened until the queue is pumped.
    dialog->exitModalState(1);
    uitest::pumpMessages();
    EXPECT_EQ(editor->presetMenu.getSaveDialog(), nullptr);
    ASSERT_EQ(processor->userPresets.size(), 1u);
    // The spaces around the typed name are taken off before saving.
    EXPECT_EQ(processor->userPresets[0].name, "Night Gate");
    EXPECT_EQ(editor->presetMenu.getSelectedId(), 5000);
    EXPECT_EQ(editor->presetMenu.getText(), "Night Gate");

    // Cancelled or blank: nothing written.
    for (const auto& [name, result] : std::vector<std::pair<juce::String, int>>{{"Other", 0}, {"   ", 1}})
    {
        // Result 0 is a cancel with a good name, result 1 a confirmation with a name of blanks
        // only; neither may add a preset.
        editor->presetMenu.choose(9000);
        editor->presetMenu.getSaveNameField()->setText(name);
        editor->presetMenu.getSaveDialog()->exitModalState(result);
        uitest::pumpMessages();
        EXPECT_EQ(processor->userPresets.size(), 1u) << name;
    }
    // The file outlives the fixture, so it is removed here to keep it from other tests.
    userPresetFolder().deleteRecursively();
    processor->userPresets.clear();
}

// The save dialog: in the window's colours and fonts, opaque to its corners,
// a name field tall enough for its text and focused, so typing names the
// preset at once; opening it leaves the preset shown in the box.
TEST_F(EditorTest, SaveDialogInTheWindowsLookWithItsNameFocused)
{
    const bool shown = showOnDesktop();
    editor->presetMenu.choose(1);
    const auto presetName = editor->presetMenu.getText();
    ASSERT_TRUE(presetName.isNotEmpty());
    editor->presetMenu.choose(PresetMenu::kSavePresetId);
    // The save item is a choice in the same box, so without care it would replace the name of the
    // preset being shown.
    EXPECT_EQ(editor->presetMenu.getText(), presetName);

    auto* dialog = editor->presetMenu.getSaveDialog();
    auto* name = editor->presetMenu.getSaveNameField();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_GE(name->getHeight(), 36);
    EXPECT_GE(static_cast<float>(name->getHeight()), name->getFont().getHeight() + 16.0f);
    const auto picture = uitest::snapshot(*dialog, "dialog-save-preset");
    // Two opposite corners and a point at the left edge: an alpha below 255 would let the window
    // behind shine through.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {0, 0}, {dialog->getWidth() - 1, dialog->getHeight() - 1}, {4, dialog->getHeight() / 2}})
        EXPECT_EQ(picture.getPixelAt(x, y).getAlpha(), 255) << x << "," << y;
    EXPECT_TRUE(uitest::near(picture.getPixelAt(4, dialog->getHeight() / 2), palette::panel));

    if (shown && name->hasKeyboardFocus(true))
    {
        // Sent to the window and not to the field, so the letter arrives only if the focus is
        // really there.
        dialog->getPeer()->handleKeyPress(juce::KeyPress('N', {}, 'N'));
        EXPECT_EQ(name->getText(), "N");
    }
    else
    {
        // A missing focus fails this test instead of skipping it, unlike the other tests that need
        // a window.
        ADD_FAILURE() << "the name field has no keyboard focus" << (shown ? "" : " (no window on this display)");
    }
    // Closed here, while the preset menu that opened it still exists.
    editor->presetMenu.closeSaveDialog();
}

TEST_F(EditorTest, NamesWithTheSameFileNameDoNotOverwriteEachOther)
{
    const auto folder = userPresetFolder();
    // Starts from an empty folder, so the file names below do not depend on what an earlier test
    // left.
    folder.deleteRecursively();
    // The slash cannot be part of a file name and is dropped, so this preset and the next would
    // both be MyGate.json.
    editor->presetMenu.savePresetNamed("My/Gate");
    editor->presetMenu.savePresetNamed("MyGate");
    // The same name as before replaces its own preset, so there are still two entries and two
    // files.
    editor->presetMenu.savePresetNamed("MyGate"); // its own file again
    ASSERT_EQ(processor->userPresets.size(), 2u);
    EXPECT_TRUE(folder.getChildFile("MyGate.json").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("MyGate 2.json").existsAsFile());
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*.json").size(), 2);
    folder.deleteRecursively();
    processor->userPresets.clear();
}

TEST_F(EditorTest, AFailedSaveSaysSo)
{
    const auto folder = userPresetFolder();
    folder.deleteRecursively();
    folder.getParentDirectory().createDirectory();
    // A plain file in the folder's place makes creating the folder fail. The parent is created
    // first, since this file could not be written without it.
    folder.replaceWithText("not a folder"); // the folder cannot be made
    editor->presetMenu.savePresetNamed("Night Gate");
    tick();
    EXPECT_EQ(editor->errorLabel.getText(), "Preset not saved");
    EXPECT_EQ(editor->errorLabel.findColour(juce::Label::textColourId), palette::error);
    clock += 1800;
    tick();
    EXPECT_EQ(editor->errorLabel.getText(), "");
    // The file must go, or later tests could not create their preset folder either.
    folder.deleteFile();
}

// --- Help and keys --------------------------------------------------------------------

TEST_F(EditorTest, HelpOpensThePanelAndEscapeClosesIt)
{
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))); // closed: left to the host
    editor->helpButton.triggerClick();
    uitest::pumpMessages();
    EXPECT_TRUE(editor->notationPanel.isVisible());
    // Only Escape without modifiers closes the panel; with Shift the key is not taken and passes
    // on.
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(editor->notationPanel.isVisible());
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(editor->notationPanel.isVisible());
    // The button is a toggle, so closing by key has to reset it too; otherwise the next click
    // would only switch it off.
    EXPECT_FALSE(editor->helpButton.getToggleState());

    editor->helpButton.triggerClick();
    uitest::pumpMessages();
    // The panel's own close action, the third way out beside the key and the button.
    editor->notationPanel.onClose();
    EXPECT_FALSE(editor->notationPanel.isVisible());
}

TEST_F(EditorTest, EscapeReachesTheEditorFromTheFocusedField)
{
    if (!showOnDesktop())
        GTEST_SKIP() << "no window on this display";
    editor->helpButton.triggerClick();
    uitest::pumpMessages();
    editor->patternField.grabKeyboardFocus();
    if (!editor->patternField.hasKeyboardFocus(true))
        GTEST_SKIP() << "no keyboard focus on this display";
    // Sent through the window's peer, so the key first goes to the focused text field and reaches
    // the editor only if the field passes it on.
    editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(editor->notationPanel.isVisible());
    // Return starts no line.
    editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    uitest::pumpMessages();
    EXPECT_FALSE(field().containsChar('\n'));
}

// --- Typed knob values ----------------------------------------------------------------

TEST(KnobTextTest, TypedValuesMeanWhatTheKnobsShow)
{
    struct Case
    {
        params::Param param;
        const char* text;
        // In the parameter's own units, so percentages come out as fractions: "7.5%" is 0.075.
        double expected;
    };
    // 0.77 is the fallback passed in below, so rows that expect it hold texts that cannot be read,
    // such as "abc", an empty text or "left". For Stereo the letter gives the side and the number
    // the amount: "L 40", "L +40 %" and "-40" all mean -0.4.
    const std::vector<Case> cases{
        {params::mix, "50", 0.5},          {params::mix, "50 %", 0.5},      {params::length, "7.5%", 0.075},
        {params::filter, "100", 1.0},      {params::mix, "abc", 0.77},      {params::stereo, "L 40", -0.4},
        {params::stereo, "L +40 %", -0.4}, {params::stereo, "-40", -0.4},   {params::stereo, "R 25", 0.25},
        {params::stereo, "R +25 %", 0.25}, {params::stereo, "25", 0.25},    {params::stereo, "centre", 0.0},
        {params::stereo, "Center", 0.0},   {params::stereo, "c", 0.0},      {params::stereo, "left", 0.77},
        {params::attack, "12 ms", 12.0},   {params::release, "250", 250.0}, {params::attack, "", 0.77},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(knobValueFromText(c.param, c.text, 0.77), c.expected, 1e-9)
            << params::idOf(c.param) << " «" << c.text << "»";
}

TEST_F(EditorTest, KnobTextBoxesReadTheirOwnTexts)
{
    auto& mix = editor->knobs[VarnelEditor::knobIndex(params::mix)].slider;
    EXPECT_NEAR(mix.getValueFromText("50"), 0.5, 1e-9);
    auto& stereo = editor->knobs[VarnelEditor::knobIndex(params::stereo)].slider;
    EXPECT_EQ(stereo.getTextFromValue(-0.4), "L 40");
    EXPECT_EQ(stereo.getTextFromValue(0.25), "R 25");
    EXPECT_EQ(stereo.getTextFromValue(0.0), "centre");
    // What the box shows must read back as the same value, or confirming an unchanged text would
    // move the knob.
    EXPECT_NEAR(stereo.getValueFromText(stereo.getTextFromValue(-0.4)), -0.4, 1e-9);
    stereo.setValue(0.3);
    // An unreadable text gives the slider's present value, so a typing slip leaves the knob where
    // it was.
    EXPECT_NEAR(stereo.getValueFromText("nothing"), 0.3, 1e-6);
}

// --- Lifecycle ---------------------------------------------------------------------------

TEST_F(EditorTest, ANewEditorShowsWhatTheProcessorHolds)
{
    processor->random.setSeed(9);
    // Repeats until a mutation has left an undo step, which the new editor's Undo button has to
    // reflect.
    for (int i = 0; i < 10 && processor->undoHistory.empty(); ++i)
        editor->applyIntent(orvane::Intent::SurpriseMe);
    setParameter(params::release, 300.0f);
    const auto text = processor->getPatternText();
    editor->helpButton.triggerClick();
    uitest::pumpMessages();
    // Closed with the help panel open, so the new editor would show it if that state were kept in
    // the processor.
    editor.reset();
    open();
    tick();
    EXPECT_EQ(field(), text);
    EXPECT_TRUE(editor->undoButton.isEnabled());
    EXPECT_NEAR(editor->knobs[1].slider.getValue(), 300.0, 1e-3);
    EXPECT_FALSE(editor->notationPanel.isVisible()); // editor-only state starts closed
    EXPECT_EQ(editor->getDnaFlash(), 0.0f);
}

TEST_F(EditorTest, ClosingWithTheDialogOrAMenuOpenLeavesNoCallbackBehind)
{
    const bool shown = showOnDesktop();
    editor->presetMenu.choose(9000);
    ASSERT_NE(editor->presetMenu.getSaveDialog(), nullptr);
    // Closes the window under its open dialog. The pump that follows would run a callback left
    // behind, and the empty preset list shows that nothing was saved by it.
    editor.reset();
    uitest::pumpMessages();
    EXPECT_TRUE(processor->userPresets.empty());

    // Each kind of menu on its own, then all at once.
    const std::vector<std::function<void(VarnelEditor&)>> openers{
        [](VarnelEditor& e) { e.dnaButton.onMenu(); },
        [](VarnelEditor& e) { e.selectors[0].box.showPopup(); },
        [](VarnelEditor& e) { e.presetMenu.showPopup(); },
        [](VarnelEditor& e) {
            e.dnaButton.onMenu();
            e.selectors[4].box.showPopup();
            e.presetMenu.showPopup();
        },
    };
    for (const auto& openMenus : openers)
    {
        // Missing after the close above and after each round, so every opener gets a new window.
        if (editor == nullptr)
            open();
        if (shown)
            showOnDesktop();
        openMenus(*editor);
        uitest::pumpMessages();
        editor.reset();
        uitest::pumpMessages();
        juce::Thread::sleep(120); // a menu whose target is gone checks on a timer
        uitest::pumpMessages();
        // Returns true if a menu was still active, so false means that closing the window took its
        // menus along.
        EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus()) << "a menu outlived the window";
    }
}

TEST_F(EditorTest, AnIdleEditorPaintsItsViewOnce)
{
    if (!showOnDesktop())
        GTEST_SKIP() << "no window on this display";
    auto* peer = editor->getPeer();
    // One tick as the timer runs it: the repaints it asks for are drawn once
    // the display has finished the previous picture.
    const auto step = [&] {
        tick();
        uitest::pumpMessages();
        // Draws at once whatever has been invalidated, instead of leaving it to the display's next
        // refresh.
        peer->performAnyPendingRepaintsNow();
        juce::Thread::sleep(VarnelEditor::kTimerMs);
        uitest::pumpMessages();
    };
    // The window's first appearance may take more than one paint (the
    // display exposes it when it maps it): wait until ten ticks pass quietly.
    int quiet = 0;
    for (int i = 0; i < 120 && quiet < 10; ++i)
    {
        const int before = editor->view.getPaintCount();
        step();
        // A paint starts the count again, and ticks before the first paint do not count as quiet,
        // since a window that has not been drawn yet looks idle too.
        quiet = editor->view.getPaintCount() == before && before > 0 ? quiet + 1 : 0;
    }
    const int first = editor->view.getPaintCount();
    ASSERT_GE(first, 1);
    // Tells a view that came to rest from a loop that just used up its 120 tries.
    ASSERT_EQ(quiet, 10);
    // Two seconds of ticks with nothing touched.
    for (int i = 0; i < 60; ++i)
        step();
    // An equal count means that no tick asked for a repaint when nothing had changed.
    EXPECT_EQ(editor->view.getPaintCount(), first);
}

// --- Slots -------------------------------------------------------------------------------

// The text's definitions appear under the field with their keys; a click on
// one asks the processor to play it, a click on the mode switches Hold and
// Latch; an error line takes the row back. Writes editor-slots.png.
TEST_F(EditorTest, SlotStripListsTheDefinitionsAndPlaysAClickedOne)
{
    // Keys rise by semitones from C1 with the definition's index, so index 12 is one octave
    // higher.
    EXPECT_EQ(SlotStrip::keyName(0), "C1");
    EXPECT_EQ(SlotStrip::keyName(1), "C#1");
    EXPECT_EQ(SlotStrip::keyName(12), "C2");

    tick();
    EXPECT_FALSE(editor->slotStrip.isVisible()); // the start text has no definitions
    processor->setPatternText("x ~ x x\nverse = x ~ x x ~ x x ~\nfill = x*16\ndrop_once = x ~");
    tick();
    auto& strip = editor->slotStrip;
    ASSERT_TRUE(strip.isVisible());
    // In the order of the text; the main line has no name and is not listed.
    EXPECT_EQ(strip.shown().names, (std::vector<juce::String>{"verse", "fill", "drop_once"}));
    // The strip and the error line share one place, so only one of them can be shown at a time.
    EXPECT_EQ(strip.getBounds(), editor->errorLabel.getBounds());
    // Chips 0 to 2 are the three definitions; the one after the last, here 3, is the mode.
    for (int i = 0; i <= 3; ++i)
        EXPECT_FALSE(strip.chipBounds(i).isEmpty()) << i;
    uitest::snapshot(*editor, "editor-slots");

    const auto fill = strip.chipBounds(1).getCentre();
    strip.mouseUp(uitest::mouseAt(strip, fill.x, fill.y, {}, fill));
    // No block is played in this test, so the request can be read as the click left it: 1, the
    // index of "fill".
    EXPECT_EQ(processor->slotClick.load(), 1);
    const auto mode = strip.chipBounds(3).getCentre();
    strip.mouseUp(uitest::mouseAt(strip, mode.x, mode.y, {}, mode));
    EXPECT_EQ(params::choiceOf(processor->rawValues, params::slotMode), 1);
    // The click changes the parameter; the strip shows the new mode only after a tick.
    tick();
    EXPECT_TRUE(strip.shown().latch);

    // The bracket left open makes a parse error, so its message needs the row.
    processor->setPatternText("x ~ x x\nverse = [x ~");
    tick();
    EXPECT_FALSE(strip.isVisible());
}

// --- Pictures -----------------------------------------------------------------------------

// Writes pictures of the whole editor (default and minimum size, the notation
// panel open, several lines, a parse error). What it asserts: the error line
// is drawn in the error colour.
TEST_F(EditorTest, Pictures)
{
    // A tick before each picture lets the editor take over the present text and size first.
    tick();
    uitest::snapshot(*editor, "editor-default");
    editor->setSize(VarnelEditor::kMinWidth, VarnelEditor::kMinHeight);
    tick();
    uitest::snapshot(*editor, "editor-minimum");
    editor->setSize(VarnelEditor::kMaxWidth, VarnelEditor::kMaxHeight);
    tick();
    uitest::snapshot(*editor, "editor-largest");
    // Back to the default size, so the remaining pictures can be compared with the first.
    editor->setSize(1040, 476);
    editor->helpButton.triggerClick();
    uitest::pumpMessages();
    tick();
    uitest::snapshot(*editor, "editor-notation");
    // The second click closes the panel again, so it does not cover the view in the next pictures.
    editor->helpButton.triggerClick();
    uitest::pumpMessages();
    processor->setPatternText("a = x ~ x [x x]\n// main\na ~ a a*2");
    tick();
    uitest::snapshot(*editor, "editor-lines");
    processor->setPatternText("x ~ [x x ~");
    tick();
    const auto image = uitest::snapshot(*editor, "editor-error");
    // The error line is drawn in its colour somewhere along its row.
    bool red = false;
    const auto row = editor->errorLabel.getBounds();
    // Searches the label's row and stops at the first pixel close to the error colour; the
    // tolerance of 40 allows for the softened edges of the letters.
    for (int x = row.getX(); x < row.getRight() && !red; ++x)
        for (int y = row.getY(); y < row.getBottom() && !red; ++y)
            red = uitest::near(image.getPixelAt(x, y), palette::error, 40);
    EXPECT_TRUE(red);
    // ...and under the character it points at.
    const auto mark = editor->errorMark();
    ASSERT_FALSE(mark.isEmpty());
    // The picture shows the whole editor, so the mark's coordinates, which are the editor's own,
    // can be used as pixel positions.
    EXPECT_TRUE(uitest::near(image.getPixelAt(mark.getCentreX(), mark.getY()), palette::error, 40));
}

} // namespace
