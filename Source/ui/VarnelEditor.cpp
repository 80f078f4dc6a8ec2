#include "ui/VarnelEditor.h"

#include "ui/KnobText.h"
#include "ui/Palette.h"

#include "mutate/Mutate.h"
#include "pattern/Parser.h"

#include "OrvaneAssets.h"
#include "VarnelAssets.h"

#include <algorithm>
#include <cstring>

namespace
{
const char* const kTempoTip = "Drag, type or step. Used when Tempo is Manual, or when no host tempo exists.";

// The framework repaints a window, and calls its refresh listeners, at the
// refresh rate its display reports, and at 100 Hz on a display that reports
// none (a virtual display, a desktop without a window manager, some remote
// desktops). Such a display is taken here to refresh at 60 Hz, as a desktop's
// screen does: at 100 Hz the idle program woke two-thirds more often for
// nothing anyone sees. The list of displays is an object the framework made
// and changes itself (only its accessor is const); a window reads the rate
// when it is made or moved, so this runs before the editor's window is placed. Should the
// framework rebuild the list (a display changed), the next editor fills the
// gap again.
void assumeRefreshRateWhereUnknown()
{
    constexpr double kAssumedRefreshHz = 60.0;
    auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    for (auto& display : displays.displays)
        if (!display.verticalFrequencyHz || *display.verticalFrequencyHz <= 0.0)
            display.verticalFrequencyHz = kAssumedRefreshHz;
}
} // namespace

VarnelEditor::VarnelEditor(VarnelProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p), presetMenu(p),
      slotStrip([&p](int slot) { p.slotClick.store(slot, std::memory_order_release); },
                p.parameters.getParameter(params::idOf(params::slotMode))),
      view(p)
{
    now = [] { return juce::Time::currentTimeMillis(); };
    hostTempoSeenMs = now();
    assumeRefreshRateWhereUnknown();

    // Read before the limits size the empty window and it records that size.
    const auto saved = processor.editorSize();
    setLookAndFeel(&lookAndFeel);
    setResizable(true, false);
    setResizeLimits(kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    setWantsKeyboardFocus(true);

    addMouseListener(&tooltips, true);
    buildHeader();
    buildPatternRow();
    buildErrorLine();
    buildViewArea();
    buildPictureLinks();
    buildKnobRow();
    buildSelectorBlock();

    // The children were made before they had this window's look: what they
    // made from the default one (the knobs' value boxes) is made again.
    sendLookAndFeelChange();
    // The size it had last (kept in the state), else the default.
    recordsSize = true;
    if (saved.x > 0 && saved.y > 0)
        setSize(juce::jlimit(kMinWidth, kMaxWidth, saved.x), juce::jlimit(kMinHeight, kMaxHeight, saved.y));
    else
        setSize(kDefaultWidth, kDefaultHeight);
    seenChangeCount = processor.patternStatus().changeCount;
    updateTempoField();
    updateErrorLine(processor.patternStatus());
    presetMenu.showCurrent();
    displayRefresh = std::make_unique<juce::VBlankAttachment>(this, [this] { onDisplayRefresh(); });
    updateTickSource();
}

VarnelEditor::~VarnelEditor()
{
    removeMouseListener(&tooltips);
    displayRefresh.reset();
    if (processorTicked)
        processor.setTickedByEditor(false);
    // The host may close the window while the save dialog or a menu is open:
    // they go first, and their callbacks find no editor.
    presetMenu.closeSaveDialog();
    // Only when a menu of this window is open: the framework can close menus
    // only all at once.
    if (intentMenuOpen || presetMenu.isMenuOpen())
        juce::PopupMenu::dismissAllActiveMenus();
    for (auto& selector : selectors)
        selector.box.hidePopup();
    presetMenu.hidePopup();
    setLookAndFeel(nullptr);
}

// The logos (painted), Bypass and MIDI out.
void VarnelEditor::buildHeader()
{
    makerLogo = juce::Drawable::createFromImageData(OrvaneAssets::lockupdark_svg, OrvaneAssets::lockupdark_svgSize);
    productLogo =
        juce::Drawable::createFromImageData(VarnelAssets::varnellockupdark_svg, VarnelAssets::varnellockupdark_svgSize);

    bypassToggle.setButtonText("Bypass");
    addAndMakeVisible(bypassToggle);
    bypassAttachment =
        std::make_unique<ButtonAttachment>(processor.parameters, params::idOf(params::bypass), bypassToggle);

    midiOutToggle.setButtonText("MIDI out");
    midiOutToggle.setTooltip("Send the gate as MIDI notes (C3) to drive other plugins");
    addAndMakeVisible(midiOutToggle);
    midiOutAttachment =
        std::make_unique<ButtonAttachment>(processor.parameters, params::idOf(params::midiOut), midiOutToggle);
}

// The pattern field, Help, Undo, Mutate and the preset menu.
void VarnelEditor::buildPatternRow()
{
    // Return alone never starts a line (Shift+Return does, for definitions
    // and comments: see keyPressed); a text that holds line breaks keeps them
    // and shows them as lines; a long line wraps at its spaces. Escape and
    // Return go on to the editor.
    patternField.setMultiLine(true, true);
    patternField.setReturnKeyStartsNewLine(false);
    patternField.setScrollbarsShown(false);
    patternField.setEscapeAndReturnKeysConsumed(false);
    patternField.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), kFieldFontHeight, juce::Font::plain));
    patternField.setIndents(kFieldLeftIndent, 9);
    patternField.setTooltip("The rhythm: x a hit, ~ a rest, [x x] splits a step (? shows all of it). "
                            "Shift+Return starts a new line, for a definition such as fill = x*16.");
    patternField.setText(processor.getPatternText(), false);
    fitFieldToLines();
    patternField.onTextChange = [this] {
        processor.setPatternText(patternField.getText());
        fitFieldToLines();
    };
    addAndMakeVisible(patternField);

    helpButton.setClickingTogglesState(true);
    helpButton.setTooltip("Pattern notation");
    helpButton.onClick = [this] {
        const bool open = helpButton.getToggleState();
        notationPanel.setVisible(open);
        if (open)
            notationPanel.toFront(false);
    };
    undoButton.setTooltip("Undo the last mutation, evolution or preset. Shift-click (or Ctrl+Shift+Z): redo.");
    undoButton.onClick = [this] {
        if (undoButton.isShiftClick())
            redo();
        else
            undo();
    };
    dnaButton.setTooltip("Mutate: a musical change. Right-click or use the arrow to choose what kind.");
    dnaButton.onClick = [this] { applyIntent(orvane::Intent::SurpriseMe); };
    dnaButton.onMenu = [this] {
        intentMenuOpen = true;
        intentMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&dnaButton),
                                   [safe = juce::Component::SafePointer<VarnelEditor>(this)](int result) {
                                       if (safe == nullptr)
                                           return;
                                       safe->intentMenuOpen = false;
                                       if (result > 0)
                                           safe->applyIntent(static_cast<orvane::Intent>(result - 1));
                                   });
    };
    addAndMakeVisible(helpButton);
    addAndMakeVisible(undoButton);
    addAndMakeVisible(dnaButton);

    presetMenu.onApplied = [this] { refreshPatternField(); };
    presetMenu.onNotice = [this](const juce::String& text, juce::Colour colour) { showNotice(text, colour); };
    addAndMakeVisible(presetMenu);
}

void VarnelEditor::buildErrorLine()
{
    errorLabel.setFont(juce::Font(14.0f));
    errorLabel.setColour(juce::Label::textColourId, palette::error);
    addAndMakeVisible(errorLabel);
    addChildComponent(slotStrip);
}

// The pattern view, and the notation panel that Help opens over it.
void VarnelEditor::buildViewArea()
{
    addAndMakeVisible(view);
    notationPanel.onLoad = [this](const juce::String& example) { loadExample(example); };
    notationPanel.onClose = [this] { helpButton.setToggleState(false, juce::sendNotification); };
    addChildComponent(notationPanel);
}

// Nine knobs; the Drift knob's hold/vary toggle takes the place of its label.
void VarnelEditor::buildKnobRow()
{
    for (std::size_t i = 0; i < knobs.size(); ++i)
        makeKnob(knobs[i], kKnobParams[i]);
    knobs[knobIndex(params::dynamics)].slider.setTooltip(
        "How much of each hit's level, length and tie is heard: 0 % plays every hit full and flat");
    knobs[knobIndex(params::stereo)].slider.setTooltip("Offsets the right channel's gate by up to one grid step");
    knobs[knobIndex(params::filter)].slider.setTooltip("A low-pass that closes with the gate");
    knobs[EditorLayout::kDriftKnob].label.setVisible(false);

    driftVaryToggle.setClickingTogglesState(true);
    driftVaryToggle.setTooltip("Hold: the same groove every cycle. Vary: re-rolled each cycle.");
    driftVaryToggle.onStateChange = [this] {
        driftVaryToggle.setButtonText(driftVaryToggle.getToggleState() ? "Drift  vary" : "Drift  hold");
    };
    driftVaryAttachment =
        std::make_unique<ButtonAttachment>(processor.parameters, params::idOf(params::driftVary), driftVaryToggle);
    driftVaryToggle.onStateChange();
    addAndMakeVisible(driftVaryToggle);
}

// Five selectors, and the BPM field under Tempo.
void VarnelEditor::buildSelectorBlock()
{
    const std::array<juce::String, 5> selectorLabels{"Cycle", "Source", "Tempo", "Trigger", "Evolve"};
    for (std::size_t i = 0; i < selectors.size(); ++i)
    {
        makeSelector(selectors[i], selectorLabels[i], kSelectorParams[i]);
        selectorAttachments[i] = std::make_unique<ComboBoxAttachment>(
            processor.parameters, params::idOf(kSelectorParams[i]), selectors[i].box);
    }
    selectors[4].box.setTooltip("Mutate the pattern automatically, exactly on the cycle boundary");
    selectors[3].box.setTooltip(
        "What restarts the cycle, so the gate locks to what you play. MIDI note: a note-on. "
        "Audio: each hit heard in the side-chain, or in the input when none is connected. Without a "
        "side-chain input the sound runs 5 ms behind (the host compensates), so the gate restarts on the hit. "
        "MIDI slots: keys from C1 up play the text's definitions (name = ...) in the order written, while held "
        "or latched (Slot mode).");

    bpmLabel.setText("BPM", juce::dontSendNotification);
    bpmLabel.setFont(juce::Font(14.0f));
    bpmLabel.setColour(juce::Label::textColourId, palette::muted);
    bpmLabel.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(bpmLabel);
    if (auto* tempo = processor.parameters.getParameter(params::idOf(params::tempo)))
    {
        tempoField = std::make_unique<NumberField>(*tempo, nullptr);
        tempoField->setTooltip(kTempoTip);
        addAndMakeVisible(*tempoField);
    }
}

void VarnelEditor::makeKnob(Knob& knob, params::Param param)
{
    auto& slider = knob.slider;
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 76, 18);
    slider.setRotaryParameters(juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    addAndMakeVisible(slider);

    knob.label.setText(params::kTable[param].name, juce::dontSendNotification);
    knob.label.setFont(juce::Font(OrvaneLookAndFeel::kSmallTextHeight));
    knob.label.setColour(juce::Label::textColourId, palette::muted);
    knob.label.setJustificationType(juce::Justification::centred);
    knob.label.setBorderSize(juce::BorderSize<int>(1, 0, 1, 0)); // the longest name fills the narrowest column
    addAndMakeVisible(knob.label);

    const auto index = static_cast<std::size_t>(&knob - knobs.data());
    knobAttachments[index] = std::make_unique<SliderAttachment>(processor.parameters, params::idOf(param), slider);
    // After the attachment, which installs the parameter's own reading.
    slider.valueFromTextFunction = [param, &slider](const juce::String& text) {
        return knobValueFromText(param, text, slider.getValue());
    };
}

void VarnelEditor::makeSelector(Selector& selector, const juce::String& labelText, params::Param param)
{
    const auto& choices = *params::kTable[param].choices;
    for (int i = 0; i < choices.size(); ++i)
        selector.box.addItem(choices[i], i + 1);
    addAndMakeVisible(selector.box);
    selector.label.setText(labelText, juce::dontSendNotification);
    selector.label.setFont(juce::Font(14.0f));
    selector.label.setColour(juce::Label::textColourId, palette::muted);
    selector.label.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(selector.label);
}

void VarnelEditor::paint(juce::Graphics& g)
{
    g.fillAll(palette::ink);
    const int lh = EditorLayout::headerHeight(getHeight());
    int avail = EditorLayout::usableWidth(getWidth());
    int x = 22;
    if (productLogo != nullptr)
    {
        const int bw = std::min(avail, EditorLayout::productLogoWidth(lh));
        const juce::Rectangle<int> area(22, 10, bw, lh);
        if (g.clipRegionIntersects(area))
            productLogo->drawWithin(g, area.toFloat(), juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid,
                                    1.0f);
        x = 22 + bw;
        avail -= bw;
    }
    else
    {
        g.setColour(palette::ivory);
        g.setFont(lookAndFeel.titleFont(17.0f));
        g.drawText("Varnel", juce::Rectangle<int>(22, 10, avail, lh), juce::Justification::centredLeft, true);
    }
    if (makerLogo != nullptr)
    {
        const int mw = std::min(avail, EditorLayout::makerLogoWidth(lh));
        const juce::Rectangle<float> area(static_cast<float>(x + avail - mw), 10.0f, static_cast<float>(mw),
                                          static_cast<float>(lh));
        // Drawn below full opacity, the logo goes through a transparency layer
        // as large as the clip: skip it when the repainted area (the pattern
        // view, every tick) does not reach it.
        if (g.clipRegionIntersects(area.getSmallestIntegerContainer()))
            makerLogo->drawWithin(g, area, juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid, 0.9f);
    }
}

void VarnelEditor::paintOverChildren(juce::Graphics& g)
{
    if (errorMarkShown.isEmpty())
        return;
    g.setColour(palette::error);
    g.fillRect(errorMarkShown);
}

juce::Rectangle<int> VarnelEditor::errorMark() const
{
    if (errorChar < 0)
        return {};
    const int length = patternField.getTotalNumChars();
    juce::Rectangle<int> glyph;
    if (errorChar < length && patternField.getText()[errorChar] != '\n')
        glyph = patternField.getTextBounds({errorChar, errorChar + 1}).getBounds();
    else
    {
        // Past the end (or on a line break): a character's width after it.
        const auto caret = patternField.getCaretRectangleForCharIndex(std::min(errorChar, length));
        glyph = caret.withWidth(juce::roundToInt(fieldFontHeight * 0.6f));
    }
    if (glyph.isEmpty())
        return {};
    const auto mark = juce::Rectangle<int>(glyph.getX(), glyph.getBottom() + 1, std::max(glyph.getWidth(), 4), 2);
    return (mark + patternField.getPosition()).getIntersection(patternField.getBounds());
}

void VarnelEditor::resized()
{
    if (recordsSize)
        processor.setEditorSize({getWidth(), getHeight()});
    const auto l = layoutFor(getWidth(), getHeight());
    bypassToggle.setBounds(l.bypassToggle);
    midiOutToggle.setBounds(l.midiOutToggle);
    patternField.setBounds(l.patternField);
    fitFieldToLines();
    helpButton.setBounds(l.helpButton);
    undoButton.setBounds(l.undoButton);
    dnaButton.setBounds(l.mutateButton);
    presetMenu.setBounds(l.presetBox);
    errorLabel.setBounds(l.errorLabel);
    slotStrip.setBounds(l.errorLabel);
    view.setBounds(l.view);
    notationPanel.setBounds(l.notationPanel);
    for (std::size_t i = 0; i < selectors.size(); ++i)
    {
        selectors[i].label.setBounds(l.selectorLabels[i]);
        selectors[i].box.setBounds(l.selectors[i]);
    }
    bpmLabel.setBounds(l.bpmLabel);
    if (tempoField != nullptr)
        tempoField->setBounds(l.tempoField);
    for (std::size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i].label.setBounds(l.knobLabels[i]);
        knobs[i].slider.setBounds(l.knobs[i]);
    }
    driftVaryToggle.setBounds(l.driftVaryToggle);
}

bool VarnelEditor::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::returnKey && key.getModifiers().isShiftDown()
        && patternField.hasKeyboardFocus(false))
    {
        patternField.insertTextAtCaret("\n");
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !key.getModifiers().isAnyModifierKeyDown()
        && notationPanel.isVisible())
    {
        helpButton.setToggleState(false, juce::sendNotification);
        return true;
    }
    // The field's own keys undo and redo its typing while it has the focus.
    const auto mods = key.getModifiers();
    if (juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(key.getKeyCode())) == 'z'
        && mods.isCommandDown() && !mods.isAltDown())
    {
        if (mods.isShiftDown())
            redo();
        else
            undo();
        return true;
    }
    return false;
}

void VarnelEditor::parentHierarchyChanged() { updateTickSource(); }

void VarnelEditor::updateTickSource()
{
    // On screen, the refresh callbacks tick the processor; off screen there
    // are none, and the processor's own timer runs.
    const bool onScreen = getPeer() != nullptr;
    if (onScreen != processorTicked)
    {
        processorTicked = onScreen;
        processor.setTickedByEditor(onScreen);
    }
}

void VarnelEditor::onDisplayRefresh()
{
    const auto nowMs = juce::Time::getMillisecondCounter();
    // A few milliseconds early is on time: the refreshes do not fall on the
    // interval exactly.
    if (nowMs - lastTickMs < static_cast<juce::uint32>(kTimerMs - 4))
        return;
    lastTickMs = nowMs;
    timerCallback();
}

void VarnelEditor::timerCallback()
{
    // The processor's own tick (evolution, garbage, latency) rides on this
    // one while the window is open.
    processor.timerCallback();
    const auto status = processor.patternStatus();
    undoButton.setEnabled(status.canUndo || status.canRedo);

    // The field follows the processor's text whenever it changed by itself
    // or was restored, but never while the user types in it.
    if (!patternField.hasKeyboardFocus(true)
        && (status.changeCount != seenChangeCount || patternField.getText() != status.text))
        refreshPatternField();

    if (dnaFlash > 0.0f)
    {
        dnaFlash = std::max(dnaFlash - 0.08f, 0.0f);
        dnaButton.setFlash(dnaFlash);
        view.flash = dnaFlash;
    }

    if (const auto& pattern = status.pattern; pattern != nullptr && pattern != periodTakenFrom.lock())
    {
        periodTakenFrom = pattern;
        view.period = pattern->effectivePeriod();
    }

    updateTempoField();
    updateErrorLine(status);
    presetMenu.showCurrent();
    view.stale = status.errorPosition >= 0;
    view.refresh();
    updatePictureLinks(status);
}

void VarnelEditor::updateTempoField()
{
    if (tempoField == nullptr)
        return;
    const bool onHost = selectors[2].box.getSelectedId() == 1;
    const bool hostTempo = onHost && processor.hostTempoKnown.load(std::memory_order_relaxed);
    // On Host with no tempo from it for a while: the field says the gate
    // runs at its own tempo, and its tooltip what to do.
    if (!onHost || hostTempo || now() < hostTempoSeenMs)
        hostTempoSeenMs = now();
    const bool missing = now() - hostTempoSeenMs >= kNoHostTempoMs;
    if (missing != tempoField->getNote().isNotEmpty())
    {
        tempoField->setNote(missing ? kNoHostTempoNote : "");
        const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
        tempoField->setTooltip(
            !missing ? kTempoTip
            : standalone
                ? "The application has no host to follow: the gate runs at this tempo. Drag, type or step it, or "
                  "choose Manual."
                : "The host sends no tempo: the gate runs at this tempo. In Ardour an LV2 plug-in gets the tempo "
                  "only through a MIDI input: give the plug-in one (Pin Connections), or use the VST3.");
    }
    if (tempoField->isInactive() != hostTempo)
    {
        tempoField->setInactive(hostTempo);
        tempoField->setInterceptsMouseClicks(!hostTempo, !hostTempo);
        tempoField->repaint();
    }
}

void VarnelEditor::updateErrorLine(const VarnelProcessor::PatternStatus& status)
{
    // The error's byte offset as a character index of the field's text.
    errorChar = -1;
    if (status.errorPosition >= 0)
    {
        const auto* utf8 = status.text.toRawUTF8();
        const auto bytes = std::min<std::size_t>(static_cast<std::size_t>(status.errorPosition), std::strlen(utf8));
        errorChar = juce::String::fromUTF8(utf8, static_cast<int>(bytes)).length();
    }
    if (const auto mark = errorMark(); mark != errorMarkShown)
    {
        repaint(errorMarkShown);
        errorMarkShown = mark;
        repaint(errorMarkShown);
    }

    if (status.errorPosition >= 0)
    {
        errorLabel.setColour(juce::Label::textColourId, palette::error);
        errorLabel.setText(status.error + "  (at " + juce::String(status.errorPosition + 1) + ")",
                           juce::dontSendNotification);
    }
    else if (now() >= noticeUntilMs)
    {
        errorLabel.setText({}, juce::dontSendNotification);
    }
    else
    {
        errorLabel.setColour(juce::Label::textColourId, noticeColour);
        errorLabel.setText(notice, juce::dontSendNotification);
    }
    updateSlotStrip(status);
}

// The definitions of the text that plays, while the error line has nothing
// to say.
void VarnelEditor::updateSlotStrip(const VarnelProcessor::PatternStatus& status)
{
    SlotStrip::Shown shown;
    if (errorLabel.getText().isEmpty() && status.pattern != nullptr)
        for (const auto& slot : status.pattern->slots)
            shown.names.push_back(juce::String::fromUTF8(slot.name.c_str(), static_cast<int>(slot.name.size())));
    shown.playing = processor.engine.lastSlot.load(std::memory_order_relaxed);
    shown.latch = params::choiceOf(processor.rawValues, params::slotMode) == 1;
    slotStrip.show(std::move(shown));
}

void VarnelEditor::showNotice(const juce::String& text, juce::Colour colour)
{
    notice = text;
    noticeColour = colour;
    noticeUntilMs = now() + kNoticeMs;
    updateErrorLine(processor.patternStatus());
}

VarnelEditor::FieldFit VarnelEditor::fieldFitFor(const juce::String& text, int width, int height)
{
    // Lines as the field shows them, wrapped at spaces (a word wider than the
    // line is cut where the line ends), in a monospaced font whose every
    // character is `charWidth` wide.
    const auto linesAt = [&text](float charWidth, float lineWidth) {
        const int columns = std::max(static_cast<int>(lineWidth / charWidth), 1);
        int lines = 0;
        for (const auto& line : juce::StringArray::fromLines(text))
        {
            int used = 0;
            ++lines;
            for (const auto& word : juce::StringArray::fromTokens(line, " ", {}))
            {
                int length = word.length();
                const int needed = used == 0 ? length : used + 1 + length;
                if (needed <= columns)
                {
                    used = needed;
                    continue;
                }
                if (used > 0)
                    ++lines;
                lines += (length - 1) / columns;
                used = (length - 1) % columns + 1;
            }
        }
        return std::max(lines, 1);
    };
    const float lineWidth = static_cast<float>(std::max(width - kFieldLeftIndent - 8, 1));
    FieldFit fit;
    for (float h = kFieldFontHeight; h >= kFieldSmallestFontHeight; h -= 2.0f)
    {
        const auto font = juce::Font(juce::Font::getDefaultMonospacedFontName(), h, juce::Font::plain);
        fit.fontHeight = h;
        fit.lines = linesAt(font.getStringWidthFloat("0"), lineWidth);
        if (static_cast<float>(fit.lines) * h + 4.0f <= static_cast<float>(height))
            break;
    }
    fit.overflows = static_cast<float>(fit.lines) * fit.fontHeight + 4.0f > static_cast<float>(height);
    fit.topIndent = fit.lines == 1 ? 9 : std::max(2, (height - juce::roundToInt(fit.lines * fit.fontHeight)) / 2 - 1);
    return fit;
}

void VarnelEditor::fitFieldToLines()
{
    // The largest size, from the full one down to the smallest legible one,
    // at which the whole text shows; never scrolled sideways. What still does
    // not fit scrolls down, with a scroll bar.
    const auto fit = fieldFitFor(patternField.getText(), patternField.getWidth(), patternField.getHeight());
    patternField.setScrollbarsShown(fit.overflows);
    patternField.setIndents(kFieldLeftIndent, fit.topIndent);
    if (fit.fontHeight == fieldFontHeight)
        return;
    fieldFontHeight = fit.fontHeight;
    patternField.applyFontToAllText(
        juce::Font(juce::Font::getDefaultMonospacedFontName(), fit.fontHeight, juce::Font::plain), true);
}

void VarnelEditor::refreshPatternField()
{
    const auto status = processor.patternStatus();
    patternField.setText(status.text, false);
    fitFieldToLines();
    presetMenu.showCurrent();
    seenChangeCount = status.changeCount;
    undoButton.setEnabled(status.canUndo || status.canRedo);
}

namespace
{
// An intent's menu item: its name, and on a second line what it does.
juce::PopupMenu::Item intentItem(orvane::Intent intent)
{
    juce::PopupMenu::Item item(juce::String(orvane::intentName(intent)) + "\n" + orvane::intentDescription(intent));
    item.itemID = static_cast<int>(intent) + 1;
    return item;
}
} // namespace

juce::PopupMenu VarnelEditor::intentMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(const_cast<OrvaneLookAndFeel*>(&lookAndFeel));
    // The rhythm intents, then Accent (levels) after a separator. An item's id
    // is its intent's value + 1.
    for (int i = 0; i < orvane::kIntentCount; ++i)
    {
        const auto intent = static_cast<orvane::Intent>(i);
        if (intent == orvane::Intent::Accent || orvane::intentNeedsPitch(intent))
            continue;
        menu.addItem(intentItem(intent));
    }
    menu.addSeparator();
    menu.addItem(intentItem(orvane::Intent::Accent));
    return menu;
}

void VarnelEditor::applyIntent(orvane::Intent intent)
{
    const auto current = processor.getPatternText();
    const auto text = current.toStdString();
    const auto seed = processor.nextMutationSeed();
    const auto result = orvane::mutate(text, seed, intent, orvane::MutateOptions{});

    // The mutation engine reads verbs the gate refuses; only what the gate
    // can play is installed.
    if (result == text || !orvane::parse(result, VarnelProcessor::gateOptions()).ok)
    {
        showNotice(juce::String(orvane::intentName(intent)) + ": nothing fits this pattern", palette::muted);
        return;
    }
    processor.replacePatternText(juce::String::fromUTF8(result.data(), static_cast<int>(result.size())), true);
    refreshPatternField();
    dnaFlash = 1.0f;
    dnaButton.setFlash(dnaFlash);
    view.flash = dnaFlash;
}

void VarnelEditor::undo()
{
    processor.undo();
    refreshPatternField();
}

void VarnelEditor::redo()
{
    processor.redo();
    refreshPatternField();
}

void VarnelEditor::loadExample(const juce::String& example)
{
    processor.replacePatternText(example, true);
    refreshPatternField();
}

// --- The picture and the field -------------------------------------------------------------

void VarnelEditor::buildPictureLinks()
{
    patternField.addMouseListener(&fieldPointer, true);
    view.onHoverText = [this](std::optional<orvane::TextRange> text) {
        fieldMarks.setHover(text && fieldInSync ? juce::Range<int>(fieldCharOf(text->begin), fieldCharOf(text->end))
                                                : juce::Range<int>());
    };
    view.onTextEdited = [this] {
        refreshPatternField();
        updatePictureLinks(processor.patternStatus());
    };
}

void VarnelEditor::TooltipsWhileMoving::mouseMove(const juce::MouseEvent&)
{
    if (window == nullptr)
        window = std::make_unique<juce::TooltipWindow>(&editor);
    startTimer(kRestMs);
}

void VarnelEditor::TooltipsWhileMoving::mouseExit(const juce::MouseEvent&)
{
    // Moving between the window's parts is no exit from the window.
    if (!editor.isMouseOver(true))
        timerCallback();
}

void VarnelEditor::TooltipsWhileMoving::timerCallback()
{
    stopTimer();
    window.reset();
}

void VarnelEditor::FieldPointer::mouseMove(const juce::MouseEvent& e)
{
    auto& field = editor.patternField;
    const auto at = e.getEventRelativeTo(&field).getPosition();
    int index = field.getTextIndexAt(at);
    // Only on a character (or just after one): the field answers the
    // nearest index for any place.
    const auto onGlyph = [&field, at](int i) {
        return i >= 0 && i < field.getTotalNumChars()
               && field.getTextBounds({i, i + 1}).getBounds().expanded(1, 2).contains(at);
    };
    if (!onGlyph(index) && onGlyph(index - 1))
        index -= 1;
    else if (!onGlyph(index))
        index = -1;
    if (index != editor.fieldPointerChar)
    {
        editor.fieldPointerChar = index;
        editor.updatePictureLinks(editor.processor.patternStatus());
    }
}

void VarnelEditor::FieldPointer::mouseExit(const juce::MouseEvent&)
{
    // Moving between the field's parts is no exit from the field.
    if (editor.patternField.isMouseOver(true) || editor.fieldPointerChar < 0)
        return;
    editor.fieldPointerChar = -1;
    editor.updatePictureLinks(editor.processor.patternStatus());
}

int VarnelEditor::fieldCharOf(std::size_t byte) const
{
    // Characters begin at the bytes that are not UTF-8 continuations.
    const auto end = std::min(byte, fieldUtf8.size());
    int chars = 0;
    for (std::size_t i = 0; i < end; ++i)
        chars += (static_cast<unsigned char>(fieldUtf8[i]) & 0xC0) != 0x80 ? 1 : 0;
    return chars;
}

std::size_t VarnelEditor::fieldByteOf(int charIndex) const
{
    std::size_t i = 0;
    for (int chars = 0; i < fieldUtf8.size(); ++i)
        if ((static_cast<unsigned char>(fieldUtf8[i]) & 0xC0) != 0x80 && chars++ == charIndex)
            break;
    return i;
}

void VarnelEditor::updatePictureLinks(const VarnelProcessor::PatternStatus& status)
{
    if (!(status.text == fieldUtf8Of))
    {
        fieldUtf8Of = status.text;
        fieldUtf8 = status.text.toStdString();
    }
    const auto& lit = view.getLitWords();
    const bool wasInSync = fieldInSync;
    fieldInSync = status.errorPosition < 0 && patternField.getText() == status.text;
    if (!fieldInSync)
    {
        fieldMarks.setLit({});
        fieldMarks.setHover({});
        view.markStepsAt(std::nullopt);
        return;
    }
    std::vector<FieldMarks::Lit> words;
    words.reserve(lit.size());
    for (const auto& word : lit)
        words.push_back({{fieldCharOf(word.range.begin), fieldCharOf(word.range.end)}, word.light, word.place});
    fieldMarks.setLit(std::move(words));
    if (!wasInSync)
        view.onHoverText(view.getPointedText());

    const int pointedChar = fieldPointerChar >= 0                 ? fieldPointerChar
                            : patternField.hasKeyboardFocus(true) ? patternField.getCaretPosition()
                                                                  : -1;
    view.markStepsAt(pointedChar >= 0 ? std::optional<std::size_t>(fieldByteOf(pointedChar)) : std::nullopt);
}
