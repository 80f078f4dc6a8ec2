// The onset detector on small synthesized signals: hits at known times found
// once each, at their own sample within a tolerance and confirmed within 5 ms;
// steady signals (silence, noise, a swelling tone) never trigger; the result
// is the same whatever the block size and channel count.

#include "OnsetTestSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace
{
using namespace onsettest;

constexpr double kRate = 48000.0;

std::int64_t at(double seconds, double rate = kRate) { return static_cast<std::int64_t>(seconds * rate); }

// Every expected onset found once, none else; each onset estimate within
// `tolerance` samples and each confirmation at most 5 ms after the onset.
void expectOnsets(const std::vector<Found>& found, const std::vector<std::int64_t>& expected, double rate,
                  std::int64_t tolerance)
{
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
    {
        SCOPED_TRACE("onset " + std::to_string(k));
        EXPECT_NEAR(static_cast<double>(found[k].onset), static_cast<double>(expected[k]),
                    static_cast<double>(tolerance));
        EXPECT_GE(found[k].confirmed, expected[k]);
        EXPECT_LE(found[k].confirmed - expected[k], static_cast<std::int64_t>(0.005 * rate));
        EXPECT_LE(found[k].onset, found[k].confirmed);
    }
}

struct HitCase
{
    const char* name;
    double rate;
    std::function<void(std::vector<float>&, double, const std::vector<std::int64_t>&)> build;
    std::int64_t tolerance; // samples
};

TEST(OnsetDetector, FindsHitsAtTheirOwnSample)
{
    const std::vector<HitCase> cases{
        {"clicks in silence", kRate,
         [](auto& s, double, const auto& times) {
             for (auto t : times)
                 addClick(s, t, 0.5f);
         },
         4},
        {"noise bursts from -6 to -36 dB", kRate,
         [](auto& s, double rate, const auto& times) {
             float gain = 0.5f;
             for (std::size_t k = 0; k < times.size(); ++k, gain *= 0.5f)
                 addBurst(s, rate, times[k], gain, 0.03, static_cast<std::uint32_t>(k));
         },
         48},
        {"quiet bursts in the tail of a loud one", kRate,
         [](auto& s, double rate, const auto& times) {
             addBurst(s, rate, times[0], 0.9f, 0.04, 1);
             for (std::size_t k = 1; k < times.size(); ++k)
                 addBurst(s, rate, times[k], 0.05f, 0.01, static_cast<std::uint32_t>(k + 10));
         },
         48},
        {"bursts over a bass tone and a noise floor", kRate,
         [](auto& s, double rate, const auto& times) {
             addTone(s, rate, 55.0, [](double) { return -6.0; });
             addNoise(s, 0.001f, 99);
             for (std::size_t k = 0; k < times.size(); ++k)
                 addBurst(s, rate, times[k], 0.2f, 0.02, static_cast<std::uint32_t>(k));
         },
         48},
        {"bursts at 44.1 kHz", 44100.0,
         [](auto& s, double rate, const auto& times) {
             for (std::size_t k = 0; k < times.size(); ++k)
                 addBurst(s, rate, times[k], 0.3f, 0.02, static_cast<std::uint32_t>(k));
         },
         48},
        {"bursts at 96 kHz", 96000.0,
         [](auto& s, double rate, const auto& times) {
             for (std::size_t k = 0; k < times.size(); ++k)
                 addBurst(s, rate, times[k], 0.3f, 0.02, static_cast<std::uint32_t>(k));
         },
         96},
    };
    for (const HitCase& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        // Uneven times, 90 ms apart at the closest, off any frame grid.
        const std::vector<std::int64_t> times{at(0.1013, tc.rate), at(0.3377, tc.rate), at(0.4279, tc.rate),
                                              at(0.7001, tc.rate), at(0.9123, tc.rate)};
        std::vector<float> signal(static_cast<std::size_t>(tc.rate * 1.2));
        tc.build(signal, tc.rate, times);
        auto found = detect(signal, tc.rate, 512);
        std::erase_if(found, [&](const Found& f) { return f.confirmed < at(0.01, tc.rate); }); // a bed's own start
        expectOnsets(found, times, tc.rate, tc.tolerance);
    }
}

// Steady signals: the detector hears their start (when they start from
// silence) and nothing after.
TEST(OnsetDetector, SteadySignalsDoNotTrigger)
{
    struct Case
    {
        const char* name;
        std::function<void(std::vector<float>&)> build;
        std::size_t atStart; // onsets allowed in the first 50 ms
    };
    const std::vector<Case> cases{
        {"silence", [](auto&) {}, 0},
        {"white noise", [](auto& s) { addNoise(s, 0.3f, 7); }, 1},
        {"quiet white noise", [](auto& s) { addNoise(s, 0.001f, 8); }, 1},
        {"red noise",
         [](auto& s) {
             Noise n(3);
             float y = 0.0f;
             for (float& x : s)
                 x = y = 0.98f * y + 0.05f * n.next();
         },
         1},
        {"tone swelling from -80 to 0 dB over 2 s",
         [](auto& s) { addTone(s, kRate, 440.0, [](double t) { return std::min(0.0, -80.0 + 40.0 * t); }); }, 0},
        {"tone swelling from -30 dB to full scale, linear in amplitude",
         [](auto& s) {
             for (std::size_t i = 0; i < s.size(); ++i)
             {
                 const double t = static_cast<double>(i) / kRate;
                 s[i] = static_cast<float>((0.03 + 0.97 * std::min(1.0, t / 1.5))
                                           * std::sin(2.0 * std::numbers::pi * 220.0 * t));
             }
         },
         1},
        {"chord with beating partials",
         [](auto& s) {
             addTone(s, kRate, 220.0, [](double) { return -12.0; });
             addTone(s, kRate, 221.5, [](double) { return -12.0; });
             addTone(s, kRate, 330.7, [](double) { return -14.0; });
             addTone(s, kRate, 1762.0, [](double) { return -30.0; });
         },
         1},
    };
    for (const Case& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        std::vector<float> signal(static_cast<std::size_t>(kRate * 4.0));
        tc.build(signal);
        const auto found = detect(signal, kRate, 512);
        std::size_t early = 0;
        for (const Found& f : found)
        {
            EXPECT_LT(f.confirmed, at(0.05)) << "a false onset at " << f.confirmed;
            early += f.confirmed < at(0.05) ? 1 : 0;
        }
        EXPECT_LE(early, tc.atStart);
    }
}

// The onsets do not depend on how the signal is cut into blocks or on the
// number of identical channels; a full output span drops the rest of the
// block's onsets without losing the detector's place.
TEST(OnsetDetector, SameOnsetsWhateverTheBlocksAndChannels)
{
    std::vector<float> signal(static_cast<std::size_t>(kRate * 1.0));
    const std::vector<std::int64_t> times{at(0.05), at(0.2011), at(0.3003), at(0.52), at(0.6017), at(0.9)};
    for (std::size_t k = 0; k < times.size(); ++k)
        addBurst(signal, kRate, times[k], 0.25f, 0.015, static_cast<std::uint32_t>(k));
    addNoise(signal, 0.002f, 5);

    const auto reference = detect(signal, kRate, 512);
    ASSERT_EQ(reference.size(), times.size() + 1); // and the noise's start
    for (int block : {1, 2, 3, 15, 16, 64, 100, 511, 4096})
        EXPECT_EQ(detect(signal, kRate, block), reference) << "blocks of " << block;
    for (int channels : {1, 3, 5})
        EXPECT_EQ(detect(signal, kRate, 512, channels), reference) << channels << " channels";

    // One block holding every onset, room for two: the first two come out.
    // Onsets of the noise's start and the first burst.
    const auto two = detect(signal, kRate, static_cast<int>(signal.size()), 2, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], reference[0]);
    EXPECT_EQ(two[1], reference[1]);
}

// Samples that are not numbers, or no channels at all, are heard as silence:
// hits after them are still found.
TEST(OnsetDetector, RecoversFromSamplesThatAreNotNumbers)
{
    std::vector<float> signal(static_cast<std::size_t>(kRate * 0.6));
    for (std::size_t i = 1000; i < 1100; ++i)
        signal[i] = i % 2 != 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    const std::vector<std::int64_t> times{at(0.2), at(0.4)};
    for (std::size_t k = 0; k < times.size(); ++k)
        addBurst(signal, kRate, times[k], 0.3f, 0.02, static_cast<std::uint32_t>(k));
    auto found = detect(signal, kRate, 256);
    std::erase_if(found, [](const Found& f) { return f.confirmed < at(0.1); }); // the garbage itself may count
    expectOnsets(found, times, kRate, 48);

    OnsetDetector detector;
    detector.prepare(kRate);
    std::vector<Onset> out(4);
    for (int block = 0; block < 100; ++block)
        EXPECT_EQ(detector.process(nullptr, 0, 512, out), 0);
}

// reset forgets the level heard before: a hit right after it is found even
// though the previous signal was louder.
TEST(OnsetDetector, ResetForgetsThePast)
{
    std::vector<float> loud(static_cast<std::size_t>(kRate * 0.2));
    addNoise(loud, 0.8f, 1);
    std::vector<float> hit(static_cast<std::size_t>(kRate * 0.2));
    addBurst(hit, kRate, 2000, 0.1f, 0.02, 2);

    OnsetDetector detector;
    detector.prepare(kRate);
    std::vector<Onset> out(4);
    const float* loudPtr[] = {loud.data()};
    detector.process(loudPtr, 1, static_cast<int>(loud.size()), out);
    detector.reset();
    const float* hitPtr[] = {hit.data()};
    ASSERT_EQ(detector.process(hitPtr, 1, static_cast<int>(hit.size()), out), 1);
    EXPECT_NEAR(out[0].sample - out[0].lag, 2000, 48);
}

} // namespace
