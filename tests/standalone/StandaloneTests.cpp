// The standalone application's parts in-process: the top bar's status and
// menu, the diagnostic line, the port's re-attachment, the window's
// placement and border, Reset, and the window with a real host object.

#include "plugin/VarnelProcessor.h"
#include "standalone/AudioSettings.h"
#include "standalone/StandaloneParts.h"
#include "standalone/Window.h"
#include "support/BadStates.h"
#include "ui/Palette.h"
#include "ui/VarnelEditor.h"

#include <gtest/gtest.h>

namespace juce
{
// The framework's own step of its message loop (not in a public header).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

using namespace orvane::standalone;

// A device that reports the channels and rate it is given.
class FakeDevice : public juce::AudioIODevice
{
public:
    // The arguments run outputs first, then inputs, so `FakeDevice(2, 0, 48000.0)` is a stereo
    // output with nothing to record from. The channel name lists stay empty, so code under test
    // has to count channels from the active channel sets.
    FakeDevice(int outs, int ins, double rate) : AudioIODevice("Fake", "Fake"), outputs(outs), inputs(ins), sr(rate) {}
    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {sr}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256}; }
    int getDefaultBufferSize() override { return 256; }
    // An empty string is how a JUCE device reports success. Nothing is stored here, because the
    // channels were already fixed by the constructor.
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return sr; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return bits(outputs); }
    juce::BigInteger getActiveInputChannels() const override { return bits(inputs); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    // Builds a channel set with the lowest `count` bits on: 2 gives binary 11, channels 0 and 1. A
    // count of 0 sets no bit, which is how a device without active inputs looks.
    static juce::BigInteger bits(int count)
    {
        juce::BigInteger b;
        b.setRange(0, count, true);
        return b;
    }
    int outputs, inputs;
    double sr;
};

// Each row fixes the text and the dot colour together, so the table also pins which message wins
// when several could apply. The first row has an input and a built-in sound as well, yet the
// missing port is what gets reported.
TEST(StandaloneStatusTest, TheBarSaysWhatMattersNow)
{
    struct Case
    {
        // Filled by position. Going by the rows, the order is: an input is present, the input is
        // muted, MIDI out is on, the source index (0 for the input, 1 for Pad, 2 for Noise) and
        // the name of the output. A swapped pair of booleans would still compile, so keep the
        // order when adding a row.
        BarState state;
        const char* text;
        juce::Colour dot;
    };
    // clang-format off
    const Case cases[] = {
        // MIDI out with nowhere to go comes first, whatever else holds.
        {{true,  false, true,  1, ""},       "MIDI out is on, but there is no MIDI port to send the notes to.", palette::amber},
        // A built-in sound: the input is not what the gate plays.
        {{true,  false, false, 1, ""},       "Source: Pad.  The gate plays the built-in sound; the input is not heard.", palette::violet},
        {{false, false, true,  2, "Varnel"}, "Source: Noise.  The gate plays the built-in sound; the input is not heard.", palette::violet},
        {{true,  false, true,  0, "Synth"},  "MIDI out: the gate's notes go to Synth.  Point a synth's MIDI input at it.", palette::violet},
        {{true,  true,  false, 0, "Varnel"}, "Input muted to avoid feedback; unmute under Options.", palette::amber},
        {{true,  false, false, 0, "Varnel"}, "Input live", palette::violet},
        // MIDI out off: no word about ports.
        {{false, false, false, 0, "Varnel"}, "No audio input.  Choose one under Audio settings, or set Source to Pad.", palette::muted},
        {{false, true,  false, 0, ""},       "No audio input.  Choose one under Audio settings, or set Source to Pad.", palette::muted},
    };
    // clang-format on
    for (const auto& c : cases)
    {
        // The last two rows differ in the mute flag and the port name but expect the same text:
        // with no input there is nothing to mute, and with MIDI out off the port does not matter.
        const auto status = statusFor(c.state);
        EXPECT_EQ(status.text, juce::String(c.text));
        EXPECT_EQ(status.dot, c.dot) << c.text;
    }
}

TEST(StandaloneStatusTest, InputStatusNeedsAnActiveDeviceInput)
{
    VarnelProcessor processor;
    // The processor must have input channels of its own, or the first expectation below would fail
    // for a reason that has nothing to do with the device.
    ASSERT_GT(processor.getTotalNumInputChannels(), 0);
    // Both devices have two outputs and the same rate, so the input count is the one difference
    // that can change the answer. The null case stands for no open device.
    FakeDevice stereo(2, 2, 48000.0), outputOnly(2, 0, 48000.0);
    EXPECT_TRUE(showsInputStatus(processor, &stereo));
    EXPECT_FALSE(showsInputStatus(processor, &outputOnly));
    EXPECT_FALSE(showsInputStatus(processor, nullptr));
}

// Flattens a menu into id and text pairs so that a single comparison covers the wording, the ids,
// the order and the separators.
std::vector<std::pair<int, juce::String>> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<std::pair<int, juce::String>> items;
    // The iterator starts before the first item, so `next()` has to run before `getItem()`. It
    // does not descend into submenus unless asked to. Separators have no text of their own and are
    // written as "-" to keep their place in the list.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        items.emplace_back(it.getItem().itemID, it.getItem().isSeparator ? "-" : it.getItem().text);
    return items;
}

TEST(StandaloneOptionsTest, MuteItemOnlyWithTheInputStatus)
{
    using Items = std::vector<std::pair<int, juce::String>>;
    // Ids 2 to 4 stay the same whether or not the mute item is there, so code that acts on an id
    // need not know which form of the menu was shown. Id 0 belongs to the separators; JUCE also
    // returns 0 for a menu dismissed without a choice.
    const Items tail{{2, "Save state..."}, {3, "Load state..."}, {0, "-"}, {4, "Reset to default state"}};
    EXPECT_EQ(itemsOf(optionsMenu(false, true)), tail);

    // The label names what a click will do, not the present state: a muted input offers "Unmute
    // input". The separator comes and goes with the mute item, so the menu without it does not
    // begin with a line.
    Items muted{{1, "Unmute input"}, {0, "-"}};
    muted.insert(muted.end(), tail.begin(), tail.end());
    EXPECT_EQ(itemsOf(optionsMenu(true, true)), muted);

    Items live{{1, "Mute input"}, {0, "-"}};
    live.insert(live.end(), tail.begin(), tail.end());
    EXPECT_EQ(itemsOf(optionsMenu(true, false)), live);
}

TEST(StandaloneDiagnosticTest, BothFormats)
{
    EXPECT_EQ(diagnosticLine("Dummy", 2, 2, 48000.0), "ORVANE_STANDALONE: device 'Dummy' out 2 in 2 sr 48000\n");
    // The rate is printed as a whole number, so 44100.4 comes out as 44100. The expected strings
    // include the final newline, which is part of the line.
    EXPECT_EQ(diagnosticLine("x", 1, 0, 44100.4), "ORVANE_STANDALONE: device 'x' out 1 in 0 sr 44100\n");
    EXPECT_EQ(diagnosticLine(nullptr), "ORVANE_STANDALONE: no audio device opened\n");
    // Goes through the overload that takes a device. One input and two outputs make a swap of the
    // two counts show up, which 2 and 2 would hide.
    FakeDevice device(2, 1, 96000.0);
    EXPECT_EQ(diagnosticLine(&device), "ORVANE_STANDALONE: device 'Fake' out 2 in 1 sr 96000\n");
}

TEST(StandalonePortTest, ReattachedAfterADeviceStartUnlessADefaultOutputIsChosen)
{
    // These four calls are the full truth table of the two flags. Only a false first flag with a
    // true second one asks for the port to be attached again.
    EXPECT_TRUE(reattachPort(false, true));
    EXPECT_FALSE(reattachPort(true, true));
    EXPECT_FALSE(reattachPort(false, false));
    EXPECT_FALSE(reattachPort(true, false));
    // The bar names what the player sends to.
    EXPECT_EQ(attachedOutputName("", "Varnel"), "Varnel");
    // A non-empty first name wins over the second, the second fills in when the first is empty,
    // and two empty names give an empty result, which the bar treats as having no port.
    EXPECT_EQ(attachedOutputName("Synth", "Varnel"), "Synth");
    EXPECT_EQ(attachedOutputName("", ""), "");
}

TEST(StandalonePlacementTest, SavedPositionClampedIntoTheDisplayItOverlaps)
{
    // Only the width and height matter here; the position comes from the first argument of
    // `placeWindow`.
    const juce::Rectangle<int> size(0, 0, 1040, 520);
    // Two displays side by side, meeting at x = 1920 and ending at x = 3200. The window at (1500,
    // 900) is 520 high and would end at 1420, so y becomes 1050 - 520 = 530 while x already fits.
    // The one at (2800, -50) gets x = 3200 - 1040 = 2160 and y = 0.
    const juce::Array<juce::Rectangle<int>> areas{juce::Rectangle<int>(0, 0, 1920, 1050),
                                                  juce::Rectangle<int>(1920, 0, 1280, 1024)};
    // Inside: kept.
    EXPECT_EQ(placeWindow({100, 80}, size, areas), juce::Rectangle<int>(100, 80, 1040, 520));
    // Hanging off the bottom right of the first display: pulled in.
    EXPECT_EQ(placeWindow({1500, 900}, size.withWidth(300), areas), juce::Rectangle<int>(1500, 530, 300, 520));
    // Mostly on the second display, hanging off its right edge.
    EXPECT_EQ(placeWindow({2800, -50}, size, areas), juce::Rectangle<int>(2160, 0, 1040, 520));
    // Entirely off-screen (a display since unplugged): centred instead.
    EXPECT_FALSE(placeWindow({5000, 3000}, size, areas).has_value());
    // The window is 1040 wide, so its right edge lies at -960 and it overlaps neither display. The
    // empty result leaves the choice of position to the caller.
    EXPECT_FALSE(placeWindow({-2000, 100}, size, areas).has_value());
}

TEST(StandaloneConstrainerTest, EditorLimitsApplyInsideTheBorder)
{
    juce::ComponentBoundsConstrainer editorLimits;
    // These limits are for the editor alone. The window's own limits are larger by the border, 4
    // across and 76 down in this test.
    editorLimits.setSizeLimits(960, 440, 1900, 1000);
    // The order is top, left, bottom, right. The vertical sum, 30 + `kTopBarHeight` + 2, is
    // written as 76 in the expectations below, so those numbers rely on a bar 44 high and have to
    // change along with it.
    const juce::BorderSize<int> border(30 + kTopBarHeight, 2, 2, 2); // frame and bar
    // An editor of 1040 by 476 plus the border, which makes a window of 1044 by 552 with its
    // bottom right corner at (1144, 652).
    const juce::Rectangle<int> previous(100, 100, 1040 + 4, 476 + 76);
    const juce::Rectangle<int> screen(0, 0, 4000, 3000);

    // Too small, dragged at the bottom right: the top left stays.
    auto bounds = juce::Rectangle<int>(100, 100, 500, 300);
    // The four flags say which edges are being dragged: top, left, bottom, right. A window of 500
    // by 300 leaves 496 by 224 for the editor, so both sides are raised to the minimum, giving 960
    // + 4 by 440 + 76.
    constrainWithBorder(&editorLimits, border, bounds, previous, screen, false, false, true, true);
    EXPECT_EQ(bounds, juce::Rectangle<int>(100, 100, 964, 440 + 76));

    // Too large, dragged at the top left: the bottom right stays.
    bounds = juce::Rectangle<int>(-1000, -1000, previous.getRight() + 1000, previous.getBottom() + 1000);
    // The proposed window is 2144 by 1652, which would leave the editor 2140 by 1576. It is cut to
    // 1900 by 1000 plus the border. As the top and left edges are the ones dragged, the position
    // must shift as well, or the opposite corner would wander.
    constrainWithBorder(&editorLimits, border, bounds, previous, screen, true, true, false, false);
    EXPECT_EQ(bounds.withZeroOrigin(), juce::Rectangle<int>(1904, 1076));
    EXPECT_EQ(bounds.getBottomRight(), previous.getBottomRight());

    // A move with an accepted size passes unchanged.
    bounds = juce::Rectangle<int>(10, 20, 1204, 676);
    // No edge is being dragged, so this is a plain move. The editor's share is 1204 - 4 = 1200 by
    // 676 - 76 = 600, within the limits, and the rectangle comes back as it went in.
    constrainWithBorder(&editorLimits, border, bounds, previous, screen, false, false, false, false);
    EXPECT_EQ(bounds, juce::Rectangle<int>(10, 20, 1204, 676));
}

TEST(StandaloneResetTest, DefaultsInPlaceWithUndoKept)
{
    VarnelProcessor processor;
    auto* mix = processor.parameters.getParameter("mix");
    auto* cycle = processor.parameters.getParameter("cycle");
    // `setValueNotifyingHost` takes the normalised value from 0 to 1, not the value in the
    // parameter's own units.
    mix->setValueNotifyingHost(0.25f);
    cycle->setValueNotifyingHost(0.0f);
    processor.undoHistory.push_back("x x");
    processor.setPatternText("x(3,8)");
    // Both copies are taken after the pattern is set, so anything that call does to the history or
    // the counter is already included and the checks below see the effect of the reset alone.
    const auto undo = processor.undoHistory;
    const auto count = processor.changeCount;

    resetToDefaultState(processor);
    // Walks the whole parameter table instead of just the two values changed above, so a parameter
    // added to the table later is covered without touching this test.
    for (const auto& row : params::kTable)
    {
        auto* p = processor.parameters.getParameter(row.id);
        EXPECT_FLOAT_EQ(p->getValue(), p->getDefaultValue()) << row.id;
    }
    EXPECT_EQ(processor.getPatternText(), "x ~ x [x x]");
    EXPECT_TRUE(processor.lastError.isEmpty());
    // Asks only that the counter has moved on. How many steps a reset takes is left open.
    EXPECT_GT(processor.changeCount, count);
    EXPECT_EQ(processor.undoHistory, undo);
}

TEST(StandaloneStateFileTest, OnlyAVarnelStateLoads)
{
    VarnelProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    EXPECT_TRUE(isVarnelState(state));
    EXPECT_FALSE(isVarnelState({}));
    const juce::String text = "not a state at all";
    // Plain bytes without the wrapper that `copyXmlToBinary` puts around its XML, so no document
    // can be read from them.
    EXPECT_FALSE(isVarnelState(juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8())));
    juce::MemoryBlock other;
    // The opposite case: the wrapper and the XML are sound, but the root tag is a foreign one. A
    // check that merely asked whether the data can be read as XML would let this through.
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("OTHER"), other);
    EXPECT_FALSE(isVarnelState(other));

    // The processor's table of bad states: what it ignores is no state file
    // (cut short, not UTF-8, noise), and a state whose text does not parse
    // is still one.
    for (const auto& bad : testsupport::badStates())
    {
        SCOPED_TRACE(bad.what);
        // Two booleans are compared, so this tests both directions: an entry marked `refused` must
        // be recognised as a state, and an entry with another outcome must not be.
        EXPECT_EQ(isVarnelState(bad.data), bad.outcome == testsupport::BadState::Outcome::refused);
    }
}

// A silent device type for the holder's device manager: one device that
// opens with the channels it is asked for and starts and stops the callback
// without running audio.
class SilentDevice : public juce::AudioIODevice
{
public:
    SilentDevice() : AudioIODevice("Silent", "Silent") {}
    juce::StringArray getOutputChannelNames() override { return {"Out 1", "Out 2"}; }
    juce::StringArray getInputChannelNames() override { return {"In 1", "In 2"}; }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256}; }
    int getDefaultBufferSize() override { return 256; }
    // Keeps the channel sets it is given and reports them back as the active ones. That lets a
    // test pick the number of inputs through the device manager's setup. The empty string reports
    // success.
    juce::String open(const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        inputs = ins;
        outputs = outs;
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    // Tells the callback at once, on the calling thread, that the device is about to start. No
    // audio block is ever requested from it, so tests do not depend on an audio thread.
    void start(juce::AudioIODeviceCallback* cb) override
    {
        callback = cb;
        if (callback != nullptr)
            callback->audioDeviceAboutToStart(this);
    }
    // The pointer is cleared after the callback has been told, so a second `stop()` tells nobody
    // and `isPlaying()` turns false.
    void stop() override
    {
        if (callback != nullptr)
            callback->audioDeviceStopped();
        callback = nullptr;
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger inputs, outputs;
    bool opened = false;
    // Not owned. It is set from `start()` to `stop()`, and whether it is null is also the answer
    // to `isPlaying()`.
    juce::AudioIODeviceCallback* callback = nullptr;
};

class SilentDeviceType : public juce::AudioIODeviceType
{
public:
    SilentDeviceType() : AudioIODeviceType("Silent") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override { return {"Silent"}; }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    // There is one device in the list, so whatever device exists has index 0, and -1 means there
    // is none.
    int getIndexOfDevice(juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    // One device serves both directions, which is why the tests give "Silent" as both the input
    // and the output name.
    bool hasSeparateInputsAndOutputs() const override { return false; }
    // The caller takes ownership of the returned device, as JUCE expects of a device type.
    juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override { return new SilentDevice(); }
};

// The window with a real host object and settings in a temporary file.
class StandaloneWindowTest : public ::testing::Test
{
protected:
    // Must stay declared before `settings`, which needs its path. Members are destroyed in reverse
    // order, so the properties file, which saves pending changes in its destructor, goes first and
    // the temporary file is deleted after that. The other way round would leave a file behind.
    juce::TemporaryFile file{".settings"};
    juce::PropertiesFile settings{file.getFile(), settingsOptions()};
};

TEST_F(StandaloneWindowTest, ContentIsTheBarOverTheEditor)
{
    Window window(settings);
    auto* content = window.content();
    ASSERT_NE(content, nullptr);
    auto* editor = content->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(content->getWidth(), editor->getWidth());
    EXPECT_EQ(content->getHeight(), editor->getHeight() + kTopBarHeight);
    EXPECT_EQ(content->topBar().getBounds(), juce::Rectangle<int>(0, 0, content->getWidth(), kTopBarHeight));
    EXPECT_EQ(editor->getY(), kTopBarHeight);
    // The buttons are laid out from the right edge: a margin of 22, the options button 84 wide, a
    // gap of 8, then the settings button 124 wide. In content 1200 wide they start at x = 1094 and
    // x = 962.
    EXPECT_EQ(content->topBar().optionsButton().getBounds(),
              juce::Rectangle<int>(content->getWidth() - 22 - 84, 8, 84, 28));
    EXPECT_EQ(content->topBar().settingsButton().getBounds(),
              juce::Rectangle<int>(content->getWidth() - 22 - 84 - 8 - 124, 8, 124, 28));

    // The editor changing its size takes the content with it.
    editor->setSize(1200, 600);
    // Checked without running the message loop, so the content has to follow the editor's new size
    // within the `setSize` call itself.
    EXPECT_EQ(content->getLocalBounds(), juce::Rectangle<int>(1200, 600 + kTopBarHeight));
    // The limits the window manager reads: the editor's plus the border.
    auto* limits = dynamic_cast<Constrainer*>(window.getConstrainer());
    // The border covers what lies between the window's outer edge and the editor: the frame, where
    // there is one, and the top bar. Adding it to the editor's limits gives limits for the window
    // as a whole.
    const auto border = limits->getAdditionalBorder();
    EXPECT_EQ(limits->getMinimumWidth(), editor->getConstrainer()->getMinimumWidth() + border.getLeftAndRight());
    EXPECT_EQ(limits->getMinimumHeight(), editor->getConstrainer()->getMinimumHeight() + border.getTopAndBottom());
    EXPECT_EQ(limits->getMaximumWidth(), editor->getConstrainer()->getMaximumWidth() + border.getLeftAndRight());
    EXPECT_GE(limits->getMinimumHeight(), editor->getConstrainer()->getMinimumHeight() + kTopBarHeight);
    EXPECT_EQ(dynamic_cast<Constrainer*>(window.getConstrainer())->getWrappedConstrainer(), editor->getConstrainer());
    // The window's own content border does not know about the bar or the native frame, so the
    // difference must be exactly those two. The frame counts as 0 when there is no peer or the
    // peer does not know its frame size yet.
    EXPECT_EQ(dynamic_cast<Constrainer*>(window.getConstrainer())->getAdditionalBorder().getTop()
                  - window.getContentComponentBorder().getTop(),
              kTopBarHeight
                  + (window.getPeer() != nullptr && window.getPeer()->getFrameSizeIfPresent()
                         ? window.getPeer()->getFrameSizeIfPresent()->getTop()
                         : 0));
}

// A window made smaller or larger than the editor allows (as a window
// manager that ignores the limits would) keeps the editor within them and
// comes back to fit it.
TEST_F(StandaloneWindowTest, AWindowOutsideTheLimitsKeepsTheEditorWithinThem)
{
    Window window(settings);
    auto* editor = window.content()->editor();
    ASSERT_NE(editor, nullptr);
    const auto* limits = editor->getConstrainer();
    for (const auto& [width, height] : {std::pair{700, 380}, std::pair{2400, 1400}})
    {
        SCOPED_TRACE(juce::String(width) + "x" + juce::String(height));
        // `setSize` does not consult the window's constrainer, so this reaches the content with a
        // size the limits would have stopped. The content then has to hold the editor to its
        // limits by its own layout.
        window.setSize(width, height);
        EXPECT_GE(editor->getWidth(), limits->getMinimumWidth());
        EXPECT_GE(editor->getHeight(), limits->getMinimumHeight());
        EXPECT_LE(editor->getWidth(), limits->getMaximumWidth());
        EXPECT_LE(editor->getHeight(), limits->getMaximumHeight());
        // The content must end up wrapped around the editor, not left at the size the window was
        // forced to, or there would be a gap or a cut-off edge.
        EXPECT_EQ(window.content()->getWidth(), editor->getWidth());
        EXPECT_EQ(window.content()->getHeight(), editor->getHeight() + kTopBarHeight);
    }
}

TEST_F(StandaloneWindowTest, NoDeviceShowsTheMidiStatusAndNoMuteItem)
{
    Window window(settings);
    // Constructing the window may open a real device, and its inputs would change the expected
    // status. Such a machine cannot run this test, so it is skipped instead of failing.
    if (window.holder().deviceManager.getCurrentAudioDevice() != nullptr)
        GTEST_SKIP() << "an audio device opened on this machine";
    auto& bar = window.content()->topBar();
    EXPECT_FALSE(bar.showsInputStatus());
    EXPECT_EQ(bar.status().text, statusFor({false, true, false, 0, midiPortName()}).text);

    // MIDI out switched on with no port (none opens on this machine): the
    // bar says so; Source on Pad says what plays.
    auto& processor = dynamic_cast<VarnelProcessor&>(*window.holder().processor);
    // Takes the value in the parameter's own units and normalises it, because
    // `setValueNotifyingHost` expects 0 to 1. So 1.0 for `audition` means the choice with index 1,
    // which is Pad.
    const auto set = [&](params::Param p, float value) {
        auto* parameter = processor.parameters.getParameter(params::idOf(p));
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    };
    set(params::midiOut, 1.0f);
    // A machine where a port did open shows where the notes go, without the amber dot, so the
    // check is made only when the name is empty.
    if (midiPortName().isEmpty())
    {
        EXPECT_EQ(bar.status().dot, palette::amber) << bar.status().text;
    }
    set(params::midiOut, 0.0f);
    set(params::audition, 1.0f);
    // MIDI out had to be switched off first: with no port its warning ranks above the source and
    // would hide this text.
    EXPECT_TRUE(bar.status().text.startsWith("Source: Pad")) << bar.status().text;
    set(params::audition, 0.0f);
}

TEST_F(StandaloneWindowTest, InputStatusFollowsTheDeviceAsItChanges)
{
    Window window(settings);
    auto& devices = window.holder().deviceManager;
    auto& bar = window.content()->topBar();
    devices.addAudioDeviceType(std::make_unique<SilentDeviceType>());
    devices.setCurrentAudioDeviceType("Silent", true);

    // The lambda has to return void, since a failing `ASSERT_EQ` leaves through a plain return.
    // That ends only the lambda, so the test itself carries on.
    const auto openWithInputs = [&](int count) {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = setup.inputDeviceName = "Silent";
        // With the default flags left on, the manager would choose the channels itself and pass
        // over the sets given below. A count of 0 leaves the input set empty while the device
        // stays open for output.
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.outputChannels.setRange(0, 2, true);
        setup.inputChannels.setRange(0, count, true);
        ASSERT_EQ(devices.setAudioDeviceSetup(setup, true), juce::String());
        // The device manager announces changes asynchronously. Delivering the pending message here
        // replaces a running message loop; without it the bar would still show the previous
        // device.
        devices.dispatchPendingMessages(); // the bar hears of the change
    };

    openWithInputs(2);
    ASSERT_NE(devices.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE(bar.showsInputStatus());
    // The difference is one, although the menu also gains a separator, because `getNumItems()`
    // leaves separators out of its count.
    EXPECT_EQ(optionsMenu(bar.showsInputStatus(), bar.inputMuted()).getNumItems(),
              optionsMenu(false, false).getNumItems() + 1);

    openWithInputs(0);
    EXPECT_FALSE(bar.showsInputStatus());
    EXPECT_EQ(bar.status().text, statusFor({false, true, false, 0, midiPortName()}).text);

    openWithInputs(1);
    EXPECT_TRUE(bar.showsInputStatus());

    // Leaves no current device at all, unlike the step with 0 inputs, where a device was still
    // open.
    devices.closeAudioDevice();
    devices.dispatchPendingMessages();
    EXPECT_FALSE(bar.showsInputStatus());
}

// The texts of the items of the pop-up menu on screen, if one is open.
juce::StringArray openMenuItems()
{
    juce::StringArray texts;
    auto& desktop = juce::Desktop::getInstance();
    // A pop-up menu is a top-level component on the desktop, named "menu". Its item components are
    // not public, so they are recognised by their accessibility role and read by title. Separators
    // do not have that role and are left out of the result.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* menu = desktop.getComponent(i); menu->getName() == "menu" && menu->isVisible())
            for (auto* item : menu->getChildren())
                if (auto* handler = item->getAccessibilityHandler();
                    handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
                    texts.add(handler->getTitle());
    return texts;
}

void pumpMessages()
{
    // Passing true makes the call return false as soon as the queue is empty, which ends the loop.
    // The cap of 10000 stops a message that keeps posting new ones from hanging the test. Timers
    // that are not yet due are not waited for.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

TEST_F(StandaloneWindowTest, ButtonsOpenTheMenuForTheDeviceAndTheSettingsDialog)
{
    Window window(settings);
    window.setVisible(true);
    auto& bar = window.content()->topBar();
    auto& devices = window.holder().deviceManager;
    const juce::StringArray always{"Save state...", "Load state...", "Reset to default state"};

    // Closes whatever device the machine opened, so the first menu has the same three items
    // everywhere.
    devices.closeAudioDevice();
    devices.dispatchPendingMessages();
    // `triggerClick` only posts the click. The menu does not exist until the queue has been
    // pumped, and the same goes for every other click in this test.
    bar.optionsButton().triggerClick();
    pumpMessages();
    EXPECT_EQ(openMenuItems().joinIntoString("|"), always.joinIntoString("|"));
    // The first menu must be gone before the next one opens, or `openMenuItems` would collect the
    // items of both.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages();

    // With a device that has inputs the menu, built at the click, offers the mute.
    devices.addAudioDeviceType(std::make_unique<SilentDeviceType>());
    devices.setCurrentAudioDeviceType("Silent", true);
    devices.dispatchPendingMessages();
    ASSERT_NE(devices.getCurrentAudioDevice(), nullptr);
    bar.optionsButton().triggerClick();
    pumpMessages();
    auto withMute = always;
    // Either label is accepted, as the starting mute state is not what this test is about.
    withMute.insert(0, bar.inputMuted() ? "Unmute input" : "Mute input");
    EXPECT_EQ(openMenuItems().joinIntoString("|"), withMute.joinIntoString("|"));
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages();

    bar.settingsButton().triggerClick();
    pumpMessages();
    // The dialog: in the window's colours, with a Close button that closes it.
    const auto findDialog = [] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*>(desktop.getComponent(i));
                dialog != nullptr && dialog->getName() == AudioSettings::kTitle)
                return dialog;
        // The cast gives both return statements the same type, which the lambda needs to deduce
        // its return type.
        return static_cast<juce::DialogWindow*>(nullptr);
    };
    auto* dialog = findDialog();
    ASSERT_NE(dialog, nullptr);
    auto* panel = dynamic_cast<AudioSettings*>(dialog->getContentComponent());
    ASSERT_NE(panel, nullptr);
    const auto picture = panel->createComponentSnapshot(panel->getLocalBounds());
    juce::File(VARNEL_SNAPSHOT_DIR).createDirectory();
    juce::FileOutputStream out(juce::File(VARNEL_SNAPSHOT_DIR).getChildFile("dialog-audio-settings.png"));
    // JUCE opens an existing file for appending. Going back to the start and truncating replaces
    // the picture of an earlier run, even when the new one is shorter.
    out.setPosition(0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream(picture, out);
    // The pixel at (4, 4) lies inside the panel and shows its background; the one at x = 0 lies on
    // the outline down its left edge.
    EXPECT_EQ(picture.getPixelAt(4, 4), palette::ink);
    EXPECT_EQ(picture.getPixelAt(0, 4), palette::line);
    EXPECT_EQ(panel->findColour(juce::ComboBox::backgroundColourId), palette::panelRaised);
    EXPECT_TRUE(panel->closeButton().isShowing());
    panel->closeButton().triggerClick();
    pumpMessages();
    // Searches the desktop again instead of using `dialog`, which may point to a deleted window by
    // now.
    EXPECT_EQ(findDialog(), nullptr);
    // Ends any modal component that is still up, so that a failed check above does not leave one
    // behind for the tests that follow.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpMessages();
}

// Paints the whole content (bar and editor) into
// <build>/tests/standalone/snapshots/standalone-window.png.
TEST_F(StandaloneWindowTest, SnapshotShowsTheBarOverTheEditor)
{
    Window window(settings);
    auto* content = window.content();
    // A scale of 1 makes one image pixel one component unit, so the positions checked below can be
    // read straight from the layout.
    const auto image = content->createComponentSnapshot(content->getLocalBounds(), true, 1.0f);
    const juce::File folder(VARNEL_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto png = folder.getChildFile("standalone-window.png");
    // An output stream on an existing file would add to its end, so the old picture is removed
    // first.
    png.deleteFile();
    juce::FileOutputStream out(png);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));

    const auto shown = content->topBar().status();
    // Samples the status dot at x = 24, halfway down the bar. The expected colour is taken from
    // the current status, so the check holds with or without an audio device on the machine.
    EXPECT_EQ(image.getPixelAt(24, kTopBarHeight / 2), shown.dot);
    EXPECT_EQ(image.getPixelAt(10, 4), palette::ink);
    // The last row of the bar is the line that separates it from the editor.
    EXPECT_EQ(image.getPixelAt(10, kTopBarHeight - 1), palette::line);
}

TEST_F(StandaloneWindowTest, ResetFromTheMenuReachesTheEditor)
{
    Window window(settings);
    auto& processor = dynamic_cast<VarnelProcessor&>(*window.holder().processor);
    auto* editor = dynamic_cast<VarnelEditor*>(window.content()->editor());
    ASSERT_NE(editor, nullptr);
    processor.setPatternText("x(5,8)");
    processor.parameters.getParameter("mix")->setValueNotifyingHost(0.1f);
    // The tick is called by hand because no message loop is running to fire the editor's timer.
    editor->timerCallback();
    // The field must hold the changed pattern before the reset. Otherwise the last check could
    // pass on a field that had shown the default all along.
    ASSERT_EQ(editor->patternField.getText(), "x(5,8)");
    window.content()->topBar().handleOption(resetState);
    EXPECT_EQ(processor.getPatternText(), "x ~ x [x x]");
    EXPECT_FLOAT_EQ(processor.parameters.getParameter("mix")->getValue(),
                    processor.parameters.getParameter("mix")->getDefaultValue());
    // The editor shows the reset: its next tick reloads the field.
    editor->timerCallback();
    EXPECT_EQ(editor->patternField.getText(), "x ~ x [x x]");
}

TEST_F(StandaloneWindowTest, LoadingAFileThatIsNoStateSaysSo)
{
    Window window(settings);
    auto& processor = dynamic_cast<VarnelProcessor&>(*window.holder().processor);
    auto& bar = window.content()->topBar();
    processor.setPatternText("x x ~ x");
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    // The pattern now differs from the saved one, so both a failed load that changes something and
    // a successful load that changes nothing would be noticed.
    processor.setPatternText("~ ~ x");

    juce::TemporaryFile other(".txt"), state(".state");
    ASSERT_TRUE(other.getFile().replaceWithText("not a state"));
    ASSERT_TRUE(state.getFile().replaceWithData(saved.getData(), saved.getSize()));

    // Counts only the alerts with the loading title among the windows on the desktop, so an
    // unrelated alert does not disturb the result.
    const auto alerts = [] {
        int count = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)))
                count += alert->getName() == "Error whilst loading" ? 1 : 0;
        return count;
    };
    EXPECT_FALSE(bar.loadStateFrom(other.getFile()));
    EXPECT_FALSE(bar.loadStateFrom(other.getFile().getSiblingFile("missing-state-file")));
    // One alert for the file with the wrong content and one for the missing file. Neither is
    // dismissed in between, so both are still on the desktop.
    EXPECT_EQ(alerts(), 2);
    EXPECT_EQ(processor.getPatternText(), "~ ~ x");
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();

    EXPECT_TRUE(bar.loadStateFrom(state.getFile()));
    EXPECT_EQ(processor.getPatternText(), "x x ~ x");
}

TEST_F(StandaloneWindowTest, MuteItemInvertsTheHoldersValue)
{
    Window window(settings);
    auto& bar = window.content()->topBar();
    // Read instead of assumed, so the test does not depend on whether a new window starts out
    // muted.
    const bool before = bar.inputMuted();
    bar.handleOption(toggleMute);
    EXPECT_NE(bar.inputMuted(), before);
    // The bar and the holder must agree: the item writes to the holder's shared value and not to a
    // copy of its own.
    EXPECT_EQ((bool)window.holder().getMuteInputValue().getValue(), !before);
}

TEST_F(StandaloneWindowTest, ClosingStoresPositionAndStateAndForgetsTheEditor)
{
    bool closeRequested = false;
    {
        Window window(settings);
        // The callback only notes the request. The window survives the close button here, which
        // lets the test go on to look at the processor and the content.
        window.onCloseRequest = [&] { closeRequested = true; };
        window.setTopLeftPosition(123, 77);
        auto& processor = *window.holder().processor;
        ASSERT_EQ(processor.getActiveEditor(), window.content()->editor());
        dynamic_cast<VarnelProcessor&>(processor).setPatternText("x ~ ~ x");
        window.closeButtonPressed();
        EXPECT_TRUE(closeRequested);
        EXPECT_TRUE(settings.containsKey("filterState"));

        // Removing the content deletes the editor the framework's way.
        window.clearContentComponent();
        // The processor belongs to the holder and outlives the content, so the reference is still
        // good. A processor that still named the deleted editor would be left with a dangling
        // pointer.
        EXPECT_EQ(processor.getActiveEditor(), nullptr);
    }
    // The fallback of -1 tells a missing key apart from a stored 0. The check comes after the
    // window is destroyed, so it also shows that destruction does not overwrite the position.
    EXPECT_EQ(settings.getIntValue("windowX", -1), 123);
    EXPECT_EQ(settings.getIntValue("windowY", -1), 77);

    // A new window restores the position and the state.
    Window again(settings);
    // Uses the same settings object as the first window, so this covers the round trip through the
    // stored keys but not through the file on disk.
    EXPECT_EQ(again.getPosition(), juce::Point<int>(123, 77));
    EXPECT_EQ(dynamic_cast<VarnelProcessor&>(*again.holder().processor).getPatternText(), "x ~ ~ x");
}

} // namespace
