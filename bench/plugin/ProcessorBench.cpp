// The processor's cost over the gate engine's for the same settings (the
// processor should add at most 20 %), and processor construction with 200
// user preset files on disk (should stay under 20 ms).

#include "plugin/VarnelProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
const char* const kPattern = "x ~ x [x x]";

// Stands in for the host's transport: the tempo stays at 120 BPM, and the position moves only when
// the benchmark loop adds to ppq between blocks.
class BenchPlayHead final : public juce::AudioPlayHead
{
public:
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(120.0);
        info.setPpqPosition(ppq);
        info.setIsPlaying(true);
        return info;
    }
};

// Processing overwrites the buffer in place, so both loops refill it before each block; otherwise
// the gated output would become the next input. The refill is inside the timing of both
// benchmarks.
void fill(juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, 0.25f * std::sin(0.01f * static_cast<float>(i + c)));
}

void EngineAlone(benchmark::State& state)
{
    orvane::GateEngine engine;
    engine.prepare(kRate);
    auto parsed = orvane::parse(kPattern, VarnelProcessor::gateOptions());
    engine.submitPattern(std::make_unique<const orvane::Pattern>(parsed.pattern), -1);
    juce::AudioBuffer<float> buffer(2, kBlock);
    orvane::Transport transport;
    transport.isPlaying = true;
    const orvane::GateParams params;
    for (auto _ : state)
    {
        fill(buffer);
        engine.process(buffer.getArrayOfWritePointers(), 2, kBlock, transport, params);
        // At 120 BPM two quarter notes pass per second, so a block moves the position by 512 * 2 /
        // 48000, about 0.0213 quarter notes.
        transport.ppq += kBlock * 2.0 / kRate;
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    engine.collectGarbage();
}
BENCHMARK(EngineAlone);

void ProcessorBlock(benchmark::State& state)
{
    // Declared first so that it is destroyed last, after the processor that relies on JUCE's
    // message manager.
    juce::ScopedJuceInitialiser_GUI juce;
    VarnelProcessor processor;
    processor.setPatternText(kPattern);
    BenchPlayHead head;
    processor.setPlayHead(&head);
    processor.setPlayConfigDetails(2, 2, kRate, kBlock);
    processor.prepareToPlay(kRate, kBlock);
    processor.parameters.getParameter("midiout")->setValueNotifyingHost(1.0f);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    // Reserves space ahead of the loop, so the first events added need not allocate within the
    // timing.
    midi.ensureSize(1024);
    for (auto _ : state)
    {
        fill(buffer);
        processor.processBlock(buffer, midi);
        head.ppq += kBlock * 2.0 / kRate;
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
}
BENCHMARK(ProcessorBlock);

void ConstructWith200UserPresets(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = juce::File::createTempFile("varnel-bench-home");
    home.createDirectory();
    // Both variables must be changed before the folder is looked up and the files written, which
    // keeps the presets out of the real user's settings. By the XDG convention, a set
    // XDG_CONFIG_HOME would win over HOME.
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    const auto folder = userPresetFolder();
    for (int i = 0; i < 200; ++i)
    {
        Preset preset;
        preset.name = "Preset " + juce::String(i);
        preset.pattern = "x ~ x [x x] x(3,8)";
        writeUserPreset(preset, folder);
    }
    // Each pass also destroys the processor, so the figure covers construction and destruction
    // together.
    for (auto _ : state)
    {
        VarnelProcessor processor;
        benchmark::DoNotOptimize(processor.userPresets.size());
    }
    home.deleteRecursively();
}
BENCHMARK(ConstructWith200UserPresets)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
