#include "gate/Lookahead.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

int Lookahead::samplesAt(double sampleRate) noexcept
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return 1;
    return static_cast<int>(std::clamp(std::lround(kSeconds * sampleRate), 1L, static_cast<long>(kMaxSamples)));
}

void Lookahead::prepare(double sampleRate) noexcept
{
    length = samplesAt(sampleRate);
    reset();
}

void Lookahead::reset() noexcept
{
    for (auto& channel : lines[current])
        std::fill(channel.begin(), channel.begin() + length, 0.0f);
    writeIndex = 0;
    pendingCount = 0;
}

void Lookahead::delay(float* const* channels, int numChannels, int numSamples) noexcept
{
    const int count = std::clamp(numChannels, 0, kMaxChannels);
    if (numSamples >= length)
    {
        // A block at least as long as the line: the line comes out first
        // (oldest first), then the block's head; its tail is the new line.
        const auto n = static_cast<std::size_t>(numSamples);
        const auto l = static_cast<std::size_t>(length);
        const auto w = static_cast<std::size_t>(writeIndex);
        for (int c = 0; c < count; ++c)
        {
            float* x = channels[c];
            auto& ring = lines[current][static_cast<std::size_t>(c)];
            auto& next = lines[1 - current][static_cast<std::size_t>(c)];
            std::copy(x + (n - l), x + n, next.begin());
            std::copy_backward(x, x + (n - l), x + n);
            std::copy(ring.begin() + static_cast<std::ptrdiff_t>(w), ring.begin() + static_cast<std::ptrdiff_t>(l), x);
            std::copy(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(w), x + (l - w));
        }
        current = 1 - current;
        writeIndex = 0;
        return;
    }
    int at = writeIndex;
    for (int i = 0; i < numSamples;)
    {
        // The line holds the last `length` samples, the oldest at `at`: the
        // block's samples take their places as they come out.
        const int run = std::min(numSamples - i, length - at);
        for (int c = 0; c < count; ++c)
            std::swap_ranges(channels[c] + i, channels[c] + i + run,
                             lines[current][static_cast<std::size_t>(c)].begin() + at);
        i += run;
        at += run;
        if (at == length)
            at = 0;
    }
    writeIndex = at;
}

int Lookahead::plan(std::span<const Onset> heard, int numSamples, std::span<Onset> out) noexcept
{
    int written = 0;
    const auto emit = [&](std::int32_t sample, std::int32_t lag) noexcept {
        if (written < static_cast<int>(out.size()))
            out[static_cast<std::size_t>(written++)] = Onset{sample, lag};
    };
    const auto hold = [&](std::int32_t fromNextBlock) noexcept {
        if (pendingCount < kMaxPending)
            pending[static_cast<std::size_t>(pendingCount++)] = fromNextBlock;
    };

    // Held over: due in this block, or still later.
    int kept = 0;
    for (int k = 0; k < pendingCount; ++k)
    {
        const std::int32_t due = pending[static_cast<std::size_t>(k)];
        if (due < numSamples)
            emit(due, 0);
        else
            pending[static_cast<std::size_t>(kept++)] = due - numSamples;
    }
    pendingCount = kept;

    for (const Onset& onset : heard)
    {
        const std::int32_t lag = std::max(onset.lag, 0);
        if (lag > length)
        {
            emit(onset.sample, lag - length);
            continue;
        }
        // The onset reaches the output `length` samples after it was heard.
        const std::int64_t arrives = static_cast<std::int64_t>(onset.sample) - lag + length;
        if (arrives < numSamples)
            emit(static_cast<std::int32_t>(arrives), 0);
        else
            hold(static_cast<std::int32_t>(arrives - numSamples));
    }
    return written;
}

} // namespace orvane
