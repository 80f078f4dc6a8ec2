// Cost of the gate per stereo frame at 48 kHz with 512-sample blocks, against
// a floor: the least a smoothed gate can do (a square on/off target, the same
// one-pole attack and release on both sides, one multiply per channel).
// Patterns play over a 4-beat cycle at 120 bpm with the gate open for half of
// each event, so it opens and closes on every event. The onset detector of the
// audio trigger is measured on the same input, alone and in front of the gate.

#include "gate/GateEngine.h"
#include "gate/Lookahead.h"
#include "gate/OnsetDetector.h"
#include "pattern/Parser.h"
#include "pattern/Pattern.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace
{
using namespace orvane;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocksPerRun = 64;

NodePtr hit() { return std::make_shared<HitNode>(std::vector<std::int32_t>{0}, -1); }
NodePtr rest() { return std::make_shared<RestNode>(); }
NodePtr seq(const std::vector<NodePtr>& nodes)
{
    std::vector<Step> steps;
    for (const NodePtr& n : nodes)
        steps.push_back(Step{n, 1.0});
    return std::make_shared<SeqNode>(std::move(steps));
}
NodePtr times(const NodePtr& node, int count)
{
    return seq(std::vector<NodePtr>(static_cast<std::size_t>(count), node));
}

// Input audio, copied into the working buffers before every block so that
// repeated gating does not sink the signal into denormals.
struct Audio
{
    std::vector<float> sourceL, sourceR, left, right;
    float* channels[2] = {nullptr, nullptr};

    Audio() : sourceL(kBlock), sourceR(kBlock), left(kBlock), right(kBlock)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            sourceL[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(i * 0.05));
            sourceR[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(i * 0.07));
        }
        channels[0] = left.data();
        channels[1] = right.data();
    }

    void refill()
    {
        std::memcpy(left.data(), sourceL.data(), sizeof(float) * kBlock);
        std::memcpy(right.data(), sourceR.data(), sizeof(float) * kBlock);
    }
};

void reportPerFrame(benchmark::State& state)
{
    const auto frames = static_cast<double>(state.iterations()) * kBlock * kBlocksPerRun;
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// (a) The floor.
void BM_GateFloor(benchmark::State& state)
{
    Audio audio;
    const double attack = std::exp(-1.0 / (2.0 * 0.001 * kRate));
    const double release = std::exp(-1.0 / (20.0 * 0.001 * kRate));
    const double increment = 16.0 / (2.0 * kRate); // 16 squares per 2-second cycle
    double phase = 0.0;
    double envL = 1.0, envR = 1.0;
    for (auto _ : state)
    {
        for (int block = 0; block < kBlocksPerRun; ++block)
        {
            audio.refill();
            float* left = audio.left.data();
            float* right = audio.right.data();
            for (int i = 0; i < kBlock; ++i)
            {
                const double target = phase < 0.5 ? 1.0 : 0.0;
                phase += increment;
                if (phase >= 1.0)
                    phase -= 1.0;
                envL = target + (envL < target ? attack : release) * (envL - target);
                envR = target + (envR < target ? attack : release) * (envR - target);
                left[i] *= static_cast<float>(envL);
                right[i] *= static_cast<float>(envR);
            }
            benchmark::DoNotOptimize(audio.left.data());
            benchmark::DoNotOptimize(audio.right.data());
        }
    }
    reportPerFrame(state);
}

// `listen`: the onset detector hears each block first and its onsets restart
// the cycle, as with the audio trigger.
void runEngine(benchmark::State& state, NodePtr root, double filter, double stereo, bool listen = false,
               double dynamics = 0.0)
{
    OnsetDetector detector;
    detector.prepare(kRate);
    Lookahead lookahead;
    lookahead.prepare(kRate);
    std::array<Onset, 16> onsets{}, restarts{};
    Audio audio;
    GateEngine engine;
    engine.prepare(kRate);
    engine.submitPattern(std::make_unique<const Pattern>(std::move(root)), -1);
    GateParams params;
    params.length = 0.5;
    params.filter = filter;
    params.stereo = stereo;
    params.dynamics = dynamics;
    Transport transport;
    transport.isPlaying = true;
    const double beatsPerSample = transport.bpm / 60.0 / kRate;
    long long position = 0;
    for (auto _ : state)
    {
        for (int block = 0; block < kBlocksPerRun; ++block)
        {
            audio.refill();
            transport.ppq = static_cast<double>(position) * beatsPerSample;
            if (listen)
            {
                const int found = detector.process(audio.channels, 2, kBlock, onsets);
                const int count =
                    lookahead.plan(std::span(onsets).first(static_cast<std::size_t>(found)), kBlock, restarts);
                for (int k = 0; k < count; ++k)
                    engine.requestRestart(restarts[static_cast<std::size_t>(k)].sample,
                                          restarts[static_cast<std::size_t>(k)].lag);
                lookahead.delay(audio.channels, 2, kBlock);
            }
            engine.process(audio.channels, 2, kBlock, transport, params);
            position += kBlock;
            benchmark::DoNotOptimize(audio.left.data());
        }
    }
    reportPerFrame(state);
}

// (b) «x ~ x [x x]»
void BM_GateDefaultPattern(benchmark::State& state)
{
    runEngine(state, seq({hit(), rest(), hit(), seq({hit(), hit()})}), 0.0, 0.0);
}
// (c) «x*16»
void BM_GateSixteen(benchmark::State& state) { runEngine(state, times(hit(), 16), 0.0, 0.0); }
// (d) 1024 events per cycle
void BM_GateThousandEvents(benchmark::State& state) { runEngine(state, times(hit(), 1024), 0.0, 0.0); }
// (e) «x*16» with the filter at depth 1
void BM_GateSixteenFilter(benchmark::State& state) { runEngine(state, times(hit(), 16), 1.0, 0.0); }
// (f) «x*16» with stereo offset 0.5
void BM_GateSixteenStereo(benchmark::State& state) { runEngine(state, times(hit(), 16), 0.0, 0.5); }

// (j) Sixteen hits with levels, lengths and ties at Dynamics 100 %, beside
// the same sixteen plain hits at 100 % (BM_GateSixteen is them at 0 %).
void BM_GateSixteenShaped(benchmark::State& state)
{
    runEngine(state, parse("[x x. x^0.5 x:0.5 x& x^0.25 x x.]*2", {}).pattern.root, 0.0, 0.0, false, 1.0);
}
void BM_GateSixteenFullDynamics(benchmark::State& state) { runEngine(state, times(hit(), 16), 0.0, 0.0, false, 1.0); }

// (g) «x ~ x [x x]» with the onset detector and the look-ahead in front, as
// the plug-in listening to its input
void BM_GateDefaultPatternListening(benchmark::State& state)
{
    runEngine(state, seq({hit(), rest(), hit(), seq({hit(), hit()})}), 0.0, 0.0, true);
}

// (i) The look-ahead's delay line alone, on stereo blocks.
void BM_LookaheadDelay(benchmark::State& state)
{
    Audio audio;
    Lookahead lookahead;
    lookahead.prepare(kRate);
    for (auto _ : state)
    {
        for (int block = 0; block < kBlocksPerRun; ++block)
        {
            lookahead.delay(audio.channels, 2, kBlock);
            benchmark::DoNotOptimize(audio.left.data());
        }
    }
    reportPerFrame(state);
}

// (h) The onset detector alone, on the same input, and on a drum-like input:
// a decaying noise burst every 125 ms over quiet noise.
void runDetector(benchmark::State& state, bool hits)
{
    Audio audio;
    if (hits)
    {
        std::uint32_t seed = 1;
        for (int i = 0; i < kBlock; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>((seed >> 8) * (1.0 / 8388608.0) - 1.0);
            audio.sourceL[static_cast<std::size_t>(i)] = audio.sourceR[static_cast<std::size_t>(i)] = 0.01f * noise;
        }
    }
    OnsetDetector detector;
    detector.prepare(kRate);
    std::array<Onset, 16> onsets{};
    long long position = 0;
    int found = 0;
    for (auto _ : state)
    {
        for (int block = 0; block < kBlocksPerRun; ++block)
        {
            audio.refill();
            if (hits && position % 6000 < kBlock) // a hit at the start of every 12th block or so
                for (int i = 0; i < kBlock; ++i)
                    audio.left[static_cast<std::size_t>(i)] = audio.right[static_cast<std::size_t>(i)] *=
                        1.0f + 60.0f * std::exp(-i / 100.0f);
            found += detector.process(audio.channels, 2, kBlock, onsets);
            position += kBlock;
        }
    }
    benchmark::DoNotOptimize(found);
    reportPerFrame(state);
}
void BM_OnsetDetector(benchmark::State& state) { runDetector(state, false); }
void BM_OnsetDetectorHits(benchmark::State& state) { runDetector(state, true); }

BENCHMARK(BM_GateFloor);
BENCHMARK(BM_GateDefaultPattern);
BENCHMARK(BM_GateSixteen);
BENCHMARK(BM_GateThousandEvents);
BENCHMARK(BM_GateSixteenFilter);
BENCHMARK(BM_GateSixteenStereo);
BENCHMARK(BM_GateSixteenFullDynamics);
BENCHMARK(BM_GateSixteenShaped);
BENCHMARK(BM_GateDefaultPatternListening);
BENCHMARK(BM_LookaheadDelay);
BENCHMARK(BM_OnsetDetector);
BENCHMARK(BM_OnsetDetectorHits);

} // namespace
