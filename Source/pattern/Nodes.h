#pragma once

// The modifier, structure and verb nodes the parser builds on top of the core
// nodes. Every node is immutable once built and computes its period when it
// is constructed. Renders follow one contract: children render into spans
// inside the node's own span with the same seed, and a node that changes its
// child's output rewrites only the events the child appended during this
// call, in place in the sink. Any thread; nothing allocates while rendering.

#include "pattern/Pattern.h"

#include <functional>

namespace orvane
{

// Picks one layer per cycle and place: «[a | b]».
class ChoiceNode final : public Node
{
public:
    std::vector<NodePtr> layers;

    explicit ChoiceNode(std::vector<NodePtr> layerList);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
};

// Plays one alternative per cycle, each with its own cycle counter: «<a b>».
class AltNode final : public Node
{
public:
    std::vector<NodePtr> alternatives;

    explicit AltNode(std::vector<NodePtr> alternativeList);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return period_; }

private:
    long period_ = 1;
};

// Plays the child `factor` times per span: «x*2».
class FastNode final : public Node
{
public:
    NodePtr child;
    double factor = 1.0; // above 0

    FastNode(NodePtr childNode, double speedFactor);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return period_; }

private:
    long period_ = 1;
};

// Stretches the child over `cycles` cycles: «x/2».
class SlowNode final : public Node
{
public:
    NodePtr child;
    std::int64_t cycles = 1; // at least 1

    SlowNode(NodePtr childNode, std::int64_t cycleCount);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return period_; }

private:
    long period_ = 1;
};

// Plays the child with a probability, decided per cycle and place: «x?0.3».
class ProbNode final : public Node
{
public:
    NodePtr child;
    double probability = 0.5; // 0..1

    ProbNode(NodePtr childNode, double chance);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

// Plays the child on the true steps of a Euclidean rhythm: «x(3,8)».
class EuclidNode final : public Node
{
public:
    NodePtr child;
    std::vector<bool> hits; // 1 to 64 steps

    EuclidNode(NodePtr childNode, std::vector<bool> hitSteps);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }

    // The steps of k hits over n steps rotated by r (Bjorklund), 0 <= k <= n, 1 <= n.
    static std::vector<bool> euclid(int k, int n, long long rotation);
};

// Level, velocity, length and legato: «x^0.5», «x.», «x:2», «x&».
class ShapeNode final : public Node
{
public:
    NodePtr child;
    double level = 1.0;
    double velocity = -1.0; // below 0: none
    double lengthScale = 1.0;
    bool legato = false;

    ShapeNode(NodePtr childNode, double levelScale, double absoluteVelocity, double lengthFactor, bool isLegato);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

// Spreads each chord over its duration: «c3'maj%ud8».
class ArpNode final : public Node
{
public:
    NodePtr child;
    std::int32_t mode = 0;  // 0..11, see the parser's mode letters
    std::int32_t count = 0; // 0: as many as the chord has

    ArpNode(NodePtr childNode, std::int32_t arpMode, std::int32_t noteCount);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

// ---------------------------------------------------------------------------
// Verb nodes

// rev(): mirrors each event inside the span.
class RevNode final : public Node
{
public:
    NodePtr child;

    explicit RevNode(NodePtr childNode);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

// The shifted copy of off(): moves events later by a fraction of the span, wrapping.
class ShiftNode final : public Node
{
public:
    NodePtr child;
    double amount = 0.0; // 0 <= amount < 1

    ShiftNode(NodePtr childNode, double shiftAmount);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

using DegreeHook = std::function<int(int)>;
inline constexpr int kOffScale = -100000;

// transpose() and invert(): move notes along the host's scale.
class LaneNode final : public Node
{
public:
    enum class Mode : std::int32_t
    {
        Transpose = 0,
        Invert = 1
    };

    NodePtr child;
    Mode mode = Mode::Transpose;
    std::int32_t steps = 0; // -64..64; 0 for invert
    DegreeHook degreeOf;
    DegreeHook noteAtDegree;

    LaneNode(NodePtr childNode, Mode laneMode, std::int32_t stepCount, DegreeHook degreeHook, DegreeHook noteHook);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

// iter(): starts the phrase one part later each cycle.
class IterNode final : public Node
{
public:
    NodePtr child;
    std::int32_t parts = 1; // 1..32

    IterNode(NodePtr childNode, std::int32_t partCount);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return period_; }

private:
    long period_ = 1;
};

// ply(): repeats each event `times` times within its length.
class PlyNode final : public Node
{
public:
    NodePtr child;
    std::int32_t times = 1; // 1..16

    PlyNode(NodePtr childNode, std::int32_t repeatCount);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

// chunk(): applies the changed pattern to one part of the cycle, moving on each cycle.
class ChunkNode final : public Node
{
public:
    NodePtr plain;
    NodePtr changed;
    std::int32_t parts = 1; // 1..16

    ChunkNode(NodePtr plainNode, NodePtr changedNode, std::int32_t partCount);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return period_; }

private:
    long period_ = 1;
};

// ramp(): velocities rising or falling across the span.
class RampNode final : public Node
{
public:
    NodePtr child;
    double from = 1.0; // velocity / 127
    double to = 1.0;

    RampNode(NodePtr childNode, double fromVelocity, double toVelocity);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

// swing(): delays the off-beats of the finest grid.
class SwingNode final : public Node
{
public:
    NodePtr child;
    double amount = 0.0; // 0..1

    SwingNode(NodePtr childNode, double swingAmount);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

// accel(): warps time so onsets speed up (factor above 1) or slow down.
class AccelNode final : public Node
{
public:
    NodePtr child;
    double factor = 1.0; // 0.125..8

    AccelNode(NodePtr childNode, double accelFactor);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

// cc(): marks events as controller values.
class CcNode final : public Node
{
public:
    NodePtr child;
    std::int32_t controller = 0; // 0..127

    CcNode(NodePtr childNode, std::int32_t controllerNumber);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

// channel(): sets the MIDI channel of events.
class ChannelNode final : public Node
{
public:
    NodePtr child;
    std::int32_t channel = 1; // 1..16

    ChannelNode(NodePtr childNode, std::int32_t midiChannel);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

} // namespace orvane
