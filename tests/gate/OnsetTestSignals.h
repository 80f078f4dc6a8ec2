#pragma once

// Small synthesized signals for the onset detector's tests, and a runner that
// feeds one through the detector in blocks and collects the onsets on the
// signal's own sample axis.

#include "gate/OnsetDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace onsettest
{
using namespace orvane;

// An onset on the signal's sample axis.
struct Found
{
    std::int64_t confirmed = 0; // sample at which the detector was sure
    std::int64_t onset = 0;     // confirmed - lag
    bool operator==(const Found&) const = default;
};

class Noise
{
public:
    explicit Noise(std::uint32_t seed) : state(seed * 2654435761u + 12345u) {}
    float next() // uniform in [-1, 1)
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>((state >> 8) * (1.0 / 8388608.0) - 1.0);
    }

private:
    std::uint32_t state;
};

// A decaying noise burst (a drum-like hit) added at `at`: `gain` peak,
// `decaySeconds` time constant, 2 ms long.
inline void addBurst(std::vector<float>& signal, double rate, std::int64_t at, float gain, double decaySeconds,
                     std::uint32_t seed)
{
    Noise noise(seed);
    const auto length = static_cast<std::int64_t>(decaySeconds * 8.0 * rate);
    for (std::int64_t i = 0; i < length && at + i < static_cast<std::int64_t>(signal.size()); ++i)
        signal[static_cast<std::size_t>(at + i)] +=
            gain * noise.next() * static_cast<float>(std::exp(-static_cast<double>(i) / (decaySeconds * rate)));
}

inline void addClick(std::vector<float>& signal, std::int64_t at, float gain)
{
    signal[static_cast<std::size_t>(at)] += gain;
}

inline void addNoise(std::vector<float>& signal, float gain, std::uint32_t seed)
{
    Noise noise(seed);
    for (float& x : signal)
        x += gain * noise.next();
}

// A sine whose amplitude in decibels follows `decibels(seconds)`.
template <typename Level>
void addTone(std::vector<float>& signal, double rate, double hz, Level decibels)
{
    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        signal[i] += static_cast<float>(std::pow(10.0, decibels(t) / 20.0) * std::sin(2.0 * std::numbers::pi * hz * t));
    }
}

// Runs `channels` copies of `signal` through a fresh detector in blocks of
// `blockSize` (the last one shorter).
inline std::vector<Found> detect(const std::vector<float>& signal, double rate, int blockSize, int channels = 2,
                                 std::size_t capacity = 16)
{
    OnsetDetector detector;
    detector.prepare(rate);
    std::vector<Onset> out(capacity);
    std::vector<Found> found;
    std::vector<const float*> ptrs(static_cast<std::size_t>(channels));
    for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t>(blockSize))
    {
        const int n =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(blockSize), signal.size() - start));
        std::fill(ptrs.begin(), ptrs.end(), signal.data() + start);
        const int count = detector.process(ptrs.data(), channels, n, out);
        for (int k = 0; k < count; ++k)
        {
            const auto at = static_cast<std::int64_t>(start) + out[static_cast<std::size_t>(k)].sample;
            found.push_back(Found{at, at - out[static_cast<std::size_t>(k)].lag});
        }
    }
    return found;
}

} // namespace onsettest
