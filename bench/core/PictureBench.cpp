// The editor picture's work on the message thread: finding the step under the
// mouse in a cycle of 1024 steps, and a click from the text to the new text.

#include "pattern/PictureEdits.h"

#include <benchmark/benchmark.h>

namespace
{

// The hit test over a cycle of 1024 steps, at places spread over the cycle.
void BM_PictureHitTest1024(benchmark::State& state)
{
    const orvane::Pattern pattern = orvane::parse("[x ~ x _]*256", {}).pattern;
    orvane::StepSink sink;
    pattern.renderSteps(0, sink);
    double phase = 0.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(orvane::stepAt(sink.steps(), phase));
        phase += 0.618034;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    state.SetLabel(std::to_string(sink.count) + " steps");
}
BENCHMARK(BM_PictureHitTest1024);

// A click, parse and render of the cycle included, on a text a musician might
// write: the hit test, then the new text (which the toggle parses twice: to
// read the text, and to check the result). The picture keeps its sink from
// one render to the next: a fresh one is 512 KB to allocate and clear, which
// costs more than the click itself.
void BM_PictureClick(benchmark::State& state, const char* text, double phase)
{
    orvane::StepSink sink;
    for (auto _ : state)
    {
        const orvane::Pattern pattern = orvane::parse(text, {}).pattern;
        pattern.renderSteps(0, sink);
        const std::optional<std::size_t> step = orvane::stepAt(sink.steps(), phase);
        std::optional<std::string> edited = orvane::toggleStep(text, sink.steps(), step.value_or(0));
        benchmark::DoNotOptimize(edited);
    }
}
BENCHMARK_CAPTURE(BM_PictureClick, plain, "x ~ x x ~ ~ x ~ [x x] ~ x ~ x*2 ~ x ~", 0.5);
BENCHMARK_CAPTURE(BM_PictureClick, euclid_written_out, "x(5,16,3) // five over sixteen\n", 0.25);
BENCHMARK_CAPTURE(BM_PictureClick, definitions,
                  "verse = x ~ x x ~ ~ x ~\nfill = x*16 // the fill\nbreak = [x ~]*4 ~ _\n"
                  "<verse verse fill> every(4, rev, x(3,8) ~ x x) break",
                  0.2);

} // namespace
