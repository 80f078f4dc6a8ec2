// Building the editor window: typeface, logos, notation table, preset menu,
// every control and its attachment, and the first layout. The processor is
// made once, outside the timing. Goal: <= 150 ms per editor.
// A click on a step of the picture, from the mouse to the new text in the
// processor (parsed, handed to the engine, on the undo history) and in the
// field. Goal: <= 2 ms.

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

void PictureClickToField(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VarnelProcessor processor;
    processor.setPatternText("kick ~ snare [hat hat] ~ kick*2 [~ snare] // verse\nfill = hat*8");
    VarnelEditor editor(processor);
    editor.timerCallback();
    auto& view = editor.view;
    const auto main = view.currentAreas().main;
    const juce::Point<float> at(main.getX() + 0.3f * main.getWidth(), main.getCentreY());
    const auto event = [&](bool down) {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                                down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(), 0.0f, 0.0f, 0.0f,
                                0.0f, 0.0f, &view, &view, now, at, now, 1, false);
    };
    const auto before = processor.getPatternText();
    view.mouseDown(event(true));
    view.mouseUp(event(false));
    if (processor.getPatternText() == before || editor.patternField.getText() == before)
        state.SkipWithError("the click changed nothing");
    // Each click toggles the same step, on and off.
    for (auto _ : state)
    {
        view.mouseDown(event(true));
        view.mouseUp(event(false));
        benchmark::DoNotOptimize(editor.patternField.getTotalNumChars());
    }
}
BENCHMARK(PictureClickToField)->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace

BENCHMARK_MAIN();
