#pragma once

// What a caller can ask the mutation engine for: the kinds of change
// (intents), the options that switch on pitch handling, bounds and locked
// definitions, and the rhythm moves the driver chooses among.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane
{

// The kinds of change. 0 to 7 rewrite the rhythm, 8 to 15 need pitch words,
// 16 changes levels.
enum class Intent : int
{
    SurpriseMe = 0,
    Push = 1,
    Fill = 2,
    Ghost = 3,
    Roll = 4,
    Space = 5,
    Answer = 6,
    Shuffle = 7,
    Transpose = 8,
    Invert = 9,
    Retrograde = 10,
    Turn = 11,
    Sequence = 12,
    Smooth = 13,
    Ornament = 14,
    Harmonise = 15,
    Accent = 16,
};

inline constexpr int kIntentCount = 17;

// Display name of an intent; "" for any value outside 0 to 16.
const char* intentName(Intent intent) noexcept;

// One short line on what an intent changes, for menus; "" for the pitch
// intents and any value outside 0 to 16.
const char* intentDescription(Intent intent) noexcept;

// True for the pitch intents (8 to 15) and for values beyond Accent.
bool intentNeedsPitch(Intent intent) noexcept;

// Value a pitch function gives for a word that is not a note.
inline constexpr int kNotAPitch = -100000;

// Extras of a mutation. The default value switches every extra off.
struct MutateOptions
{
    // Pitch number of a word, or kNotAPitch. Empty: no word is a note.
    std::function<int(std::string_view)> pitchOf;
    // The word moved by a number of pitch steps, or "" when it cannot move.
    std::function<std::string(std::string_view, int)> shiftPitch;
    // A text whose character the result must keep; empty: no bounds.
    std::string reference;
    // Names of definitions that are never mutated.
    std::vector<std::string> locked;
};

namespace mutation
{

// The seventeen rhythm moves, in weight-table order.
enum class Move : int
{
    Toggle,
    Subdivide,
    Decorate,
    Nudge,
    Strip,
    Swap,
    Alternate,
    Unwrap,
    Insert,
    Delay,
    Anticipate,
    FillEnd,
    GhostRest,
    RollHit,
    Thin,
    Echo,
    Rotate,
};

inline constexpr int kMoveCount = 17;

} // namespace mutation
} // namespace orvane
