#pragma once

// The pattern model: the records every part of the pattern language shares,
// the node interface, the parsed pattern and the four core nodes.
//
// Time is in cycles (doubles); cycle numbers are signed 64-bit and every node
// uses floored division for them. Two times closer than kTimeEpsilon are equal.
// Nothing here allocates while rendering, locks or keeps mutable state, so a
// tree can be rendered from any thread at any time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvane
{

inline constexpr double kTimeEpsilon = 1e-9;

// Number of events every sink in the system holds.
inline constexpr std::size_t kSinkCapacity = 1024;

// Upper bound of every node's period.
inline constexpr long kMaxPeriod = 64;

// A time interval [begin, end) in cycles.
struct Span
{
    double begin = 0.0;
    double end = 0.0;

    double length() const noexcept { return end - begin; }
    bool isEmpty() const noexcept { return end - begin <= kTimeEpsilon; }
};

// What a rendered step is. The audio thread only ever sees hits; the editor's
// renders (StepSink) also report the rests and the holds of the cycle.
enum class StepKind : std::uint8_t
{
    Hit = 0,
    Rest = 1, // a «~», or an empty step of a Euclidean rhythm
    Hold = 2, // a «_»: the last part of the step it lengthens
};

// One rendered onset. The fields are ordered so that it stays 64 bytes.
struct Event
{
    double start = 0.0;           // onset in cycles
    double length = 0.0;          // duration in cycles
    double velocity = 1.0;        // level 0..1
    double lengthScale = 1.0;     // multiplier of the sounding part of length
    std::int32_t note = 0;        // note of the hit word (0 when the host gives none)
    std::int32_t channel = 0;     // MIDI channel 1..16, 0 when not set
    std::int32_t controller = -1; // MIDI controller 0..127, -1 when none
    std::int32_t lane = -1;       // lane of the hit word, -1 when none
    // Byte offsets [wordStart, wordEnd) in the pattern text of the word that
    // made the event (inside the definition's body for a defined name): the
    // hit word; for a rest its «~», or the word of the Euclidean rhythm it is
    // an empty step of; for a hold, the word of the step it lengthens.
    std::uint32_t wordStart = 0;
    std::uint32_t wordEnd = 0;
    std::uint32_t holdAt = 0; // a hold's «_»; 0 for the other kinds
    bool fixedVelocity = false;
    bool legato = false;
    StepKind kind = StepKind::Hit;
};
// Sinks hold a thousand of them, and the audio thread copies them while it renders.
static_assert(sizeof(Event) <= 64, "an Event fits one cache line");

// True when two events sound the same: times, velocity and length scale within
// kTimeEpsilon, equal note, fixed-velocity flag and channel. Legato,
// controller and lane are not compared.
bool sameEvent(const Event& a, const Event& b) noexcept;

// The fixed-size render target. Its storage is sized once by its owner and
// never grows; appending to a full sink drops the event and sets overflowed.
// `scratch` is working space of the same size for nodes that reorder their
// child's events (the arpeggio), so rendering never allocates.
struct EventSink
{
    std::vector<Event> events;
    std::size_t count = 0;
    bool overflowed = false;
    std::vector<Event> scratch;
    // Set only for the editor's renders (StepSink): rests and holds are
    // appended too. The audio thread's sinks never set it.
    bool withSteps = false;

    explicit EventSink(std::size_t capacity = kSinkCapacity) : events(capacity), scratch(capacity) {}

    std::size_t capacity() const noexcept { return events.size(); }
    bool full() const noexcept { return count >= events.size(); }

    void clear() noexcept
    {
        count = 0;
        overflowed = false;
    }

    void push(const Event& e) noexcept
    {
        if (count < events.size())
            events[count++] = e;
        else
            overflowed = true;
    }
};

// The render target of the editor's picture: every step of a cycle, the rests
// and holds as well as the hits, in render order. Holds four sinks' worth,
// since rests are not bounded by the parser's work limit. Message thread.
struct StepSink : EventSink
{
    StepSink() : EventSink(4 * kSinkCapacity) { withSteps = true; }

    std::span<const Event> steps() const noexcept { return {events.data(), count}; }
};

// A node of an immutable pattern tree, shared as a pointer to const.
class Node
{
public:
    virtual ~Node() = default;

    // Appends this node's events for `cycle`, squeezed into `span`.
    // Any thread; never allocates.
    virtual void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const = 0;

    // Number of cycles after which the output repeats, in [1, kMaxPeriod]; an
    // upper bound used to decide how many cycles analyses render.
    virtual long period() const { return 1; }
};

using NodePtr = std::shared_ptr<const Node>;

// What the audio side sees of a pattern.
class CycleSource
{
public:
    virtual ~CycleSource() = default;
    virtual bool empty() const = 0;
    virtual void render(long long cycle, EventSink& sink) const = 0;
};

// A named rhythm of the text («fill = x*16»), playable on its own as a slot.
struct PatternSlot
{
    std::string name;
    NodePtr root;
    bool once = false; // named «…_once»: plays its first cycle, then nothing
};

// The most slots a pattern carries: its first definitions in text order.
inline constexpr std::size_t kMaxSlots = 32;

// A parsed pattern: a small value object, copying it shares the tree.
class Pattern : public CycleSource
{
public:
    NodePtr root;
    std::uint32_t seed = 0;
    std::vector<PatternSlot> slots; // the text's definitions, in order, at most kMaxSlots

    Pattern() = default;
    explicit Pattern(NodePtr rootNode, std::uint32_t patternSeed = 0) : root(std::move(rootNode)), seed(patternSeed) {}

    // Renders the root into [0, 1) for `cycle`; does not clear the sink.
    // Any thread; never allocates.
    void render(long long cycle, EventSink& sink) const override;
    bool empty() const override { return root == nullptr; }

    // Renders slot `slot` for `cycle` (counted from when the slot began), or
    // the main line for a slot that is negative or beyond the slots; a
    // one-shot slot renders only its cycle 0. Any thread; never allocates.
    void renderSlot(int slot, long long cycle, EventSink& sink) const;

    // The steps of `cycle` (of slot `slot`, as renderSlot picks it) for the
    // editor's picture: the sink is cleared, then filled with the hits, rests
    // and holds. The hits are those render gives. Message thread.
    void renderSteps(long long cycle, StepSink& sink, int slot = -1) const;
    int slotCount() const noexcept { return static_cast<int>(slots.size()); }
    long period() const;

    // The shortest cycle count after which the rendered output really repeats.
    // Message thread (allocates its sinks).
    long effectivePeriod() const;

    // True when a and b render the same events, in stored order, in every
    // cycle 0..cycles-1. Message thread (allocates its sinks).
    static bool sameEvents(const Pattern& a, const Pattern& b, long long cycles);
};

// The deterministic random number in [0, 1) behind every random decision.
double hashUnit(std::uint32_t salt, std::int64_t cycle, double t) noexcept;

// Floored division helpers for cycle numbers (divisor > 0).
inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}
// Without the product floorDiv(a, b) * b, which leaves the 64-bit range for
// the lowest cycle numbers.
inline std::int64_t floorMod(std::int64_t a, std::int64_t b) noexcept
{
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// r = min(64, lcm(r, p)) folded over a list of periods.
long lcmCapped(long r, long p) noexcept;

// The period of a node; 1 for none.
inline long periodOf(const NodePtr& node) noexcept { return node ? node->period() : 1; }

// ---------------------------------------------------------------------------
// Core nodes

struct Step
{
    NodePtr node;
    double weight = 1.0;
};

// «~»: nothing, or in the editor's renders a rest step.
class RestNode final : public Node
{
public:
    std::uint32_t at = 0; // offset of the «~» in the text

    RestNode() = default;
    explicit RestNode(std::uint32_t textOffset) : at(textOffset) {}
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
};

class HitNode final : public Node
{
public:
    std::vector<std::int32_t> notes; // never empty
    std::int32_t lane = -1;
    std::uint32_t wordStart = 0; // the word's bytes [wordStart, wordEnd) in the text
    std::uint32_t wordEnd = 0;

    HitNode(std::vector<std::int32_t> noteList, std::int32_t laneIndex, std::uint32_t start = 0, std::uint32_t end = 0);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
};

// A «_» after step `step` of a sequence, which added 1 to that step's weight.
struct StepHold
{
    std::size_t step = 0;
    std::uint32_t at = 0; // offset of the «_» in the text
};

class SeqNode final : public Node
{
public:
    std::vector<Step> steps;
    double totalWeight = 0.0;
    std::vector<StepHold> holds; // in text order; read only by the editor's renders

    explicit SeqNode(std::vector<Step> stepList, std::vector<StepHold> holdList = {});
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override;

private:
    long period_ = 1;

    // render, with each hold reported as a step of its own after the step it lengthens.
    void renderWithHolds(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const;
};

class StackNode final : public Node
{
public:
    std::vector<NodePtr> layers;

    explicit StackNode(std::vector<NodePtr> layerList);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override;

private:
    long period_ = 1;
};

} // namespace orvane
