#pragma once

// The low-pass that closes with the gate. Each side runs a state-variable
// low-pass (two trapezoidal integrators, damping 1.4) whose cutoff falls from
// the ceiling, 0.45 of the sample rate and at most 20 kHz, towards 1/100 of it
// as that side's envelope closes, by the filter's depth: the cutoff is
// ceiling * 0.01^((1 - envelope) * depth). The integrators' gain
// g = tan(pi * cutoff / rate) comes from a table over the closing amount
// (1 - envelope) * depth, interpolated, in place of a pow and a tan per
// sample; coefficients are computed again only when a side's level moves.
// The per-sample functions are inline: the engine's sample loops call them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

namespace orvane
{

class ClosingFilter
{
public:
    // Left without initialisers so that chunks of them cost nothing to declare.
    struct Coefficients
    {
        double a1, a2, a3;
    };

    // The two integrators of each side.
    struct Integrators
    {
        double left1 = 0.0, left2 = 0.0;
        double right1 = 0.0, right2 = 0.0;
    };

    // The coefficients of each side and the envelope levels they were made for.
    struct Tuning
    {
        double levelL, levelR;
        Coefficients left, right;
    };

    // [message thread] Builds the table for a positive, finite sample rate.
    explicit ClosingFilter(double sampleRate) { setSampleRate(sampleRate); }

    // [message thread, audio stopped] Builds the table for a positive, finite
    // sample rate; the integrators are kept.
    void setSampleRate(double sampleRate);

    // [audio thread or audio stopped] Empties both sides' integrators.
    void reset() noexcept { integrators = {}; }

    // g = tan(pi * ceiling * 0.01^((1 - envelopeLevel) * depth) / rate) by
    // cubic Hermite interpolation over 1024 steps of the closing amount
    // (clamped to [0, 1]); the filtered output stays within about 2e-7 of the
    // direct formula's at rates from 8 to 192 kHz.
    double integratorGain(double envelopeLevel, double depth) const noexcept;

    static Coefficients coefficientsFor(double g) noexcept;

    // A tuning whose levels match no envelope, so that the first retuned
    // computes both sides.
    static Tuning untuned() noexcept;

    // `tuning` for the envelope levels: the coefficients of a side are
    // computed again only when its level moved; equal levels share the left
    // side's. (Taken and returned by value: the sample loops keep it in
    // registers, which a reference would cost them.)
    Tuning retuned(Tuning tuning, double levelL, double levelR, double depth) const noexcept;

    // One sample through one side's integrators s1 and s2.
    static float filterSample(float input, const Coefficients& c, double& s1, double& s2) noexcept;

    // Sample i of `left` through the left side and of `right` through the
    // right one, for the first kChannels (0 to 2) of them.
    template <int kChannels>
    static void filterSides(float* left, float* right, int i, Integrators& state, const Coefficients& leftSide,
                            const Coefficients& rightSide) noexcept;

    // Where the integrators stand between blocks. [audio thread]
    Integrators integrators;

private:
    static constexpr int kTableSize = 1024;

    // g over the closing amount v = j / kTableSize, and its derivative times
    // the step, for the interpolation.
    std::array<double, kTableSize + 1> gainAt{};
    std::array<double, kTableSize + 1> slopeAt{};
};

inline double ClosingFilter::integratorGain(double envelopeLevel, double depth) const noexcept
{
    const double pos = std::clamp((1.0 - envelopeLevel) * depth, 0.0, 1.0) * kTableSize;
    const int j = std::min(static_cast<int>(pos), kTableSize - 1);
    const double u = pos - j;
    const auto idx = static_cast<std::size_t>(j);
    const double y0 = gainAt[idx], y1 = gainAt[idx + 1];
    const double m0 = slopeAt[idx], m1 = slopeAt[idx + 1];
    const double u2 = u * u, u3 = u2 * u;
    return y0 + u * m0 + u2 * (3.0 * (y1 - y0) - 2.0 * m0 - m1) + u3 * (2.0 * (y0 - y1) + m0 + m1);
}

inline ClosingFilter::Coefficients ClosingFilter::coefficientsFor(double g) noexcept
{
    constexpr double kDamping = 1.4;
    Coefficients c{};
    c.a1 = 1.0 / (1.0 + g * (g + kDamping));
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
}

inline ClosingFilter::Tuning ClosingFilter::untuned() noexcept
{
    Tuning tuning;
    tuning.levelL = tuning.levelR = std::numeric_limits<double>::quiet_NaN();
    tuning.left = tuning.right = Coefficients{0.0, 0.0, 0.0};
    return tuning;
}

inline ClosingFilter::Tuning ClosingFilter::retuned(Tuning tuning, double levelL, double levelR,
                                                    double depth) const noexcept
{
    if (levelL != tuning.levelL)
    {
        tuning.levelL = levelL;
        tuning.left = coefficientsFor(integratorGain(levelL, depth));
    }
    if (levelR == levelL)
    {
        tuning.levelR = levelL;
        tuning.right = tuning.left;
    }
    else if (levelR != tuning.levelR)
    {
        tuning.levelR = levelR;
        tuning.right = coefficientsFor(integratorGain(levelR, depth));
    }
    return tuning;
}

inline float ClosingFilter::filterSample(float input, const Coefficients& c, double& s1, double& s2) noexcept
{
    const double d = static_cast<double>(input) - s2;
    const double y1 = c.a1 * s1 + c.a2 * d;
    const double y2 = s2 + c.a2 * s1 + c.a3 * d;
    s1 = 2.0 * y1 - s1;
    s2 = 2.0 * y2 - s2;
    return static_cast<float>(y2);
}

template <int kChannels>
inline void ClosingFilter::filterSides(float* left, float* right, int i, Integrators& state,
                                       const Coefficients& leftSide, const Coefficients& rightSide) noexcept
{
    if constexpr (kChannels >= 1)
        left[i] = filterSample(left[i], leftSide, state.left1, state.left2);
    if constexpr (kChannels >= 2)
        right[i] = filterSample(right[i], rightSide, state.right1, state.right2);
}

} // namespace orvane
