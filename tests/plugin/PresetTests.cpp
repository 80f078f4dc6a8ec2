/*
 * Follows presets along their whole path: the built-in list, the JSON form, the user's folder on
 * disk, and the processor that applies and saves them. A preset file is parsed into a Preset,
 * applyPreset() turns that into parameter changes and then the pattern text, and
 * currentSettingsAsPreset() with presetToJson() leads back again. The folder on disk is the state
 * shared between tests, since a processor reads it at construction, so the UserPresets fixture
 * clears it before and after each of its tests. HostLog records the order in which a host would
 * see the changes arrive.
 */
#include "plugin/VarnelProcessor.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// Each test gets its own empty user preset folder under a temporary home.
class UserPresets : public ::testing::Test
{
protected:
    juce::File folder = userPresetFolder();

    // Removes the folder's parent with everything in it, not just the presets, so
    // userPresetFolder() must already point below the temporary home when this runs. Clearing
    // beforehand as well drops files that an aborted run left behind.
    void SetUp() override { folder.getParentDirectory().deleteRecursively(); }
    void TearDown() override { folder.getParentDirectory().deleteRecursively(); }

    // Creates the folder on demand, so a test that writes nothing starts without one. A failed
    // ASSERT here returns from this helper only; the calling test goes on.
    void write(const juce::String& fileName, const juce::String& text)
    {
        folder.createDirectory();
        ASSERT_TRUE(folder.getChildFile(fileName).replaceWithText(text));
    }

    // Keeps the order of the list, so comparing the joined names also checks the sorting.
    static juce::StringArray namesOf(const std::vector<Preset>& presets)
    {
        juce::StringArray names;
        for (const auto& p : presets)
            names.add(p.name);
        return names;
    }
};

TEST(FactoryPresets, SixtySevenInOrderAndAllPlayable)
{
    const auto& presets = factoryPresets();
    // Guards the fixed indexes below, which reach up to 66.
    ASSERT_EQ(presets.size(), 67u);
    // Same address on a second call: the list is one shared object and isn't rebuilt for each
    // caller.
    EXPECT_EQ(&presets, &factoryPresets());

    EXPECT_EQ(presets.front().category, "Pulse");
    EXPECT_EQ(presets.front().name, "Four on the floor");
    EXPECT_EQ(presets.front().pattern, "x x x x");
    EXPECT_FLOAT_EQ(presets.front().release, 30.0f);
    EXPECT_FLOAT_EQ(presets.front().length, 0.6f);

    const auto& drunk = presets[31];
    EXPECT_EQ(drunk.name, "Drunk");
    EXPECT_EQ(drunk.pattern, "x [x ~ x] ~ [~ x] x ~ x? ~");
    EXPECT_FLOAT_EQ(drunk.drift, 1.0f);
    EXPECT_TRUE(drunk.driftVary);

    const auto& breathing = presets[38];
    EXPECT_EQ(breathing.name, "Breathing pad");
    EXPECT_FLOAT_EQ(breathing.attack, 120.0f);
    // cycle is an index into the cycle choices, not a number of bars: 3 is "2 bars", and the
    // riser's 4 further down is "4 bars".
    EXPECT_EQ(breathing.cycle, 3);

    // The presets of levels, lengths and ties come last, so that the older
    // presets keep their program numbers.
    const auto& heartbeat = presets[54];
    EXPECT_EQ(heartbeat.category, "Weird");
    EXPECT_EQ(heartbeat.name, "Heartbeat");
    EXPECT_EQ(heartbeat.cycle, 1);
    const auto& riser = presets[56];
    EXPECT_EQ(riser.category, "Accents");
    EXPECT_EQ(riser.name, "Four bar riser");
    EXPECT_EQ(riser.pattern, "ramp(20, 127, x*64)");
    EXPECT_EQ(riser.cycle, 4);
    EXPECT_EQ(presets[62].category, "Accents");
    // The live sets keep their slots in their definitions.
    EXPECT_EQ(presets.back().category, "Live");
    // Covers the last four presets, 63 to 66. Each must give at least three slots when parsed with
    // the gate's own options.
    for (std::size_t i = 63; i < presets.size(); ++i)
    {
        const auto result = orvane::parse(presets[i].pattern.toStdString(), VarnelProcessor::gateOptions());
        EXPECT_GE(result.pattern.slotCount(), 3) << presets[i].name;
    }

    // Presets of a category stand together.
    juce::StringArray seen;
    // A category is noted whenever it differs from the preset before it. An order like Pulse,
    // Clave, Pulse would meet Pulse again in the list and fail. The test for index 0 comes first
    // so that nothing is read before the start.
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        if (i == 0 || presets[i].category != presets[i - 1].category)
        {
            EXPECT_FALSE(seen.contains(presets[i].category)) << presets[i].category;
            seen.add(presets[i].category);
        }
    }
    EXPECT_EQ(seen.joinIntoString(","), "Pulse,Clave,Breaks,Groove,Evolving,Dynamics,Weird,Accents,Live");

    // Parses with the options the processor supplies, so a pattern using syntax the gate doesn't
    // accept fails here with its name and the parser's message.
    for (const auto& preset : presets)
    {
        const auto result = orvane::parse(preset.pattern.toStdString(), VarnelProcessor::gateOptions());
        EXPECT_TRUE(result.ok) << preset.name << ": " << result.error;
    }
}

TEST(PresetJson, MissingKeysAndWrongTypes)
{
    // Keys that are absent take the same values as the parameters' defaults, so a file needs
    // little more than a pattern.
    const auto defaults = presetFromJson(juce::JSON::parse("{\"pattern\": \"x*4\"}"));
    EXPECT_EQ(defaults.category, "User");
    EXPECT_EQ(defaults.name, "");
    EXPECT_FLOAT_EQ(defaults.attack, 2.0f);
    EXPECT_FLOAT_EQ(defaults.release, 20.0f);
    EXPECT_EQ(defaults.cycle, 2);

    // Anything but an object yields a preset with an empty pattern, and the folder loader leaves
    // out presets without a pattern.
    for (const char* notAnObject : {"[1, 2]", "\"text\"", "3", "null"})
        EXPECT_EQ(presetFromJson(juce::JSON::parse(notAnObject)).pattern, "") << notAnObject;

    // Wrong types go through the framework's conversions without harm.
    const auto odd = presetFromJson(
        juce::JSON::parse("{\"name\": 7, \"pattern\": [\"x\"], \"attack\": \"12\", \"release\": {}, \"length\": true,"
                          " \"cycle\": 3.7, \"driftVary\": \"yes\", \"mix\": null}"));
    // The number 7 turns into text, the text "12" into a number and true into 1. The cycle of 3.7
    // is cut to 3, not rounded to 4.
    EXPECT_EQ(odd.name, "7");
    EXPECT_FLOAT_EQ(odd.attack, 12.0f);
    EXPECT_FLOAT_EQ(odd.length, 1.0f);
    EXPECT_EQ(odd.cycle, 3);
}

TEST_F(UserPresets, MissingFolderGivesNoneAndIsNotCreated)
{
    // Loading only reads: with no folder it returns an empty list, and the folder appears with the
    // first save.
    EXPECT_TRUE(loadUserPresets().empty());
    EXPECT_FALSE(folder.exists());
}

TEST_F(UserPresets, ReadsNamesCategoriesDefaultsAndSkipsBadFiles)
{
    // No name inside, so the file's name without its extension, Kick, is used.
    write("Kick.json", "{\"pattern\": \"x*4\"}");
    // The file claims the category Pulse, but whatever is loaded from the user's folder is put
    // under User.
    write("pulse.json", "{\"category\": \"Pulse\", \"name\": \"beta\", \"pattern\": \"x ~\"}");
    write("a.json", "{\"name\": \"Alpha\", \"pattern\": \"x x\"}");
    write("g.json", "{\"name\": \"gamma\", \"pattern\": \"~ x\", \"attack\": 5}");
    write("broken.json", "{\"name\": \"Broken\", \"pattern\": ");
    write("array.json", "[{\"name\": \"Array\", \"pattern\": \"x\"}]");
    write("empty.json", "{\"name\": \"Empty\", \"pattern\": \"\"}");
    write("binary.json", juce::String::fromUTF8("\xff\xfe\x00\x01", 4));
    // A whole number of 19 digits or more, which the framework's JSON reader
    // would overflow on; the same digits inside a string are fine.
    write("huge.json", "{\"name\": \"Huge\", \"pattern\": \"x\", \"attack\": 77777777777777777777}");
    // In the file the name ends in an escaped quote before the closing one, so telling digits in a
    // string from a real number means following the escapes.
    write("digits.json", "{\"name\": \"zulu 77777777777777777777\\\"\", \"pattern\": \"x\"}");
    write("notes.txt", "{\"name\": \"Text\", \"pattern\": \"x\"}");
    // Only the folder itself is searched: a valid preset one level down stays out of the list, as
    // does the .txt file above.
    folder.getChildFile("sub").createDirectory();
    folder.getChildFile("sub").getChildFile("deep.json").replaceWithText("{\"name\": \"Deep\", \"pattern\": \"x\"}");

    const auto presets = loadUserPresets();
    // Sorted by the preset's name, not its file's, and without regard to case: a case-sensitive
    // order would put Kick before beta.
    EXPECT_EQ(namesOf(presets).joinIntoString(","), "Alpha,beta,gamma,Kick,zulu 77777777777777777777\"");
    for (const auto& p : presets)
        EXPECT_EQ(p.category, "User") << p.name;

    // Positions in the sorted list: 3 is Kick, and 2, used at the end, is gamma.
    const auto& kick = presets[3];
    EXPECT_EQ(kick.pattern, "x*4");
    EXPECT_FLOAT_EQ(kick.attack, 2.0f);
    EXPECT_FLOAT_EQ(kick.release, 20.0f);
    EXPECT_FLOAT_EQ(kick.length, 1.0f);
    EXPECT_FLOAT_EQ(kick.swing, 0.0f);
    EXPECT_FLOAT_EQ(kick.drift, 0.0f);
    EXPECT_FLOAT_EQ(kick.mix, 1.0f);
    EXPECT_EQ(kick.cycle, 2);
    EXPECT_FALSE(kick.driftVary);
    EXPECT_FLOAT_EQ(presets[2].attack, 5.0f);
}

TEST_F(UserPresets, ExponentOfTenDigitsOrMoreMakesTheFileUnreadable)
{
    // The framework's JSON reader adds an exponent's digits up in an int,
    // which ten digits can overflow; nine are read.
    write("long.json", "{\"name\": \"Long\", \"pattern\": \"x\", \"drift\": 0.e5000000074505806}");
    // The limit goes by the count of digits, not the value: 1000000000 would still fit a 32-bit
    // int, but its ten digits are enough to reject the file. The sign isn't counted, and a capital
    // E is treated like a small one.
    write("signed.json", "{\"name\": \"Signed\", \"pattern\": \"x\", \"swing\": 2E-1000000000}");
    // Leading zeros count as digits, so this exponent has exactly nine and is read: 1e+000000001
    // is 10, and 0.5e-1 is 0.05.
    write("nine.json", "{\"name\": \"Nine\", \"pattern\": \"x\", \"attack\": 1e+000000001, \"mix\": 0.5e-1}");

    const auto presets = loadUserPresets();
    ASSERT_EQ(namesOf(presets).joinIntoString(","), "Nine");
    EXPECT_FLOAT_EQ(presets[0].attack, 10.0f);
    EXPECT_FLOAT_EQ(presets[0].mix, 0.05f);
}

TEST_F(UserPresets, SavingWritesTheFileAndReloads)
{
    VarnelProcessor processor;
    processor.setPatternText("x ~ x x");
    auto* attack = processor.parameters.getParameter("attack");
    attack->setValueNotifyingHost(attack->convertTo0to1(12.5f));
    processor.parameters.getParameter("driftvary")->setValueNotifyingHost(1.0f);
    auto* cycle = processor.parameters.getParameter("cycle");
    cycle->setValueNotifyingHost(cycle->convertTo0to1(4.0f));

    // Outer spaces are trimmed from the name. The slash stays in the name stored in the JSON but
    // is dropped from the file's name, giving MyGate.json.
    ASSERT_TRUE(processor.saveUserPreset("  My/Gate  "));
    const auto file = folder.getChildFile("MyGate.json");
    ASSERT_TRUE(file.existsAsFile());

    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    const auto text = bytes.toString();
    EXPECT_NE(static_cast<unsigned char>(text[0]), 0xef); // no byte-order mark
    EXPECT_TRUE(text.contains("\r\n"));
    // With each CR LF pair taken out, a newline still left would be a bare one, so this rejects
    // mixed line endings.
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\n'));
    // The keys are searched with their quotes, so "drift" can't match the start of "driftVary".
    const juce::StringArray keys{"\"category\"", "\"name\"",  "\"pattern\"", "\"attack\"", "\"release\"",  "\"length\"",
                                 "\"swing\"",    "\"drift\"", "\"mix\"",     "\"cycle\"",  "\"driftVary\""};
    // Starts at -1 because indexOf() gives -1 for a missing key: a missing key then fails the same
    // comparison as one out of order, even the first.
    int last = -1;
    for (const auto& key : keys)
    {
        const int at = text.indexOf(key);
        EXPECT_GT(at, last) << key;
        last = at;
    }

    const auto json = juce::JSON::parse(text);
    EXPECT_EQ(json["name"].toString(), "My/Gate");
    EXPECT_EQ(json["category"].toString(), "User");
    EXPECT_EQ(json["pattern"].toString(), "x ~ x x");
    EXPECT_DOUBLE_EQ(static_cast<double>(json["attack"]), 12.5); // at the parameter's step, not 12.4999990...
    // The types in the file matter as well as the values: the choice is stored as a whole number
    // and the switch as true or false, not as 4.0 or 1.
    EXPECT_TRUE(json["cycle"].isInt());
    EXPECT_EQ(static_cast<int>(json["cycle"]), 4);
    EXPECT_TRUE(json["driftVary"].isBool());

    // A successful save also refreshes the processor's own list, with no separate reload.
    ASSERT_EQ(processor.userPresets.size(), 1u);
    EXPECT_EQ(processor.userPresets[0].name, "My/Gate");

    // The same name again replaces the file.
    processor.setPatternText("x*8");
    // The same name leads to the same file name, so the second save overwrites it and the list
    // still has one entry, now with the new pattern.
    ASSERT_TRUE(processor.saveUserPreset("My/Gate"));
    ASSERT_EQ(processor.userPresets.size(), 1u);
    EXPECT_EQ(processor.userPresets[0].pattern, "x*8");
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false).size(), 1);

    // A new processor reads it at construction.
    VarnelProcessor another;
    ASSERT_EQ(another.userPresets.size(), 1u);
    EXPECT_EQ(another.userPresets[0].pattern, "x*8");
}

TEST_F(UserPresets, NamesWithoutLegalCharactersAndBlockedFoldersWriteNothing)
{
    VarnelProcessor processor;
    // Nothing is left of this name after trimming, and nothing of the next once the characters not
    // allowed in file names are gone. Both are refused before a file is made.
    EXPECT_FALSE(processor.saveUserPreset("   "));
    EXPECT_FALSE(processor.saveUserPreset("/:*?\"<>|"));
    EXPECT_TRUE(folder.findChildFiles(juce::File::findFiles, true).isEmpty());

    // A file where the folder should be: nothing written, the file untouched.
    folder.getParentDirectory().createDirectory();
    // Puts a plain file at the folder's own path, so the folder can't be created and the save must
    // report failure. The fixture's clean-up removes this file along with the parent.
    ASSERT_TRUE(folder.replaceWithText("keep me"));
    EXPECT_FALSE(processor.saveUserPreset("Blocked"));
    EXPECT_EQ(folder.loadFileAsString(), "keep me");
    EXPECT_TRUE(processor.userPresets.empty());
}
// What a host and the state see, in order: each parameter's gesture begin
// and end and its value change (by ID), and each change of the text.
class HostLog final : public juce::AudioProcessorListener, public juce::ValueTree::Listener
{
public:
    // One entry per event, such as "begin attack", "set attack", "end attack" or "text".
    std::vector<std::string> entries;

    // Keeps a reference and registers with both the processor and its state, so the processor must
    // outlive the log. Declaring the log after it, as the test does, ensures that the log is
    // destroyed and unregistered first.
    explicit HostLog(VarnelProcessor& p) : processor(p)
    {
        processor.addListener(this);
        processor.parameters.state.addListener(this);
    }
    ~HostLog() override
    {
        processor.parameters.state.removeListener(this);
        processor.removeListener(this);
    }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { add("set", index); }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { add("begin", index); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { add("end", index); }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    // The state also reports properties of its child trees, where the parameters' values are kept;
    // the filter lets just the pattern through, so those don't add entries.
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override
    {
        if (property.toString() == "pattern")
            entries.push_back("text");
    }

private:
    VarnelProcessor& processor;

    void add(const char* what, int index)
    {
        // Turns the host's index into an ID so that the expected log can be read by name. The cast
        // result is used unchecked: the parameters must carry an ID.
        const auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]);
        entries.push_back(std::string(what) + " " + parameter->paramID.toStdString());
    }
};

TEST(ApplyPreset, SetsTheEightParametersEachInOneGestureThenTheText)
{
    VarnelProcessor processor;
    // Each value differs from its parameter's default, so a setting that applyPreset() left out
    // would show in the checks below. Dynamics, stereo, filter and evolve are not given here.
    Preset preset;
    preset.category = "Breaks";
    preset.name = "Test";
    preset.pattern = "x(3,8) ~";
    preset.attack = 12.5f;
    preset.release = 150.0f;
    preset.length = 0.4f;
    preset.swing = 0.3f;
    preset.drift = 0.6f;
    preset.mix = 0.7f;
    preset.cycle = 4;
    preset.driftVary = true;

    // Attached only now, so that what happens while the processor is built stays out of the log.
    HostLog log(processor);
    processor.applyPreset(preset);

    // Eight parameters with three entries each, then the text: 25 in all. The exact comparison
    // also rules out events for settings the preset doesn't give, and a text change before the
    // last parameter.
    std::vector<std::string> expected;
    for (const char* id : {"attack", "release", "length", "swing", "drift", "driftvary", "mix", "cycle"})
        for (const char* what : {"begin ", "set ", "end "})
            expected.push_back(what + std::string(id));
    expected.push_back("text");
    EXPECT_EQ(log.entries, expected);

    // Raw values are in plain units, not normalised, so they compare directly with the preset's
    // fields.
    const auto raw = [&](const char* id) { return processor.parameters.getRawParameterValue(id)->load(); };
    EXPECT_NEAR(raw("attack"), 12.5f, 1e-3f);
    EXPECT_NEAR(raw("release"), 150.0f, 1e-2f);
    EXPECT_NEAR(raw("length"), 0.4f, 1e-5f);
    EXPECT_NEAR(raw("swing"), 0.3f, 1e-5f);
    EXPECT_NEAR(raw("drift"), 0.6f, 1e-5f);
    EXPECT_EQ(raw("driftvary"), 1.0f);
    EXPECT_NEAR(raw("mix"), 0.7f, 1e-5f);
    EXPECT_EQ(raw("cycle"), 4.0f);
    EXPECT_EQ(processor.getPatternText(), "x(3,8) ~");
    EXPECT_TRUE(processor.lastError.isEmpty());

    // Saving the settings gives the preset back.
    const auto saved = processor.currentSettingsAsPreset("Again");
    EXPECT_EQ(saved.category, "User");
    EXPECT_EQ(saved.name, "Again");
    EXPECT_EQ(saved.pattern, preset.pattern);
    EXPECT_NEAR(saved.attack, preset.attack, 1e-3f);
    EXPECT_NEAR(saved.release, preset.release, 1e-2f);
    EXPECT_NEAR(saved.length, preset.length, 1e-5f);
    EXPECT_NEAR(saved.swing, preset.swing, 1e-5f);
    EXPECT_NEAR(saved.drift, preset.drift, 1e-5f);
    EXPECT_NEAR(saved.mix, preset.mix, 1e-5f);
    EXPECT_EQ(saved.cycle, preset.cycle);
    EXPECT_EQ(saved.driftVary, preset.driftVary);
    // The preset gave no dynamics, but saving takes it from the knob, which still stands at its
    // default of 1.
    EXPECT_FLOAT_EQ(saved.dynamics, 1.0f);
}

// Dynamics: a preset that does not give it (a user file saved before it
// existed) leaves the knob where it is; one that gives it sets it; every
// factory preset plays at 100 %; a saved preset writes it.
TEST(ApplyPreset, DynamicsOnlyWhereThePresetGivesIt)
{
    VarnelProcessor processor;
    // Moved off its default of 1, so that falling back to the default for a missing key would be
    // noticed.
    testsupport::setParameter(processor.parameters, "dynamics", 0.3f);
    const auto raw = [&] { return processor.parameters.getRawParameterValue("dynamics")->load(); };

    processor.applyPreset(presetFromJson(juce::JSON::parse(R"({"pattern": "x x. x x."})")));
    EXPECT_FLOAT_EQ(raw(), 0.3f);
    processor.applyPreset(presetFromJson(juce::JSON::parse(R"({"pattern": "x x. x x.", "dynamics": 0.75})")));
    EXPECT_FLOAT_EQ(raw(), 0.75f);
    EXPECT_FLOAT_EQ(static_cast<float>(presetToJson(processor.currentSettingsAsPreset("Soft"))["dynamics"]), 0.75f);
    for (const auto& factory : factoryPresets())
        EXPECT_FLOAT_EQ(factory.dynamics, 1.0f) << factory.name;
    // The knob is at 0.75 from the step before, so reaching 1 shows that a factory preset does set
    // dynamics.
    processor.applyPreset(factoryPresets().front());
    EXPECT_FLOAT_EQ(raw(), 1.0f);
}

// Stereo, Filter and Evolve shape the sound too: a preset that gives them sets
// them; an older file without them, and a factory preset (none gives them),
// leave them where they are.
TEST(ApplyPreset, StereoFilterAndEvolveOnlyWhereThePresetGivesThem)
{
    struct Case
    {
        const char* key;
        const char* id;
        float set;   // where the knob stands before
        float given; // what the preset file gives
    };
    // The positions before are all away from the default of 0, and the given values differ from
    // both. For evolve the numbers are choice indexes: from 3, "Every 4", to 1, "Every cycle".
    const Case cases[] = {
        {"stereo", "stereo", -0.4f, 0.25f},
        {"filter", "filter", 0.3f, 0.8f},
        {"evolve", "evolve", 3.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        // A new processor for each case, so the one before leaves nothing behind.
        VarnelProcessor processor;
        testsupport::setParameter(processor.parameters, c.id, c.set);
        const auto raw = [&] { return processor.parameters.getRawParameterValue(c.id)->load(); };

        processor.applyPreset(presetFromJson(juce::JSON::parse(R"({"pattern": "x ~ x x", "release": 30})")));
        EXPECT_FLOAT_EQ(raw(), c.set);
        // Joins up the file's text with the key under test, for stereo {"pattern": "x x",
        // "stereo": 0.25}.
        const auto given = juce::String(R"({"pattern": "x x", ")") + c.key + "\": " + juce::String(c.given) + "}";
        processor.applyPreset(presetFromJson(juce::JSON::parse(given)));
        EXPECT_NEAR(raw(), c.given, 1e-6f);
        EXPECT_NEAR(static_cast<float>(presetToJson(processor.currentSettingsAsPreset("Mine"))[c.key]), c.given, 1e-6f);
        // Unlike dynamics, which a factory preset puts back to 100 %, these three must keep the
        // value the user's preset gave them.
        processor.applyPreset(factoryPresets().front());
        EXPECT_NEAR(raw(), c.given, 1e-6f);
    }
}

// A saved preset holds every setting that shapes the sound, each at its
// parameter's step, and none of the routing.
TEST(PresetJson, SavedSettingsAreWrittenAtTheirStep)
{
    VarnelProcessor processor;
    // Tempo is moved too, so the routing check below runs with a value that isn't its default.
    for (const auto& [id, value] : std::vector<std::pair<const char*, float>>{
             {"release", 15.0f}, {"attack", 0.37f}, {"mix", 0.4f}, {"stereo", -0.4f}, {"tempo", 96.3f}})
        testsupport::setParameter(processor.parameters, id, value);
    // Asks for up to 15 decimals so that float noise can't hide: 0.37 as a float is about
    // 0.370000005 as a double, which would not match the text expected below.
    const auto text = juce::JSON::toString(presetToJson(processor.currentSettingsAsPreset("Steps")), false, 15);
    for (const char* written : {"\"release\": 15,", "\"attack\": 0.37,", "\"mix\": 0.4,", "\"stereo\": -0.4,",
                                "\"dynamics\": 1,", "\"filter\": 0,", "\"evolve\": 0"})
        EXPECT_TRUE(text.contains(written)) << written << " not in " << text;
    for (const char* routing : {"trigger", "sync", "slotmode", "tempo", "audition", "midiout"})
        EXPECT_FALSE(text.contains(juce::String("\"") + routing + "\"")) << routing;
}
} // namespace
