// The pattern view's paint into a software image, per factory preset with
// its settings and with level meters filled by one cycle of the pad sound
// through the gate. Per preset it times a steady frame (playhead and meters
// moved; the cached shapes are reused) and a frame that redraws the shapes
// (a new cycle). Counters give the median and the worst over the presets,
// in milliseconds of the painting thread's processor time (other programs
// on the machine do not count). Goals: default size (996 x 202) median
// <= 2.5, worst <= 6; largest editor (1856 x 726) median <= 12, worst <= 20;
// a cycle of 1024 events at the default size <= 60.
// VIEW_BENCH_LIST=1 lists each preset's redraw time on standard error.
//
// ComposeFrame puts one frame of the view's inner area together (background
// and grid, input level, the cached picture of the cycle, output level, into
// the opaque image the view draws) with the view's compositor and, for
// comparison, with the framework's own fills of the same layers; the
// figures are quoted in ui/ViewCompositor.h.

#include "plugin/Params.h"
#include "plugin/Presets.h"
#include "plugin/VarnelProcessor.h"
#include "ui/VarnelView.h"
#include "ui/ViewCompositor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 1024;
constexpr int kSteadyFrames = 7;

struct Rig
{
    juce::ScopedJuceInitialiser_GUI juce;
    VarnelProcessor processor;
    VarnelView view{processor};
    juce::Image image;
    juce::AudioBuffer<float> buffer{2, kBlock};
    juce::MidiBuffer midi;

    Rig(int width, int height) : image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType())
    {
        view.setSize(width, height);
        processor.setPlayConfigDetails(2, 2, kRate, kBlock);
        processor.prepareToPlay(kRate, kBlock);
        auto* audition = processor.parameters.getParameter(params::idOf(params::audition));
        audition->setValueNotifyingHost(audition->convertTo0to1(1.0f)); // the pad
    }

    // The preset's settings and text, then one cycle of audio (and a little
    // more) so both meters hold a whole cycle of levels.
    void load(const juce::String& text, const Preset* preset)
    {
        if (preset != nullptr)
            processor.applyPreset(*preset);
        else
            processor.setPatternText(text);
        view.period = processor.currentPattern->effectivePeriod();
        processor.prepareToPlay(kRate, kBlock);
        const auto cycleIndex =
            params::choiceIndex(processor.parameters.getRawParameterValue(params::idOf(params::cycle))->load(),
                                static_cast<int>(params::cycleBeats.size()) - 1);
        const double seconds = params::cycleBeats[static_cast<std::size_t>(cycleIndex)] * 60.0 / 120.0 * 1.05;
        for (int done = 0; done < static_cast<int>(seconds * kRate); done += kBlock)
        {
            buffer.clear();
            midi.clear();
            processor.processBlock(buffer, midi);
        }
    }

    double paintMs()
    {
        const double start = threadMs();
        {
            juce::Graphics g(image);
            view.paint(g);
        }
        return threadMs() - start;
    }

    static double threadMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    }

    // A frame later: the playhead moved and the audio thread wrote a bin.
    void advance(int frame)
    {
        auto& engine = processor.engine;
        engine.lastPhase.store(std::fmod(engine.lastPhase.load() + 0.013, 1.0));
        const auto bin = static_cast<std::size_t>((frame * 37) % orvane::GateEngine::kMeterBins);
        engine.outputPeak[bin].store(engine.outputPeak[bin].load() * 0.97f);
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void setHome()
{
    static const auto home = [] {
        auto folder = juce::File::createTempFile("varnel-bench-home");
        folder.createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv("XDG_CONFIG_HOME");
        return folder;
    }();
    juce::ignoreUnused(home);
}

void FactoryPresets(benchmark::State& state)
{
    setHome();
    Rig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto& presets = factoryPresets();
    std::vector<double> steady, redraw;
    // A first paint fills the framework's glyph and gradient caches and
    // allocates the view's images; it is not a frame a user sees repeatedly.
    rig.load(presets.front().pattern, &presets.front());
    rig.paintMs();
    for (auto _ : state)
    {
        for (const auto& preset : presets)
        {
            state.PauseTiming();
            rig.load(preset.pattern, &preset);
            state.ResumeTiming();
            // A new cycle: the shapes are drawn again.
            auto& engine = rig.processor.engine;
            engine.lastCycle.store(engine.lastCycle.load() + 1);
            redraw.push_back(rig.paintMs());
            if (std::getenv("VIEW_BENCH_LIST") != nullptr)
                std::fprintf(stderr, "%8.2f ms  %s  «%s»\n", redraw.back(), preset.name.toRawUTF8(),
                             preset.pattern.toRawUTF8());
            std::vector<double> frames;
            for (int f = 0; f < kSteadyFrames; ++f)
            {
                rig.advance(f);
                frames.push_back(rig.paintMs());
            }
            steady.push_back(median(frames));
        }
    }
    state.counters["steady_median_ms"] = median(steady);
    state.counters["steady_worst_ms"] = *std::max_element(steady.begin(), steady.end());
    state.counters["redraw_median_ms"] = median(redraw);
    state.counters["redraw_worst_ms"] = *std::max_element(redraw.begin(), redraw.end());
}
BENCHMARK(FactoryPresets)->Args({996, 202})->Args({1856, 726})->Iterations(2)->Unit(benchmark::kMillisecond);

// A cycle of 1024 events, the most a cycle holds, drawn from scratch.
void ThousandEventCycle(benchmark::State& state)
{
    setHome();
    Rig rig(996, 202);
    rig.load("x*1024", nullptr);
    if (rig.processor.errorPosition >= 0)
    {
        state.SkipWithError("the 1024-event pattern does not parse");
        return;
    }
    auto& engine = rig.processor.engine;
    for (auto _ : state)
    {
        engine.lastCycle.store(engine.lastCycle.load() + 1);
        juce::Graphics g(rig.image);
        rig.view.paint(g);
    }
}
BENCHMARK(ThousandEventCycle)->Unit(benchmark::kMillisecond);
// The layers of one frame of the inner area at 1x scale, made once: a
// background with the grid, a picture of sixteen cells with their gate
// shapes, partly transparent, and two level silhouettes, both as the
// half-heights per column the compositor reads and as the outline path the
// framework fills.
struct FrameLayers
{
    int width, height;
    juce::Image base, shapes;
    std::vector<float> inputHeights, outputHeights;
    float inputHighest = 0.0f, outputHighest = 0.0f;
    juce::Path inputPath, outputPath;
    juce::Colour inputColour = juce::Colour(0x1AF0EBE0), outputColour = juce::Colour(0x8CF0EBE0);

    FrameLayers(int w, int h)
        : width(w), height(h), base(juce::Image::ARGB, w, h, false, juce::SoftwareImageType()),
          shapes(juce::Image::ARGB, w, h, true, juce::SoftwareImageType()), inputHeights(static_cast<std::size_t>(w)),
          outputHeights(static_cast<std::size_t>(w))
    {
        const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
        {
            juce::Graphics g(base);
            g.fillAll(juce::Colour(0xFF17181C));
            g.setColour(juce::Colour(0x992A2C33));
            for (int k = 1; k < 16; ++k)
                g.fillRect(fw * static_cast<float>(k) / 16.0f - 0.5f, 0.0f, 1.0f, fh);
        }
        {
            juce::Graphics g(shapes);
            g.setGradientFill(
                juce::ColourGradient(juce::Colour(0xFFE8A33D), 0.0f, 0.0f, juce::Colour(0xFF8B6CF0), fw, 0.0f, false));
            for (int k = 0; k < 16; ++k)
            {
                const float x = fw * static_cast<float>(k) / 16.0f;
                g.setOpacity(0.18f);
                g.fillRoundedRectangle(x, 0.0f, fw / 16.0f - 3.0f, fh, 5.0f);
                g.setOpacity(1.0f);
                const orvane::ShapedSpan hit{.start = k / 16.0, .end = (k + 0.6) / 16.0, .noteOnset = k / 16.0};
                juce::Path shape;
                VarnelView::addRunShape(shape, {&hit, 1}, {0.0f, 0.0f, fw, fh}, 2.0f, 12.0f);
                g.fillPath(shape);
            }
        }
        const float centre = fh * 0.5f;
        for (int x = 0; x < w; ++x)
        {
            const auto fx = static_cast<float>(x);
            const float level = 0.5f + 0.4f * std::sin(fx * 0.031f);
            inputHeights[static_cast<std::size_t>(x)] = 0.48f * fh * level;
            outputHeights[static_cast<std::size_t>(x)] =
                0.48f * fh * level * (std::fmod(fx, fw / 16.0f) < fw / 32.0f ? 1.0f : 0.1f);
            inputHighest = std::max(inputHighest, inputHeights[static_cast<std::size_t>(x)]);
            outputHighest = std::max(outputHighest, outputHeights[static_cast<std::size_t>(x)]);
        }
        for (auto [heights, path] : {std::pair{&inputHeights, &inputPath}, std::pair{&outputHeights, &outputPath}})
        {
            path->startNewSubPath(0.0f, centre);
            for (int x = 0; x < w; ++x)
                path->lineTo(static_cast<float>(x), centre - (*heights)[static_cast<std::size_t>(x)]);
            for (int x = w - 1; x >= 0; --x)
                path->lineTo(static_cast<float>(x), centre + (*heights)[static_cast<std::size_t>(x)]);
            path->closeSubPath();
        }
    }
};

// Arguments: width, height, and 0 for the compositor or 1 for the
// framework's fills.
void ComposeFrame(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const FrameLayers layers(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const float centre = static_cast<float>(layers.height) * 0.5f;
    const ViewCompositor::Span all{0, layers.width, 0, layers.height};
    ViewCompositor compositor;
    compositor.resize(layers.width, layers.height);
    compositor.setBase(layers.base);
    juce::Image target(juce::Image::RGB, layers.width, layers.height, false, juce::SoftwareImageType());
    const bool framework = state.range(2) != 0;
    for (auto _ : state)
    {
        if (framework)
        {
            juce::Graphics g(target);
            g.drawImageAt(layers.base, 0, 0);
            g.setColour(layers.inputColour);
            g.fillPath(layers.inputPath);
            g.drawImageAt(layers.shapes, 0, 0);
            g.setColour(layers.outputColour);
            g.fillPath(layers.outputPath);
        }
        else
        {
            compositor.startFromBase(all);
            compositor.addSilhouette(layers.inputHeights.data(), centre, layers.inputHighest,
                                     layers.inputColour.getPixelARGB().getNativeARGB(), all);
            compositor.addImage(layers.shapes, all);
            compositor.addSilhouette(layers.outputHeights.data(), centre, layers.outputHighest,
                                     layers.outputColour.getPixelARGB().getNativeARGB(), all);
            compositor.finish(all);
        }
        benchmark::ClobberMemory();
    }
}
// The view's inner area at the default and the largest editor size.
BENCHMARK(ComposeFrame)
    ->ArgNames({"width", "height", "framework"})
    ->Args({968, 170, 0})
    ->Args({968, 170, 1})
    ->Args({1828, 694, 0})
    ->Args({1828, 694, 1})
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
