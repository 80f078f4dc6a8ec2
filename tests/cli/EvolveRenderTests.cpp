// `varnel render` with Evolve on: the file must be what a host would have
// played. Beside the render, a processor is fed the same blocks by hand and
// its timer ticked every 25 ms of audio, as a host's message loop would; a
// second one never evolves and takes each evolved text by the ordinary route
// (setPatternText) right before the block its cycle starts with. The file,
// the evolving processor and the reference must agree sample for sample, so
// a render that never evolves, evolves at another moment or with another
// random sequence shows up as a differing sample.

#include "cli/Tool.h"

#include "plugin/VarnelProcessor.h"
#include "support/TestPlayHead.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// At 32,768 Hz and 120 bpm one beat is 16,384 frames, 32 blocks of 512, and
// every block's position in beats is exact.
constexpr double kRate = 32768.0;
constexpr double kBpm = 120.0;
constexpr int kBlock = 512;
constexpr int kBlocksPerCycle = 32; // a cycle of one beat
constexpr int kCycles = 12;
constexpr int kFrames = kCycles * kBlocksPerCycle * kBlock;
constexpr double kTickFrames = 0.025 * kRate; // the message loop's 25 ms

const juce::String kStart = "[~ x] x";

// A processor with the render's settings, fed a constant 1 by hand.
struct HandFed
{
    VarnelProcessor processor;
    testsupport::TestPlayHead head;
    juce::AudioBuffer<float> buffer{2, kBlock};
    juce::MidiBuffer midi;

    explicit HandFed(float evolve)
    {
        head.plays(kBpm, 0.0);
        processor.setPlayHead(&head);
        processor.setPlayConfigDetails(2, 2, kRate, kBlock);
        processor.prepareToPlay(kRate, kBlock);
        set(params::cycle, 0.0f); // 1 beat
        set(params::attack, 0.1f);
        set(params::release, 1.0f);
        set(params::evolve, evolve);
        processor.setPatternText(kStart);
    }

    void set(params::Param param, float value)
    {
        testsupport::setParameter(processor.parameters, params::idOf(param), value);
    }

    void play(long long block)
    {
        head.ppq = static_cast<double>(block) / kBlocksPerCycle;
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, kBlock);
        processor.processBlock(buffer, midi);
    }
};

class EvolveRender : public ::testing::Test
{
protected:
    juce::TemporaryFile folderFile;
    juce::File folder = folderFile.getFile();
    juce::File input = folder.getChildFile("ones.wav");

    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory());
        juce::AudioBuffer<float> ones(2, kFrames);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(ones.getWritePointer(c), 1.0f, kFrames);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(input), kRate, 2, 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(ones, 0, kFrames));
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Renders the input with Evolve set as given; the output file.
    juce::File render(const char* name, const char* evolve, std::vector<std::string> extra = {})
    {
        const auto out = folder.getChildFile(name);
        std::vector<std::string> args{"render",
                                      "--in",
                                      input.getFullPathName().toStdString(),
                                      "--out",
                                      out.getFullPathName().toStdString(),
                                      "--bpm",
                                      "120",
                                      "--pattern",
                                      kStart.toStdString(),
                                      "--set",
                                      "cycle=1 beat",
                                      "--set",
                                      "attack=0.1",
                                      "--set",
                                      "release=1",
                                      "--set",
                                      std::string("evolve=") + evolve};
        args.insert(args.end(), extra.begin(), extra.end());
        std::ostringstream stdOut, stdErr;
        EXPECT_EQ(varnel::cli::runTool(args, stdOut, stdErr), 0) << stdErr.str();
        return out;
    }

    static juce::AudioBuffer<float> read(const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(file), true));
        juce::AudioBuffer<float> audio(2, kFrames);
        audio.clear();
        if (reader != nullptr && reader->lengthInSamples == kFrames)
            reader->read(&audio, 0, kFrames, 0, true, true);
        else
            ADD_FAILURE() << file.getFullPathName() << " is not " << kFrames << " frames of audio";
        return audio;
    }
};

TEST_F(EvolveRender, EvolvesAtTheCycleBoundariesAsAHostWould)
{
    const auto file = read(render("evolved.wav", "Every cycle", {"--seed", "49"}));

    HandFed evolving(1.0f); // Every cycle
    HandFed reference(0.0f);
    evolving.processor.random.setSeed(49);
    long long ticks = 0;
    std::vector<long long> evolvedAt;
    for (long long block = 0; block < kFrames / kBlock; ++block)
    {
        auto& evolved = evolving.processor;
        if (block % kBlocksPerCycle == 0 && evolved.pendingEvolveCycle == block / kBlocksPerCycle)
        {
            reference.processor.setPatternText(evolved.pendingEvolveText);
            evolvedAt.push_back(block / kBlocksPerCycle);
        }
        evolving.play(block);
        reference.play(block);
        while (static_cast<double>(ticks + 1) * kTickFrames <= static_cast<double>((block + 1) * kBlock))
        {
            evolved.timerCallback();
            ++ticks;
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
            {
                const auto frame = static_cast<int>(block * kBlock + i);
                const float heard = file.getSample(c, frame);
                ASSERT_EQ(heard, evolving.buffer.getSample(c, i))
                    << "frame " << frame << " channel " << c << " (cycle " << block / kBlocksPerCycle
                    << "): the render and the processor fed by hand differ";
                ASSERT_EQ(heard, reference.buffer.getSample(c, i))
                    << "frame " << frame << " channel " << c << " (cycle " << block / kBlocksPerCycle
                    << "): the render and the reference taking each evolved text at its boundary differ";
            }
    }

    // Every boundary evolved, and the evolutions are heard.
    std::vector<long long> boundaries;
    for (long long k = 1; k < kCycles; ++k)
        boundaries.push_back(k);
    EXPECT_EQ(evolvedAt, boundaries);
    const auto unevolved = read(render("unevolved.wav", "Off"));
    bool differs = false;
    for (int i = 0; i < kFrames && !differs; ++i)
        differs = unevolved.getSample(0, i) != file.getSample(0, i);
    EXPECT_TRUE(differs) << "the evolutions do not change the sound; choose another seed";
}

TEST_F(EvolveRender, TheSameSeedGivesTheSameFile)
{
    const auto first = render("first.wav", "Every 2", {"--seed", "7"});
    const auto again = render("again.wav", "Every 2", {"--seed", "7"});
    const auto other = render("other.wav", "Every 2", {"--seed", "8"});
    EXPECT_TRUE(first.hasIdenticalContentTo(again));
    EXPECT_FALSE(first.hasIdenticalContentTo(other)) << "seeds 7 and 8 evolve alike; choose others";
}
} // namespace
