/*
 * Pins what a host sees of VarnelProcessor: the order, IDs, ranges and texts of its parameters,
 * and its fixed bus and MIDI answers. Tests that need a processor build their own, so a value set
 * in one doesn't reach the next. Values live on two scales: JUCE passes them normalised from 0 to
 * 1, and the tests convert to and from plain units such as milliseconds or a choice's index before
 * comparing. The params helpers for labels, choice tables and rounding are also called directly,
 * without a processor.
 */
#include "plugin/VarnelProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct ParameterRow
{
    const char* id;
    const char* name;
    float defaultValue;
    const char* defaultText;
};

// The host's parameter order, with each default and its text.
const ParameterRow kParameters[] = {
    {"attack", "Attack", 2.0f, "2.0 ms"},    {"release", "Release", 20.0f, "20 ms"},
    {"length", "Length", 1.0f, "100 %"},     {"swing", "Swing", 0.0f, "0 %"},
    {"drift", "Drift", 0.0f, "0 %"},         {"driftvary", "Drift Vary", 0.0f, "Off"},
    {"mix", "Mix", 1.0f, "100 %"},           {"stereo", "Stereo", 0.0f, "centre"},
    {"filter", "Filter", 0.0f, "0 %"},       {"midiout", "MIDI Out", 0.0f, "Off"},
    {"cycle", "Cycle", 2.0f, "1 bar"},       {"bypass", "Bypass", 0.0f, "Off"},
    {"audition", "Audition", 0.0f, "Input"}, {"sync", "Tempo Source", 0.0f, "Host"},
    {"evolve", "Evolve", 0.0f, "Off"},       {"trigger", "Trigger", 0.0f, "Free"},
    {"tempo", "Tempo", 120.0f, "120 bpm"},   {"dynamics", "Dynamics", 1.0f, "100 %"},
    {"slotmode", "Slot mode", 0.0f, "Hold"},
};

// Rows are matched by position, so a parameter that is moved, inserted or removed shifts the ones
// after it and fails here. A new one needs its row at the index it has in getParameters().
TEST(Parameters, OrderNamesDefaultsAndTexts)
{
    VarnelProcessor processor;
    const auto& all = processor.getParameters();
    // Stops the test on a count mismatch: the loop indexes the table by the host's index, and one
    // parameter too many would read past its end.
    ASSERT_EQ(all.size(), static_cast<int>(std::size(kParameters)));
    for (int i = 0; i < all.size(); ++i)
    {
        const auto& row = kParameters[i];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(all[i]);
        ASSERT_NE(parameter, nullptr);
        SCOPED_TRACE(row.id);
        EXPECT_EQ(parameter->getParameterID(), row.id);
        EXPECT_EQ(parameter->getVersionHint(), 1);
        EXPECT_EQ(parameter->getName(100), row.name);
        // getDefaultValue() is normalised, so it is converted back first: attack must come out as
        // 2, not as its position between 0 and 1.
        EXPECT_FLOAT_EQ(parameter->convertFrom0to1(parameter->getDefaultValue()), row.defaultValue);
        // Reads the current value, which still equals the default because nothing has been set on
        // this processor.
        EXPECT_EQ(parameter->getCurrentValueAsText(), row.defaultText);
    }
    // The host gets bypass as an ordinary entry in the list, not as its own bypass control.
    EXPECT_EQ(processor.getBypassParameter(), nullptr);
}

TEST(Parameters, RangesSkewsAndIntervals)
{
    VarnelProcessor processor;
    // The ID must exist: getParameter() gives null for an unknown one, and the result is
    // dereferenced at once.
    const auto rangeOf = [&](const char* id) { return processor.parameters.getParameter(id)->getNormalisableRange(); };
    EXPECT_FLOAT_EQ(rangeOf("attack").start, 0.1f);
    EXPECT_FLOAT_EQ(rangeOf("attack").end, 200.0f);
    // The skew is the exponent applied to the proportion of the range: 2 ms is 1.9 / 199.9, about
    // 0.0095 of the way, and 0.0095 to the power 0.35 puts it near 0.196.
    EXPECT_FLOAT_EQ(rangeOf("attack").skew, 0.35f);
    EXPECT_FLOAT_EQ(rangeOf("release").start, 1.0f);
    EXPECT_FLOAT_EQ(rangeOf("release").end, 1000.0f);
    EXPECT_FLOAT_EQ(rangeOf("release").skew, 0.35f);
    EXPECT_FLOAT_EQ(rangeOf("length").start, 0.05f);
    EXPECT_FLOAT_EQ(rangeOf("stereo").start, -1.0f);
    EXPECT_FLOAT_EQ(rangeOf("tempo").start, 40.0f);
    EXPECT_FLOAT_EQ(rangeOf("tempo").end, 240.0f);
    EXPECT_FLOAT_EQ(rangeOf("tempo").interval, 0.1f);
    // An interval of 0 means no snapping, so mix is continuous where tempo moves in steps of 0.1.
    EXPECT_FLOAT_EQ(rangeOf("mix").interval, 0.0f);
    // A skew below 1 gives the low end more travel: 2 ms sits well above a
    // proportional share of the range.
    EXPECT_NEAR(rangeOf("attack").convertTo0to1(2.0f), std::pow(1.9 / 199.9, 0.35), 1e-4);
}

TEST(Parameters, ValueTexts)
{
    struct Row
    {
        juce::String (*label)(float, int);
        float value;
        const char* text;
    };
    // The rows sit on the rounding edges. The ms label picks its decimals from the value before
    // rounding, so 9.96 still gets one and reads 10.0, while 10.4 reads 10. The tempo label drops
    // the decimal when the rounded value is whole: 119.96 becomes 120, but 119.5 keeps it. A
    // stereo value that rounds to 0 percent reads as centre, without a side.
    const Row rows[] = {
        {params::msLabel, 2.0f, "2.0 ms"},         {params::msLabel, 9.94f, "9.9 ms"},
        {params::msLabel, 9.96f, "10.0 ms"},       {params::msLabel, 10.4f, "10 ms"},
        {params::msLabel, 20.0f, "20 ms"},         {params::pctLabel, 0.5f, "50 %"},
        {params::pctLabel, 0.054f, "5 %"},         {params::stereoLabel, -0.004f, "centre"},
        {params::stereoLabel, 0.25f, "R 25"},      {params::stereoLabel, -0.4f, "L 40"},
        {params::tempoLabel, 120.0f, "120 bpm"},   {params::tempoLabel, 119.96f, "120 bpm"},
        {params::tempoLabel, 119.5f, "119.5 bpm"}, {params::tempoLabel, 120.5f, "120.5 bpm"},
    };
    // The second argument is 3, shorter than the texts expected, so a label must not cut its text
    // to that length.
    for (const auto& row : rows)
        EXPECT_EQ(row.label(row.value, 3), row.text) << row.value;
}

// Text a user types into a host's field: the number it starts with, a choice's
// name, On or Off.
TEST(Parameters, TypedTexts)
{
    VarnelProcessor processor;
    // A choice's name wins over the number it starts with: "2 bars" is index 3 of the cycle names,
    // not 2. For stereo a bare number is the plain value, while a side letter, in either case, is
    // followed by percent: "L 40" is -0.4.
    const struct
    {
        const char* id;
        const char* text;
        float value;
    } rows[] = {
        {"attack", "12.5 ms", 12.5f}, {"tempo", "90 bpm", 90.0f},  {"stereo", "0.25", 0.25f}, {"cycle", "2 bars", 3.0f},
        {"sync", "Manual", 1.0f},     {"midiout", "On", 1.0f},     {"stereo", "L 40", -0.4f}, {"stereo", "R 25", 0.25f},
        {"stereo", "centre", 0.0f},   {"stereo", "l 40 %", -0.4f},
    };
    for (const auto& row : rows)
    {
        auto* parameter = processor.parameters.getParameter(row.id);
        EXPECT_NEAR(parameter->convertFrom0to1(parameter->getValueForText(row.text)), row.value, 1e-4f) << row.id;
    }
}

TEST(Parameters, ChoiceTablesAndClamping)
{
    EXPECT_EQ(params::cycleNames.joinIntoString("|"), "1 beat|2 beats|1 bar|2 bars|4 bars");
    EXPECT_EQ(params::auditionNames.joinIntoString("|"), "Input|Pad|Noise");
    EXPECT_EQ(params::syncNames.joinIntoString("|"), "Host|Manual");
    EXPECT_EQ(params::evolveNames.joinIntoString("|"), "Off|Every cycle|Every 2|Every 4|Every 8|Every 16");
    EXPECT_EQ(params::triggerNames.joinIntoString("|"), "Free|MIDI note|Audio|MIDI slots");
    EXPECT_EQ(params::slotModeNames.joinIntoString("|"), "Hold|Latch");
    // The number tables run parallel to the name lists: index 4 is "4 bars", 16 beats, and index 5
    // below is "Every 16". A name added to one needs its number in the other.
    EXPECT_EQ(params::cycleBeats[4], 16.0);
    EXPECT_EQ(params::evolveCycles[5], 16);

    // The second argument is the highest index, not the count, so 99 gives 4. Values round to the
    // nearest index, and NaN must be caught before the conversion to int, which C++ leaves
    // undefined for it.
    EXPECT_EQ(params::choiceIndex(2.4f, 4), 2);
    EXPECT_EQ(params::choiceIndex(2.6f, 4), 3);
    EXPECT_EQ(params::choiceIndex(-3.0f, 4), 0);
    EXPECT_EQ(params::choiceIndex(99.0f, 4), 4);
    EXPECT_EQ(params::choiceIndex(std::numeric_limits<float>::quiet_NaN(), 4), 0);
}

// Every parameter the gate reads lands in its own field: each is set to a
// value no other one has.
TEST(Parameters, GateSettingsReadEachParameterIntoItsField)
{
    VarnelProcessor processor;
    const auto set = [&](const char* id, float value) {
        auto* parameter = processor.parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    };
    set("attack", 5.0f);
    set("release", 50.0f);
    set("length", 0.5f);
    set("swing", 0.25f);
    set("drift", 0.75f);
    set("mix", 0.125f);
    set("stereo", -0.375f);
    set("filter", 0.625f);
    set("cycle", 3.0f);

    auto gate = params::gateParamsOf(processor.rawValues);
    EXPECT_NEAR(gate.attackMs, 5.0, 1e-4);
    EXPECT_NEAR(gate.releaseMs, 50.0, 1e-3);
    EXPECT_NEAR(gate.length, 0.5, 1e-6);
    EXPECT_NEAR(gate.swing, 0.25, 1e-6);
    EXPECT_NEAR(gate.drift, 0.75, 1e-6);
    EXPECT_NEAR(gate.mix, 0.125, 1e-6);
    EXPECT_NEAR(gate.stereo, -0.375, 1e-6);
    EXPECT_NEAR(gate.filter, 0.625, 1e-6);
    // The cycle parameter holds a choice index, but the gate gets beats: index 3, "2 bars",
    // becomes 8.
    EXPECT_EQ(gate.cycleBeats, 8.0);
    EXPECT_FALSE(gate.driftVary);
    EXPECT_FALSE(gate.bypass);

    set("driftvary", 1.0f);
    // The settings are read afresh after each change. The two flags can't be told apart by
    // distinct values, so each is switched on while the other is off.
    gate = params::gateParamsOf(processor.rawValues);
    EXPECT_TRUE(gate.driftVary);
    EXPECT_FALSE(gate.bypass);
    set("driftvary", 0.0f);
    set("bypass", 1.0f);
    gate = params::gateParamsOf(processor.rawValues);
    EXPECT_FALSE(gate.driftVary);
    EXPECT_TRUE(gate.bypass);
}

TEST(Processor, FixedAnswersAndBuses)
{
    VarnelProcessor processor;
    EXPECT_EQ(processor.getName(), "Varnel");
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_TRUE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getMainBusNumInputChannels(), 2);

    using Set = juce::AudioChannelSet;
    // Both input buses are listed even with one disabled, because JUCE turns down a layout whose
    // number of buses differs from the processor's.
    const auto layout = [](Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in, Set::disabled()); // the side-chain off
        l.outputBuses.add(out);
        return l;
    };
    EXPECT_TRUE(processor.checkBusesLayoutSupported(layout(Set::mono(), Set::mono())));
    EXPECT_TRUE(processor.checkBusesLayoutSupported(layout(Set::stereo(), Set::stereo())));
    // Input and output must have the same channel set, and matching alone is not enough: 5.1 on
    // both sides is refused too.
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layout(Set::mono(), Set::stereo())));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layout(Set::create5point1(), Set::create5point1())));
}
} // namespace
