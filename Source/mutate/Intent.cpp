#include "mutate/Intent.h"

namespace orvane
{

const char* intentName(Intent intent) noexcept
{
    static constexpr const char* kNames[kIntentCount] = {
        "Surprise me", "Push",       "Fill", "Ghost",    "Roll",   "Space",    "Answer",    "Shuffle", "Transpose",
        "Invert",      "Retrograde", "Turn", "Sequence", "Smooth", "Ornament", "Harmonise", "Accent",
    };
    const int value = static_cast<int>(intent);
    if (value < 0 || value >= kIntentCount)
        return "";
    return kNames[value];
}

bool intentNeedsPitch(Intent intent) noexcept { return static_cast<int>(intent) >= 8 && intent != Intent::Accent; }

} // namespace orvane
