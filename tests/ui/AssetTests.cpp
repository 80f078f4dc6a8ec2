// The embedded assets the editor draws: both logos parse with their
// proportions, every notation example parses as the gate reads patterns, and
// the examples of levels, lengths and ties let them be heard.

#include "UiTestSupport.h"

#include "OrvaneAssets.h"
#include "VarnelAssets.h"
#include "pattern/Parser.h"
#include "plugin/VarnelProcessor.h"
#include "ui/NotationPanel.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

// Holds the embedded SVG and JSON assets against the code that consumes them. Each logo is turned
// into a drawable, measured and drawn to picture files that nothing asserts on. The notation JSON
// goes through NotationPanel::parseRows, and each row's example through orvane::parse with the
// processor's gate options, so an example the gate would refuse fails here. Chosen examples are
// also rendered for cycle 0, and their events must show the feature that the row explains.
TEST(Assets, LogosParseWithTheirProportions)
{
    const struct
    {
        const char* name;
        const char* data;
        int size;
        float aspect;
    } cases[] = {
        {"maker", OrvaneAssets::lockupdark_svg, OrvaneAssets::lockupdark_svgSize, 377.0f / 72.0f},
        {"product", VarnelAssets::varnellockupdark_svg, VarnelAssets::varnellockupdark_svgSize, 188.4f / 72.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto drawable = juce::Drawable::createFromImageData(c.data, static_cast<std::size_t>(c.size));
        ASSERT_NE(drawable, nullptr);
        const auto bounds = drawable->getDrawableBounds();
        // Fatal, because the height is the divisor in the next check.
        ASSERT_GT(bounds.getHeight(), 0.0f);
        // Dividing by the expected aspect makes the tolerance relative: for the maker logo 377 /
        // 72 is about 5.24, so a measured ratio from about 4.97 to 5.50 passes.
        EXPECT_NEAR(bounds.getWidth() / bounds.getHeight() / c.aspect, 1.0f, 0.05f);

        // Drawn as the editor's header draws it: 28 pixels high on ink.
        const int h = 28;
        const int w = juce::roundToInt(c.aspect * h);
        juce::Image image(juce::Image::ARGB, w + 20, h + 20, true);
        {
            juce::Graphics g(image);
            g.fillAll(palette::ink);
            drawable->drawWithin(g, juce::Rectangle<float>(10.0f, 10.0f, static_cast<float>(w), static_cast<float>(h)),
                                 juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
        }
        uitest::writePng(image, juce::String("logo-") + c.name);
        juce::Image big(juce::Image::ARGB, w * 4 + 40, h * 4 + 40, true);
        {
            juce::Graphics g(big);
            g.fillAll(palette::ink);
            drawable->drawWithin(g, juce::Rectangle<float>(20.0f, 20.0f, w * 4.0f, h * 4.0f),
                                 juce::RectanglePlacement::centred, 1.0f);
        }
        uitest::writePng(big, juce::String("logo-") + c.name + "-large");
    }
}

TEST(Assets, EveryNotationExampleParsesWithTheGatesOptions)
{
    const auto rows =
        NotationPanel::parseRows(juce::String::fromUTF8(OrvaneAssets::notation_json, OrvaneAssets::notation_jsonSize));
    // The exact count also keeps the loop below from passing on an empty list; a row added to or
    // taken from the JSON has to be counted here too.
    ASSERT_EQ(rows.size(), 30u);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.example);
        const auto result = orvane::parse(row.example.toStdString(), VarnelProcessor::gateOptions());
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_FALSE(result.pattern.empty());
    }
}

TEST(Assets, LevelLengthAndTieExamplesShowThemOff)
{
    const auto rows =
        NotationPanel::parseRows(juce::String::fromUTF8(OrvaneAssets::notation_json, OrvaneAssets::notation_jsonSize));
    enum Shows
    {
        Levels,     // at least two different levels, none fixed
        Velocities, // at least two different MIDI velocities
        Lengths,    // a length other than the step's
        Ties,       // a hit tied to the next
        Rising,     // fixed velocities rising hit by hit
    };
    const struct
    {
        const char* syntax;
        Shows shows;
    } cases[] = {
        {"a^n", Levels},           {"a.", Levels}, {"a^", Levels}, {"a^v", Velocities}, {"a:n", Lengths}, {"a&", Ties},
        {"ramp(v, w, a)", Rising},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.syntax);
        // The syntax strings of the cases must equal those in the JSON to the letter. A renamed
        // row stops the test at the next line, before the iterator is dereferenced.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.syntax == c.syntax; });
        ASSERT_NE(row, rows.end());
        const auto result = orvane::parse(row->example.toStdString(), VarnelProcessor::gateOptions());
        ASSERT_TRUE(result.ok) << result.error;
        orvane::EventSink sink;
        result.pattern.render(0, sink);
        // Only the first sink.count entries belong to this render, so the rest of the sink's
        // storage is left out.
        const std::vector<orvane::Event> events(sink.events.begin(),
                                                sink.events.begin() + static_cast<std::ptrdiff_t>(sink.count));
        // With a single event the check for rising velocities would hold without comparing
        // anything.
        ASSERT_GE(events.size(), 2u);
        std::set<double> velocities;
        bool fixed = false, lengths = false, tied = false, rising = true;
        for (std::size_t i = 0; i < events.size(); ++i)
        {
            velocities.insert(events[i].velocity);
            fixed = fixed || events[i].fixedVelocity;
            lengths = lengths || events[i].lengthScale != 1.0;
            tied = tied || events[i].legato;
            // Strictly rising: velocities 0.3, 0.5, 0.5 fail at the third hit, and one hit without
            // a fixed velocity clears the flag for good.
            rising = rising && events[i].fixedVelocity && (i == 0 || events[i].velocity > events[i - 1].velocity);
        }
        switch (c.shows)
        {
        case Levels: EXPECT_TRUE(velocities.size() >= 2 && !fixed); break;
        case Velocities: EXPECT_TRUE(velocities.size() >= 2 && fixed); break;
        case Lengths: EXPECT_TRUE(lengths); break;
        case Ties: EXPECT_TRUE(tied); break;
        case Rising: EXPECT_TRUE(rising); break;
        }
    }
}
