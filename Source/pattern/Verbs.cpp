/*
 * Turns a verb call whose arguments are already parsed into a pattern node with an upper bound of
 * its render cost. A row of kVerbs ties a name to its argument kinds, number range, messages and
 * builder; findVerb hands out a pointer to that row, and the range must have been checked before
 * the builder runs. The builders keep no state: they wrap shared child nodes in new ones and
 * derive the cost from the children's. verbNames and verbArity read the same table, so a new row
 * shows up there too.
 */
#include "pattern/Verbs.h"

#include <algorithm>
#include <utility>

namespace orvane
{
namespace parsing
{
namespace
{

// Number arguments have passed their range check before a builder runs, so
// they narrow safely.
std::int32_t whole(double n) { return static_cast<std::int32_t>(n); }

// One render of the child plus one walk over its events: a child with work 5 and 4 events costs 1
// + 5 + 4 = 10, and the depth grows by one.
Built buildRev(const VerbArgs& v) { return {std::make_shared<RevNode>(v.pattern.node), wrapCost(v.pattern.cost)}; }

// Forwards on even cycles, backwards on odd ones.
Built buildPalindrome(const VerbArgs& v)
{
    const Built& a = v.pattern;
    auto reversed = std::make_shared<RevNode>(a.node);
    // One alternative plays per cycle, so the dearer one counts: the RevNode at 1 + work + events,
    // plus 1 for the AltNode. Work 5 and 4 events give 2 + 5 + 4 = 11. Two nested nodes add 2 to
    // the depth.
    return {std::make_shared<AltNode>(std::vector<NodePtr>{a.node, std::move(reversed)}),
            Cost{2.0 + a.cost.work + a.cost.events, a.cost.events, a.cost.depth + 2}};
}

Built buildInvert(const VerbArgs& v)
{
    return {std::make_shared<LaneNode>(v.pattern.node, LaneNode::Mode::Invert, 0, v.options.degreeOf,
                                       v.options.noteAtDegree),
            wrapCost(v.pattern.cost)};
}

Built buildTranspose(const VerbArgs& v)
{
    return {std::make_shared<LaneNode>(v.pattern.node, LaneNode::Mode::Transpose, whole(v.numbers[0]),
                                       v.options.degreeOf, v.options.noteAtDegree),
            wrapCost(v.pattern.cost)};
}

// The pattern, and over it a shifted copy of the pattern with the function applied.
Built buildOff(const VerbArgs& v)
{
    // Without a function argument `changed` is the pattern itself, so off(0.125, c3 e3) layers the
    // plain pattern with its own copy, shifted by 0.125.
    auto shift = std::make_shared<ShiftNode>(v.changed.node, v.numbers[0]);
    const Cost shiftCost = wrapCost(v.changed.cost);
    // Both layers sound in the same cycle, so their costs add up; shiftCost already includes the
    // ShiftNode.
    return {std::make_shared<StackNode>(std::vector<NodePtr>{v.pattern.node, std::move(shift)}),
            layerCost({v.pattern.cost, shiftCost})};
}

// The changed pattern once, then the pattern n - 1 times: an alternative sees
// its own cycle counter, so the pattern inside advances once per n cycles.
Built buildEvery(const VerbArgs& v)
{
    // Copies of one shared pointer, not of the tree. every(4, rev, p) gives rev(p), p, p, p. The
    // range starts at 1, so the list is never empty and front() is valid.
    std::vector<NodePtr> alternatives(static_cast<std::size_t>(whole(v.numbers[0])), v.pattern.node);
    alternatives.front() = v.changed.node;
    return {std::make_shared<AltNode>(std::move(alternatives)), choiceCost({v.changed.cost, v.pattern.cost})};
}

Built buildChunk(const VerbArgs& v)
{
    const Built& a = v.pattern;
    const Built& changed = v.changed;
    // The estimate counts both versions in full, since parts of the cycle come from either; the
    // sum is capped at what a sink holds.
    const double events = capEvents(a.cost.events + changed.cost.events);
    return {
        std::make_shared<ChunkNode>(a.node, changed.node, whole(v.numbers[0])),
        Cost{1.0 + a.cost.work + changed.cost.work + events, events, std::max(a.cost.depth, changed.cost.depth) + 1}};
}

Built buildIter(const VerbArgs& v)
{
    return {std::make_shared<IterNode>(v.pattern.node, whole(v.numbers[0])), wrapCost(v.pattern.cost)};
}

Built buildPly(const VerbArgs& v)
{
    const Built& a = v.pattern;
    // wrapCost would keep the child's event count, but here it is multiplied: 3 events under
    // ply(4, ...) become 12, and the work grows by those 12.
    const double events = capEvents(a.cost.events * v.numbers[0]);
    return {std::make_shared<PlyNode>(a.node, whole(v.numbers[0])),
            Cost{1.0 + a.cost.work + events, events, a.cost.depth + 1}};
}

Built buildChannel(const VerbArgs& v)
{
    return {std::make_shared<ChannelNode>(v.pattern.node, whole(v.numbers[0])), wrapCost(v.pattern.cost)};
}

Built buildCc(const VerbArgs& v)
{
    return {std::make_shared<CcNode>(v.pattern.node, whole(v.numbers[0])), wrapCost(v.pattern.cost)};
}

Built buildRamp(const VerbArgs& v)
{
    // Velocities become fractions of full scale: ramp(30, 120, ...) runs from about 0.236 to
    // 0.945.
    return {std::make_shared<RampNode>(v.pattern.node, v.numbers[0] / 127.0, v.numbers[1] / 127.0),
            wrapCost(v.pattern.cost)};
}

// Moving every second grid step walks the events twice.
Built buildSwing(const VerbArgs& v)
{
    return {std::make_shared<SwingNode>(v.pattern.node, v.numbers[0]), wrapCost(v.pattern.cost, 2.0)};
}

Built buildAccel(const VerbArgs& v)
{
    return {std::make_shared<AccelNode>(v.pattern.node, v.numbers[0]), wrapCost(v.pattern.cost)};
}

using enum VerbArg;
using After = VerbRange::CheckedAfter;

// Shared by the verbs whose only argument is the pattern. It has no message, so a verb that takes
// a number needs a range of its own.
constexpr VerbRange kNoNumbers{};

// Table order is the order users see in the verb list.
constexpr Verb kVerbs[] = {
    {"rev", {Pattern}, kNoNumbers, nullptr, buildRev},
    {"off",
     {Number, OptionalFunction, Pattern},
     {0.0, 1.0, true, After::Numbers, "off() shifts by less than a whole cycle, as in off(0.125, c3 e3)"},
     nullptr,
     buildOff},
    {"every",
     {Int, Function, Pattern},
     {1.0, 32.0, false, After::Numbers, "every() counts 1 to 32 cycles, as in every(4, rev, c3 e3)"},
     "every() takes one of rev, invert or palindrome as its second argument",
     buildEvery},
    {"transpose",
     {SignedInt, Pattern},
     {-64.0, 64.0, false, After::Pattern,
      "transpose() moves by up to 64 steps of the scale, as in transpose(2, c3 e3)"},
     nullptr,
     buildTranspose},
    {"invert", {Pattern}, kNoNumbers, nullptr, buildInvert},
    {"iter",
     {Int, Pattern},
     {1.0, 32.0, false, After::Pattern, "iter() steps through a phrase over 1 to 32 cycles, as in iter(4, c3 e3)"},
     nullptr,
     buildIter},
    {"ply",
     {Int, Pattern},
     {1.0, 16.0, false, After::Pattern, "ply() repeats each hit 1 to 16 times, as in ply(2, bd sn)"},
     nullptr,
     buildPly},
    {"chunk",
     {Int, Function, Pattern},
     {1.0, 16.0, false, After::Numbers, "chunk() cuts the cycle into 1 to 16 parts, as in chunk(4, rev, c3 e3)"},
     "chunk() takes one of rev, invert or palindrome as its second argument",
     buildChunk},
    {"palindrome", {Pattern}, kNoNumbers, nullptr, buildPalindrome},
    {"channel",
     {Int, Pattern},
     {1.0, 16.0, false, After::Pattern, "channel() takes a MIDI channel, 1 to 16, as in channel(10, bd sn)"},
     nullptr,
     buildChannel},
    {"cc",
     {Int, Pattern},
     {0.0, 127.0, false, After::Numbers, "cc() takes a controller number, 0 to 127, as in cc(1, ramp(1, 127, x*16))"},
     nullptr,
     buildCc},
    {"ramp",
     {Number, Number, Pattern},
     {1.0, 127.0, false, After::Numbers, "ramp() takes two MIDI velocities, 1 to 127, as in ramp(30, 120, x*8)"},
     nullptr,
     buildRamp},
    {"swing",
     {Number, Pattern},
     {0.0, 1.0, false, After::Numbers, "swing() takes an amount from 0 to 1, as in swing(0.6, hh*8)"},
     nullptr,
     buildSwing},
    {"accel",
     {Number, Pattern},
     {0.125, 8.0, false, After::Numbers,
      "accel() takes a factor from 0.125 to 8, as in accel(2, x*8). Below one slows down"},
     nullptr,
     buildAccel},
};

} // namespace

// Exact, case-sensitive match by linear search. The pointer leads into the static table, so it
// stays valid for the whole run and must not be freed.
const Verb* findVerb(std::string_view name) noexcept
{
    for (const Verb& verb : kVerbs)
        if (name == verb.name)
            return &verb;
    return nullptr;
}

} // namespace parsing

const std::vector<std::string>& verbNames()
{
    // Built once; thread-safe by the rules for function-local statics.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        // emplace_back, because std::string converts from a string_view only explicitly.
        for (const parsing::Verb& verb : parsing::kVerbs)
            list.emplace_back(verb.name);
        return list;
    }();
    return names;
}

// An optional function counts as an argument, so "off" gives 3. Each verb in the table takes at
// least a pattern, which leaves 0 to mean an unknown name.
int verbArity(std::string_view name)
{
    const parsing::Verb* verb = parsing::findVerb(name);
    return verb != nullptr ? verb->arity() : 0;
}

} // namespace orvane
