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
    } cases[] = {{1, 1, 0.0f}, {3, 3, 24.0f}, {16, 8, 54.0f}};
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
                      juce::Rectangle<float>(14.0f, 16.0f + 6.0f * static_cast<float>(c.lanes - 1), 968.0f, 4.0f));
        }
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

TEST(VarnelViewGeometry, GateShapes)
{
    const juce::Rectangle<float> main(14.0f, 16.0f, 968.0f, 170.0f);
    const struct
    {
        const char* name;
        float x, cellWidth, tauA, tauR, gate;
        juce::Rectangle<float> bounds;
    } cases[] = {
        // No attack or release: a rectangle of the gate width at full height.
        {"square", 100.0f, 57.5f, 0.0f, 0.0f, 1.0f, {100.0f, 16.0f, 57.5f, 170.0f}},
        // One sixteenth at length 0.05: the gate is its minimum, 3 pixels.
        {"short gate", 100.0f, 57.5f, 0.0f, 0.0f, 0.05f, {100.0f, 16.0f, 3.0f, 170.0f}},
        // A long release near the end: the tail stops at the right edge.
        {"tail cut", 950.0f, 20.0f, 0.0f, 200.0f, 1.0f, {950.0f, 16.0f, 32.0f, 170.0f}},
        // A release of 10 px runs 46 px past the gate.
        {"tail", 100.0f, 40.0f, 0.0f, 10.0f, 0.5f, {100.0f, 16.0f, 66.0f, 170.0f}},
        // A cell already past the edge keeps its tail at zero length.
        {"beyond the edge", 990.0f, 10.0f, 0.0f, 50.0f, 1.0f, {990.0f, 16.0f, 10.0f, 170.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto path = VarnelView::gateShape(c.x, c.cellWidth, main, c.tauA, c.tauR, c.gate);
        const auto b = path.getBounds();
        EXPECT_NEAR(b.getX(), c.bounds.getX(), 1e-3);
        EXPECT_NEAR(b.getY(), c.bounds.getY(), 1e-3);
        EXPECT_NEAR(b.getWidth(), c.bounds.getWidth(), 1e-3);
        EXPECT_NEAR(b.getHeight(), c.bounds.getHeight(), 1e-3);
    }
    // A square shape fills its top corners; a slow attack does not.
    EXPECT_TRUE(VarnelView::gateShape(100.0f, 57.5f, main, 0.0f, 0.0f, 1.0f).contains(101.0f, 17.0f));
    const auto slow = VarnelView::gateShape(100.0f, 57.5f, main, 20.0f, 0.0f, 1.0f);
    EXPECT_FALSE(slow.contains(101.0f, 17.0f));
    EXPECT_LT(slow.getBounds().getY(), 16.0f + 170.0f * 0.1f); // it still rises most of the way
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
    processor.engine.lastPhase.store(0.6);
    view.flash = 1.0f;
    fillMeters(0.5f, 0.3f);
    paintView("view-cache-2");
    EXPECT_EQ(view.getShapeBuilds(), builds);
    processor.engine.lastCycle.store(1);
    paintView("view-cache-3");
    EXPECT_EQ(view.getShapeBuilds(), builds + 1);
    setParameter(params::idOf(params::release), 150.0f);
    paintView("view-cache-4");
    EXPECT_EQ(view.getShapeBuilds(), builds + 2);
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
    // Lane 1 (y 22..26) carries the gradient and the dot; lanes 0 and 2 are grey.
    EXPECT_GT(uitest::brightness(image.getPixelAt(7, 24)), 200.0f);
    EXPECT_LT(uitest::brightness(image.getPixelAt(7, 18)), 60.0f);
    const auto marked = image.getPixelAt(30, 24);
    EXPECT_GT(marked.getRed(), 200);
    const auto grey = image.getPixelAt(30, 18);
    EXPECT_LT(std::abs(grey.getRed() - grey.getBlue()), 20);

    // A period of 16 in its second half: eight lanes, none marked.
    setPattern("<x x*2 x*3 x*4 x*5 x*6 x*7 x*8 x*9 x*10 x*11 x*12 x*13 x*14 x*15 x*16>");
    ASSERT_EQ(view.period, 16);
    setEngine(11, 0.5, true);
    const auto sixteen = paintView("view-period-16");
    for (int lane = 0; lane < 8; ++lane)
        EXPECT_LT(uitest::brightness(sixteen.getPixelAt(7, 18 + 6 * lane)), 60.0f) << lane;
    EXPECT_EQ(VarnelView::caption(11, 16, 0), "cycle 12" + dot + "12/16");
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
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::image);
    EXPECT_TRUE(handler->getTitle().isNotEmpty());
    EXPECT_TRUE(handler->getHelp().isNotEmpty());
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
