/*
 * Makes the standalone application's decisions in free functions, most of which work only from
 * their arguments. The port name is the one piece of state kept here: start-up writes it through a
 * reference and the top bar reads it back. Status and menu functions turn plain flags into text
 * and items, the geometry functions work on rectangles alone, and the last two functions reset a
 * processor and vet saved data before it is loaded.
 */
#include "standalone/StandaloneParts.h"

#include "plugin/VarnelProcessor.h"
#include "ui/Palette.h"

#include <cstdio>
#include <cstdlib>

namespace orvane::standalone
{

// The string is built on first use and shared by all callers, who get a reference, so assigning to
// the result sets the name.
juce::String& midiPortName()
{
    static juce::String name;
    return name;
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Varnel";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
#else
    options.folderName = "";
#endif
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Changes are gathered for three seconds before a write; the application's shutdown calls
    // saveIfNeeded so that a late one is still stored.
    options.millisecondsBeforeSaving = 3000;
    options.commonToAllUsers = false;
    return options;
}

std::string diagnosticLine(const juce::String& name, int outputs, int inputs, double sampleRate)
{
    char line[512];
    std::snprintf(line, sizeof line, "ORVANE_STANDALONE: device '%s' out %d in %d sr %.0f\n", name.toRawUTF8(), outputs,
                  inputs, sampleRate);
    return line;
}

std::string diagnosticLine(juce::AudioIODevice* device)
{
    if (device == nullptr)
        return "ORVANE_STANDALONE: no audio device opened\n";
    // The counts are of active channels, not of those the device offers: a mask with bits 0 and 1
    // set is reported as 2.
    return diagnosticLine(device->getName(), device->getActiveOutputChannels().countNumberOfSetBits(),
                          device->getActiveInputChannels().countNumberOfSetBits(), device->getCurrentSampleRate());
}

bool diagnosticWanted() { return std::getenv(kLogVariable) != nullptr; }

bool showsInputStatus(const juce::AudioProcessor& processor, juce::AudioIODevice* device)
{
    return processor.getTotalNumInputChannels() > 0 && device != nullptr
           && device->getActiveInputChannels().countNumberOfSetBits() > 0;
}

// The order of the tests is the priority. With MIDI out on, source 2 and a port attached, the
// source text is returned and the MIDI text is not; without a port the amber warning beats both.
Status statusFor(const BarState& state)
{
    if (state.midiOut && state.portName.isEmpty())
        return {"MIDI out is on, but there is no MIDI port to send the notes to.", palette::amber};
    if (state.source > 0)
    {
        // Entry 0 means the input and is ruled out above, so the clamp starts at 1. A number past
        // the end shows the last name instead of reading outside the array.
        const auto sound = params::auditionNames[juce::jlimit(1, params::auditionNames.size() - 1, state.source)];
        return {"Source: " + sound + ".  The gate plays the built-in sound; the input is not heard.", palette::violet};
    }
    if (state.midiOut)
        return {"MIDI out: the gate's notes go to " + state.portName + ".  Point a synth's MIDI input at it.",
                palette::violet};
    if (state.inputStatus)
    {
        if (state.inputMuted)
            return {"Input muted to avoid feedback; unmute under Options.", palette::amber};
        return {"Input live", palette::violet};
    }
    return {"No audio input.  Choose one under Audio settings, or set Source to Pad.", palette::muted};
}

juce::PopupMenu optionsMenu(bool inputStatus, bool inputMuted)
{
    juce::PopupMenu menu;
    if (inputStatus)
    {
        menu.addItem(toggleMute, inputMuted ? "Unmute input" : "Mute input");
        menu.addSeparator();
    }
    menu.addItem(saveState, "Save state...");
    menu.addItem(loadState, "Load state...");
    menu.addSeparator();
    menu.addItem(resetState, "Reset to default state");
    return menu;
}

bool reattachPort(bool hasDefaultOutput, bool hasPort) { return hasPort && !hasDefaultOutput; }

juce::String attachedOutputName(const juce::String& defaultOutputName, const juce::String& portName)
{
    return defaultOutputName.isNotEmpty() ? defaultOutputName : portName;
}

// Takes the area with the largest overlap. A 400 by 300 window saved at (1800, 100), with 1920 by
// 1080 areas side by side, overlaps the first by 120 x 300 = 36000 and the second by 280 x 300 =
// 84000, so it opens in the second at x 1920. Equal overlaps keep the earlier area, and merely
// touching edges count as none.
std::optional<juce::Rectangle<int>> placeWindow(juce::Point<int> saved, juce::Rectangle<int> size,
                                                const juce::Array<juce::Rectangle<int>>& userAreas)
{
    const auto wanted = size.withPosition(saved);
    const juce::Rectangle<int>* best = nullptr;
    int bestOverlap = 0;
    for (const auto& area : userAreas)
    {
        const auto overlap = area.getIntersection(wanted);
        const auto amount = overlap.getWidth() * overlap.getHeight();
        if (amount > bestOverlap)
        {
            bestOverlap = amount;
            best = &area;
        }
    }
    if (best == nullptr)
        return std::nullopt;
    // A window larger than the area keeps its top left corner inside it.
    auto placed = wanted.constrainedWithin(*best);
    // constrainedWithin also shrinks what does not fit; the wanted size is put back, so only the
    // position changes.
    return placed.withSize(wanted.getWidth(), wanted.getHeight());
}

void constrainWithBorder(juce::ComponentBoundsConstrainer* inner, juce::BorderSize<int> border,
                         juce::Rectangle<int>& bounds, juce::Rectangle<int> previous, juce::Rectangle<int> limits,
                         bool top, bool left, bool bottom, bool right)
{
    if (inner == nullptr)
        return;
    // The inner constrainer must see the editor's bounds without the border, since its limits are
    // the editor's. It may move the rectangle too, so the requested position is restored and the
    // edge opposite the dragged one is then pinned. Example: previous y 100 and height 400, top
    // dragged to 300, minimum outer height 300: the result first spans 300 to 600, then moves up
    // to 200 to 500, the old bottom.
    const auto requested = bounds;
    border.subtractFrom(bounds);
    inner->checkBounds(bounds, border.subtractedFrom(previous), limits, top, left, bottom, right);
    border.addTo(bounds);
    bounds = bounds.withPosition(requested.getPosition());
    if (top && !bottom)
        bounds = bounds.withBottomY(previous.getBottom());
    if (!top && bottom)
        bounds = bounds.withY(previous.getY());
    if (left && !right)
        bounds = bounds.withRightX(previous.getRight());
    if (!left && right)
        bounds = bounds.withX(previous.getX());
}

void resetToDefaultState(VarnelProcessor& processor)
{
    for (const auto& row : params::kTable)
    {
        auto* parameter = processor.parameters.getParameter(row.id);
        if (parameter == nullptr)
            continue;
        parameter->beginChangeGesture();
        // Both calls use the parameter's normalised 0 to 1 range, so no conversion is needed.
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
        parameter->endChangeGesture();
    }
    processor.replacePatternText(kDefaultPattern, false);
}

bool isVarnelState(const juce::MemoryBlock& data)
{
    // The reader takes its size as an int, so a larger block is refused before the cast.
    if (data.getSize() == 0 || data.getSize() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    // The processor's own reader: it refuses a block cut short or not UTF-8,
    // which the framework's reader would read past the end of.
    const auto xml = VarnelProcessor::xmlOfState(data.getData(), static_cast<int>(data.getSize()));
    return xml != nullptr && xml->hasTagName("STATE");
}

} // namespace orvane::standalone
