/*
 * Turns typed text into a parameter value by taking the first number in it and scaling it to the
 * parameter's units; the result is not clamped to the parameter's range.
 */
#include "ui/KnobText.h"

#include <optional>

namespace
{
// The first number in the text, with its sign, or none.
std::optional<double> firstNumber(const juce::String& text)
{
    const auto t = text.trim();
    for (int i = 0; i < t.length(); ++i)
    {
        const auto c = t[i];
        if (juce::CharacterFunctions::isDigit(c) || (c == '.' && juce::CharacterFunctions::isDigit(t[i + 1])))
        {
            // A sign counts only directly before the number: "-40" gives -40, "- 40" gives 40.
            int start = i;
            if (start > 0 && (t[start - 1] == '-' || t[start - 1] == '+'))
                --start;
            return t.substring(start).getDoubleValue();
        }
    }
    return std::nullopt;
}

bool isPercent(params::Param param) { return params::kTable[param].toText == params::pctLabel; }
} // namespace

double knobValueFromText(params::Param param, const juce::String& text, double current)
{
    const auto lower = text.trim().toLowerCase();
    if (param == params::stereo)
    {
        if (lower == "c" || lower == "centre" || lower == "center")
            return 0.0;
        const auto number = firstNumber(lower);
        if (!number)
            return current;
        // A leading l or r decides the side whatever the sign: "L 40" and "L -40" both give -0.4.
        // Without a letter the number's own sign stands.
        double amount = *number / 100.0;
        if (lower.startsWith("l"))
            amount = -std::abs(amount);
        else if (lower.startsWith("r"))
            amount = std::abs(amount);
        return amount;
    }
    const auto number = firstNumber(lower);
    if (!number)
        return current;
    return isPercent(param) ? *number / 100.0 : *number;
}
