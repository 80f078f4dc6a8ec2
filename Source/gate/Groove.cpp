/*
 * Moves the events of one rendered cycle in place, adding a swing shift per grid step to a hashed
 * drift shift per event. The grid comes from the template or, failing that, from the shortest
 * event. Nothing is kept between calls, so equal inputs give equal results.
 */
#include "gate/Groove.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvane
{

namespace
{
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kMixA = 0xBF58476D1CE4E5B9ull;
constexpr std::uint64_t kMixB = 0x94D049BB133111EBull;

// A parameter in [0, 1]; anything that is not a number counts as 0.
double unitOrZero(double v) noexcept { return v > 0.0 ? std::min(v, 1.0) : 0.0; }

double splitMixUnit(std::uint64_t h) noexcept
{
    std::uint64_t z = (h ^ (h >> 30)) * kMixA;
    z = (z ^ (z >> 27)) * kMixB;
    z ^= z >> 31;
    // The top 53 bits fill a double's mantissa exactly, so the result lies in [0, 1) and never
    // rounds up to 1.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}
} // namespace

double gridOf(const EventSink& events) noexcept
{
    double shortest = 1.0;
    for (std::size_t k = 0; k < events.count; ++k)
    {
        const double len = events.events[k].length;
        if (len > 1e-6 && len < shortest)
            shortest = len;
    }
    // A shortest length of 1/3 gives log2(3) = 1.58, rounded to 2 and raised to 3: a grid of 1/8.
    const long q = std::clamp(std::lround(std::log2(1.0 / shortest)), 3L, 6L);
    return std::ldexp(1.0, static_cast<int>(-q));
}

void applyGroove(EventSink& events, long long cycle, const GrooveTemplate& groove, double swing, double drift,
                 bool vary) noexcept
{
    swing = unitOrZero(swing);
    drift = unitOrZero(drift);
    const int m = std::clamp(groove.steps, 1, kGrooveMaxSteps);

    bool active = false;
    if (swing > 0.0 && groove.steps > 0)
        for (int i = 0; i < std::min(groove.steps, kGrooveMaxSteps); ++i)
            if (groove.timing[static_cast<std::size_t>(i)] != 0.0 || groove.accent[static_cast<std::size_t>(i)] != 1.0)
                active = true;

    if (!active && drift == 0.0)
        return;

    // A grid that is not a positive finite number falls back to the derived one.
    const double grid = (groove.grid > 1e-6 && std::isfinite(groove.grid)) ? groove.grid : gridOf(events);
    if (events.count == 0)
        return;

    // Unsigned arithmetic lets negative cycles wrap. Cycle 0 drifts the same whether or not `vary`
    // is set.
    const std::uint64_t h0 = vary ? (static_cast<std::uint64_t>(cycle) + 1u) * kGolden : kGolden;

    for (std::size_t k = 0; k < events.count; ++k)
    {
        Event& e = events.events[k];
        double shift = 0.0;
        if (active)
        {
            const double pos = e.start / grid;
            const long long n = std::llround(pos);
            // The second modulo keeps the index non-negative: n = -1 with m = 2 gives 1.
            const auto i = static_cast<std::size_t>(((n % m) + m) % m);
            e.velocity = std::clamp(((groove.accent[i] - 1.0) * swing + 1.0) * e.velocity, 0.02, 2.0);
            // Off-grid events keep their timing but still take the nearest step's accent.
            if (std::abs(pos - static_cast<double>(n)) < 1e-4)
                shift = groove.timing[i] * swing * grid;
        }
        if (drift > 0.0)
        {
            const double u = splitMixUnit(h0 + static_cast<std::uint64_t>(k) * kMixA);
            shift += (2.0 * u - 1.0) * drift * 0.08 * e.length;
        }
        e.start = std::clamp(e.start + shift, 0.0, 1.0);
        // Trimming needs the clamped start: 0.875 swung to 0.9375 cuts a length of 0.125 to
        // 0.0625.
        e.length = std::max(0.0, std::min(1.0 - e.start, e.length));
    }
}

void applyGroove(EventSink& events, long long cycle, double swing, double drift, bool vary) noexcept
{
    static constexpr GrooveTemplate kDefault{};
    applyGroove(events, cycle, kDefault, swing, drift, vary);
}

} // namespace orvane
