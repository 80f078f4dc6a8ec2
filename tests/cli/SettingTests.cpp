// `--set ID=VALUE` over every parameter: the ends of each range are values,
// a step past either end is not, choices go by name (any case) or index, and
// words that are not numbers are refused with a line naming the parameter.

#include "cli/Command.h"
#include "cli/RenderCommand.h"

#include "plugin/Params.h"
#include "plugin/VarnelProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace
{
// NaN is equal to nothing, itself included, so a refusal must be recognised with std::isnan and
// never with ==.
constexpr float kRefused = std::numeric_limits<float>::quiet_NaN();

struct Probe
{
    const char* text;
    float expected; // the raw value it sets, or kRefused
};

// One row per parameter: its minimum, its maximum, just below, just above, a
// choice name (refused by a number), a choice index (a whole number for a
// number).
struct Row
{
    // Serves both as the name given to applySetting and as the key for looking the parameter up.
    const char* id;
    Probe minimum, maximum, below, above, name, index;
};

// Choices and switches are expected as their index, so "2 BARS" for cycle gives 3. For a plain
// number the name column holds a word or another parameter's choice; "2 bars" for length checks
// that a leading digit is not enough.
const Row kRows[] = {
    {"attack", {"0.1", 0.1f}, {"200", 200.0f}, {"0.09", kRefused}, {"200.1", kRefused}, {"Pad", kRefused}, {"2", 2.0f}},
    {"release",
     {"1", 1.0f},
     {"1000", 1000.0f},
     {"0.99", kRefused},
     {"1000.5", kRefused},
     {"on", kRefused},
     {"30", 30.0f}},
    {"length",
     {"0.05", 0.05f},
     {"1", 1.0f},
     {"0.049", kRefused},
     {"1.001", kRefused},
     {"2 bars", kRefused},
     {"1", 1.0f}},
    {"swing", {"0", 0.0f}, {"1", 1.0f}, {"-0.001", kRefused}, {"1.001", kRefused}, {"Off", kRefused}, {"1", 1.0f}},
    {"drift", {"0", 0.0f}, {"1", 1.0f}, {"-0.01", kRefused}, {"1.01", kRefused}, {"Free", kRefused}, {"0", 0.0f}},
    {"driftvary", {"off", 0.0f}, {"on", 1.0f}, {"-1", kRefused}, {"2", kRefused}, {"TRUE", 1.0f}, {"0", 0.0f}},
    {"mix", {"0", 0.0f}, {"1", 1.0f}, {"-0.01", kRefused}, {"1.01", kRefused}, {"Noise", kRefused}, {"1", 1.0f}},
    {"stereo", {"-1", -1.0f}, {"1", 1.0f}, {"-1.01", kRefused}, {"1.01", kRefused}, {"Host", kRefused}, {"0", 0.0f}},
    {"filter", {"0", 0.0f}, {"1", 1.0f}, {"-0.01", kRefused}, {"1.01", kRefused}, {"Host", kRefused}, {"1", 1.0f}},
    {"midiout", {"0", 0.0f}, {"1", 1.0f}, {"-1", kRefused}, {"2", kRefused}, {"On", 1.0f}, {"1", 1.0f}},
    {"cycle", {"0", 0.0f}, {"4", 4.0f}, {"-1", kRefused}, {"5", kRefused}, {"2 BARS", 3.0f}, {"1", 1.0f}},
    {"bypass", {"false", 0.0f}, {"true", 1.0f}, {"-1", kRefused}, {"2", kRefused}, {"off", 0.0f}, {"1", 1.0f}},
    {"audition", {"0", 0.0f}, {"2", 2.0f}, {"-1", kRefused}, {"3", kRefused}, {"pad", 1.0f}, {"1", 1.0f}},
    {"sync", {"0", 0.0f}, {"1", 1.0f}, {"-1", kRefused}, {"2", kRefused}, {"Manual", 1.0f}, {"0", 0.0f}},
    {"evolve", {"0", 0.0f}, {"5", 5.0f}, {"-1", kRefused}, {"6", kRefused}, {"every 4", 3.0f}, {"2", 2.0f}},
    {"trigger", {"0", 0.0f}, {"3", 3.0f}, {"-1", kRefused}, {"4", kRefused}, {"MIDI slots", 3.0f}, {"1", 1.0f}},
    {"tempo",
     {"40", 40.0f},
     {"240", 240.0f},
     {"39.9", kRefused},
     {"240.1", kRefused},
     {"Manual", kRefused},
     {"120", 120.0f}},
    {"dynamics", {"0", 0.0f}, {"1", 1.0f}, {"-0.01", kRefused}, {"1.01", kRefused}, {"Flat", kRefused}, {"0.5", 0.5f}},
    {"slotmode", {"0", 0.0f}, {"1", 1.0f}, {"-1", kRefused}, {"2", kRefused}, {"latch", 1.0f}, {"0", 0.0f}},
};

// Not numbers (nor names) for any parameter.
const char* const kWords[] = {"loud", "", "inf", "nan", "0x1", "1e999", "5 kg", "1.5.2"};

// One processor serves all the rows, so each probe starts from the value the one before left. The
// order helps: "below" runs with the maximum in place, so attack 0.09 quietly clamped to 0.1 would
// show up as a change from 200.
TEST(Setting, EveryParameterTakesItsEndsAndRefusesBeyondThem)
{
    VarnelProcessor processor;
    std::set<juce::String> covered;
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.id);
        covered.insert(row.id);
        auto* parameter = processor.parameters.getParameter(row.id);
        ASSERT_NE(parameter, nullptr);
        // Reads the stored value anew on each call, in the parameter's own units and not scaled to
        // 0..1.
        const auto raw = [&] { return processor.parameters.getRawParameterValue(row.id)->load(); };

        std::vector<Probe> probes{row.minimum, row.maximum, row.below, row.above, row.name, row.index};
        // The words go to each parameter in turn. Some are there because the C library's number
        // parsing would take them: strtod reads "inf", "nan" and "0x1" whole, and the front part
        // of "5 kg" and "1.5.2".
        for (const char* word : kWords)
            probes.push_back({word, kRefused});
        for (const auto& probe : probes)
        {
            SCOPED_TRACE(std::string("value \"") + probe.text + "\"");
            const float before = raw();
            if (std::isnan(probe.expected))
            {
                // Written out instead of EXPECT_THROW because the message is checked too: it must
                // quote the value as typed and name the parameter. An exception of another type is
                // not caught here and fails the test.
                try
                {
                    varnel::cli::applySetting(processor, row.id, probe.text);
                    ADD_FAILURE() << "accepted, set to " << raw();
                }
                catch (const varnel::cli::UsageError& error)
                {
                    const std::string message = error.what();
                    EXPECT_NE(message.find(std::string("\"") + probe.text + "\" out of range for " + row.id),
                              std::string::npos)
                        << message;
                }
                // A refusal must leave the parameter as it was, not clamped or half applied.
                EXPECT_EQ(raw(), before);
            }
            else
            {
                EXPECT_NO_THROW(varnel::cli::applySetting(processor, row.id, probe.text));
                // Relative above 1 and absolute below it: 0.01 for a release of 1000, 0.00001 for
                // an attack of 0.1.
                const float tolerance = 1e-5f * std::max(1.0f, std::abs(probe.expected));
                EXPECT_NEAR(raw(), probe.expected, tolerance);
            }
        }
    }

    // Every parameter has its row.
    for (auto* parameter : processor.getParameters())
    {
        // getParameters hands out the base type, which has no ID, so the cast is needed to compare
        // with the rows. The loop above proves that each row has a parameter; this one proves the
        // reverse, so a parameter added without a row fails here by its ID.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(covered.count(withId->paramID), 1u) << withId->paramID << " has no row";
    }
}

// The names and texts the window shows, and what they set.
TEST(Setting, TakesTheWindowsNamesAndTexts)
{
    struct Case
    {
        const char* name;
        const char* text;
        params::Param param;
        float expected; // or kRefused
    };
    // The names are those shown, in any case, with a space or an underscore between words, and may
    // differ from the ID: "source" sets audition and "tempo source" sets sync. Percentages are
    // divided by 100, and the side gives the sign, so "L 40" is -0.4 and "R +25 %" is 0.25. That
    // is why "L -5" is refused, having two signs, and "L 140", which would be -1.4.
    const Case cases[] = {
        {"Release", "15 ms", params::release, 15.0f},
        {"attack", "2.5ms", params::attack, 2.5f},
        {"mix", "40 %", params::mix, 0.4f},
        {"Dynamics", "0 %", params::dynamics, 0.0f},
        {"stereo", "L 40", params::stereo, -0.4f},
        {"Stereo", "R +25 %", params::stereo, 0.25f},
        {"stereo", "centre", params::stereo, 0.0f},
        {"source", "Pad", params::audition, 1.0f},
        {"Source", "noise", params::audition, 2.0f},
        {"tempo source", "Manual", params::sync, 1.0f},
        {"tempo_source", "Host", params::sync, 0.0f},
        {"BPM", "96 bpm", params::tempo, 96.0f},
        {"bpm", "100.5", params::tempo, 100.5f},
        {"drift vary", "on", params::driftVary, 1.0f},
        {"Slot mode", "Latch", params::slotMode, 1.0f},
        // A unit of another knob, or a text the window never shows.
        {"mix", "40 ms", params::mix, kRefused},
        {"release", "15 %", params::release, kRefused},
        {"stereo", "L -5", params::stereo, kRefused},
        {"stereo", "L 140", params::stereo, kRefused},
        {"attack", "250 ms", params::attack, kRefused},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + "=" + c.text);
        // A fresh processor for each case, so `before` is the default and no case depends on the
        // one before it.
        VarnelProcessor processor;
        const auto raw = [&] { return processor.rawValue(c.param); };
        const float before = raw();
        if (std::isnan(c.expected))
        {
            // Only the type of the error and the unchanged value matter here; the wording is
            // pinned by the test above.
            EXPECT_THROW(varnel::cli::applySetting(processor, c.name, c.text), varnel::cli::UsageError);
            EXPECT_EQ(raw(), before);
        }
        else
        {
            EXPECT_NO_THROW(varnel::cli::applySetting(processor, c.name, c.text));
            EXPECT_NEAR(raw(), c.expected, 1e-5f * std::max(1.0f, std::abs(c.expected)));
        }
    }
}

// Each typed name is a letter or two away from a real one. The suggestion comes in lower case with
// the space dropped, so "Temp source" leads to "temposource". The value "3" plays no part, as the
// name is what must be refused.
TEST(Setting, UnknownParameterNamesTheClosestOne)
{
    VarnelProcessor processor;
    for (const auto& [typed, meant] : std::vector<std::pair<const char*, const char*>>{
             {"relese", "release"}, {"atack", "attack"}, {"Temp source", "temposource"}, {"dynamic", "dynamics"}})
    {
        try
        {
            varnel::cli::applySetting(processor, typed, "3");
            ADD_FAILURE() << typed << " accepted";
        }
        catch (const varnel::cli::UsageError& error)
        {
            // The question mark belongs to the searched text, so a longer name that merely begins
            // with the right one does not pass.
            EXPECT_NE(std::string(error.what()).find(std::string("did you mean ") + meant + "?"), std::string::npos)
                << error.what();
        }
    }
}

// The message must repeat the name as typed and list the known ones. Searching for "attack,
// release, length" also fixes the separator and the order in which the list begins.
TEST(Setting, UnknownParameterListsTheKnownOnes)
{
    VarnelProcessor processor;
    try
    {
        varnel::cli::applySetting(processor, "loudness", "3");
        ADD_FAILURE() << "accepted";
    }
    catch (const varnel::cli::UsageError& error)
    {
        const std::string message = error.what();
        EXPECT_NE(message.find("unknown parameter \"loudness\""), std::string::npos) << message;
        EXPECT_NE(message.find("attack, release, length"), std::string::npos) << message;
    }
}
} // namespace
