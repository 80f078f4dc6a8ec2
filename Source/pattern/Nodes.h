#pragma once

// The modifier and structure nodes the parser builds on top of the core nodes
// (Pattern.h); the nodes of the verbs are in VerbNodes.h, which this header
// includes, so that one include gives every node. Every node is immutable once
// built and computes its period when it is constructed. Renders follow one
// contract: children render into spans inside the node's own span with the
// same seed, and a node that changes its child's output rewrites only the
// events the child appended during this call, in place in the sink. Any
// thread; nothing allocates while rendering.

#include "pattern/Pattern.h"
#include "pattern/VerbNodes.h"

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
    // The bytes of the step's word (or bracket) in the text: the range of the
    // empty steps the editor's renders report.
    std::uint32_t wordStart = 0;
    std::uint32_t wordEnd = 0;

    EuclidNode(NodePtr childNode, std::vector<bool> hitSteps, std::uint32_t start = 0, std::uint32_t end = 0);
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
    // The order in which the chord's notes (lowest first) are played, with
    // the letter that asks for it after '%'. A value without a name (5 has
    // none) plays Up.
    enum class Mode : std::int32_t
    {
        Up = 0,        // «u», and no letter
        Down = 1,      // «d»
        UpDown = 2,    // «ud»: the ends played once
        DownUp = 3,    // «du»
        Random = 4,    // «r»: a note drawn for every step, anew each cycle
        OutsideIn = 6, // «o»: lowest, highest, second lowest, ...
        InsideOut = 7, // «i»: from the middle outwards
        Alberti = 8,   // «a»: notes 0 2 1 2 of the chord
        Pedal = 9,     // «p»: the lowest between each of the others
        Walk = 10,     // «w»: a random walk, one note up or down each step
        Shuffle = 11,  // «s»: a fixed shuffle, never the chord's own order (up to 32 notes; more play Up)
    };

    NodePtr child;
    Mode mode = Mode::Up;
    std::int32_t count = 0; // 0: as many as the chord has

    ArpNode(NodePtr childNode, Mode arpMode, std::int32_t noteCount);
    void render(Span span, long long cycle, std::uint32_t seed, EventSink& sink) const override;
    long period() const override { return child->period(); }
};

} // namespace orvane
