// Mutation on every factory preset's pattern with each rhythm intent and 100
// seeds: the mean and the worst time of one call. An evolution runs on the
// message thread, so the worst case matters as much as the mean.

#include "mutate/Mutate.h"

#include "data/MusicianPatterns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace
{

using varnel::testdata::kFactoryPatterns;

constexpr orvane::Intent kRhythmIntents[] = {
    orvane::Intent::SurpriseMe, orvane::Intent::Push,  orvane::Intent::Fill,   orvane::Intent::Ghost,
    orvane::Intent::Roll,       orvane::Intent::Space, orvane::Intent::Answer, orvane::Intent::Shuffle,
};

constexpr unsigned kSeeds = 100;

// Each call is timed kRepeats times. Its cost is the fastest of them: on a
// shared machine a single timing can include a preemption that says nothing
// about the engine. The slowest single timing is reported as well.
constexpr int kRepeats = 3;

struct Timing
{
    double total = 0.0;    // sum of the calls' costs
    double worst = 0.0;    // slowest call cost
    double worstRaw = 0.0; // slowest single timing
    long long calls = 0;
    long long changed = 0;

    void time(const char* text, unsigned seed, orvane::Intent intent)
    {
        using Clock = std::chrono::steady_clock;
        double best = 1e300;
        for (int r = 0; r < kRepeats; ++r)
        {
            const auto start = Clock::now();
            std::string result = orvane::mutate(text, seed, intent, orvane::MutateOptions{});
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            benchmark::DoNotOptimize(result);
            best = std::min(best, ms);
            worstRaw = std::max(worstRaw, ms);
            if (r == 0)
                changed += result != text ? 1 : 0;
        }
        worst = std::max(worst, best);
        total += best;
        ++calls;
    }

    void report(benchmark::State& state) const
    {
        state.counters["calls"] = static_cast<double>(calls);
        state.counters["mean_ms"] = total / static_cast<double>(calls);
        state.counters["worst_ms"] = worst;
        state.counters["worst_raw_ms"] = worstRaw;
        state.counters["changed_pct"] = 100.0 * static_cast<double>(changed) / static_cast<double>(calls);
    }
};

// Every preset, intent and seed once per iteration.
void MutatePresets(benchmark::State& state)
{
    Timing timing;
    for (auto _ : state)
        for (const char* text : kFactoryPatterns)
            for (const orvane::Intent intent : kRhythmIntents)
                for (unsigned seed = 0; seed < kSeeds; ++seed)
                    timing.time(text, seed, intent);
    timing.report(state);
}
BENCHMARK(MutatePresets)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same per intent, to see which intents cost the most.
void MutatePresetsByIntent(benchmark::State& state)
{
    const orvane::Intent intent = kRhythmIntents[state.range(0)];
    Timing timing;
    for (auto _ : state)
        for (const char* text : kFactoryPatterns)
            for (unsigned seed = 0; seed < kSeeds; ++seed)
                timing.time(text, seed, intent);
    state.SetLabel(orvane::intentName(intent));
    timing.report(state);
}
BENCHMARK(MutatePresetsByIntent)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(1);

// Texts far outside what anyone types: long, deep or heavy. They must come
// back promptly (unchanged, or changed within the limits).
void MutateHostile(benchmark::State& state)
{
    std::vector<std::string> texts;
    std::string steps;
    while (steps.size() < 10000)
        steps += "x ~ [x x] ";
    texts.push_back(steps.substr(0, 10000));
    texts.push_back(std::string(10000, 'x'));
    texts.push_back(std::string(5000, '['));
    texts.push_back("[[x*64]*64]*64*64");
    std::string doubling = "a = x x\n";
    for (char name = 'b'; name < 'b' + 13; ++name)
        doubling +=
            std::string(1, name) + " = " + static_cast<char>(name - 1) + " " + static_cast<char>(name - 1) + "\n";
    texts.push_back(doubling + "n");
    std::string comments;
    for (int k = 0; k < 2000; ++k)
        comments += "// c\n";
    texts.push_back(comments + "x ~ x x");

    const std::string& text = texts[static_cast<std::size_t>(state.range(0))];
    unsigned seed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(orvane::mutate(text, seed++, orvane::Intent::SurpriseMe, orvane::MutateOptions{}));
}
BENCHMARK(MutateHostile)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

} // namespace
