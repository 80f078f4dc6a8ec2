// The audition sounds that can replace the input: a slowly filtered pad chord
// (A minor ninth over eighteen detuned sawtooth voices) and pink noise.
// [audio thread], except resetPad, which runs where prepareToPlay runs.

#include "plugin/VarnelProcessor.h"

#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kGroupFrequencies[6] = {55.0, 110.0, 164.81, 196.0, 261.63, 493.88};
constexpr double kWobbleRates[3] = {0.071, 0.113, 0.157};
} // namespace

void VarnelProcessor::resetPad() noexcept
{
    const double rate = synthSampleRate;
    for (int g = 0; g < 6; ++g)
    {
        for (int j = 0; j < 3; ++j)
        {
            auto& voice = padVoices[static_cast<std::size_t>(g * 3 + j)];
            const double base = kGroupFrequencies[g];
            const double frequency = j == 0 ? base * std::pow(2.0, -7.0 / 1200.0)
                                   : j == 1 ? base
                                            : base * std::pow(2.0, 8.0 / 1200.0);
            const double phase = 0.7 * g + 0.3 * j;
            voice.phase = phase - std::floor(phase);
            voice.step = frequency / rate;
            voice.wobbleStep = kWobbleRates[j] * (1.0 + 0.05 * g) / rate;
            voice.wobblePhase = g / 6.0;
            voice.wobbleDepth = 1.0 / 300.0;
            voice.pan = g == 0 ? 0.0 : (j == 0 ? -0.8 : j == 1 ? 0.0 : 0.8);
        }
    }
    padSweepPhase = 0.0;
    padSweepStep = 0.045 / rate;
    padFilter = {};
}

void VarnelProcessor::padSample(float& left, float& right) noexcept
{
    double l = 0.0;
    double r = 0.0;
    for (auto& voice : padVoices)
    {
        voice.wobblePhase += voice.wobbleStep;
        if (voice.wobblePhase >= 1.0)
            voice.wobblePhase -= 1.0;
        const double ratio = std::exp2(std::sin(kTwoPi * voice.wobblePhase) * voice.wobbleDepth);
        voice.phase += ratio * voice.step;
        if (voice.phase >= 1.0)
            voice.phase -= 1.0;
        const double saw = 2.0 * voice.phase - 1.0;
        const double theta = (voice.pan + 1.0) * (kTwoPi / 8.0);
        l += saw * std::cos(theta);
        r += saw * std::sin(theta);
    }

    padSweepPhase += padSweepStep;
    if (padSweepPhase >= 1.0)
        padSweepPhase -= 1.0;
    l *= 0.028;
    r *= 0.028;
    const double cutoff = 1050.0 + 550.0 * std::sin(kTwoPi * padSweepPhase);
    const double a = 1.0 - std::exp(-kTwoPi * cutoff / synthSampleRate);

    padFilter[0] += a * (l - padFilter[0]);
    padFilter[1] += a * (padFilter[0] - padFilter[1]);
    padFilter[2] += a * (r - padFilter[2]);
    padFilter[3] += a * (padFilter[2] - padFilter[3]);

    left = static_cast<float>(std::tanh(2.2 * padFilter[1]) * 1.15);
    right = static_cast<float>(std::tanh(2.2 * padFilter[3]) * 1.15);
}

void VarnelProcessor::noiseSample(float& left, float& right) noexcept
{
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    const double white = static_cast<double>(noiseState) * (1.0 / 4294967296.0) * 2.0 - 1.0;

    auto& [b0, b1, b2] = pinkState;
    b0 = 0.99765 * b0 + 0.099046 * white;
    b1 = 0.963 * b1 + 0.2965164 * white;
    b2 = 0.57 * b2 + 1.0526913 * white;
    const double pink = b0 + b1 + b2 + 0.1848 * white;

    left = right = static_cast<float>(0.08 * pink);
}
