// The audio trigger's look-ahead: the delay line is exact across any blocks,
// and every onset heard becomes one restart of the delayed output, on the
// onset's own sample when the output has not passed it yet.

#include "gate/Lookahead.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <vector>

namespace
{
using orvane::Lookahead;
using orvane::Onset;

TEST(Lookahead, SamplesAtTheRate)
{
    EXPECT_EQ(Lookahead::samplesAt(48000.0), 240);
    EXPECT_EQ(Lookahead::samplesAt(44100.0), 221);
    EXPECT_EQ(Lookahead::samplesAt(384000.0), Lookahead::kMaxSamples);
    EXPECT_EQ(Lookahead::samplesAt(1.0e9), Lookahead::kMaxSamples);
    for (double bad : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 1.0})
        EXPECT_EQ(Lookahead::samplesAt(bad), 1);
}

// Two channels of noise through blocks of random sizes come out exactly
// `latency` samples late, silence first; a third channel is left alone; a
// reset starts again from silence.
TEST(Lookahead, DelaysEveryChannelExactlyAcrossBlocks)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        Lookahead lookahead;
        lookahead.prepare(rate);
        const int latency = lookahead.latency();
        std::mt19937 rng(static_cast<unsigned>(rate));
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        const int total = 20000;
        std::vector<std::vector<float>> input(3, std::vector<float>(total));
        for (auto& channel : input)
            for (float& x : channel)
                x = noise(rng);

        for (int pass = 0; pass < 2; ++pass)
        {
            auto signal = input;
            for (int start = 0; start < total;)
            {
                const int n = std::min(total - start, std::array{1, 7, 64, 239, 240, 241, 512, 1500}[rng() % 8]);
                float* channels[] = {signal[0].data() + start, signal[1].data() + start, signal[2].data() + start};
                lookahead.delay(channels, 3, n);
                start += n;
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < total; ++i)
                    ASSERT_EQ(signal[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)],
                              i < latency ? 0.0f
                                          : input[static_cast<std::size_t>(c)][static_cast<std::size_t>(i - latency)])
                        << "channel " << c << ", sample " << i << ", pass " << pass;
            EXPECT_EQ(signal[2], input[2]);
            lookahead.reset();
        }
    }
}

struct Restart
{
    std::int64_t at; // sample of the output
    std::int32_t lag;
    bool operator==(const Restart&) const = default;
};

// Onsets 40 ms apart or more with lags from none to well past the
// look-ahead, heard in blocks of random sizes: each becomes one restart, at
// the onset's own place in the output when the block that confirmed it had
// not passed it, else at the confirmation with the lag beyond the look-ahead.
TEST(Lookahead, EachOnsetRestartsTheOutputOnceWhereItArrives)
{
    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Lookahead lookahead;
        lookahead.prepare(48000.0);
        const int latency = lookahead.latency();

        // Confirmations (absolute samples) and lags.
        std::vector<std::pair<std::int64_t, std::int32_t>> onsets;
        for (std::int64_t at = 300 + static_cast<std::int64_t>(rng() % 500); at < 100000;
             at += 1920 + static_cast<std::int64_t>(rng() % 3000))
            onsets.emplace_back(at, static_cast<std::int32_t>(rng() % 3 == 0 ? 0 : rng() % 600));
        std::vector<Restart> expected;
        for (const auto& [confirmed, lag] : onsets)
            expected.push_back(lag <= latency ? Restart{confirmed - lag + latency, 0}
                                              : Restart{confirmed, lag - latency});

        std::vector<Restart> got;
        std::array<Onset, 8> heard{}, out{};
        std::size_t next = 0;
        for (std::int64_t start = 0; start < 110000;)
        {
            const int n = std::array{1, 16, 100, 240, 512, 2048}[rng() % 6];
            int count = 0;
            for (; next < onsets.size() && onsets[next].first < start + n; ++next)
                heard[static_cast<std::size_t>(count++)] =
                    Onset{static_cast<std::int32_t>(onsets[next].first - start), onsets[next].second};
            const int planned = lookahead.plan(std::span(heard).first(static_cast<std::size_t>(count)), n, out);
            for (int k = 0; k < planned; ++k)
            {
                const auto& r = out[static_cast<std::size_t>(k)];
                ASSERT_GE(r.sample, 0);
                ASSERT_LT(r.sample, n);
                got.push_back({start + r.sample, r.lag});
            }
            start += n;
        }
        EXPECT_EQ(got, expected);
    }
}

// A restart waiting for a later block is forgotten with the rest on reset.
TEST(Lookahead, ResetForgetsTheRestartsStillWaiting)
{
    Lookahead lookahead;
    lookahead.prepare(48000.0);
    std::array<Onset, 4> out{};
    const std::array heard{Onset{60, 0}};
    EXPECT_EQ(lookahead.plan(heard, 64, out), 0); // arrives at 300, four blocks on
    lookahead.reset();
    for (int block = 0; block < 8; ++block)
        EXPECT_EQ(lookahead.plan({}, 64, out), 0);
}

} // namespace
