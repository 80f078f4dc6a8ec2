#pragma once

// Groove: swing from a timing template and random drift, applied in place to
// the events of one rendered cycle, after the render and before the gate (or
// the pattern view) reads them. Pure computation with no state of its own;
// any thread, never allocates.

#include "pattern/Pattern.h"

#include <array>

namespace orvane
{

inline constexpr int kGrooveMaxSteps = 16;

struct GrooveTemplate
{
    double grid = 0.0; // grid step in cycles; not above 1e-6: derived from the events
    int steps = 2;     // template steps, used clamped to 1..16
    std::array<double, kGrooveMaxSteps> timing{0.0, 0.5}; // delay per step, in grid steps at full swing
    std::array<double, kGrooveMaxSteps> accent{1.0, 1.0}; // velocity factor per step at full swing
};

// The grid a cycle's events sit on: 2^-q cycles, q = round(log2(1 / shortest))
// clamped to 3..6, where shortest is the smallest length above 1e-6 (1 when
// there is none). Shared by the groove and the gate's stereo offset.
double gridOf(const EventSink& events) noexcept;

// Shifts (and with an accent template, scales the velocity of) the events of
// cycle `cycle`. `swing` and `drift` are used clamped to [0, 1]; `vary`
// re-rolls the drift every cycle instead of holding one shape.
void applyGroove(EventSink& events, long long cycle, const GrooveTemplate& groove, double swing, double drift,
                 bool vary) noexcept;

// The same with the default template: every second grid step delayed by half
// a step at full swing.
void applyGroove(EventSink& events, long long cycle, double swing, double drift, bool vary) noexcept;

} // namespace orvane
