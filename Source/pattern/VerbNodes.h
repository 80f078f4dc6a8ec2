#pragma once

// The nodes the verbs build (Verbs.cpp): rev(), off()'s shifted copy,
// transpose() and invert(), iter(), ply(), chunk(), ramp(), swing(), accel(),
// cc() and channel(). They keep the render contract of the other nodes (see
// Nodes.h): each changes only the events its children appended during the
// call, in place in the sink. Any thread; nothing allocates while rendering.

#include "pattern/Pattern.h"

#include <functional>

namespace orvane
{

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
