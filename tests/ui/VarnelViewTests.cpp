// The pattern view: caption, geometry, meter bins, gate shapes, the repaint
// decision, the cached picture, and one paint per state with sampled pixels.

#include "UiTestSupport.h"

#include "plugin/Params.h"
#include "plugin/Presets.h"
#include "plugin/VarnelProcessor.h"
#include "ui/Palette.h"
#include "ui/VarnelView.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

const juce::String dot = juce::String("  ") + juce::String(juce::CharPointer_UTF8("\xc2\xb7")) + "  ";

class ViewTest : public ::testing::Test
{
public:
    ViewTest() { view.setSize(996, 202); }

    void setParameter(const char* id, float value)
    {
        auto* p = processor.parameters.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }
    void setPattern(const juce::String& text)
    {
        processor.setPatternText(text);
        ASSERT_LT(processor.errorPosition, 0) << text;
        view.period = processor.currentPattern->effectivePeriod();
    }
    void setEngine(std::int64_t cycle, double phase, bool active)
    {
        processor.engine.lastCycle.store(cycle);
        processor.engine.lastPhase.store(phase);
        processor.engine.patternActive.store(active);
    }
    void fillMeters(float input, float output)
    {
        for (int i = 0; i < orvane::GateEngine::kMeterBins; ++i)
        {
            const float shape = 0.6f + 0.4f * std::sin(static_cast<float>(i) * 0.05f);
            processor.engine.inputPeak[static_cast<std::size_t>(i)].store(input * shape);
            processor.engine.outputPeak[static_cast<std::size_t>(i)].store(output * shape
                                                                           * ((i / 128) % 2 == 0 ? 1.0f : 0.1f));
        }
    }
    juce::Image paintView(const juce::String& name)
    {
        juce::Image image(juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        {
            juce::Graphics g(image);
            g.fillAll(palette::ink);
            view.paintEntireComponent(g, true);
        }
        uitest::writePng(image, name);
        return image;
    }
    // The largest share of a gradient colour (strong red or blue over green)
    // among the pixels of a rectangle.
    static int signalPixels(const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                if (c.getRed() > 150 && c.getRed() > c.getBlue() + 40)
                    ++count;
                else if (c.getBlue() > 150 && c.getBlue() > c.getGreen() + 40)
                    ++count;
            }
        return count;
    }

    VarnelProcessor processor;
    VarnelView view{processor};
};

} // namespace

TEST(VarnelViewCaption, Texts)
{
    const struct
    {
        std::int64_t cycle, cycles;
        int evolve;
        juce::String text;
    } cases[] = {
        {0, 1, 0, "cycle 1"},
        {5, 4, 3, "cycle 6" + dot + "2/4" + dot + "evolves in 2"},
        {3, 1, 3, "cycle 4" + dot + "evolving"},
        {11, 16, 0, "cycle 12" + dot + "12/16"},
        {0, 1, 1, "cycle 1" + dot + "evolving"},
        {6, 3, 5, "cycle 7" + dot + "1/3" + dot + "evolves in 9"},
        {-1, 4, 0, "cycle 0" + dot + "4/4"},
        {0, 1, 9, "cycle 1" + dot + "evolves in 15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VarnelView::caption(c.cycle, c.cycles, c.evolve), c.text);
}

TEST(VarnelViewGeometry, LanesForPeriodsOneThreeAndSixteen)
{
    const struct
    {
        std::int64_t period;
        int lanes;
        float strip;
    } cases[] = {{1, 1, 0.0f}, {3, 3, 32.0f}, {16, 4, 41.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.period);
        const auto a = VarnelView::areasFor(996.0f, 202.0f, c.period);
        EXPECT_EQ(a.inner, juce::Rectangle<float>(14.0f, 16.0f, 968.0f, 170.0f));
        EXPECT_EQ(a.lanes, c.lanes);
        EXPECT_FLOAT_EQ(a.stripHeight, c.strip);
        EXPECT_EQ(a.main, juce::Rectangle<float>(14.0f, 16.0f + c.strip, 968.0f, 170.0f - c.strip));
        if (c.lanes >= 2)
        {
            EXPECT_EQ(VarnelView::laneBounds(a, c.lanes - 1),
                      juce::Rectangle<float>(14.0f, 16.0f + 9.0f * static_cast<float>(c.lanes - 1), 968.0f, 7.0f));
        }
    }
    // The playhead never reaches into the caption's line, with or without a
    // strip, at the default and the smallest view.
    for (const float height : {202.0f, 166.0f})
        for (const std::int64_t period : {1, 3, 16})
            for (const double phase : {0.0, 0.5, 0.999})
            {
                const auto a = VarnelView::areasFor(996.0f, height, period);
                const auto head = VarnelView::playheadBounds(a, phase);
                EXPECT_FALSE(head.intersects(VarnelView::captionBounds(996.0f))) << period << " " << phase;
                EXPECT_LE(head.getBottom(), height);
                EXPECT_GE(head.getHeight(), a.main.getHeight());
            }
    // A view too low for its strip: the strip takes all, the main area none.
    const auto low = VarnelView::areasFor(300.0f, 40.0f, 8);
    EXPECT_FLOAT_EQ(low.stripHeight, 8.0f);
    EXPECT_FLOAT_EQ(low.main.getHeight(), 0.0f);
    const auto tiny = VarnelView::areasFor(10.0f, 10.0f, 1);
    EXPECT_TRUE(tiny.main.isEmpty());
}

TEST(VarnelViewGeometry, MeterBinsAreNeverEmptyAndCoverEveryBin)
{
    for (int columns : {1, 100, 968, 1024, 1828})
    {
        SCOPED_TRACE(columns);
        std::vector<int> covered(VarnelView::kMeterBins, 0);
        int lastFirst = 0;
        for (int i = 0; i <= columns; ++i)
        {
            const auto [first, end] = VarnelView::meterBinRange(i, columns);
            ASSERT_GE(first, 0);
            ASSERT_LT(first, end);
            ASSERT_LE(end, VarnelView::kMeterBins);
            ASSERT_GE(first, lastFirst);
            lastFirst = first;
            for (int b = first; b < end; ++b)
                covered[static_cast<std::size_t>(b)] = 1;
        }
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), VarnelView::kMeterBins);
    }
}

// The gate's shape over one open run, in the main area of the default view
// (x 14..982, y 16..186): phase p sits at x = 14 + 968 p, level v at
// y = 186 - 170 v.
TEST(VarnelViewGeometry, RunShapes)
{
    using Span = orvane::ShapedSpan;
    const juce::Rectangle<float> main(14.0f, 16.0f, 968.0f, 170.0f);
    struct Point
    {
        float x, y;
        bool inside;
    };
    const struct
    {
        const char* name;
        std::vector<Span> run;
        float tauA, tauR;
        juce::Rectangle<float> bounds;
        std::vector<Point> points;
    } cases[] = {
        // No attack or release: a rectangle over the span at its level.
        {"square", {{0.1, 0.16, 1.0, 0.1}}, 0.0f, 0.0f, {110.8f, 16.0f, 58.08f, 170.0f}, {{112.0f, 17.0f, true}}},
        {"half level", {{0.1, 0.16, 0.5, 0.1}}, 0.0f, 0.0f, {110.8f, 101.0f, 58.08f, 85.0f}, {}},
        // A run too short to see is drawn at its minimum width.
        {"short", {{0.1, 0.1001, 1.0, 0.1}}, 0.0f, 0.0f, {110.8f, 16.0f, 3.0f, 170.0f}, {}},
        // A long release near the end: the tail stops at the right edge.
        {"tail cut", {{0.95, 0.97, 1.0, 0.95}}, 0.0f, 200.0f, {933.6f, 16.0f, 48.4f, 170.0f}, {}},
        // A release of 10 px runs 46 px past the run.
        {"tail", {{0.1, 0.12, 1.0, 0.1}}, 0.0f, 10.0f, {110.8f, 16.0f, 19.36f + 46.0f, 170.0f}, {}},
        // A run already at the edge keeps its tail at zero length.
        {"at the edge", {{0.999, 1.0, 1.0, 0.999}}, 0.0f, 50.0f, {981.032f, 16.0f, 3.0f, 170.0f}, {}},
        // A slow attack leaves the top corner empty but still rises most of
        // the way.
        {"slow attack",
         {{0.1, 0.16, 1.0, 0.1}},
         20.0f,
         0.0f,
         {110.8f, 16.0f, 58.08f, 170.0f},
         {{112.0f, 17.0f, false}, {166.0f, 40.0f, true}}},
        // Two hits that touch: a step of height, parted by a gap where the
        // second note begins.
        {"steps",
         {{0.0, 0.25, 1.0, 0.0}, {0.25, 0.5, 0.25, 0.25}},
         0.0f,
         0.0f,
         {14.0f, 16.0f, 484.0f, 170.0f},
         {{250.0f, 20.0f, true}, {254.5f, 180.0f, false}, {300.0f, 146.0f, true}, {300.0f, 140.0f, false}}},
        // Hits under 2.5 pixels wide go without gaps, which would only dim them.
        {"dense",
         {{0.1, 0.102, 1.0, 0.1}, {0.102, 0.104, 1.0, 0.102}},
         0.0f,
         0.0f,
         {110.8f, 16.0f, 3.872f, 170.0f},
         {{112.6f, 180.0f, true}}},
        // Falling back to a hit still sounding goes on with its note: no gap.
        {"fall back",
         {{0.0, 0.25, 1.0, 0.0}, {0.25, 0.3, 0.5, 0.25}, {0.3, 0.5, 1.0, 0.0}},
         0.0f,
         0.0f,
         {14.0f, 16.0f, 484.0f, 170.0f},
         {{303.0f, 102.5f, true}, {303.0f, 99.0f, false}, {305.0f, 20.0f, true}}},
        // A step down follows the release: just after the step the envelope
        // is still high, later it has settled at the lower level.
        {"release into a step",
         {{0.0, 0.25, 1.0, 0.0}, {0.25, 0.5, 0.25, 0.25}},
         0.0f,
         20.0f,
         {14.0f, 16.0f, 484.0f + 92.0f, 170.0f},
         {{260.0f, 60.0f, true}, {400.0f, 135.0f, false}, {400.0f, 150.0f, true}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Path path;
        VarnelView::addRunShape(path, c.run, main, c.tauA, c.tauR);
        const auto b = path.getBounds();
        EXPECT_NEAR(b.getX(), c.bounds.getX(), 1e-3);
        EXPECT_NEAR(b.getY(), c.bounds.getY(), c.tauA > 0.0f ? 17.0 : 1e-3);
        EXPECT_NEAR(b.getRight(), c.bounds.getRight(), 1e-3);
        EXPECT_NEAR(b.getBottom(), c.bounds.getBottom(), 1e-3);
        for (const auto& p : c.points)
            EXPECT_EQ(path.contains(p.x, p.y), p.inside) << p.x << ", " << p.y;
    }
}

TEST_F(ViewTest, RepaintOnlyWhenTheInputsChange)
{
    setPattern("x ~ x [x x]");
    setEngine(4, 0.25, true);
    const auto first = view.readInputs();
    EXPECT_FALSE(VarnelView::needsRepaint(first, view.readInputs()));

    const struct
    {
        const char* name;
        std::function<void(ViewTest&)> change;
    } changes[] = {
        {"phase", [](ViewTest& t) { t.processor.engine.lastPhase.store(0.26); }},
        {"cycle", [](ViewTest& t) { t.processor.engine.lastCycle.store(5); }},
        {"active", [](ViewTest& t) { t.processor.engine.patternActive.store(false); }},
        {"one meter bin", [](ViewTest& t) { t.processor.engine.outputPeak[700].store(0.5f); }},
        {"flash", [](ViewTest& t) { t.view.flash = 0.5f; }},
        {"period", [](ViewTest& t) { t.view.period = 2; }},
        {"swing", [](ViewTest& t) { t.setParameter(params::idOf(params::swing), 0.3f); }},
        {"dynamics", [](ViewTest& t) { t.setParameter(params::idOf(params::dynamics), 0.3f); }},
        {"evolve", [](ViewTest& t) { t.setParameter(params::idOf(params::evolve), 3.0f); }},
        {"tempo", [](ViewTest& t) { t.processor.currentBpm.store(97.0); }},
        {"pattern", [](ViewTest& t) { t.processor.setPatternText("x x"); }},
        {"size", [](ViewTest& t) { t.view.setSize(1000, 202); }},
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.name);
        const auto before = view.readInputs();
        c.change(*this);
        EXPECT_TRUE(VarnelView::needsRepaint(before, view.readInputs()));
        EXPECT_FALSE(VarnelView::needsRepaint(view.readInputs(), view.readInputs()));
    }

    // refresh() asks for a paint only after something changed since the last one.
    paintView("view-refresh");
    EXPECT_FALSE(view.refresh());
    processor.engine.lastPhase.store(0.9);
    EXPECT_TRUE(view.refresh());
}

TEST_F(ViewTest, ShapesAreRedrawnOnlyWhenWhatTheyShowChanges)
{
    setPattern("x ~ x [x x]");
    setEngine(0, 0.1, true);
    paintView("view-cache-1");
    const int builds = view.getShapeBuilds();
    const int prepares = view.getCyclePrepares();
    processor.engine.lastPhase.store(0.6);
    view.flash = 1.0f;
    fillMeters(0.5f, 0.3f);
    paintView("view-cache-2");
    EXPECT_EQ(view.getShapeBuilds(), builds);
    processor.engine.lastCycle.store(1);
    paintView("view-cache-3");
    EXPECT_EQ(view.getShapeBuilds(), builds + 1);
    EXPECT_EQ(view.getCyclePrepares(), prepares + 1);
    // The envelope's times change the picture, not the cycle's shape.
    setParameter(params::idOf(params::release), 150.0f);
    paintView("view-cache-4");
    EXPECT_EQ(view.getShapeBuilds(), builds + 2);
    EXPECT_EQ(view.getCyclePrepares(), prepares + 1);
    setParameter(params::idOf(params::dynamics), 0.5f);
    paintView("view-cache-5");
    EXPECT_EQ(view.getShapeBuilds(), builds + 3);
    EXPECT_EQ(view.getCyclePrepares(), prepares + 2);
}

TEST_F(ViewTest, NoPattern)
{
    processor.currentPattern.reset();
    setEngine(2, 0.5, false);
    fillMeters(0.6f, 0.6f);
    const auto image = paintView("view-no-pattern");
    const juce::Rectangle<int> main(14, 16, 968, 170);
    EXPECT_EQ(signalPixels(image, main), 0); // no cells, no lanes
    // The centre says "type a pattern": some light pixels around the middle.
    float brightest = 0.0f;
    for (int x = 440; x < 560; ++x)
        brightest = std::max(brightest, uitest::brightness(image.getPixelAt(x, 101)));
    EXPECT_GT(brightest, 70.0f);
    EXPECT_TRUE(uitest::near(image.getPixelAt(5, 100), palette::panel));
}

TEST_F(ViewTest, PlayingPatternDrawsCellsShapesAndPlayhead)
{
    setParameter(params::idOf(params::attack), 0.0f);
    setParameter(params::idOf(params::release), 0.0f);
    setPattern("x ~ x ~");
    setEngine(0, 0.375, true);
    const auto image = paintView("view-playing");
    // First event: cell and shape over x 14..253; inside it the gradient at
    // full strength, amber near the left.
    const auto inShape = image.getPixelAt(40, 120);
    EXPECT_GT(inShape.getRed(), 230);
    EXPECT_GT(inShape.getGreen(), 130);
    // The rest step (x 256..498) is bare panel, apart from grid lines.
    EXPECT_TRUE(uitest::near(image.getPixelAt(300, 120), palette::panel, 4));
    // The playhead at 14 + 0.375 * 968 = 377.
    EXPECT_GT(uitest::brightness(image.getPixelAt(377, 100)), 200.0f);
    // Third event, in the pink-to-violet half.
    const auto third = image.getPixelAt(700, 120);
    EXPECT_GT(third.getBlue(), 170);
    EXPECT_GT(third.getBlue(), third.getGreen() + 60);

    // On a display of twice the density the same picture lands on the same
    // places, twice as fine.
    const auto fine = view.createComponentSnapshot(view.getLocalBounds(), true, 2.0f);
    uitest::writePng(fine, "view-playing-2x");
    ASSERT_EQ(fine.getWidth(), 2 * 996);
    EXPECT_TRUE(uitest::near(fine.getPixelAt(80, 240), inShape, 12));
    EXPECT_TRUE(uitest::near(fine.getPixelAt(600, 240), palette::panel, 4));
    EXPECT_GT(uitest::brightness(fine.getPixelAt(754, 200)), 200.0f);
    EXPECT_TRUE(uitest::near(fine.getPixelAt(1400, 240), third, 12));
}

// Each hit's shape stands at its level's height, lasts as long as it sounds
// (its own length times the Length knob, a tie up to the next hit) and is
// parted by a gap from a new note that follows without a break; Dynamics
// scales the levels, and at 0 % every hit is full and flat. Sampled per
// column of the main area (x 14..982, y 16..186): the top row of the shape's
// full fill lies at 186 - 170 x level.
TEST_F(ViewTest, ShapesShowTheLevelsLengthsAndTiesHeard)
{
    setParameter(params::idOf(params::attack), 0.0f);
    constexpr float kNone = -1.0f;
    struct Sample
    {
        double phase;
        int dx; // pixels from the phase's column
        float level;
    };
    const struct
    {
        const char* name;
        const char* pattern;
        float dynamics, length, releaseMs;
        std::vector<Sample> samples;
    } cases[] = {
        {"levels",
         "x x. x^0.25 x",
         1.0f,
         1.0f,
         0.0f,
         {{0.125, 0, 1.0f}, {0.375, 0, 0.5f}, {0.625, 0, 0.25f}, {0.875, 0, 1.0f}}},
        {"levels-half",
         "x x. x^0.25 x",
         0.5f,
         1.0f,
         0.0f,
         {{0.125, 0, 1.0f}, {0.375, 0, 0.75f}, {0.625, 0, 0.625f}, {0.875, 0, 1.0f}}},
        {"levels-flat", "x x. x^0.25 x", 0.0f, 1.0f, 0.0f, {{0.125, 0, 1.0f}, {0.375, 0, 1.0f}, {0.625, 0, 1.0f}}},
        {"velocity", "x^100 x^", 1.0f, 1.0f, 0.0f, {{0.25, 0, 100.0f / 127.0f}, {0.75, 0, 1.0f}}},
        // Four hits in one open run still read as four.
        {"onsets",
         "x x x x",
         1.0f,
         1.0f,
         0.0f,
         {{0.25, -6, 1.0f}, {0.25, -2, kNone}, {0.25, 2, 1.0f}, {0.5, -2, kNone}, {0.75, -2, kNone}}},
        // Half a step; then a tie over the rest into the last hit, whose note
        // it carries on without a gap.
        {"length-tie",
         "x:0.5 x& ~ x",
         1.0f,
         1.0f,
         0.0f,
         {{0.0625, 0, 1.0f}, {0.1875, 0, kNone}, {0.375, 0, 1.0f}, {0.625, 0, 1.0f}, {0.75, -2, 1.0f}}},
        {"length-tie-flat", "x:0.5 x& ~ x", 0.0f, 1.0f, 0.0f, {{0.1875, 0, 1.0f}, {0.625, 0, kNone}}},
        // Touching hits whose spans the rounding of their times leaves a
        // hair apart still make one run: no release tail shows in the gaps.
        {"rounding",
         "x x x x x x x*2 x x x x",
         1.0f,
         1.0f,
         60.0f,
         {{1.0 / 11, -2, kNone},
          {2.0 / 11, -2, kNone},
          {3.0 / 11, -2, kNone},
          {4.0 / 11, -2, kNone},
          {5.0 / 11, -2, kNone},
          {6.0 / 11, -2, kNone},
          {6.5 / 11, -2, kNone},
          {7.0 / 11, -2, kNone},
          {8.0 / 11, -2, kNone},
          {9.0 / 11, -2, kNone},
          {10.0 / 11, -2, kNone}}},
        // The Length knob times each hit's own length.
        {"length-knob",
         "x x:2 ~ ~",
         1.0f,
         0.5f,
         0.0f,
         {{0.0625, 0, 1.0f}, {0.1875, 0, kNone}, {0.4375, 0, 1.0f}, {0.625, 0, kNone}}},
    };
    const juce::Rectangle<float> main(14.0f, 16.0f, 968.0f, 170.0f);
    const auto gradient = palette::signal(main);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setParameter(params::idOf(params::dynamics), c.dynamics);
        setParameter(params::idOf(params::length), c.length);
        setParameter(params::idOf(params::release), c.releaseMs);
        setPattern(c.pattern);
        setEngine(0, 0.99, true);
        const auto image = paintView(juce::String("view-shape-") + c.name);
        for (const auto& sample : c.samples)
        {
            const int x = juce::roundToInt(main.getX() + sample.phase * main.getWidth()) + sample.dx;
            // The first row from the top in the gradient's colour at full strength.
            const auto full = gradient.getColourAtPosition((x + 0.5 - main.getX()) / main.getWidth());
            int top = -1;
            for (int y = 16; y < 186 && top < 0; ++y)
                top = uitest::near(image.getPixelAt(x, y), full, 16) ? y : -1;
            if (sample.level == kNone)
                EXPECT_EQ(top, -1) << "at " << sample.phase << " " << sample.dx;
            else
                EXPECT_NEAR(top, 186.0f - 170.0f * sample.level, 1.0f) << "at " << sample.phase << " " << sample.dx;
        }
    }
}

TEST_F(ViewTest, BypassDimsTheShapesAndThePlayhead)
{
    setParameter(params::idOf(params::attack), 0.0f);
    setParameter(params::idOf(params::release), 0.0f);
    setPattern("x ~ x ~");
    setEngine(0, 0.375, true);
    const auto active = paintView("view-active");
    setParameter(params::idOf(params::bypass), 1.0f);
    setEngine(0, 0.375, false); // the engine reports no active pattern while bypassed
    const auto bypassed = paintView("view-bypass");
    EXPECT_LT(uitest::brightness(bypassed.getPixelAt(40, 120)), uitest::brightness(active.getPixelAt(40, 120)) - 60.0f);
    EXPECT_LT(uitest::brightness(bypassed.getPixelAt(377, 100)),
              uitest::brightness(active.getPixelAt(377, 100)) - 60.0f);
}

TEST_F(ViewTest, RestCycleSaysSo)
{
    setPattern("<x ~>");
    setEngine(1, 0.5, true);
    const auto image = paintView("view-rest");
    EXPECT_EQ(signalPixels(image, {14, 16 + 18, 968, 170 - 18}), 0);
    float brightest = 0.0f;
    for (int x = 440; x < 560; ++x)
        brightest = std::max(brightest, uitest::brightness(image.getPixelAt(x, 110)));
    EXPECT_GT(brightest, 70.0f); // "rest this cycle"
    // Cycle 0 of the overview still shows its hit, in muted grey.
    EXPECT_GT(uitest::brightness(image.getPixelAt(100, 18)), uitest::brightness(palette::panel) + 20.0f);
}

TEST_F(ViewTest, ParseErrorKeepsShowingTheLastGoodPattern)
{
    setParameter(params::idOf(params::attack), 0.0f);
    setPattern("x ~ x ~");
    setEngine(0, 0.1, true);
    const auto before = paintView("view-before-error");
    processor.setPatternText("x *2");
    ASSERT_GE(processor.errorPosition, 0);
    const auto after = paintView("view-error");
    EXPECT_EQ(after.getPixelAt(40, 120), before.getPixelAt(40, 120));
    EXPECT_EQ(after.getPixelAt(700, 120), before.getPixelAt(700, 120));
}

TEST_F(ViewTest, PeriodOverviewMarksTheCurrentCycle)
{
    setPattern("<x x*2 [x x x]>");
    ASSERT_EQ(view.period, 3);
    setEngine(4, 0.5, true); // position 2 of 3
    const auto image = paintView("view-period-3");
    // Lane 1 (y 25..32) carries the gradient and the dot; lanes 0 and 2 are grey.
    EXPECT_GT(uitest::brightness(image.getPixelAt(7, 28)), 200.0f);
    EXPECT_LT(uitest::brightness(image.getPixelAt(7, 19)), 60.0f);
    const auto marked = image.getPixelAt(30, 28);
    EXPECT_GT(marked.getRed(), 200);
    const auto grey = image.getPixelAt(30, 19);
    EXPECT_LT(std::abs(grey.getRed() - grey.getBlue()), 20);

    // A period of 16 at its twelfth cycle: the lanes of cycles 9 to 12, the
    // last marked.
    setPattern("<x x*2 x*3 x*4 x*5 x*6 x*7 x*8 x*9 x*10 x*11 x*12 x*13 x*14 x*15 x*16>");
    ASSERT_EQ(view.period, 16);
    setEngine(11, 0.5, true);
    const auto sixteen = paintView("view-period-16");
    for (int lane = 0; lane < 3; ++lane)
        EXPECT_LT(uitest::brightness(sixteen.getPixelAt(7, 19 + 9 * lane)), 60.0f) << lane;
    EXPECT_GT(uitest::brightness(sixteen.getPixelAt(7, 19 + 9 * 3)), 200.0f);
    EXPECT_EQ(VarnelView::caption(11, 16, 0), "cycle 12" + dot + "12/16");
    EXPECT_EQ(VarnelView::caption(0, 1, 0, -1, "fill"), "fill" + dot + "cycle 1");
}

// The engine's "no cycle" (a host position beyond the cycle numbers) and
// cycles near the ends of the range paint like cycle 0: the period strip's
// arithmetic must not overflow (the address and undefined-behaviour build
// stops at the first overflow).
TEST_F(ViewTest, CyclesAtTheEndsOfTheRangePaintAsCycleZero)
{
    setPattern("<x ~ x>");
    ASSERT_EQ(view.period, 3);
    setEngine(0, 0.5, true);
    const auto zero = paintView("view-cycle-zero");
    for (const auto cycle : {orvane::GateEngine::kNoCycle, std::numeric_limits<std::int64_t>::max() - 1})
    {
        setEngine(cycle, 0.5, true);
        const auto image = paintView("view-cycle-far");
        for (const auto& [x, y] : {std::pair{7, 18}, {7, 24}, {30, 24}, {300, 100}})
            EXPECT_EQ(image.getPixelAt(x, y), zero.getPixelAt(x, y)) << cycle << " at " << x << ", " << y;
    }
}

// Writes pictures for a musician's look: some presets, with the levels of
// the pad sound played through the gate for a cycle, at the default and the
// largest editor size. What it asserts: every picture shows gate shapes in
// the signal colours.
TEST_F(ViewTest, PicturesOfFactoryPresets)
{
    constexpr double rate = 48000.0;
    constexpr int block = 1024;
    processor.setPlayConfigDetails(2, 2, rate, block);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    setParameter(params::idOf(params::audition), 1.0f);
    const auto& presets = factoryPresets();
    int written = 0;
    for (std::size_t i = 0; i < presets.size(); i += 9)
    {
        processor.applyPreset(presets[i]);
        view.period = processor.currentPattern->effectivePeriod();
        processor.prepareToPlay(rate, block);
        const auto cycle =
            params::choiceIndex(processor.parameters.getRawParameterValue(params::idOf(params::cycle))->load(), 4);
        const double seconds = params::cycleBeats[static_cast<std::size_t>(cycle)] * 0.5 * 1.4; // 120 bpm
        for (int done = 0; done < static_cast<int>(seconds * rate); done += block)
        {
            buffer.clear();
            midi.clear();
            processor.processBlock(buffer, midi);
        }
        EXPECT_TRUE(processor.engine.patternActive.load());
        view.flash = i == 0 ? 0.8f : 0.0f;
        const auto name = juce::File::createLegalFileName(presets[i].name).replaceCharacter(' ', '-').toLowerCase();
        // A cycle that rests says so instead.
        orvane::EventSink shown;
        processor.lastGoodPattern()->render(processor.engine.lastCycle.load(), shown);
        const int least = shown.count > 0 ? 100 : 0;
        view.setSize(996, 202);
        const auto image = paintView("view-preset-" + name);
        EXPECT_GE(signalPixels(image, image.getBounds()), least) << presets[i].name;
        if (i % 18 == 0)
        {
            view.setSize(1856, 726);
            const auto large = paintView("view-preset-" + name + "-large");
            EXPECT_GE(signalPixels(large, large.getBounds()), 4 * least) << presets[i].name;
        }
        ++written;
    }
    EXPECT_GT(written, 4);
}

TEST_F(ViewTest, TellsAssistiveTechnologyWhatItIs)
{
    auto handler = view.createAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::group);
    EXPECT_TRUE(handler->getTitle().isNotEmpty());
    EXPECT_TRUE(handler->getHelp().isNotEmpty());
    ASSERT_NE(handler->getValueInterface(), nullptr); // the step under the cursor
    EXPECT_TRUE(handler->getValueInterface()->isReadOnly());
}

TEST_F(ViewTest, ATickRepaintsOnlyWhatMoved)
{
    setPattern("x ~ x [x x]");
    setEngine(3, 0.25, true);
    fillMeters(0.4f, 0.3f);
    const auto before = view.readInputs();
    const auto whole = view.getLocalBounds();
    const auto areas = VarnelView::areasFor(996.0f, 202.0f, 1);
    const auto column = [&](double phase) {
        return VarnelView::playheadBounds(areas, phase).getSmallestIntegerContainer();
    };

    EXPECT_TRUE(VarnelView::changedArea(before, view.readInputs()).isEmpty());

    // The playhead alone: its old and new places, nothing far from them.
    processor.engine.lastPhase.store(0.27);
    auto area = VarnelView::changedArea(before, view.readInputs());
    EXPECT_TRUE(area.containsRectangle(column(0.25)));
    EXPECT_TRUE(area.containsRectangle(column(0.27)));
    EXPECT_LT(area.getBounds().getWidth(), 40);
    // Near places are one rectangle (each is a transfer of its own to the
    // display); far apart (as across the cycle's end) they are two, with
    // nothing between.
    EXPECT_EQ(area.getNumRectangles(), 1);
    processor.engine.lastPhase.store(0.95);
    area = VarnelView::changedArea(before, view.readInputs());
    ASSERT_EQ(area.getNumRectangles(), 2);
    for (const auto& r : area)
        EXPECT_LT(r.getWidth(), 12);
    EXPECT_TRUE(area.containsRectangle(column(0.25)));
    EXPECT_TRUE(area.containsRectangle(column(0.95)));

    // One level bin: the columns that show it, the full height of the levels.
    processor.engine.lastPhase.store(0.25);
    processor.engine.outputPeak[512].store(0.9f);
    area = VarnelView::changedArea(before, view.readInputs());
    const int x = juce::roundToInt(areas.main.getX() + areas.main.getWidth() * 0.5f);
    EXPECT_TRUE(area.containsRectangle({x - 1, 16, 2, 170}));
    EXPECT_LT(area.getBounds().getWidth(), 12);

    // Anything else: the whole view.
    const struct
    {
        const char* name;
        std::function<void(ViewTest&)> change;
    } wholeChanges[] = {
        {"cycle", [](ViewTest& t) { t.processor.engine.lastCycle.store(4); }},
        {"flash", [](ViewTest& t) { t.view.flash = 0.5f; }},
        {"evolve", [](ViewTest& t) { t.setParameter(params::idOf(params::evolve), 3.0f); }},
        {"length", [](ViewTest& t) { t.setParameter(params::idOf(params::length), 0.5f); }},
        {"dynamics", [](ViewTest& t) { t.setParameter(params::idOf(params::dynamics), 0.5f); }},
    };
    for (const auto& c : wholeChanges)
    {
        SCOPED_TRACE(c.name);
        const auto shown = view.readInputs();
        c.change(*this);
        EXPECT_TRUE(VarnelView::changedArea(shown, view.readInputs()).containsRectangle(whole));
    }
}

TEST_F(ViewTest, RepaintingWhatMovedGivesTheSamePictureAsAFullPaint)
{
    setPattern("x(3,8) [x x] ~");
    setEngine(1, 0.30, true);
    fillMeters(0.4f, 0.3f);

    for (const auto scale : {1.0f, 1.5f})
    {
        SCOPED_TRACE(scale);
        const auto paintAt = [&](juce::Image& image, const juce::RectangleList<int>* clip) {
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(scale));
            if (clip != nullptr)
                g.reduceClipRegion(*clip);
            g.fillAll(palette::ink);
            view.paintEntireComponent(g, true);
        };
        const int w = juce::roundToInt(996 * scale), h = juce::roundToInt(202 * scale);
        juce::Image screen(juce::Image::ARGB, w, h, true);
        processor.engine.lastPhase.store(0.30);
        paintAt(screen, nullptr);

        // The clock runs on and the levels change under the playhead; a tick
        // repaints those parts over the picture already on screen.
        const auto before = view.readInputs();
        processor.engine.lastPhase.store(0.34);
        for (int b = 300; b < 350; ++b)
            processor.engine.outputPeak[static_cast<std::size_t>(b)].store(0.8f);
        const auto area = VarnelView::changedArea(before, view.readInputs());
        ASSERT_TRUE(view.refresh());
        // The clock moves again before the paint comes: the paint still shows
        // what the tick repainted for, or the parts would disagree.
        processor.engine.lastPhase.store(0.5);
        paintAt(screen, &area);

        processor.engine.lastPhase.store(0.34);
        juce::Image fresh(juce::Image::ARGB, w, h, true);
        paintAt(fresh, nullptr);
        // The framework's path fills lose a level of coverage at the edge of a
        // clip, so a pixel may differ by one level; a part missed or composed
        // from the wrong pixels differs by far more.
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += uitest::near(screen.getPixelAt(x, y), fresh.getPixelAt(x, y), 2) ? 0 : 1;
        EXPECT_EQ(differing, 0);
        if (differing > 0)
        {
            uitest::writePng(screen, "view-partial-repaint");
            uitest::writePng(fresh, "view-full-repaint");
        }
    }
}
