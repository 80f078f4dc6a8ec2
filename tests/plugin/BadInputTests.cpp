// Bad input end to end, as tables: host state blobs and preset files that
// are broken, hostile or cannot be written. Each gives what the processor
// promises: a state it cannot read changes nothing, a pattern it refuses is
// stored with its message while the last good pattern plays on, a preset file
// it cannot read is skipped, and a preset that cannot be written leaves the
// folder and the previous file exactly as they were.

#include "plugin/VarnelProcessor.h"
#include "support/BadStates.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using testsupport::savedState;
using testsupport::stateWithPattern;

TEST(BadState, EachCaseGivesItsDocumentedOutcome)
{
    using Outcome = testsupport::BadState::Outcome;
    const auto cases = testsupport::badStates();

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VarnelProcessor processor;
        processor.setPatternText("x(3,8)");
        testsupport::setParameter(processor.parameters, "mix", 0.5f);
        const auto before = savedState(processor);
        const auto playing = processor.currentPattern;
        const auto changes = processor.changeCount;

        processor.setStateInformation(c.data.getData(), static_cast<int>(c.data.getSize()));

        if (c.outcome == Outcome::ignored)
        {
            EXPECT_EQ(savedState(processor), before);
            EXPECT_EQ(processor.changeCount, changes);
            EXPECT_TRUE(processor.lastError.isEmpty());
        }
        else
        {
            // The text is the host's now, shown with the reason it does not play.
            EXPECT_EQ(processor.changeCount, changes + 1);
            EXPECT_NE(processor.getPatternText(), "x(3,8)");
            EXPECT_FALSE(processor.lastError.isEmpty());
            EXPECT_GE(processor.errorPosition, 0);
            EXPECT_LE(processor.errorPosition, static_cast<int>(processor.getPatternText().getNumBytesAsUTF8()));
            EXPECT_EQ(processor.currentPattern, playing);
            // Saved again, it is the state restored: nothing half-taken.
            const auto again = savedState(processor);
            VarnelProcessor other;
            other.setStateInformation(again.getData(), static_cast<int>(again.getSize()));
            EXPECT_EQ(other.getPatternText(), processor.getPatternText());
        }
    }
}

// ---------------------------------------------------------------------------
// Preset files

class BadPresets : public ::testing::Test
{
protected:
    juce::File folder = userPresetFolder();

    void SetUp() override
    {
        folder.getParentDirectory().deleteRecursively();
        ASSERT_TRUE(folder.createDirectory().wasOk());
        ASSERT_TRUE(folder.getChildFile("Keep.json").replaceWithText(kKeep));
    }
    void TearDown() override { folder.getParentDirectory().deleteRecursively(); }

    static constexpr const char* kKeep = "{\"name\": \"Keep\", \"pattern\": \"x ~ x x\", \"attack\": 7}";

    juce::StringArray fileNames() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
            names.add(f.getFileName());
        names.sort(true);
        return names;
    }
};

TEST_F(BadPresets, UnreadableFilesAreSkippedAndOddValuesStayInRange)
{
    struct Case
    {
        const char* what;
        const char* text;
        bool listed;
        const char* cycleName; // the cycle the preset selects when applied
    };
    // clang-format off
    const Case cases[] = {
        {"empty",                 "",                                                     false, nullptr},
        {"not JSON",              "pattern: x ~ x",                                       false, nullptr},
        {"a JSON array",          "[{\"name\": \"A\", \"pattern\": \"x\"}]",              false, nullptr},
        {"NaN",                   "{\"name\": \"N\", \"pattern\": \"x\", \"attack\": NaN}", false, nullptr},
        {"wrong types",           "{\"name\": [1], \"pattern\": \"x x\", \"attack\": \"fast\", \"mix\": {},"
                                  " \"cycle\": \"3\", \"driftVary\": [true]}",           true,  "2 bars"},
        {"huge numbers",          "{\"name\": \"Huge\", \"pattern\": \"x\", \"attack\": 1e308, \"release\": -1e308,"
                                  " \"length\": 1e300, \"swing\": 1e999, \"drift\": -1e999, \"mix\": 3e38,"
                                  " \"cycle\": 1e20}",                                    true,  "4 bars"},
        {"hugely negative cycle", "{\"name\": \"Low\", \"pattern\": \"x\", \"cycle\": -1e20}", true, "1 beat"},
        {"numbers as text",       "{\"name\": \"T\", \"pattern\": \"x\", \"attack\": \"nan\", \"mix\": \"inf\","
                                  " \"cycle\": \"1e20\"}",                               true,  "4 bars"},
        {"a name of only illegal characters",
                                  "{\"name\": \"/:*?<>|\", \"pattern\": \"x ~\"}",        true,  "1 bar"},
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = folder.getChildFile("Case.json");
        ASSERT_TRUE(file.replaceWithText(c.text));
        const auto presets = loadUserPresets();
        ASSERT_EQ(presets.size(), c.listed ? 2u : 1u);
        const auto keep =
            std::find_if(presets.begin(), presets.end(), [](const Preset& p) { return p.name == "Keep"; });
        ASSERT_NE(keep, presets.end());
        EXPECT_FLOAT_EQ(keep->attack, 7.0f);
        if (!c.listed)
            continue;

        const auto& preset = presets[keep == presets.begin() ? 1 : 0];
        VarnelProcessor processor;
        processor.applyPreset(preset);
        for (const auto& row : params::kTable)
        {
            auto* parameter = processor.parameters.getParameter(row.id);
            const float value = processor.parameters.getRawParameterValue(row.id)->load();
            EXPECT_TRUE(std::isfinite(value)) << row.id;
            const auto range = dynamic_cast<juce::RangedAudioParameter*>(parameter)->getNormalisableRange();
            EXPECT_GE(value, range.start) << row.id;
            EXPECT_LE(value, range.end) << row.id;
        }
        EXPECT_EQ(processor.parameters.getParameter("cycle")->getCurrentValueAsText(), c.cycleName);
        EXPECT_EQ(processor.getPatternText(), preset.pattern);
        EXPECT_TRUE(processor.lastError.isEmpty());
    }
}

// Saving where nothing can be written gives false (the editor then shows
// "Preset not saved"); the previous file, the folder's files and the list
// stay as they were.
::testing::AssertionResult nothingWritten(VarnelProcessor& processor, const juce::String& name,
                                          const juce::File& folder, const juce::File& keepFile)
{
    const auto files = [&folder] {
        // Temporary files are hidden and keep the extension.
        return folder.isDirectory() ? folder.findChildFiles(juce::File::findFiles, false, "*.json").size() : 0;
    };
    const auto filesBefore = files();
    const auto keptText = keepFile.loadFileAsString();
    const auto listed = processor.userPresets.size();
    if (processor.saveUserPreset(name, folder))
        return ::testing::AssertionFailure() << name << " was saved";
    if (keepFile.loadFileAsString() != keptText)
        return ::testing::AssertionFailure() << keepFile.getFileName() << " changed";
    if (files() != filesBefore)
        return ::testing::AssertionFailure() << "files were left in " << folder.getFullPathName();
    if (processor.userPresets.size() != listed)
        return ::testing::AssertionFailure() << "the list changed";
    return ::testing::AssertionSuccess();
}

TEST_F(BadPresets, AFolderThatCannotBeWrittenKeepsWhatItHolds)
{
    VarnelProcessor processor;
    processor.setPatternText("x*8");
    const auto keep = folder.getChildFile("Keep.json");

    // A folder without write permission stops everyone but root, and these
    // tests may run as root: a probe file tells.
    ASSERT_EQ(chmod(folder.getFullPathName().toRawUTF8(), 0555), 0);
    const auto probe = folder.getChildFile("probe");
    const bool permissionsHold = !probe.create().wasOk();
    probe.deleteFile();
    if (permissionsHold)
    {
        std::cout << "[ note ] read-only folder: a folder without write permission\n";
        EXPECT_TRUE(nothingWritten(processor, "Keep", folder, keep));
        EXPECT_TRUE(nothingWritten(processor, "New", folder, keep));
    }
    ASSERT_EQ(chmod(folder.getFullPathName().toRawUTF8(), 0755), 0);

    if (!permissionsHold)
    {
        // Root writes anyway: a folder that cannot be made (its parent is a
        // regular file), and an existing folder where even root creates
        // nothing.
        std::cout << "[ note ] read-only folder: running as root, so a folder below a regular file and /proc\n";
        const auto blocker = folder.getChildFile("blocker");
        ASSERT_TRUE(blocker.replaceWithText("keep me"));
        EXPECT_TRUE(nothingWritten(processor, "New", blocker.getChildFile("Presets"), blocker));
        EXPECT_TRUE(nothingWritten(processor, "New", juce::File("/proc/self"), keep));
    }
    EXPECT_TRUE(processor.saveUserPreset("Keep", folder)); // and once writable again, it saves
}

// Writes to files beyond `bytes` fail (EFBIG), as on a full disk, until this
// goes. The limit holds for root too.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a killed process
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok = false;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

TEST_F(BadPresets, AFullDiskKeepsThePreviousFile)
{
    VarnelProcessor processor;
    processor.setPatternText("x*8");
    processor.userPresets = loadUserPresets(folder);
    const auto keep = folder.getChildFile("Keep.json");
    {
        // Room for a few bytes only: the preset's text (about 200 bytes) is
        // cut short.
        const FileSizeLimit fullDisk(16);
        ASSERT_TRUE(fullDisk.ok);
        EXPECT_TRUE(nothingWritten(processor, "Keep", folder, keep)); // would replace Keep.json
        EXPECT_TRUE(nothingWritten(processor, "New", folder, keep));
    }
    ASSERT_TRUE(processor.saveUserPreset("Keep", folder));
    EXPECT_EQ(loadUserPresets(folder).front().pattern, "x*8");
}
} // namespace
