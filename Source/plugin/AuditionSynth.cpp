/*
 * Generates two test sounds sample by sample: process picks the generator, and each frame it
 * returns is clamped and spread over the channels. The pad sums its sawtooth voices and sends them
 * through a swept low-pass and a soft clipper; the noise filters a pseudo-random sequence. Only
 * the chosen generator advances, so the other one resumes where it stopped. prepare must run again
 * when the sample rate changes, because reset bakes the rate into the voice steps.
 */
#include "plugin/AuditionSynth.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kGroupFrequencies[6] = {55.0, 110.0, 164.81, 196.0, 261.63, 493.88};
constexpr double kWobbleRates[3] = {0.071, 0.113, 0.157};
} // namespace

AuditionSynth::AuditionSynth() noexcept { reset(); }

void AuditionSynth::prepare(double newSampleRate) noexcept
{
    if (newSampleRate > 0.0 && std::isfinite(newSampleRate))
        sampleRate = newSampleRate;
    reset();
}

void AuditionSynth::reset() noexcept
{
    for (int g = 0; g < 6; ++g)
    {
        for (int j = 0; j < 3; ++j)
        {
            auto& voice = padVoices[static_cast<std::size_t>(g * 3 + j)];
            const double base = kGroupFrequencies[g];
            // Three voices per note, 7 cents flat, in tune and 8 cents sharp: 110 Hz gives about
            // 109.56, 110 and 110.51 Hz, which beat slowly against each other.
            const double frequency = j == 0   ? base * std::pow(2.0, -7.0 / 1200.0)
                                     : j == 1 ? base
                                              : base * std::pow(2.0, 8.0 / 1200.0);
            // Staggered start phases keep the sawtooth edges from lining up into one loud spike.
            const double phase = 0.7 * g + 0.3 * j;
            voice.phase = phase - std::floor(phase);
            voice.step = frequency / sampleRate;
            voice.wobbleStep = kWobbleRates[j] * (1.0 + 0.05 * g) / sampleRate;
            voice.wobblePhase = g / 6.0;
            voice.wobbleDepth = 1.0 / 300.0;
            // The lowest note stays in the centre; the others spread their three voices left,
            // centre and right.
            const double pan = g == 0 ? 0.0 : (j == 0 ? -0.8 : j == 1 ? 0.0 : 0.8);
            const double theta = (pan + 1.0) * (kTwoPi / 8.0);
            voice.gainLeft = std::cos(theta);
            voice.gainRight = std::sin(theta);
        }
    }
    padSweepPhase = 0.0;
    padSweepStep = 0.045 / sampleRate;
    padFilter = {};
}

void AuditionSynth::process(Sound sound, float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto write = [&](int i, Frame frame) noexcept {
        // Needed for the pad, whose final gain of 1.15 can push a frame past 1.
        const float left = std::clamp(frame.left, -1.0f, 1.0f);
        const float right = std::clamp(frame.right, -1.0f, 1.0f);
        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel][i] = channel % 2 == 0 ? left : right;
    };
    if (sound == Sound::pad)
    {
        for (int i = 0; i < numSamples; ++i)
            write(i, padFrame());
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
            write(i, noiseFrame());
    }
}

AuditionSynth::Frame AuditionSynth::padFrame() noexcept
{
    double l = 0.0;
    double r = 0.0;
    for (auto& voice : padVoices)
    {
        voice.wobblePhase += voice.wobbleStep;
        if (voice.wobblePhase >= 1.0)
            voice.wobblePhase -= 1.0;
        // A depth of 1/300 octave is 4 cents, so the ratio stays within about 0.23 % of 1.
        const double ratio = std::exp2(std::sin(kTwoPi * voice.wobblePhase) * voice.wobbleDepth);
        voice.phase += ratio * voice.step;
        if (voice.phase >= 1.0)
            voice.phase -= 1.0;
        const double saw = 2.0 * voice.phase - 1.0;
        l += saw * voice.gainLeft;
        r += saw * voice.gainRight;
    }

    padSweepPhase += padSweepStep;
    if (padSweepPhase >= 1.0)
        padSweepPhase -= 1.0;
    l *= 0.028;
    r *= 0.028;
    const double cutoff = 1050.0 + 550.0 * std::sin(kTwoPi * padSweepPhase);
    // One-pole coefficient for a cutoff that sweeps between 500 and 1600 Hz.
    const double a = 1.0 - std::exp(-kTwoPi * cutoff / sampleRate);

    // The order matters: the second stage takes the first stage's new value.
    padFilter[0] += a * (l - padFilter[0]);
    padFilter[1] += a * (padFilter[0] - padFilter[1]);
    padFilter[2] += a * (r - padFilter[2]);
    padFilter[3] += a * (padFilter[2] - padFilter[3]);

    return Frame{static_cast<float>(std::tanh(2.2 * padFilter[1]) * 1.15),
                 static_cast<float>(std::tanh(2.2 * padFilter[3]) * 1.15)};
}

AuditionSynth::Frame AuditionSynth::noiseFrame() noexcept
{
    // A xorshift step; the state must never be zero, or it would stay zero.
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    const double white = static_cast<double>(noiseState) * (1.0 / 4294967296.0) * 2.0 - 1.0;

    // Three leaky sums with different decay times, added together, approximate the falling
    // spectrum of pink noise.
    auto& [b0, b1, b2] = pinkState;
    b0 = 0.99765 * b0 + 0.099046 * white;
    b1 = 0.963 * b1 + 0.2965164 * white;
    b2 = 0.57 * b2 + 1.0526913 * white;
    const double pink = b0 + b1 + b2 + 0.1848 * white;

    const auto value = static_cast<float>(0.08 * pink);
    return Frame{value, value};
}
