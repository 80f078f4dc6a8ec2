// The closing filter on its own: the integrators' gain its table gives
// against the direct formula, and the coefficients a retune keeps for each
// side. Its effect on audio is tested through the engine (GateEngineTest,
// GateReferenceTest).

#include "gate/ClosingFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

namespace
{
using orvane::ClosingFilter;

// g = tan(pi * cutoff / rate) with the cutoff falling from the ceiling to
// 1/100 of it over the closing amount.
double directGain(double rate, double level, double depth)
{
    const double ceiling = std::min(0.45 * rate, 20000.0);
    return std::tan(std::numbers::pi * ceiling * std::pow(0.01, (1.0 - level) * depth) / rate);
}

TEST(ClosingFilter, TableGainFollowsTheDirectFormulaAtEveryRate)
{
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        const ClosingFilter filter(rate);
        double worst = 0.0;
        for (int k = 0; k <= 5000; ++k)
            for (double depth : {0.25, 0.6, 1.0})
            {
                const double level = k / 5000.0;
                const double direct = directGain(rate, level, depth);
                worst = std::max(worst, std::abs(filter.integratorGain(level, depth) - direct) / direct);
            }
        // Steepest where the ceiling is 0.45 of the rate: about 1.8e-7 there.
        EXPECT_LT(worst, 4e-7);
        // An envelope above 1 or a depth of 0 leaves the filter at its ceiling.
        EXPECT_DOUBLE_EQ(filter.integratorGain(1.2, 1.0), directGain(rate, 1.0, 1.0));
        EXPECT_DOUBLE_EQ(filter.integratorGain(0.0, 0.0), directGain(rate, 1.0, 1.0));
    }
}

// Each side's coefficients are those of its own level after every retune,
// whichever side moved: apart, together (sharing the left side's), and apart
// again at a level one of them had before.
TEST(ClosingFilter, RetuneKeepsEachSideAtItsOwnLevel)
{
    const ClosingFilter filter(48000.0);
    const double depth = 0.8;
    const std::pair<double, double> steps[] = {
        {1.0, 1.0}, {0.5, 0.5}, {0.5, 0.2}, {0.4, 0.4}, {0.6, 0.2}, {0.6, 0.2},
        {0.3, 0.2}, {0.3, 0.3}, {0.3, 0.9}, {0.9, 0.9}, {0.9, 0.3}, {0.0, 0.0},
    };
    auto expectCoefficients = [&](const ClosingFilter::Coefficients& got, double level) {
        const auto want = ClosingFilter::coefficientsFor(filter.integratorGain(level, depth));
        EXPECT_EQ(got.a1, want.a1);
        EXPECT_EQ(got.a2, want.a2);
        EXPECT_EQ(got.a3, want.a3);
    };
    ClosingFilter::Tuning tuning = ClosingFilter::untuned();
    for (const auto& [left, right] : steps)
    {
        SCOPED_TRACE(testing::Message() << "levels " << left << ", " << right);
        tuning = filter.retuned(tuning, left, right, depth);
        expectCoefficients(tuning.left, left);
        expectCoefficients(tuning.right, right);
    }
}

} // namespace
