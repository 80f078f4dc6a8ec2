/*
 * Gives an intent its menu texts and tells whether it needs pitch handling, from constant data
 * alone.
 */
#include "mutate/Intent.h"

namespace orvane
{

const char* intentName(Intent intent) noexcept
{
    // Entries stand in the order of the enum's values. A name left out would shift the later ones
    // and leave a null pointer in the last slot.
    static constexpr const char* kNames[kIntentCount] = {
        "Surprise me", "Push",       "Fill", "Ghost",    "Roll",   "Space",    "Answer",    "Shuffle", "Transpose",
        "Invert",      "Retrograde", "Turn", "Sequence", "Smooth", "Ornament", "Harmonise", "Accent",
    };
    const int value = static_cast<int>(intent);
    // A cast can put any int into an Intent, so the index is held to 0..16 here.
    if (value < 0 || value >= kIntentCount)
        return "";
    return kNames[value];
}

const char* intentDescription(Intent intent) noexcept
{
    // What the moves each intent draws do (Mutate.cpp's weights, Moves.cpp,
    // Levels.cpp), in a musician's words.
    switch (intent)
    {
    case Intent::SurpriseMe: return "any kind of change";
    case Intent::Push: return "a hit half a step later, or one after a rest half a step earlier";
    case Intent::Fill: return "the last step becomes a fill";
    case Intent::Ghost: return "a rest becomes a quiet hit that sounds now and then";
    case Intent::Roll: return "a plain hit becomes a quick roll";
    case Intent::Space: return "a hit becomes a rest, or a group or modifier goes";
    case Intent::Answer: return "the second half repeats the first, one step changed";
    case Intent::Shuffle: return "two steps trade places, or the pattern turns by a step";
    case Intent::Accent: return "one to three hits louder or softer";
    // Pitch intents land here too, so a caller gets an empty text, not null.
    default: return "";
    }
}

// There is no upper limit: 8 to 15 give true, 16 false, 17 true again.
bool intentNeedsPitch(Intent intent) noexcept { return static_cast<int>(intent) >= 8 && intent != Intent::Accent; }

} // namespace orvane
