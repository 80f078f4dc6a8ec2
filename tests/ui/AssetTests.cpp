// The embedded assets the editor draws: both logos parse with their
// proportions, and every notation example parses as the gate reads patterns.

#include "UiTestSupport.h"

#include "OrvaneAssets.h"
#include "VarnelAssets.h"
#include "pattern/Parser.h"
#include "plugin/VarnelProcessor.h"
#include "ui/NotationPanel.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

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
        ASSERT_GT(bounds.getHeight(), 0.0f);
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
    ASSERT_EQ(rows.size(), 23u);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.example);
        const auto result = orvane::parse(row.example.toStdString(), VarnelProcessor::gateOptions());
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_FALSE(result.pattern.empty());
    }
}
