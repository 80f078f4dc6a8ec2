#pragma once

// The verb table: for each verb its arguments in reading order, the range its
// numbers must keep with the message that refuses them, and the builder of its
// node. The parser reads every call from here; `verbNames` and `verbArity`
// (Parser.h) are derived from it. Message thread.

#include "pattern/Parser.h"
#include "pattern/WorkBound.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane::parsing
{

enum class VerbArg : std::uint8_t
{
    None,             // past the last argument
    Int,              // a whole number
    SignedInt,        // a whole number, optionally negative
    Number,           // a number
    Function,         // a verb of the pattern alone, applied to the pattern argument
    OptionalFunction, // the same, when a ',' follows the word; otherwise nothing is read
    Pattern,          // the steps up to the closing ')'; always the last argument
};

constexpr bool isNumber(VerbArg arg) noexcept
{
    return arg == VerbArg::Int || arg == VerbArg::SignedInt || arg == VerbArg::Number;
}

// Every number argument of a verb keeps the same range.
struct VerbRange
{
    enum class CheckedAfter : std::uint8_t
    {
        Numbers, // as soon as the numbers are read
        Pattern, // once the pattern argument is read too
    };

    double low = 0.0;
    double high = 0.0;
    bool highExcluded = false;
    CheckedAfter checkedAfter = CheckedAfter::Numbers;
    const char* message = nullptr; // reported at the first argument

    constexpr bool holds(double value) const noexcept
    {
        return value >= low && (highExcluded ? value < high : value <= high);
    }
};

// What the builder of a verb's node is given.
struct VerbArgs
{
    std::array<double, 2> numbers; // the number arguments in reading order
    const Built& pattern;          // the pattern argument
    const Built& changed;          // the pattern with the function argument applied; the pattern without one
    const ParseOptions& options;
};

using VerbBuilder = Built (*)(const VerbArgs& args);

struct Verb
{
    std::string_view name;
    std::array<VerbArg, 3> args;           // in reading order, ',' between them
    VerbRange range;                       // for the number arguments
    const char* functionMessage = nullptr; // a Function argument that is not one
    VerbBuilder build = nullptr;

    constexpr int arity() const noexcept
    {
        int count = 0;
        for (VerbArg arg : args)
            count += arg != VerbArg::None ? 1 : 0;
        return count;
    }
    // A verb of the pattern alone can be the function argument of another.
    constexpr bool isFunction() const noexcept { return args[0] == VerbArg::Pattern; }
};

// The verb called `name`, or null.
const Verb* findVerb(std::string_view name) noexcept;

} // namespace orvane::parsing
