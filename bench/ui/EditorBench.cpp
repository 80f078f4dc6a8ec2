// Building the editor window: typeface, logos, notation table, preset menu,
// every control and its attachment, and the first layout. The processor is
// made once, outside the timing. Goal: <= 150 ms per editor.

#include "plugin/VarnelProcessor.h"
#include "ui/VarnelEditor.h"

#include <benchmark/benchmark.h>

namespace
{
void EditorConstruction(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VarnelProcessor processor;
    for (auto _ : state)
    {
        auto editor = std::make_unique<VarnelEditor>(processor);
        benchmark::DoNotOptimize(editor.get());
        editor.reset();
    }
}
BENCHMARK(EditorConstruction)->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace

BENCHMARK_MAIN();
