#include "gate/OnsetDetector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace orvane
{
namespace
{
// Mean square below which a band counts as silent (-100 dBFS), added before
// comparing levels so that silence has one.
constexpr float kFloor = 1e-10f;
// A frame must be at least this loud in the band that rises (-80 dBFS).
constexpr float kAudible = 1e-8f;
// The rise that confirms an onset, in log2 of energy (1 is 3 dB): at least
// kMinRise, and at least kSpreadFactor times the band's recent mean positive
// rise away from onsets.
constexpr std::array<float, OnsetDetector::kBands> kMinRise{2.5f, 2.0f};
constexpr float kSpreadFactor = 10.0f;
constexpr double kStatisticsSeconds = 0.5;
// The reference of a frame ends this many frames before it, so that an
// attack spread over a few frames rises against the level before it.
constexpr int kReferenceGap = 4;
// The reference spans a longer time in the signal's own band, where the
// slowest content swings (its square has half the period of the lowest tones).
constexpr std::array<double, OnsetDetector::kBands> kReferenceSeconds{0.04, 0.02};
// The running statistics skip this many frames after an onset (its own rise).
constexpr int kSettleFrames = 8;
constexpr double kMinIntervalSeconds = 0.04;
// The onset is in the first of the last frames' sub-frames whose energy
// reaches this fraction of the way from the level before to their peak.
constexpr float kOnsetFraction = 0.1f;
// Half way through a frame, a band confirms an onset when its rise over the
// last frame's reference passes that frame's threshold by this much more
// (log2): a clear attack is taken at once, a marginal one waits for the
// frame's end and the fresher statistics there.
constexpr float kEarlyMargin = 0.5f;
constexpr int kSearchSubs = 3 * OnsetDetector::kSubsPerFrame;

// log2 of a positive finite number, within 0.01: the exponent, and a
// quadratic through the mantissa.
float fastLog2(float x) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const float exponent = static_cast<float>(static_cast<int>(bits >> 23) - 127);
    const float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u) - 1.0f; // in [0, 1)
    return exponent + m + 0.346f * m * (1.0f - m);
}

// 2 to the power of x, within 0.4 %: the exponent, and a quadratic through
// the mantissa. Infinity from 128 on; 2^-126 and below give 2^-126.
float fastExp2(float x) noexcept
{
    if (!(x < 128.0f))
        return std::numeric_limits<float>::infinity();
    x = std::max(x, -126.0f);
    const float whole = std::floor(x);
    const float f = x - whole;                                 // in [0, 1)
    const float mantissa = 1.0f + f * (0.6565f + f * 0.3435f); // in [1, 2]
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(mantissa)
                                + (static_cast<std::uint32_t>(static_cast<int>(whole)) << 23));
}

// Twice the mean of the channels: a stereo pair's plain sum, one addition a
// sample. The energies are scaled back (by a quarter) once per sub-frame.
template <int kChannels>
inline float mixAt(const float* const* channels, int numChannels, int i) noexcept
{
    if constexpr (kChannels == 1)
        return 2.0f * channels[0][i];
    else if constexpr (kChannels == 2)
        return channels[0][i] + channels[1][i];
    else
    {
        float sum = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            sum += channels[c][i];
        return sum * (2.0f / static_cast<float>(numChannels));
    }
}
constexpr float kMixScale = 0.25f; // mean square of the mix per mean square of mixAt
} // namespace

void OnsetDetector::prepare(double sampleRate)
{
    if (sampleRate > 0.0 && std::isfinite(sampleRate))
        rate = sampleRate;
    subLength = 4 * kLanes * std::clamp(static_cast<int>(std::lround(rate / 48000.0)), 1, 8);
    const double frameSeconds = kSubsPerFrame * subLength / rate;
    minIntervalFrames = std::max(1, static_cast<int>(std::lround(kMinIntervalSeconds / frameSeconds)));
    for (std::size_t b = 0; b < kBands; ++b)
        referenceFrames[b] = std::clamp(static_cast<int>(std::lround(kReferenceSeconds[b] / frameSeconds)), 1,
                                        kFrameHistory - kReferenceGap - 1);
    statisticsWeight = static_cast<float>(std::min(1.0, frameSeconds / kStatisticsSeconds));
    reset();
}

void OnsetDetector::reset() noexcept
{
    previous = 0.0f;
    previousSecond = 0.0f;
    for (auto& band : lanes)
        band.fill(0.0f);
    subFill = 0;
    subCount = 0;
    frameCount = 0;
    lastOnsetFrame = std::numeric_limits<std::int32_t>::min();
    for (auto& band : subEnergy)
        band.fill(0.0f);
    subCentroid.fill(0.0f);
    changeMoment.fill(0.0f);
    for (auto& band : frameEnergy)
        band.fill(0.0f);
    riseMean.fill(0.0f);
    lastReference.fill(0.0f);
    earlyLimit.fill(std::numeric_limits<float>::infinity());
}

template <int kChannels>
inline void OnsetDetector::listen(const float* const* channels, int numChannels, int begin, int count) noexcept
{
    // Local copies: the members could alias the input, which would keep
    // the sums out of registers.
    std::array<float, kLanes> level = lanes[0];
    std::array<float, kLanes> change = lanes[1];
    std::array<float, kLanes> moment = changeMoment;
    float last = previous;
    float before = previousSecond;
    int fill = subFill;
    int i = begin;
    const int end = begin + count;
    // One sample into the lane of its place in the sub-frame, so that the
    // sums are the same however the blocks cut the signal.
    auto single = [&](int at) noexcept {
        const float m = mixAt<kChannels>(channels, numChannels, at);
        const float c = m - 2.0f * last + before;
        before = last;
        last = m;
        const auto lane = static_cast<std::size_t>(fill % kLanes);
        level[lane] += m * m;
        change[lane] += c * c;
        moment[lane] += c * c * static_cast<float>(fill);
        ++fill;
    };
    while (i < end && fill % kLanes != 0)
        single(i++);
    // Inside the block the samples before each one are read where they are.
    for (; i >= 2 && end - i >= kLanes; i += kLanes)
    {
        for (std::size_t j = 0; j < kLanes; ++j)
        {
            const int at = i + static_cast<int>(j);
            const float m = mixAt<kChannels>(channels, numChannels, at);
            const float c = m - 2.0f * mixAt<kChannels>(channels, numChannels, at - 1)
                            + mixAt<kChannels>(channels, numChannels, at - 2);
            level[j] += m * m;
            change[j] += c * c;
            moment[j] += c * c * static_cast<float>(fill + static_cast<int>(j));
        }
        fill += kLanes;
    }
    if (i >= 2)
    {
        last = mixAt<kChannels>(channels, numChannels, i - 1);
        before = mixAt<kChannels>(channels, numChannels, i - 2);
    }
    for (; end - i >= kLanes; i += kLanes)
    {
        std::array<float, kLanes + 2> m{};
        m[0] = before;
        m[1] = last;
        for (std::size_t j = 0; j < kLanes; ++j)
            m[j + 2] = mixAt<kChannels>(channels, numChannels, i + static_cast<int>(j));
        for (std::size_t j = 0; j < kLanes; ++j)
        {
            const float c = m[j + 2] - 2.0f * m[j + 1] + m[j];
            level[j] += m[j + 2] * m[j + 2];
            change[j] += c * c;
            moment[j] += c * c * static_cast<float>(fill + static_cast<int>(j));
        }
        last = m[kLanes + 1];
        before = m[kLanes];
        fill += kLanes;
    }
    while (i < end)
        single(i++);
    lanes[0] = level;
    lanes[1] = change;
    changeMoment = moment;
    previous = last;
    previousSecond = before;
    subFill = fill;
}

int OnsetDetector::process(const float* const* channels, int numChannels, int numSamples, std::span<Onset> out) noexcept
{
    static constexpr float kSilence = 0.0f;
    static constexpr std::array<const float*, 1> kSilentChannel{&kSilence};
    int written = 0;
    int i = 0;
    while (i < numSamples)
    {
        const int count = std::min(numSamples - i, subLength - subFill);
        if (numChannels <= 0 || channels == nullptr)
        {
            // Silence, one sample at a time through the same sums.
            for (int k = 0; k < count; ++k)
                listen<1>(kSilentChannel.data(), 1, 0, 1);
        }
        else if (numChannels == 1)
            listen<1>(channels, numChannels, i, count);
        else if (numChannels == 2)
            listen<2>(channels, numChannels, i, count);
        else
            listen<3>(channels, numChannels, i, count);
        i += count;
        if (subFill == subLength)
            endSubFrame(i - 1, out, written);
    }
    return written;
}

void OnsetDetector::endSubFrame(int confirmedAt, std::span<Onset> out, int& written) noexcept
{
    const auto sub = static_cast<std::size_t>(subCount & (kSubHistory - 1));
    for (int b = 0; b < kBands; ++b)
    {
        auto& sums = lanes[static_cast<std::size_t>(b)];
        float energy = 0.0f;
        for (float s : sums)
            energy += s;
        sums.fill(0.0f);
        energy *= kMixScale / static_cast<float>(subLength);
        if (!(energy >= 0.0f))
            energy = 0.0f; // not a number: heard as silence
        subEnergy[static_cast<std::size_t>(b)][sub] = std::min(energy, 1e6f);
    }
    // Where in the sub-frame the change band's energy lies (its centroid).
    float weighted = 0.0f;
    for (float w : changeMoment)
        weighted += w;
    changeMoment.fill(0.0f);
    const float changeEnergy = subEnergy[1][sub] * static_cast<float>(subLength) / kMixScale;
    const float centroid = changeEnergy > 0.0f ? weighted / changeEnergy : 0.5f * static_cast<float>(subLength);
    subCentroid[sub] = std::isfinite(centroid) ? std::clamp(centroid, 0.0f, static_cast<float>(subLength)) : 0.0f;
    ++subCount;
    subFill = 0;
    if (!std::isfinite(previous) || !std::isfinite(previousSecond))
        previous = previousSecond = 0.0f;
    if (subCount % kSubsPerFrame != 0)
    {
        earlyDecision(confirmedAt, out, written);
        return;
    }

    const std::int64_t frame = frameCount++;
    const std::int64_t sinceOnset = frame - lastOnsetFrame;
    int risingBand = -1;
    float bestMargin = 0.0f;
    float before = 0.0f;
    std::array<float, kBands> rise{};
    for (int b = 0; b < kBands; ++b)
    {
        const auto& subs = subEnergy[static_cast<std::size_t>(b)];
        auto& frames = frameEnergy[static_cast<std::size_t>(b)];
        float energy = 0.0f;
        for (int s = 1; s <= kSubsPerFrame; ++s)
            energy += subs[static_cast<std::size_t>((subCount - s) & (kSubHistory - 1))];
        energy /= kSubsPerFrame;
        // Stored twice, so that any run of past frames lies in one piece.
        const auto slot = static_cast<std::size_t>(frame & (kFrameHistory - 1));
        frames[slot] = energy;
        frames[slot + kFrameHistory] = energy;

        // The loudest frame of the reference: a tone's periods each reach it.
        const int span = referenceFrames[static_cast<std::size_t>(b)];
        const float* run = frames.data() + ((frame - kReferenceGap - span + 1) & (kFrameHistory - 1)); // oldest first
        std::array<float, 4> peaks{};
        int f = 0;
        for (; f + 4 <= span; f += 4)
            for (std::size_t j = 0; j < 4; ++j)
                peaks[j] = std::max(peaks[j], run[f + static_cast<int>(j)]);
        for (; f < span; ++f)
            peaks[0] = std::max(peaks[0], run[f]);
        const float reference = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
        rise[static_cast<std::size_t>(b)] = fastLog2(energy + kFloor) - fastLog2(reference + kFloor);
        const float threshold =
            std::max(kMinRise[static_cast<std::size_t>(b)], kSpreadFactor * riseMean[static_cast<std::size_t>(b)]);
        const float margin = rise[static_cast<std::size_t>(b)] - threshold;
        lastReference[static_cast<std::size_t>(b)] = reference;
        earlyLimit[static_cast<std::size_t>(b)] = (reference + kFloor) * fastExp2(threshold + kEarlyMargin);
        if (energy > kAudible && margin > bestMargin)
        {
            bestMargin = margin;
            risingBand = b;
            before = reference;
        }
    }

    const bool onset = risingBand >= 0 && sinceOnset >= minIntervalFrames;
    if (!onset && sinceOnset > kSettleFrames)
        for (std::size_t b = 0; b < kBands; ++b)
            riseMean[b] += statisticsWeight * (std::max(rise[b], 0.0f) - riseMean[b]);
    if (!onset)
        return;
    lastOnsetFrame = frame;
    if (written < static_cast<int>(out.size()))
        out[static_cast<std::size_t>(written++)] = Onset{confirmedAt, onsetLag(risingBand, before)};
}

void OnsetDetector::earlyDecision(int confirmedAt, std::span<Onset> out, int& written) noexcept
{
    // The frame in progress, as heard so far: its last sub-frames, against
    // the reference and threshold of the frame before, half a frame older.
    if (frameCount - lastOnsetFrame < minIntervalFrames)
        return;
    // Compared as energies, not logarithms: one product per frame and band.
    int risingBand = -1;
    float bestRatio = 1.0f;
    for (int b = 0; b < kBands; ++b)
    {
        const auto& subs = subEnergy[static_cast<std::size_t>(b)];
        float energy = 0.0f;
        for (int s = 1; s <= kSubsPerFrame; ++s)
            energy += subs[static_cast<std::size_t>((subCount - s) & (kSubHistory - 1))];
        energy /= kSubsPerFrame;
        const float ratio = (energy + kFloor) / earlyLimit[static_cast<std::size_t>(b)];
        if (energy > kAudible && ratio > bestRatio)
        {
            bestRatio = ratio;
            risingBand = b;
        }
    }
    if (risingBand < 0)
        return;
    lastOnsetFrame = frameCount;
    if (written < static_cast<int>(out.size()))
        out[static_cast<std::size_t>(written++)] =
            Onset{confirmedAt, onsetLag(risingBand, lastReference[static_cast<std::size_t>(risingBand)])};
}

std::int32_t OnsetDetector::onsetLag(int band, float before) const noexcept
{
    const auto& subs = subEnergy[static_cast<std::size_t>(band)];
    const auto energyOf = [&subs](std::int64_t s) noexcept {
        return subs[static_cast<std::size_t>(s & (kSubHistory - 1))];
    };
    const std::int64_t first = std::max<std::int64_t>(0, subCount - kSearchSubs);
    float peak = 0.0f;
    for (std::int64_t s = first; s < subCount; ++s)
        peak = std::max(peak, energyOf(s));
    const float target = before + kOnsetFraction * (peak - before);

    std::int64_t sub = subCount - 1;
    for (std::int64_t s = first; s < subCount; ++s)
    {
        if (energyOf(s) > target)
        {
            sub = s;
            break;
        }
    }
    // Where the attack starts in its first sub-frame. In the signal's band it
    // fills about the share of the sub-frame that the energy there bears to
    // the energy of the next one. In the change band the centroid tells: at
    // the attack itself when the energy falls after it (a click), half way
    // from the attack to the end when it holds on.
    const float here = energyOf(sub);
    const float next = sub + 1 < subCount ? energyOf(sub + 1) : here;
    const auto length = static_cast<float>(subLength);
    float start = 0.0f; // samples into the sub-frame
    if (band == 0)
        start = length * (1.0f - (next > 0.0f ? std::clamp(here / next, 0.0f, 1.0f) : 1.0f));
    else
    {
        const float centroid = subCentroid[static_cast<std::size_t>(sub & (kSubHistory - 1))];
        // When that sub-frame is the last one heard, what follows is unknown:
        // the centroid is the latest the attack can start.
        const bool holds = sub + 1 < subCount && next >= here;
        start = holds ? std::max(0.0f, 2.0f * centroid - length) : centroid;
    }
    const float toEnd =
        static_cast<float>(subCount - sub) * length - 1.0f; // from sub's start to the frame's last sample
    return static_cast<std::int32_t>(std::lround(std::max(0.0f, toEnd - start)));
}

} // namespace orvane
