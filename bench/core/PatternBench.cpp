// Parsing and rendering one cycle of every factory preset's pattern.

#include "pattern/Parser.h"

#include "data/MusicianPatterns.h"

#include <benchmark/benchmark.h>

namespace
{

using varnel::testdata::kFactoryPatterns;

void BM_ParseFactoryPatterns(benchmark::State& state)
{
    const orvane::ParseOptions options;
    for (auto _ : state)
        for (const char* text : kFactoryPatterns)
        {
            // The result is built and destroyed inside the timed loop, so the cost of freeing it
            // counts towards the parse.
            orvane::ParseResult result = orvane::parse(text, options);
            benchmark::DoNotOptimize(result);
        }
    // One iteration parses the whole preset list, so the item count is iterations times presets,
    // which makes the rate per parse.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(std::size(kFactoryPatterns)));
    state.SetLabel("per item: one parse");
}
BENCHMARK(BM_ParseFactoryPatterns);

void BM_RenderFactoryPatterns(benchmark::State& state)
{
    std::vector<orvane::Pattern> patterns;
    // Parsing happens before the timed loop, so only rendering is measured.
    for (const char* text : kFactoryPatterns)
        patterns.push_back(orvane::parse(text, {}).pattern);
    orvane::EventSink sink;
    long long cycle = 0;
    for (auto _ : state)
    {
        for (const orvane::Pattern& p : patterns)
        {
            // All patterns share one sink, so it is cleared before each render and no sink is
            // constructed in the timed loop.
            sink.clear();
            p.render(cycle, sink);
            benchmark::DoNotOptimize(sink.count);
        }
        // Advances once per pass: every pattern renders cycle 0, then every pattern cycle 1, and
        // so on.
        ++cycle;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(patterns.size()));
    state.SetLabel("per item: one cycle rendered");
}
BENCHMARK(BM_RenderFactoryPatterns);

// The slowest factory pattern to render, and a text at the work limit.
void BM_RenderOneCycle(benchmark::State& state, const char* text)
{
    const orvane::Pattern p = orvane::parse(text, {}).pattern;
    orvane::EventSink sink;
    long long cycle = 0;
    for (auto _ : state)
    {
        sink.clear();
        p.render(cycle++, sink);
        benchmark::DoNotOptimize(sink.count);
    }
}
BENCHMARK_CAPTURE(BM_RenderOneCycle, glitch_fill, "x x x [x x x x] x [x x] x*4 [x x x x x x x x]");
BENCHMARK_CAPTURE(BM_RenderOneCycle, prime_steps, "[x(2,5), x(3,7), x(5,11)]");
BENCHMARK_CAPTURE(BM_RenderOneCycle, near_work_limit, "x*21000");
// The nested repeats multiply to 32 * 32 * 15 = 15360 hits, fewer than the flat 21000 above, but
// with rev around them.
BENCHMARK_CAPTURE(BM_RenderOneCycle, nested_near_limit, "rev([[x*32]*32]*15)");

} // namespace
