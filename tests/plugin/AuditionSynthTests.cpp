// The audition synth on its own: its sounds against a reference captured from
// the processor, in any block size, and how they are laid over the channels.

#include "plugin/AuditionSynth.h"

#include "AuditionReference.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Sound = AuditionSynth::Sound;

// `numSamples` samples of a sound on `numChannels` channels, in blocks of
// `blockSize`.
std::vector<std::vector<float>> render(AuditionSynth& synth, Sound sound, int numSamples, int blockSize,
                                       int numChannels = 2)
{
    std::vector<std::vector<float>> out(static_cast<std::size_t>(numChannels),
                                        std::vector<float>(static_cast<std::size_t>(numSamples), 0.5f));
    std::vector<float*> channels(static_cast<std::size_t>(numChannels));
    for (int start = 0; start < numSamples; start += blockSize)
    {
        for (int c = 0; c < numChannels; ++c)
            channels[static_cast<std::size_t>(c)] = out[static_cast<std::size_t>(c)].data() + start;
        synth.process(sound, channels.data(), numChannels, std::min(blockSize, numSamples - start));
    }
    return out;
}

TEST(AuditionSynth, SoundsAsCapturedInAnyBlockSize)
{
    // Float rounding is all a change of the arithmetic may cost.
    constexpr float kTolerance = 1e-6f;
    for (const int blockSize : {1, 37, 480, 4096})
    {
        SCOPED_TRACE(blockSize);
        AuditionSynth padSynth, noiseSynth;
        padSynth.prepare(48000.0);
        noiseSynth.prepare(48000.0);
        const auto pad = render(padSynth, Sound::pad, 48000, blockSize);
        const auto noise = render(noiseSynth, Sound::noise, 48000, blockSize);
        for (const AuditionFrame& frame : kAuditionReference)
        {
            const auto i = static_cast<std::size_t>(frame.sample);
            ASSERT_NEAR(pad[0][i], frame.padLeft, kTolerance) << "pad left at " << i;
            ASSERT_NEAR(pad[1][i], frame.padRight, kTolerance) << "pad right at " << i;
            ASSERT_NEAR(noise[0][i], frame.noise, kTolerance) << "noise at " << i;
            ASSERT_EQ(noise[1][i], noise[0][i]);
        }
    }
}

TEST(AuditionSynth, LeftOnEvenChannelsRightOnOddOnes)
{
    AuditionSynth stereoSynth, threeSynth;
    const auto stereo = render(stereoSynth, Sound::pad, 2048, 256);
    const auto three = render(threeSynth, Sound::pad, 2048, 256, 3);
    EXPECT_EQ(three[0], stereo[0]);
    EXPECT_EQ(three[1], stereo[1]);
    EXPECT_EQ(three[2], stereo[0]);
    EXPECT_NE(stereo[0], stereo[1]);
}

TEST(AuditionSynth, PrepareRestartsThePadAndTheNoiseRunsOn)
{
    AuditionSynth synth;
    synth.prepare(48000.0);
    const auto padFirst = render(synth, Sound::pad, 512, 512);
    const auto noiseFirst = render(synth, Sound::noise, 512, 512);
    synth.prepare(48000.0);
    EXPECT_EQ(render(synth, Sound::pad, 512, 512), padFirst);
    EXPECT_NE(render(synth, Sound::noise, 512, 512), noiseFirst);

    // A rate that is no rate keeps the last one.
    synth.prepare(0.0);
    EXPECT_EQ(render(synth, Sound::pad, 512, 512), padFirst);
}
} // namespace
