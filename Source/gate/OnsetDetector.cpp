#include "gate/OnsetDetector.h"

#include <algorithm>
#include <cmath>

namespace orvane
{
namespace
{
// Mean square of the difference signal below which a frame counts as silent
// (about -100 dBFS), added before the logarithm so that silence has a level.
constexpr double kFloor = 1e-10;
// A frame must be at least this loud (about -80 dBFS) to confirm an onset.
constexpr double kAudibleLevel = -26.6; // log2(1e-8)
// The rise that confirms an onset, in log2 of energy (1 is 3 dB): at least
// kMinRise, and at least kSpreadFactor times the recent mean positive rise.
constexpr double kMinRise = 2.0;
constexpr double kSpreadFactor = 10.0;
// The reference level of a frame: the mean of kReferenceFrames frames ending
// kReferenceGap frames before it, so that an attack spread over two or three
// frames still rises against the level before it.
constexpr int kReferenceGap = 3;
constexpr int kReferenceFrames = 4;
// The running statistics skip this many frames after an onset (its own rise).
constexpr int kSettleFrames = 8;
constexpr double kStatisticsSeconds = 0.5;
constexpr double kMinIntervalSeconds = 0.04;
// The onset is in the first of the last frames' sub-frames whose energy
// reaches this fraction of the way from the reference level to their peak.
constexpr double kOnsetFraction = 0.1;
constexpr int kSearchSubs = 3 * OnsetDetector::kSubsPerFrame;

// Energy of the first difference of the channels' mean over `count` samples
// from `begin`; `previous` is the mean at begin - 1 and becomes the last one.
template <int kChannels>
float differenceEnergy(const float* const* channels, int numChannels, int begin, int count, float& previous) noexcept
{
    auto mixAt = [&](int i) noexcept {
        if constexpr (kChannels == 1)
            return channels[0][i];
        else if constexpr (kChannels == 2)
            return 0.5f * (channels[0][i] + channels[1][i]);
        else
        {
            float sum = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                sum += channels[c][i];
            return sum / static_cast<float>(numChannels);
        }
    };
    const int end = begin + count;
    float first = mixAt(begin) - previous;
    // Four sums, so that the additions do not wait on each other.
    float a0 = first * first, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    int i = begin + 1;
    for (; i + 4 <= end; i += 4)
    {
        const float d0 = mixAt(i) - mixAt(i - 1);
        const float d1 = mixAt(i + 1) - mixAt(i);
        const float d2 = mixAt(i + 2) - mixAt(i + 1);
        const float d3 = mixAt(i + 3) - mixAt(i + 2);
        a0 += d0 * d0;
        a1 += d1 * d1;
        a2 += d2 * d2;
        a3 += d3 * d3;
    }
    for (; i < end; ++i)
    {
        const float d = mixAt(i) - mixAt(i - 1);
        a0 += d * d;
    }
    previous = mixAt(end - 1);
    return (a0 + a1) + (a2 + a3);
}
} // namespace

void OnsetDetector::prepare(double sampleRate)
{
    if (sampleRate > 0.0 && std::isfinite(sampleRate))
        rate = sampleRate;
    subLength = std::clamp(static_cast<int>(std::lround(rate / 3000.0)), 4, 256);
    const double frameSeconds = kSubsPerFrame * subLength / rate;
    minIntervalFrames = std::max(1, static_cast<int>(std::lround(kMinIntervalSeconds / frameSeconds)));
    spreadCoefficient = std::min(1.0, frameSeconds / kStatisticsSeconds);
    reset();
}

void OnsetDetector::reset() noexcept
{
    previous = 0.0f;
    subSum = 0.0f;
    subFill = 0;
    subInFrame = 0;
    subCount = 0;
    frameCount = 0;
    lastOnsetFrame = -1000000;
    subEnergy.fill(0.0f);
    frameEnergy.fill(0.0);
    riseMean = 0.0;
}

int OnsetDetector::process(const float* const* channels, int numChannels, int numSamples, std::span<Onset> out) noexcept
{
    int written = 0;
    int i = 0;
    while (i < numSamples)
    {
        const int count = std::min(numSamples - i, subLength - subFill);
        float energy = 0.0f;
        switch (numChannels <= 0 || channels == nullptr ? 0 : std::min(numChannels, 3))
        {
        case 0:
            energy = previous * previous; // silence after whatever came before
            previous = 0.0f;
            break;
        case 1: energy = differenceEnergy<1>(channels, numChannels, i, count, previous); break;
        case 2: energy = differenceEnergy<2>(channels, numChannels, i, count, previous); break;
        default: energy = differenceEnergy<3>(channels, numChannels, i, count, previous); break;
        }
        if (!std::isfinite(previous))
            previous = 0.0f;
        subSum += energy;
        subFill += count;
        i += count;
        if (subFill < subLength)
            continue;

        float meanSquare = subSum / static_cast<float>(subLength);
        if (!(meanSquare >= 0.0f))
            meanSquare = 0.0f; // not a number: heard as silence
        subEnergy[static_cast<std::size_t>(subCount & (kSubHistory - 1))] = std::min(meanSquare, 1e6f);
        ++subCount;
        subSum = 0.0f;
        subFill = 0;
        if (++subInFrame == kSubsPerFrame)
        {
            subInFrame = 0;
            endFrame(i - 1, out, written);
        }
    }
    return written;
}

bool OnsetDetector::endFrame(int confirmedAt, std::span<Onset> out, int& written) noexcept
{
    double meanSquare = 0.0;
    for (int s = 1; s <= kSubsPerFrame; ++s)
        meanSquare += subEnergy[static_cast<std::size_t>((subCount - s) & (kSubHistory - 1))];
    meanSquare /= kSubsPerFrame;
    const double level = std::log2(meanSquare + kFloor);
    const std::int64_t frame = frameCount++;
    frameEnergy[static_cast<std::size_t>(frame & (kFrameHistory - 1))] = meanSquare;

    // The mean energy, not the mean level: a low tone's frames swing between
    // nearly nothing and twice its mean, and their mean is its true level.
    double referenceEnergy = 0.0;
    for (int f = kReferenceGap; f < kReferenceGap + kReferenceFrames; ++f)
        referenceEnergy += frameEnergy[static_cast<std::size_t>((frame - f) & (kFrameHistory - 1))];
    const double reference = std::log2(referenceEnergy / kReferenceFrames + kFloor);
    const double rise = level - reference;

    const std::int64_t sinceOnset = frame - lastOnsetFrame;
    const double threshold = std::max(kMinRise, kSpreadFactor * riseMean);
    const bool onset = rise > threshold && level > kAudibleLevel && sinceOnset >= minIntervalFrames;
    if (!onset && sinceOnset > kSettleFrames)
        riseMean += spreadCoefficient * (std::max(rise, 0.0) - riseMean);
    if (!onset)
        return false;

    lastOnsetFrame = frame;
    if (written < static_cast<int>(out.size()))
        out[static_cast<std::size_t>(written++)] = Onset{confirmedAt, onsetLag(reference)};
    return true;
}

std::int32_t OnsetDetector::onsetLag(double referenceLevel) const noexcept
{
    const auto energyOf = [this](std::int64_t sub) noexcept {
        return static_cast<double>(subEnergy[static_cast<std::size_t>(sub & (kSubHistory - 1))]);
    };
    const std::int64_t first = std::max<std::int64_t>(0, subCount - kSearchSubs);
    double peak = 0.0;
    for (std::int64_t s = first; s < subCount; ++s)
        peak = std::max(peak, energyOf(s));
    const double before = std::max(0.0, std::exp2(referenceLevel) - kFloor);
    const double target = before + kOnsetFraction * (peak - before);

    std::int64_t sub = subCount - 1;
    for (std::int64_t s = first; s < subCount; ++s)
    {
        if (energyOf(s) > target)
        {
            sub = s;
            break;
        }
    }
    // The attack fills about the share of its first sub-frame that the
    // energy there bears to the energy of the next one.
    const double here = energyOf(sub);
    const double next = sub + 1 < subCount ? energyOf(sub + 1) : here;
    const double filled = next > 0.0 ? std::clamp(here / next, 0.0, 1.0) : 1.0;
    const double onsetSample = static_cast<double>(sub + 1) * subLength - filled * subLength;
    const double frameEnd = static_cast<double>(subCount * subLength - 1);
    return static_cast<std::int32_t>(std::max(0.0, std::round(frameEnd - onsetSample)));
}

} // namespace orvane
