/*
 * Builds the framework's parameters from the rows of kTable and reads their live values back
 * through the same rows. makeParameter turns a row into a parameter; once the tree holds them,
 * rawValuesOf collects pointers to its atomics, indexed by Param. Later reads go through those
 * pointers, so they need no lookup by name but are valid only while the tree lives. Gate settings
 * and presets are filled by one shared loop that follows each row's member pointer, and
 * presetValue goes the opposite way.
 */
#include "plugin/Params.h"

#include <cmath>
#include <limits>

namespace params
{
namespace
{
int rounded(float value) noexcept { return static_cast<int>(std::lround(value)); }
} // namespace

// The order must match cycleBeats, which is read by the same index: index 2, "1 bar", stands for
// 4.0 beats.
const juce::StringArray cycleNames{"1 beat", "2 beats", "1 bar", "2 bars", "4 bars"};
const juce::StringArray auditionNames{"Input", "Pad", "Noise"};
const juce::StringArray syncNames{"Host", "Manual"};
const juce::StringArray evolveNames{"Off", "Every cycle", "Every 2", "Every 4", "Every 8", "Every 16"};
// The order must match the enum Trigger, because triggerOf casts the index straight to it.
const juce::StringArray triggerNames{"Free", "MIDI note", "Audio", "MIDI slots"};
const juce::StringArray slotModeNames{"Hold", "Latch"};

juce::String msLabel(float value, int)
{
    if (value < 10.0f)
        return juce::String(value, 1) + " ms";
    return juce::String(rounded(value)) + " ms";
}

juce::String pctLabel(float value, int) { return juce::String(rounded(value * 100.0f)) + " %"; }

juce::String stereoLabel(float value, int)
{
    // Rounding comes before the side is chosen, so 0.004 reads "centre" and not "R 0".
    const int n = rounded(value * 100.0f);
    if (n == 0)
        return "centre";
    if (n > 0)
        return "R " + juce::String(n);
    return "L " + juce::String(-n);
}

juce::String tempoLabel(float value, int)
{
    const float whole = std::round(value);
    // The tolerance hides float error around whole tempos: 120.04 shows "120 bpm", 120.1 shows
    // "120.1 bpm".
    if (std::abs(value - whole) < 0.05f)
        return juce::String(rounded(whole)) + " bpm";
    return juce::String(value, 1) + " bpm";
}

float leadingNumber(const juce::String& text) { return text.getFloatValue(); }

float stereoFromText(const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "c" || t == "centre" || t == "center")
        return 0.0f;
    const bool left = t.startsWith("l");
    if (!left && !t.startsWith("r"))
        return leadingNumber(t);
    // The letter alone decides the side, so a typed minus sign is dropped: "L -40" gives -0.4, as
    // "L 40" does.
    const float amount = std::abs(t.substring(1).trim().getFloatValue()) / 100.0f;
    return left ? -amount : amount;
}

int choiceIndex(float raw, int last) noexcept
{
    if (!(raw > 0.0f)) // also NaN
        return 0;
    // Both limits are tested before rounding, so infinite or huge values never reach the integer
    // conversion. With last = 4, 9.0 gives 4 and 2.6 gives 3.
    if (raw >= static_cast<float>(last))
        return last;
    return rounded(raw);
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const Row& row)
{
    const juce::ParameterID id{row.id, kVersionHint};
    switch (row.kind)
    {
    case Kind::number:
        return std::make_unique<juce::AudioParameterFloat>(
            id, row.name, juce::NormalisableRange<float>(row.start, row.end, row.interval, row.skew), row.defaultValue,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction(row.toText)
                .withValueFromStringFunction(row.fromText));
    case Kind::toggle: return std::make_unique<juce::AudioParameterBool>(id, row.name, row.defaultValue > 0.5f);
    case Kind::choice:
        return std::make_unique<juce::AudioParameterChoice>(id, row.name, *row.choices,
                                                            juce::roundToInt(row.defaultValue));
    }
    return nullptr;
}

RawValues rawValuesOf(juce::AudioProcessorValueTreeState& tree)
{
    RawValues raw{};
    for (const auto& row : kTable)
    {
        // The tree must already hold every row's identifier: an unknown one yields null, and the
        // readers below dereference without a check.
        raw[row.param] = tree.getRawParameterValue(row.id);
        jassert(raw[row.param] != nullptr);
    }
    return raw;
}

int choiceOf(const RawValues& raw, Param p) noexcept
{
    jassert(kTable[p].kind == Kind::choice);
    // Relaxed loads suffice because each value stands alone; a group read during a change may mix
    // old and new values.
    return choiceIndex(raw[p]->load(std::memory_order_relaxed), kTable[p].choices->size() - 1);
}

bool isOn(const RawValues& raw, Param p) noexcept { return raw[p]->load(std::memory_order_relaxed) > 0.5f; }

Trigger triggerOf(const RawValues& raw) noexcept { return static_cast<Trigger>(choiceOf(raw, trigger)); }

namespace
{
// Reads one parameter's raw value into the record's member the field names.
template <typename Record, typename Number>
void readField(const RawValues& raw, const Row& row, const Field<Record, Number>& field, Record& record) noexcept
{
    if (field.onOff != nullptr)
    {
        record.*field.onOff = isOn(raw, row.param);
        return;
    }
    if (row.kind == Kind::choice)
    {
        const int index = choiceOf(raw, row.param);
        if (field.index != nullptr)
            record.*field.index = index;
        // The index becomes the quantity it stands for, so a choice row with a number field must
        // also supply choiceNumbers.
        if (field.number != nullptr)
            record.*field.number = static_cast<Number>(row.choiceNumbers[index]);
        return;
    }
    if (field.number != nullptr)
        record.*field.number = static_cast<Number>(raw[row.param]->load(std::memory_order_relaxed));
}

// The member pointer selects the gate or the preset column. Rows with an empty field are skipped,
// leaving the record's other members as they were.
template <typename Record, typename Number>
void readRecord(const RawValues& raw, Field<Record, Number> Row::*field, Record& record) noexcept
{
    for (const auto& row : kTable)
        if (!(row.*field).empty())
            readField(raw, row, row.*field, record);
}
} // namespace

orvane::GateParams gateParamsOf(const RawValues& raw) noexcept
{
    orvane::GateParams gate;
    readRecord(raw, &Row::gate, gate);
    return gate;
}

void readPresetSettings(const RawValues& raw, Preset& preset) noexcept { readRecord(raw, &Row::preset, preset); }

float presetValue(const Row& row, const Preset& preset) noexcept
{
    const auto& field = row.preset;
    if (field.onOff != nullptr)
        return preset.*field.onOff ? 1.0f : 0.0f;
    if (field.index != nullptr)
    {
        // Evolve, the one choice a preset may leave out, is not given when
        // negative; any other index is clamped when the preset is applied.
        if (row.param == evolve && preset.*field.index < 0)
            return std::numeric_limits<float>::quiet_NaN();
        return static_cast<float>(preset.*field.index);
    }
    // The caller must pass a row with a preset field, since an empty one would end here with a
    // null member pointer.
    jassert(field.number != nullptr);
    return preset.*field.number;
}

} // namespace params
