/*
 * Draws a row of chips, one for each name in `current` plus a mode chip at the right edge, and
 * handles clicks on them. The mode chip has the index just past the last name, a rule shared by
 * the text, layout, painting and mouse code. chipBounds() is the one source of positions, so what
 * is painted and what can be clicked agree. Clicks go out through `onClick` or the mode parameter;
 * the strip itself changes when show() brings a new state.
 */
#include "ui/SlotStrip.h"

#include "plugin/VarnelProcessor.h"
#include "ui/Palette.h"

namespace
{
constexpr float kFontHeight = 13.0f;
constexpr float kGap = 6.0f;
constexpr float kPadding = 9.0f;
} // namespace

SlotStrip::SlotStrip(std::function<void(int)> click, juce::RangedAudioParameter* modeParameter)
    : onClick(std::move(click)), slotMode(modeParameter)
{
    setTitle("Slots");
    setHelpText("The definitions of the pattern, played by keys from C1 up when Trigger is MIDI slots. "
                "Click one to play it; click it again to go back to the main line.");
}

juce::String SlotStrip::keyName(int index)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const int note = VarnelProcessor::kFirstSlotNote + index;
    // Octaves are numbered so that note 60 is C3: 60 / 12 - 2 = 3. Note 36 gives C1.
    return juce::String(names[note % 12]) + juce::String(note / 12 - 2);
}

juce::String SlotStrip::chipText(int index) const
{
    if (index == static_cast<int>(current.names.size()))
        return current.latch ? "Latch" : "Hold";
    return keyName(index) + "  " + current.names[static_cast<std::size_t>(index)];
}

juce::Rectangle<float> SlotStrip::chipBounds(int index) const
{
    const juce::Font font(kFontHeight);
    const auto area = getLocalBounds().toFloat().reduced(0.0f, 1.0f);
    const int count = static_cast<int>(current.names.size());
    const float modeWidth = font.getStringWidthFloat(current.latch ? "Latch" : "Hold") + 2.0f * kPadding;
    if (index == count)
        return area.withLeft(area.getRight() - modeWidth);
    float x = area.getX();
    // Room for the mode chip is set aside first. With a width of 300 and a mode chip of 50, the
    // limit is 244: chips 80 wide fit at 0 and 86, but a third at 172 would end at 252.
    const float limit = area.getRight() - modeWidth - kGap;
    for (int i = 0; i < count; ++i)
    {
        const float w = font.getStringWidthFloat(chipText(i)) + 2.0f * kPadding;
        // Ends the scan, so the chips after one that does not fit are hidden too, even a narrower
        // one. An empty rectangle is skipped in paint() and contains no point in chipAt().
        if (x + w > limit)
            return {};
        if (i == index)
            return {x, area.getY(), w, area.getHeight()};
        x += w + kGap;
    }
    return {};
}

int SlotStrip::chipAt(juce::Point<float> p) const
{
    for (int i = 0; i <= static_cast<int>(current.names.size()); ++i)
        if (chipBounds(i).contains(p))
            return i;
    return -1;
}

void SlotStrip::show(Shown next)
{
    // An unchanged state costs no repaint, so repeated calls are cheap.
    if (next == current)
        return;
    current = std::move(next);
    // Without names the whole strip disappears, mode chip included.
    setVisible(!current.names.empty());
    repaint();
}

void SlotStrip::paint(juce::Graphics& g)
{
    g.setFont(juce::Font(kFontHeight));
    const int count = static_cast<int>(current.names.size());
    for (int i = 0; i <= count; ++i)
    {
        const auto chip = chipBounds(i);
        if (chip.isEmpty())
            continue;
        const bool lit = i == current.playing;
        const bool mode = i == count;
        if (lit)
        {
            g.setGradientFill(palette::signal(chip));
            g.fillRoundedRectangle(chip, 5.0f);
        }
        else
        {
            g.setColour(mode ? palette::panel : palette::panelRaised);
            g.fillRoundedRectangle(chip, 5.0f);
            g.setColour(palette::line);
            g.drawRoundedRectangle(chip.reduced(0.5f), 5.0f, 1.0f);
        }
        g.setColour(lit ? palette::ink : palette::ivory);
        g.drawText(chipText(i), chip, juce::Justification::centred, false);
    }
}

void SlotStrip::mouseUp(const juce::MouseEvent& e)
{
    // A release that ends a drag is not a click and changes nothing.
    if (!e.mouseWasClicked())
        return;
    const int chip = chipAt(e.position);
    if (chip < 0)
        return;
    if (chip < static_cast<int>(current.names.size()))
    {
        if (onClick)
            onClick(chip);
        return;
    }
    if (slotMode != nullptr)
    {
        slotMode->beginChangeGesture();
        // The parameter takes normalised values: 0 for Hold, 1 for Latch. The new value is the
        // opposite of the mode shown, and the gesture around it lets the host record one change.
        slotMode->setValueNotifyingHost(current.latch ? 0.0f : 1.0f);
        slotMode->endChangeGesture();
    }
}

void SlotStrip::mouseMove(const juce::MouseEvent& e)
{
    // The tooltip belongs to the whole strip, so it is rewritten for the chip under the pointer
    // and emptied over gaps.
    const int chip = chipAt(e.position);
    const int count = static_cast<int>(current.names.size());
    if (chip == count)
        setTooltip("Slot mode. Hold: a slot plays while its key is down. Latch: until the next key; its own key "
                   "goes back to the main line. Click to switch.");
    else if (chip >= 0)
        setTooltip("Key " + keyName(chip) + " plays \"" + current.names[static_cast<std::size_t>(chip)]
                   + "\" when Trigger is MIDI slots"
                   + (current.names[static_cast<std::size_t>(chip)].endsWith("_once")
                          ? " (once: one cycle, then silence)"
                          : "")
                   + ". Click to play it here.");
    else
        setTooltip({});
}
