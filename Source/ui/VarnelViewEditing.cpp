// The pattern view as a way into the text: the steps of the cycle shown, the
// hit test under the pointer, the outlines that link steps and words, the
// edits made by a click, a drag or a key (each a text edit, PictureEdits,
// through the processor), the accessibility handler that names the step under
// the cursor, and the words sounding now.

#include "ui/VarnelView.h"

#include "plugin/Params.h"
#include "plugin/VarnelProcessor.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
// «text», the way the notation help quotes pattern text.
juce::String quoted(const juce::String& text)
{
    return juce::String(juce::CharPointer_UTF8("\xc2\xab")) + text + juce::String(juce::CharPointer_UTF8("\xc2\xbb"));
}

// A level as a musician reads it: at most two decimals, no trailing zeros.
juce::String levelText(double level)
{
    auto text = juce::String(level, 2);
    // Zeros go first and the point after them, so "0.50" becomes "0.5" and "1.00" becomes "1." and
    // then "1". The check for a point protects whole numbers: without it "10" would be cut to "1".
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text;
}

// Breaks ties in stepOrder between steps that start together: a hit comes before a hold and a hold
// before a rest.
int preference(orvane::StepKind kind) noexcept
{
    return kind == orvane::StepKind::Hit ? 0 : kind == orvane::StepKind::Hold ? 1 : 2;
}

// The view's value for a screen reader: the step under the keyboard cursor.
class StepValue final : public juce::AccessibilityTextValueInterface
{
public:
    explicit StepValue(VarnelView& v) : view(v) {}
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override
    {
        // The text is built when the screen reader asks for it, so it follows the cursor and the
        // pattern without being stored here. Asking may render the steps anew.
        const auto step = view.getCursorStep();
        return step ? view.describeStep(*step) : juce::String("no step");
    }
    void setValueAsString(const juce::String&) override {}

private:
    VarnelView& view;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> VarnelView::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::group, juce::AccessibilityActions{},
        juce::AccessibilityHandler::Interfaces{std::make_unique<StepValue>(*this)});
}

// --- Steps -------------------------------------------------------------------

std::span<const orvane::Event> VarnelView::steps()
{
    // The cycle and slot come from the picture on show, so a hit test finds the steps the user
    // sees; the inputs are read afresh while there is no picture yet. The span does not own its
    // steps, and a render for another key clears the sink behind it, so fetch it again after a
    // call that may render.
    StepsKey key;
    key.pattern = processor.lastGoodPattern();
    const auto& from = hasShown ? shown.shapes : readInputs().shapes;
    key.cycle = from.cycle;
    // The shown slot can lie beyond the slots of the last good pattern, which may be newer than
    // the picture; -1 is passed then, as it is when there is no pattern.
    key.slot = key.pattern != nullptr && from.slot < key.pattern->slotCount() ? from.slot : -1;
    renderStepsFor(key);
    return stepSink->steps();
}

// Fills the sink for one pattern, cycle and slot, and brings along what is stored as indices into
// it: the pointer's step, its word and the caret's steps. It does nothing while the key stays the
// same, so callers may use it freely.
void VarnelView::renderStepsFor(const StepsKey& key)
{
    if (stepSink == nullptr)
        stepSink = std::make_unique<orvane::StepSink>();
    if (stepsValid && key == stepsKey)
        return;
    stepsKey = key;
    stepsValid = true;
    // The time order holds indices into the old steps. It is rebuilt by the next stepOrder call,
    // not here.
    orderValid = false;
    stepSink->clear();
    if (key.pattern != nullptr)
        key.pattern->renderSteps(key.cycle, *stepSink, key.slot);
    // A new cycle or text: the step under the pointer and the field's word
    // are linked again in it (the picture repaints whole for either); the
    // cursor keeps its place in time order.
    const auto all = stepSink->steps();
    // The old index means nothing in the new list. setHovered is not used here because it goes
    // through steps(), whose key follows the shown picture, and so could render the previous cycle
    // again in the middle of this one.
    hovered.reset();
    if (pointer)
        if (const auto main = currentAreas().main; main.getWidth() > 0.0f)
            hovered = orvane::stepAt(all, static_cast<double>((pointer->x - main.getX()) / main.getWidth()));
    linked.clear();
    if (hovered)
    {
        const auto& s = all[*hovered];
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].wordStart == s.wordStart && all[i].wordEnd == s.wordEnd)
                linked.push_back(i);
    }
    // The caret itself is kept across renders, so its steps can be looked up again without the
    // text field reporting it a second time.
    marked = markedCaret ? orvane::stepsAt(all, *markedCaret) : std::vector<std::size_t>{};
    updatePointedText();
}

void VarnelView::updatePointedText()
{
    // The step under the pointer, else the keyboard's cursor while the view
    // has the focus: its word (a hold's is its hit's).
    std::optional<orvane::TextRange> text;
    const auto all = stepSink != nullptr && stepsValid ? stepSink->steps() : std::span<const orvane::Event>();
    std::optional<std::size_t> step = hovered;
    // The order is used here just when it is valid; rebuilding it would call steps() and might
    // render again from inside renderStepsFor.
    if (!step && hasKeyboardFocus(false) && orderValid && cursor >= 0
        && static_cast<std::size_t>(cursor) < order.size())
        step = order[static_cast<std::size_t>(cursor)];
    if (step && *step < all.size())
        text = orvane::TextRange{all[*step].wordStart, all[*step].wordEnd};
    // The listener hears of changes alone, so moving from one step to another of the same word
    // stays silent.
    if (text == pointedText)
        return;
    pointedText = text;
    if (onHoverText)
        onHoverText(text);
}

const std::vector<std::size_t>& VarnelView::stepOrder()
{
    // This must come before the check of orderValid, since rendering a new key clears that flag.
    const auto all = steps();
    if (!orderValid)
    {
        order.resize(all.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Starts no further apart than kTimeEpsilon count as equal, and the kind then decides. A
        // hit and a rest both at 0.25 give the hit first; two hits at 0.25 keep the order of the
        // sink.
        std::stable_sort(order.begin(), order.end(), [&all](std::size_t a, std::size_t b) {
            if (std::abs(all[a].start - all[b].start) > orvane::kTimeEpsilon)
                return all[a].start < all[b].start;
            return preference(all[a].kind) < preference(all[b].kind);
        });
        orderValid = true;
        // The cursor is a place in this order, not an index into the steps. If 16 steps become 8,
        // a cursor at 15 moves to 7; with no steps it becomes -1, which means no cursor.
        if (cursor >= static_cast<int>(order.size()))
            cursor = order.empty() ? -1 : static_cast<int>(order.size()) - 1;
    }
    return order;
}

VarnelView::Areas VarnelView::currentAreas() const
{
    return areasFor(static_cast<float>(getWidth()), static_cast<float>(getHeight()),
                    hasShown ? shown.shapes.period : std::max<std::int64_t>(period, 1));
}

juce::Rectangle<float> VarnelView::cellBounds(const Areas& areas, const orvane::Event& step)
{
    // As rebuildShapes draws the cells: 3 pixels short of the next one.
    const auto main = areas.main;
    // Starts and lengths are fractions of the cycle. With a main area 400 pixels wide, a step of
    // length 0.25 is 100 - 3 = 97 pixels wide; very short steps keep 3 pixels so that they can
    // still be seen.
    const float w = std::max(static_cast<float>(step.length) * main.getWidth() - 3.0f, 3.0f);
    return {main.getX() + static_cast<float>(step.start) * main.getWidth(), main.getY(), w, main.getHeight()};
}

std::optional<std::size_t> VarnelView::stepAtPoint(juce::Point<float> point)
{
    const auto main = currentAreas().main;
    // The left and top edges belong to the area, the right and bottom ones do not, so the position
    // handed to stepAt starts at 0 and stays within the cycle. The width check also keeps the
    // division below from dividing by zero.
    if (main.getWidth() <= 0.0f || point.y < main.getY() || point.y >= main.getBottom() || point.x < main.getX()
        || point.x >= main.getRight())
        return std::nullopt;
    return orvane::stepAt(steps(), static_cast<double>((point.x - main.getX()) / main.getWidth()));
}

// An edit needs steps whose places in the text still fit the text, so it is refused while the view
// is stale or the pattern has an error; a negative errorPosition stands for no error.
bool VarnelView::textEditable() const { return !stale && processor.patternStatus().errorPosition < 0; }

// --- Outlines ----------------------------------------------------------------

void VarnelView::repaintCells(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b)
{
    // Reads the sink as it is instead of calling steps(), so asking for a repaint does not render.
    // The lists may hold indices from before a render, hence the bounds check below.
    const auto all = stepSink != nullptr ? stepSink->steps() : std::span<const orvane::Event>();
    const auto areas = currentAreas();
    juce::RectangleList<int> area;
    for (const auto* list : {&a, &b})
        for (const auto i : *list)
            if (i < all.size())
                area.add(cellBounds(areas, all[i]).getSmallestIntegerContainer().expanded(3));
    area.consolidate();
    area.clipTo(getLocalBounds());
    for (const auto& r : area)
        repaint(r);
}

// Expects an index into the current steps, as stepAtPoint returns, or nothing to clear the
// outlines. The index is used unchecked.
void VarnelView::setHovered(std::optional<std::size_t> step)
{
    if (step == hovered)
        return;
    // The old word is copied before the list is refilled, because its cells must be repainted too
    // or their outlines would stay on screen.
    auto before = linked;
    hovered = step;
    linked.clear();
    if (step)
    {
        // Every step of the same word (a hold's word is its hit's).
        const auto all = steps();
        const auto& s = all[*step];
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].wordStart == s.wordStart && all[i].wordEnd == s.wordEnd)
                linked.push_back(i);
    }
    repaintCells(before, linked);
    updatePointedText();
}

void VarnelView::markStepsAt(std::optional<std::size_t> caret)
{
    if (stale)
        caret.reset();
    // Rendering comes before the comparisons because it may recompute `marked` for new steps; the
    // old and new lists below then index the same steps.
    const auto all = steps();
    if (caret == markedCaret)
        return;
    markedCaret = caret;
    std::vector<std::size_t> next;
    if (caret)
        next = orvane::stepsAt(all, *caret);
    if (next == marked)
        return;
    // After the swap `next` holds the steps marked before, so the call below repaints both the
    // outlines that go and those that come.
    std::swap(next, marked);
    repaintCells(next, marked);
}

void VarnelView::drawOutlines(juce::Graphics& g, const Areas& areas)
{
    // Painting uses the steps already rendered and does not start a render of its own.
    if (stepSink == nullptr || !stepsValid)
        return;
    const auto all = stepSink->steps();
    const auto outline = [&](std::size_t i, juce::Colour colour, float thickness) {
        if (i >= all.size())
            return;
        // A stroke is centred on its path, so the cell shrinks by half the thickness: a 2 pixel
        // line is inset by 1 and stays inside the cell.
        const auto cell = cellBounds(areas, all[i]).reduced(thickness * 0.5f);
        if (g.clipRegionIntersects(cell.getSmallestIntegerContainer().expanded(2)))
        {
            g.setColour(colour);
            g.drawRoundedRectangle(cell, 5.0f, thickness);
        }
    };
    // The field's word, then the pointer's word, the step under the pointer,
    // and the keyboard's cursor over all.
    for (const auto i : marked)
        outline(i, palette::ivory.withAlpha(0.55f), 1.0f);
    for (const auto i : linked)
        if (i != hovered)
            outline(i, palette::ivory.withAlpha(0.55f), 1.0f);
    if (hovered)
        outline(*hovered, palette::ivory, 1.5f);
    if (hasKeyboardFocus(false) && cursor >= 0 && orderValid && static_cast<std::size_t>(cursor) < order.size())
        outline(order[static_cast<std::size_t>(cursor)], palette::amber, 2.0f);
}

// --- Pointer -----------------------------------------------------------------

void VarnelView::mouseMove(const juce::MouseEvent& e)
{
    const auto step = stale ? std::nullopt : stepAtPoint(e.position);
    // The position is kept so that renderStepsFor can find the step under a resting pointer when
    // the cycle or text changes without a mouse move.
    pointer = step ? std::optional<juce::Point<float>>(e.position) : std::nullopt;
    setMouseCursor(step ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setHovered(step);
}

void VarnelView::mouseExit(const juce::MouseEvent&)
{
    // A drag that leaves the view keeps its step and word outlined.
    if (dragging)
        return;
    pointer.reset();
    setHovered(std::nullopt);
}

void VarnelView::mouseDown(const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    pressed.reset();
    dragging = false;
    // The left button edits; the others (a context click, a middle click) do not.
    if (!textEditable() || e.mods.isRightButtonDown() || e.mods.isMiddleButtonDown())
        return;
    pressed = stepAtPoint(e.position);
    if (!pressed)
        return;
    const auto all = steps();
    // Text, steps and level are copied as they are at the press. A drag changes the pattern while
    // it runs, so the live steps would no longer match the text that the edits start from.
    pressedText = processor.getPatternText().toStdString();
    pressedSteps.assign(all.begin(), all.end());
    pressedLevel = levelOf(pressedSteps, *pressed);
    const auto& inOrder = stepOrder();
    // `pressed` is an index into the steps while the cursor counts places in time order, so the
    // place has to be looked up.
    const auto place = std::find(inOrder.begin(), inOrder.end(), *pressed);
    const int before = cursor;
    cursor = place == inOrder.end() ? -1 : static_cast<int>(place - inOrder.begin());
    if (cursor != before)
    {
        repaint();
        updatePointedText();
        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
    }
}

void VarnelView::mouseDrag(const juce::MouseEvent& e)
{
    // A rest has no level to drag. `dragging` stays false for it, so releasing the button still
    // counts as a click and toggles the rest.
    if (!pressed || pressedSteps[*pressed].kind == orvane::StepKind::Rest)
        return;
    const float dy = e.position.y - e.mouseDownPosition.y;
    // The threshold holds just until the drag begins; after that, small distances count too, so
    // the level can be brought back to where it started.
    if (!dragging && std::abs(dy) < kDragStart)
        return;
    dragging = true;
    const float height = std::max(currentAreas().main.getHeight(), 1.0f);
    // Moving up makes dy negative and raises the level, and the full height of the area is worth
    // 1.0. From level 0.5 in a 200 pixel area, 50 pixels up give 0.5 + 0.25 = 0.75. The lower
    // limit is kLevelStep, so a drag does not reach zero.
    const double level = std::clamp(pressedLevel - static_cast<double>(dy / height), kLevelStep, 1.0);
    // Each step of the drag is made on the text of the press, so it can be
    // heard at once and still ends as one edit of that text.
    applyEdit(orvane::setLevel(pressedText, pressedSteps[*pressed], level, VarnelProcessor::gateOptions()), false);
}

void VarnelView::mouseUp(const juce::MouseEvent&)
{
    if (!pressed)
        return;
    const auto step = *pressed;
    // The press is over before the edit is made, so the callbacks that follow find no gesture in
    // progress.
    pressed.reset();
    if (dragging)
    {
        dragging = false;
        // The processor gets the text from before the drag, since the drag's own edits went
        // through setPatternText. applyEdit is not involved here, so the listener has to be told
        // separately.
        processor.commitTextGesture(juce::String::fromUTF8(pressedText.data(), static_cast<int>(pressedText.size())));
        if (onTextEdited)
            onTextEdited();
        return;
    }
    // A press that did not become a drag is a click.
    applyEdit(orvane::toggleStep(pressedText, pressedSteps, step, VarnelProcessor::gateOptions()), true);
}

double VarnelView::levelOf(std::span<const orvane::Event> of, std::size_t step) const
{
    // A hold's level is that of the hit it lengthens: the latest hit of its
    // word starting before it.
    const auto& s = of[step];
    if (s.kind != orvane::StepKind::Hold)
        return s.velocity;
    // `latest` starts below any position in the cycle, so a hit at 0 is accepted. With hits of one
    // word at 0 (level 0.5) and 0.25 (level 0.8), a hold at 0.5 gets 0.8. If the word has no such
    // hit, the level is 1.0.
    double level = 1.0, latest = -1.0;
    for (const auto& e : of)
        if (e.kind == orvane::StepKind::Hit && e.wordStart == s.wordStart && e.start <= s.start + orvane::kTimeEpsilon
            && e.start > latest)
        {
            latest = e.start;
            level = e.velocity;
        }
    return level;
}

// The common end of clicks, drags and keys. An edit that yields nothing, or the text already
// there, stops early, so it causes no repaint and no callback. `undoable` is false just for the
// steps of a drag, which mouseUp closes as a whole.
void VarnelView::applyEdit(const std::optional<std::string>& edited, bool undoable)
{
    if (!edited)
        return;
    const auto text = juce::String::fromUTF8(edited->data(), static_cast<int>(edited->size()));
    if (text == processor.getPatternText())
        return;
    if (undoable)
        processor.replacePatternText(text, true);
    else
        processor.setPatternText(text);
    // The pattern changed: the whole picture, from the new inputs.
    repaint();
    // Sent after the processor has been given the text, because a screen reader may answer by
    // asking StepValue for its value at once.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
    if (onTextEdited)
        onTextEdited();
}

// --- Keys --------------------------------------------------------------------

std::optional<std::size_t> VarnelView::getCursorStep()
{
    // stepOrder brings the cursor into range first. The result is an index into steps(), ready for
    // toggleAt, nudgeLevel and describeStep, and no longer a place in time order.
    const auto& inOrder = stepOrder();
    if (cursor < 0 || static_cast<std::size_t>(cursor) >= inOrder.size())
        return std::nullopt;
    return inOrder[static_cast<std::size_t>(cursor)];
}

void VarnelView::toggleAt(std::size_t step)
{
    if (!textEditable())
        return;
    // Unlike a click, a key works on the text and steps of this moment, as there is no earlier
    // press to refer to.
    const auto text = processor.getPatternText().toStdString();
    applyEdit(orvane::toggleStep(text, steps(), step, VarnelProcessor::gateOptions()), true);
}

void VarnelView::nudgeLevel(std::size_t step, double by)
{
    if (!textEditable())
        return;
    const auto all = steps();
    if (all[step].kind == orvane::StepKind::Rest)
        return;
    const auto text = processor.getPatternText().toStdString();
    // For a hold the starting level is that of its hit. At 1.0 a nudge upwards stays at 1.0, and
    // downwards the level stops at kLevelStep.
    const double level = std::clamp(levelOf(all, step) + by, kLevelStep, 1.0);
    applyEdit(orvane::setLevel(text, all[step], level, VarnelProcessor::gateOptions()), true);
}

bool VarnelView::keyPressed(const juce::KeyPress& key)
{
    // Returning false hands the key on, so shortcuts with a modifier still reach the parent
    // components.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;
    const int code = key.getKeyCode();
    const auto& inOrder = stepOrder();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        // The arrow counts as used even when there is nothing to move to, so it does not go on to
        // a parent.
        if (inOrder.empty())
            return true;
        const int last = static_cast<int>(inOrder.size()) - 1;
        // Without a cursor either arrow selects the first step. Otherwise the cursor stops at the
        // ends instead of wrapping: among 8 steps, right at place 7 stays at 7.
        const int next = cursor < 0 ? 0 : std::clamp(cursor + (code == juce::KeyPress::leftKey ? -1 : 1), 0, last);
        if (next != cursor)
        {
            // Both cells are repainted, the one left and the one entered. A cursor of -1 cannot
            // index the order, so place 0 stands in for it.
            repaintCells({inOrder[static_cast<std::size_t>(std::max(cursor, 0))]},
                         {inOrder[static_cast<std::size_t>(next)]});
            cursor = next;
            updatePointedText();
            if (auto* handler = getAccessibilityHandler())
                handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
        }
        return true;
    }
    const auto step = getCursorStep();
    if (code == juce::KeyPress::spaceKey || code == juce::KeyPress::returnKey)
    {
        if (step)
            toggleAt(*step);
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (step)
            nudgeLevel(*step, code == juce::KeyPress::upKey ? kLevelStep : -kLevelStep);
        return true;
    }
    return false;
}

void VarnelView::focusGained(FocusChangeType)
{
    // The first focus puts the cursor on the earliest step; later ones find it where it was left.
    if (cursor < 0 && !stepOrder().empty())
        cursor = 0;
    if (const auto step = getCursorStep())
        repaintCells({*step}, {});
    updatePointedText();
}

void VarnelView::focusLost(FocusChangeType)
{
    // Without valid steps drawOutlines has drawn no cursor, so there is nothing to erase and no
    // reason to render.
    if (stepsValid)
        if (const auto step = getCursorStep())
            repaintCells({*step}, {});
    updatePointedText();
}

juce::String VarnelView::describeStep(std::size_t index)
{
    const auto all = steps();
    const auto& inOrder = stepOrder();
    if (index >= all.size())
        return {};
    // The order holds each index once, so the search succeeds for an index that passed the check
    // above. Counting from 1, a text may read "step 3 of 8, hit, level 0.5, from «x» at 5".
    const auto place = std::find(inOrder.begin(), inOrder.end(), index) - inOrder.begin();
    const auto& s = all[index];
    juce::String text =
        "step " + juce::String(static_cast<int>(place) + 1) + " of " + juce::String(static_cast<int>(all.size()));
    switch (s.kind)
    {
    case orvane::StepKind::Hit: text << ", hit, level " << levelText(s.velocity); break;
    case orvane::StepKind::Hold: text << ", hold"; break;
    default: text << ", rest"; break;
    }
    const auto range = orvane::textOf(s);
    const auto source = processor.getPatternText().toStdString();
    // The steps come from the last good pattern but the source is the current text, so the range
    // is checked against it before characters are read from it.
    if (!stale && range.end <= source.size() && range.begin < range.end)
        text << ", from "
             << quoted(juce::String::fromUTF8(source.data() + range.begin, static_cast<int>(range.end - range.begin)))
             << " at " << juce::String(static_cast<int>(range.begin) + 1);
    return text;
}

// --- The words sounding now --------------------------------------------------

std::vector<VarnelView::LitWord> VarnelView::litWords(std::span<const orvane::Event> steps, double phase,
                                                      double releaseCycles, double lengthKnob)
{
    // The result depends on the arguments alone: one entry per word that still gives light, at its
    // brightest hit. Positions and the release are in cycles.
    std::vector<LitWord> words;
    const double knob = std::clamp(lengthKnob, 0.01, 1.0);
    for (const auto& s : steps)
    {
        if (s.kind != orvane::StepKind::Hit)
            continue;
        // A hit at 0.25 of length 0.25, with scale 1 and the knob at 0.5, ends at 0.25 + 0.125 =
        // 0.375.
        const double end = s.start + s.length * std::max(s.lengthScale * knob, 0.0);
        double light = 0.0;
        if (phase + orvane::kTimeEpsilon >= s.start && phase < end)
            light = 1.0;
        else
        {
            // After its end in this cycle, or in the cycle before.
            const double since = phase >= end ? phase - end : phase + 1.0 - end;
            // Before its start, a hit is taken to have sounded one cycle ago: with its end at
            // 0.375 and the phase at 0.125, 0.75 of a cycle has passed. An end at 1.2 with the
            // phase at 0.1 gives -0.1, so that hit is still sounding.
            if (since < 0.0)
                light = 1.0; // a hit that sounds on past the end of the cycle
            else if (releaseCycles > 0.0)
                light = std::exp(-since / releaseCycles);
        }
        // Light is rounded down to eighths, so a fading word takes few distinct values: after one
        // release time exp(-1) is about 0.37 and becomes 0.25. The tiny addition keeps an exact
        // eighth from slipping to the one below, and less than one eighth counts as dark.
        const auto eighths = static_cast<float>(std::floor(light * 8.0 + 1e-9) / 8.0);
        if (eighths < 0.125f)
            continue;
        const orvane::TextRange range{s.wordStart, s.wordEnd};
        // Several hits can come from one word. The brightest sets its light and start, and at
        // equal light the earlier entry stays.
        auto found = std::find_if(words.begin(), words.end(), [&](const LitWord& w) { return w.range == range; });
        if (found == words.end())
            words.push_back({range, eighths, static_cast<float>(s.start)});
        else if (eighths > found->light)
            *found = {range, eighths, static_cast<float>(s.start)};
    }
    // Sorting by place in the text makes the result independent of the order in which the hits
    // were met.
    std::sort(words.begin(), words.end(), [](const LitWord& a, const LitWord& b) {
        return a.range.begin < b.range.begin || (a.range.begin == b.range.begin && a.range.end < b.range.end);
    });
    return words;
}

void VarnelView::updateLit(const Inputs& in)
{
    // The clock stands still (a host stopped) when neither phase nor cycle
    // moved for a few ticks; blocks longer than a tick can leave one tick
    // unmoved while it runs.
    constexpr int kStillTicks = 6;
    const bool moved = in.phase != litPhase || in.shapes.cycle != litCycle;
    // One tick with movement starts the count again. The cap keeps the counter from growing while
    // the host stays stopped.
    stillTicks = moved ? 0 : std::min(stillTicks + 1, kStillTicks);
    litPhase = in.phase;
    litCycle = in.shapes.cycle;
    if (stale || !in.shapes.active || in.shapes.pattern == nullptr || stillTicks >= kStillTicks)
    {
        lit.clear();
        return;
    }
    // The steps of the cycle playing, which the picture is about to show.
    renderStepsFor({in.shapes.pattern, in.shapes.cycle, in.shapes.slot});
    // Turns the release from milliseconds into cycles: 4 beats at 120 bpm last 2 seconds, so 100
    // ms are 0.05 of a cycle. The lower limits on tempo and duration keep both divisions away from
    // zero.
    const double cycleSeconds = std::max(in.shapes.cycleBeats * 60.0 / std::max(in.shapes.bpm, 1.0), 0.05);
    lit = litWords(stepSink->steps(), in.phase, in.shapes.releaseMs * 0.001 / cycleSeconds, in.shapes.length);
}
