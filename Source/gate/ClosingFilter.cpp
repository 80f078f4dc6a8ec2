#include "gate/ClosingFilter.h"

#include <cmath>
#include <numbers>

namespace orvane
{

void ClosingFilter::setSampleRate(double sampleRate)
{
    constexpr double kFloor = 0.01; // the closed cutoff as a fraction of the ceiling
    const double ceiling = std::min(0.45 * sampleRate, 20000.0);
    const double step = 1.0 / kTableSize;
    for (int j = 0; j <= kTableSize; ++j)
    {
        const double v = j * step;
        const double angle = std::numbers::pi * (ceiling * std::pow(kFloor, v)) / sampleRate;
        const double g = std::tan(angle);
        const auto idx = static_cast<std::size_t>(j);
        gainAt[idx] = g;
        // d/dv tan(angle(v)) = (1 + g^2) * angle * ln(0.01)
        slopeAt[idx] = (1.0 + g * g) * angle * std::log(kFloor) * step;
    }
}

} // namespace orvane
