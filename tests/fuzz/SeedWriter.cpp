// Writes the fuzz targets' seed corpora: pattern texts from the factory
// presets, the notation examples and a few texts for the syntax they leave
// out; the same texts with an intent and a seed for the mutation target;
// saved processor states; user preset files; --refuse files.
// fuzz_seed_writer <source folder>: reads its Assets and tests/data, writes
// tests/fuzz/corpus.

#include "plugin/Presets.h"
#include "plugin/VarnelProcessor.h"
#include "support/TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <set>
#include <vector>

namespace
{

// Syntax the factory presets and the notation examples do not show.
const char* const kExtraTexts[] = {
    "// intro\nx ~ x x",    "a = x [x x]\nb = ~ x\n<a b> a // two bars\n",
    "x^0.5 x. x:0.25 x& ~", "[x | ~ | x*2]?0.5 <x [~ x]>!2",
    "transpose(2, x x)",    "ramp(0.2, 1, x*4)",
    "cc(7, x*4)",           "channel(2, x ~ x)",
    "invert(x x ~ x)",      "every(2, off, x*4)",
    "x/3 [x x x]@2 x_ _",   "",
};

void writeFile(const juce::File& file, const void* data, std::size_t size)
{
    if (!file.replaceWithData(data, size))
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
}

void writeText(const juce::File& file, const juce::String& text)
{
    const auto utf8 = text.toStdString();
    writeFile(file, utf8.data(), utf8.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: fuzz_seed_writer <source folder>\n";
        return 2;
    }
    const testsupport::TemporaryHome home("varnel-seeds");
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File source = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    const juce::File corpus = source.getChildFile("tests/fuzz/corpus");
    const juce::File notation = source.getChildFile("Assets/notation.json");

    // Pattern texts, without repeats, in a fixed order.
    std::vector<juce::String> texts;
    std::set<juce::String> seen;
    const auto addText = [&](const juce::String& text) {
        if (seen.insert(text).second)
            texts.push_back(text);
    };
    for (const auto& preset : factoryPresets())
        addText(preset.pattern);
    const auto table = juce::JSON::parse(notation);
    if (auto* rows = table.getProperty("rows", {}).getArray())
        for (const auto& row : *rows)
            addText(row.getProperty("example", {}).toString());
    for (const char* text : kExtraTexts)
        addText(juce::String::fromUTF8(text));

    const auto folder = [&](const char* name) {
        auto f = corpus.getChildFile(name);
        f.deleteRecursively();
        f.createDirectory();
        return f;
    };

    const auto parse = folder("parse");
    const auto mutate = folder("mutate");
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        const auto name = juce::String(static_cast<int>(i)).paddedLeft('0', 3);
        writeText(parse.getChildFile("text-" + name), texts[i]);
        // Intent i mod 16, every fourth with the pitch switch, seed i.
        juce::MemoryBlock input;
        const auto header = static_cast<std::uint8_t>((i % 16) | (i % 4 == 0 ? 0x10 : 0));
        input.append(&header, 1);
        const auto seed = static_cast<std::uint32_t>(i);
        input.append(&seed, sizeof seed);
        const auto utf8 = texts[i].toStdString();
        input.append(utf8.data(), utf8.size());
        writeFile(mutate.getChildFile("text-" + name), input.getData(), input.getSize());
    }

    // Saved states: the default, a factory preset applied, a text of several
    // lines and a text that does not parse (the state keeps it).
    const auto state = folder("state");
    const auto saveState = [&](const char* name, const std::function<void(VarnelProcessor&)>& set) {
        VarnelProcessor processor;
        set(processor);
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        writeFile(state.getChildFile(name), block.getData(), block.getSize());
    };
    saveState("state-default", [](VarnelProcessor&) {});
    saveState("state-preset", [](VarnelProcessor& p) { p.applyPreset(factoryPresets()[5]); });
    saveState("state-lines", [](VarnelProcessor& p) { p.setPatternText("a = x [x x]\n// b\na ~ a"); });
    saveState("state-error", [](VarnelProcessor& p) { p.setPatternText("x [y"); });

    // User preset files as the processor writes them, and a short one.
    const auto preset = folder("preset");
    const auto& factory = factoryPresets();
    for (std::size_t i = 0; i < factory.size(); i += 9)
    {
        auto p = factory[i];
        p.category = "User";
        const auto written = writeUserPreset(p, home.folder.getChildFile("presets"));
        written.copyFileTo(preset.getChildFile("preset-" + juce::String(static_cast<int>(i))));
    }
    writeText(preset.getChildFile("preset-short"), R"({"pattern": "x*4"})");

    // --refuse files: the test data, the plug-in's vocabulary (same shape), a
    // file that refuses the hit word itself.
    const auto refuseSeeds = folder("refuse");
    source.getChildFile("tests/data/refuse.json").copyFileTo(refuseSeeds.getChildFile("refuse-data"));
    source.getChildFile("Assets/vocabulary.json").copyFileTo(refuseSeeds.getChildFile("refuse-vocabulary"));
    writeText(refuseSeeds.getChildFile("refuse-hit"), R"({"refuse": {"x": "no x here"}})");
    return 0;
}
