#include "plugin/HostClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// A play head that says what an LV2 host says through the framework's LV2
// wrapper: tempo, sample time, bar count, time signature and playing flag,
// but no position in quarter notes. With `sends` false it says nothing, as
// in the blocks between the host's time messages.
class SampleTimeHead final : public juce::AudioPlayHead
{
public:
    bool sends = true;
    double bpm = 120.0;
    std::int64_t sample = 0;
    std::optional<std::int64_t> bar = 0;
    int numerator = 4;
    int denominator = 4;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!sends)
            return {};
        PositionInfo info;
        info.setBpm(bpm);
        info.setTimeInSamples(sample);
        info.setTimeInSeconds(static_cast<double>(sample) / kRate);
        if (bar)
            info.setBarCount(*bar);
        info.setTimeSignature(TimeSignature{numerator, denominator});
        info.setIsPlaying(playing);
        return info;
    }

    // Moves the host to `beats` quarter notes into a timeline of one tempo.
    void locate(double beats)
    {
        sample = static_cast<std::int64_t>(std::llround(beats * 60.0 / bpm * kRate));
        bar = static_cast<std::int64_t>(beats / (numerator * 4.0 / denominator));
    }
};

struct Clock
{
    HostClock clock;
    SampleTimeHead head;

    Clock() { clock.prepare(kRate); }

    HostClock::BlockTime block(int samples = kBlock) { return clock.next(&head, samples); }
};

double beatsIn(int samples, double bpm) { return samples * bpm / 60.0 / kRate; }
} // namespace

TEST(HostClock, MidBarLocateWithoutPpqGivesTheBeatFromSampleTime)
{
    Clock c;
    c.head.locate(6.5); // bar 1, beat 2.5
    const auto first = c.block();
    EXPECT_TRUE(first.hostTempo);
    EXPECT_TRUE(first.playing);
    EXPECT_DOUBLE_EQ(first.bpm, 120.0);
    EXPECT_NEAR(first.ppq, 6.5, 1e-9);

    // The host says nothing for a while: the beat moves on with the samples.
    c.head.sends = false;
    HostClock::BlockTime now;
    for (int block = 1; block <= 400; ++block)
        now = c.block();
    EXPECT_NEAR(now.ppq, 6.5 + 400 * beatsIn(kBlock, 120.0), 1e-9);
    EXPECT_TRUE(now.hostTempo);

    // A host that sends its sample time every block agrees with the carried beat.
    c.head.sends = true;
    c.head.sample += 401 * kBlock;
    c.head.bar = 3;
    EXPECT_NEAR(c.block().ppq, 6.5 + 401 * beatsIn(kBlock, 120.0), 1e-9);
}

TEST(HostClock, StopHoldsTheBeatAndStartReanchors)
{
    Clock c;
    c.head.bpm = 100.0;
    c.head.locate(1.0);
    c.block();
    c.head.sends = false;
    c.block();

    // Stopped where the host says, at 3.25 beats: held there.
    c.head.sends = true;
    c.head.playing = false;
    c.head.locate(3.25);
    EXPECT_NEAR(c.block().ppq, 3.25, 1e-9);
    c.head.sends = false;
    for (int block = 0; block < 10; ++block)
    {
        const auto now = c.block();
        EXPECT_FALSE(now.playing);
        EXPECT_NEAR(now.ppq, 3.25, 1e-9);
    }

    // Started again from a locate to beat 13.75: from there, not from 3.25.
    c.head.sends = true;
    c.head.playing = true;
    c.head.locate(13.75);
    EXPECT_NEAR(c.block().ppq, 13.75, 1e-9);
    c.head.sends = false;
    c.block();
    EXPECT_NEAR(c.block().ppq, 13.75 + 2 * beatsIn(kBlock, 100.0), 1e-9);
}

TEST(HostClock, TempoChangeTakesTheHostsBarAndGoesOnAtTheNewTempo)
{
    // Two bars at 120 bpm (4 s), then 90 bpm from bar 2. At the change the
    // host sends sample 192000: at 90 bpm that alone would be beat 6, but the
    // host says bar 2, which starts at beat 8.
    Clock c;
    c.head.locate(0.0);
    c.block();
    c.head.bpm = 90.0;
    c.head.sample = 192000;
    c.head.bar = 2;
    const auto change = c.block();
    EXPECT_DOUBLE_EQ(change.bpm, 90.0);
    EXPECT_NEAR(change.ppq, 8.0, 1e-9);
    c.head.sends = false;
    const auto after = c.block();
    EXPECT_DOUBLE_EQ(after.bpm, 90.0);
    EXPECT_NEAR(after.ppq, 8.0 + beatsIn(kBlock, 90.0), 1e-9);
}

TEST(HostClock, NoPlayHeadOrNoTempoFallsBackAndNoPlaceStartsEachBlockAtZero)
{
    Clock c;
    c.head.locate(5.0);
    c.block();
    EXPECT_FALSE(c.clock.next(nullptr, kBlock).hostTempo);
    c.head.sends = false;
    EXPECT_FALSE(c.block().hostTempo) << "a silent play head does not bring back a forgotten position";

    c.head.sends = true;
    c.head.bpm = 0.0;
    EXPECT_FALSE(c.block().hostTempo);

    // Tempo and playing flag but no place in time: beat 0 at every block.
    struct NoTimeHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm(90.0);
            info.setIsPlaying(true);
            return info;
        }
    } noTime;
    for (int block = 0; block < 3; ++block)
    {
        const auto now = c.clock.next(&noTime, kBlock);
        EXPECT_TRUE(now.hostTempo);
        EXPECT_DOUBLE_EQ(now.ppq, 0.0);
    }
}

TEST(HostClock, PpqFromTheHostWinsOverSampleTime)
{
    struct FullHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm(120.0);
            info.setPpqPosition(17.0);
            info.setTimeInSamples(0);
            info.setBarCount(0);
            info.setTimeSignature(TimeSignature{4, 4});
            info.setIsPlaying(true);
            return info;
        }
    } head;
    HostClock clock;
    clock.prepare(kRate);
    EXPECT_DOUBLE_EQ(clock.next(&head, kBlock).ppq, 17.0);
}

TEST(HostClock, BeatsWithoutPpq)
{
    using TS = juce::AudioPlayHead::TimeSignature;
    struct Case
    {
        const char* what;
        std::optional<std::int64_t> samples;
        std::optional<double> seconds;
        std::optional<std::int64_t> bar;
        std::optional<TS> signature;
        double bpm;
        std::optional<double> beats;
    };
    const Case cases[] = {
        {"sample time alone", 72000, {}, {}, {}, 120.0, 3.0},
        {"seconds alone", {}, 1.5, {}, {}, 100.0, 2.5},
        {"sample time inside the host's bar", 72000, 1.5, 0, TS{4, 4}, 120.0, 3.0},
        {"6/8: bars of three quarter notes", 240000, {}, 3, TS{6, 8}, 120.0, 10.0},
        {"a hair before the bar line counts as on it", 47999, {}, 1, TS{2, 4}, 120.0, 2.0},
        {"sample time outside the bar: its first beat", 96000, {}, 5, TS{4, 4}, 90.0, 20.0},
        {"bar without time: its first beat", {}, {}, 2, TS{3, 4}, 120.0, 6.0},
        {"bar without time signature: sample time", 24000, {}, 7, {}, 120.0, 1.0},
        {"nothing", {}, {}, {}, TS{4, 4}, 120.0, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::AudioPlayHead::PositionInfo info;
        if (c.samples)
            info.setTimeInSamples(*c.samples);
        if (c.seconds)
            info.setTimeInSeconds(*c.seconds);
        if (c.bar)
            info.setBarCount(*c.bar);
        if (c.signature)
            info.setTimeSignature(*c.signature);
        const auto beats = HostClock::beatsWithoutPpq(info, c.bpm, kRate);
        ASSERT_EQ(beats.has_value(), c.beats.has_value());
        if (beats)
        {
            EXPECT_NEAR(*beats, *c.beats, 1e-9);
        }
    }
}
