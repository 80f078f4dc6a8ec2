#include "ui/VarnelView.h"

#include "gate/Groove.h"
#include "plugin/Params.h"
#include "plugin/VarnelProcessor.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"
#include "ui/ViewCompositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The overview shows up to four cycles of the period, rows 7 pixels high:
// the four that hold the current cycle.
constexpr int kMaxLanes = 4;
constexpr float kLaneHeight = 7.0f;
constexpr float kLanePitch = 9.0f;
constexpr int kShapePoints = 24; // points of each attack and release curve

float load(const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load(std::memory_order_relaxed) : fallback;
}

juce::Colour withAlphaByte(juce::Colour colour, int alpha) { return colour.withAlpha(static_cast<juce::uint8>(alpha)); }
} // namespace

VarnelView::VarnelView(VarnelProcessor& p) : processor(p)
{
    auto& tree = processor.parameters;
    attack = tree.getRawParameterValue(params::idOf(params::attack));
    release = tree.getRawParameterValue(params::idOf(params::release));
    length = tree.getRawParameterValue(params::idOf(params::length));
    dynamics = tree.getRawParameterValue(params::idOf(params::dynamics));
    swing = tree.getRawParameterValue(params::idOf(params::swing));
    drift = tree.getRawParameterValue(params::idOf(params::drift));
    driftVary = tree.getRawParameterValue(params::idOf(params::driftVary));
    cycleChoice = tree.getRawParameterValue(params::idOf(params::cycle));
    evolveChoice = tree.getRawParameterValue(params::idOf(params::evolve));

    // Opaque: it paints its corners in the window's colour, so a repaint of
    // the playhead or the levels paints nothing behind it.
    setOpaque(true);
    setWantsKeyboardFocus(true);
    setTitle("Pattern view");
    setHelpText("The current cycle of the pattern as it sounds: each hit's gate shape at its level, the "
                "playhead, and the input and output levels across the cycle. Click a step to turn it on or off, "
                "drag a hit up or down for its level; with the keys: Left and Right choose a step, Space "
                "toggles it, Up and Down change its level.");
}

VarnelView::~VarnelView() = default;

VarnelView::Inputs VarnelView::readInputs() const
{
    Inputs in;
    auto& s = in.shapes;
    auto& engine = processor.engine;
    s.pattern = processor.lastGoodPattern();
    // Cycle numbers far from 0 (the engine's "no cycle" among them) would
    // overflow the period strip's and the caption's arithmetic; the picture
    // of such a cycle is that of cycle 0.
    constexpr std::int64_t kFarthestCycle = std::int64_t{1} << 53;
    s.cycle = engine.lastCycle.load(std::memory_order_relaxed);
    if (s.cycle < -kFarthestCycle || s.cycle > kFarthestCycle)
        s.cycle = 0;
    s.period = (s.pattern != nullptr && !s.pattern->empty()) ? std::max<std::int64_t>(period, 1) : 1;
    s.slot = engine.lastSlot.load(std::memory_order_relaxed);
    if (s.pattern == nullptr || s.slot >= s.pattern->slotCount())
        s.slot = -1;
    s.attackMs = load(attack, 0.0f);
    s.releaseMs = load(release, 0.0f);
    s.length = load(length, 1.0f);
    s.dynamics = load(dynamics, 1.0f);
    s.swing = load(swing, 0.0f);
    s.drift = load(drift, 0.0f);
    s.driftVary = load(driftVary, 0.0f) > 0.5f;
    const int last = static_cast<int>(params::cycleBeats.size()) - 1;
    s.cycleBeats = params::cycleBeats[static_cast<std::size_t>(params::choiceIndex(load(cycleChoice, 2.0f), last))];
    s.bpm = processor.currentBpm.load(std::memory_order_relaxed);
    s.active = engine.patternActive.load(std::memory_order_relaxed);
    s.width = getWidth();
    s.height = getHeight();

    in.phase = engine.lastPhase.load(std::memory_order_relaxed);
    in.evolveIndex = params::choiceIndex(load(evolveChoice, 0.0f), static_cast<int>(params::evolveCycles.size()) - 1);
    in.cycleCount = in.evolveIndex >= 1 ? engine.lastCycleCount.load(std::memory_order_relaxed) : -1;
    in.flash = flash;
    in.stale = stale;
    for (int i = 0; i < kMeterBins; ++i)
    {
        in.inputPeak[static_cast<std::size_t>(i)] =
            engine.inputPeak[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
        in.outputPeak[static_cast<std::size_t>(i)] =
            engine.outputPeak[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
    }
    return in;
}

juce::RectangleList<int> VarnelView::changedArea(const Inputs& shown, const Inputs& next)
{
    const auto whole = juce::Rectangle<int>(0, 0, next.shapes.width, next.shapes.height);
    if (!(shown.shapes == next.shapes) || shown.evolveIndex != next.evolveIndex || shown.cycleCount != next.cycleCount
        || shown.flash != next.flash || shown.stale != next.stale)
        return juce::RectangleList<int>(whole);

    juce::RectangleList<int> area;
    const auto areas =
        areasFor(static_cast<float>(next.shapes.width), static_cast<float>(next.shapes.height), next.shapes.period);
    if (shown.phase != next.phase)
    {
        // Two pixels either side of each for the edges' smoothing (the
        // smallest integer container already holds the top and bottom rows
        // the smoothing reaches, and the caption above stays untouched).
        // Where the two places are near (as between frames, not across the
        // cycle's end) they are one rectangle: every rectangle is a transfer
        // of its own to the display.
        const auto from = playheadBounds(areas, shown.phase).getSmallestIntegerContainer().expanded(2, 0);
        const auto to = playheadBounds(areas, next.phase).getSmallestIntegerContainer().expanded(2, 0);
        if (std::abs(from.getCentreX() - to.getCentreX()) <= kPlayheadJoinPx)
        {
            area.add(from.getUnion(to));
        }
        else
        {
            area.add(from);
            area.add(to);
        }
    }

    // The level bins that changed, as the silhouette columns that show them.
    int first = kMeterBins;
    int last = -1;
    for (int b = 0; b < kMeterBins; ++b)
    {
        const auto i = static_cast<std::size_t>(b);
        if (shown.inputPeak[i] != next.inputPeak[i] || shown.outputPeak[i] != next.outputPeak[i])
        {
            first = std::min(first, b);
            last = b;
        }
    }
    if (last >= 0)
    {
        const auto main = areas.main;
        const double columns = std::max(static_cast<int>(main.getWidth()), 1);
        const double left = main.getX() + std::floor(first * columns / kMeterBins) - 2.0;
        const double right = main.getX() + std::ceil((last + 1) * columns / kMeterBins) + 2.0;
        area.add(juce::Rectangle<double>(left, areas.inner.getY(), right - left, areas.inner.getHeight())
                     .getSmallestIntegerContainer()
                     .expanded(1));
    }
    area.clipTo(whole);
    return area;
}

bool VarnelView::refresh()
{
    auto next = readInputs();
    updateLit(next);
    if (!hasShown)
    {
        repaint();
        return true;
    }
    // From here on every paint shows these inputs, so the parts repainted
    // now and the parts left as they are show one state.
    const auto area = changedArea(shown, next);
    if (area.isEmpty())
        return false;
    shown = std::move(next);
    for (const auto& r : area)
        repaint(r);
    return true;
}

VarnelView::Areas VarnelView::areasFor(float width, float height, std::int64_t cycles)
{
    Areas a;
    a.inner = {14.0f, 16.0f, std::max(width - 28.0f, 0.0f), std::max(height - 32.0f, 0.0f)};
    a.lanes = static_cast<int>(std::clamp<std::int64_t>(cycles, 1, kMaxLanes));
    a.main = a.inner;
    if (a.lanes >= 2)
    {
        a.stripHeight = std::min(a.inner.getHeight(), kLanePitch * static_cast<float>(a.lanes) + 5.0f);
        a.main = a.inner.withTrimmedTop(a.stripHeight);
    }
    return a;
}

juce::Rectangle<float> VarnelView::laneBounds(const Areas& areas, int lane)
{
    return {areas.inner.getX(), 16.0f + kLanePitch * static_cast<float>(lane), areas.inner.getWidth(), kLaneHeight};
}

juce::Rectangle<float> VarnelView::playheadBounds(const Areas& areas, double phase)
{
    // From just above the main area (never into the caption's margin) to
    // just below it.
    const auto main = areas.main;
    const float top = std::max(main.getY() - 6.0f, areas.inner.getY());
    return {main.getX() + static_cast<float>(phase) * main.getWidth() - 1.0f, top, 2.0f, main.getBottom() + 6.0f - top};
}

juce::Rectangle<float> VarnelView::captionBounds(float width)
{
    return {12.0f, 0.0f, std::max(width - 24.0f, 0.0f), 15.0f};
}

std::pair<int, int> VarnelView::meterBinRange(int column, int columns) noexcept
{
    const auto k = static_cast<std::int64_t>(std::max(columns, 1));
    const auto i = static_cast<std::int64_t>(column);
    const int first = static_cast<int>(std::min<std::int64_t>(kMeterBins * i / k, kMeterBins - 1));
    const int end = static_cast<int>(std::min<std::int64_t>(kMeterBins * (i + 1) / k, kMeterBins));
    return {first, std::max(end, first + 1)};
}

juce::String VarnelView::caption(std::int64_t cycle, std::int64_t cycles, int evolveIndex, std::int64_t count,
                                 const juce::String& slot)
{
    const juce::String separator = juce::String("  ") + juce::String(juce::CharPointer_UTF8("\xc2\xb7")) + "  ";
    juce::String text = slot.isEmpty() ? juce::String() : slot + separator;
    text << "cycle " << juce::String(cycle + 1);
    if (cycles >= 2)
        text << separator << juce::String(orvane::floorMod(cycle, cycles) + 1) << "/" << juce::String(cycles);
    if (evolveIndex >= 1)
    {
        const auto a = static_cast<std::int64_t>(params::evolveCycles[static_cast<std::size_t>(
            std::min(evolveIndex, static_cast<int>(params::evolveCycles.size()) - 1))]);
        const auto r = orvane::floorMod((count >= 0 ? count : cycle) + 1, a);
        text << separator << (r == 0 ? juce::String("evolving") : "evolves in " + juce::String(a - r));
    }
    return text;
}

void VarnelView::addRunShape(juce::Path& path, std::span<const orvane::ShapedSpan> run, juce::Rectangle<float> main,
                             float tauA, float tauR)
{
    if (run.empty())
        return;
    const float bottom = main.getBottom();
    const float ah = main.getHeight();
    const float left = main.getX();
    const float right = main.getRight();
    const auto xOf = [&](double phase) {
        return std::clamp(left + static_cast<float>(phase) * main.getWidth(), left, right);
    };
    const float runStart = xOf(run.front().start);
    const float runEnd = std::max(xOf(run.back().end), runStart + kMinRunWidth);

    // The envelope where each piece begins, from nothing at the run's start.
    float level = 0.0f;
    double heardNote = run.front().noteOnset;
    path.startNewSubPath(runStart, bottom);
    for (std::size_t i = 0; i < run.size(); ++i)
    {
        const auto& span = run[i];
        const bool last = i + 1 == run.size();
        const float x0 = i == 0 ? runStart : xOf(span.start);
        const float x1 = last ? runEnd : std::max(xOf(run[i + 1].start), x0);
        // A later note than any heard so far in the run begins a new hit (a
        // span falling back to a hit still sounding goes on with its note).
        // A gap narrower than a pixel would only dim a dense run.
        const bool newNoteNext = !last && run[i + 1].noteOnset > heardNote;
        const float gap = newNoteNext && x1 - x0 >= 2.5f ? std::min(kNoteGap, 0.4f * (x1 - x0)) : 0.0f;
        const float drawnEnd = x1 - gap;
        const auto target = static_cast<float>(std::clamp(span.level, 0.0, 1.0));
        const float tau = level < target ? tauA : tauR;
        if (tau > 0.01f && std::abs(level - target) > 1e-4f)
        {
            // Within a thousandth of the level after 6.9 time constants.
            const float curveWidth = std::min(6.9f * tau, drawnEnd - x0);
            const auto at = [&](float t) { return target + (level - target) * std::exp(-t / tau); };
            for (int j = 1; j <= kShapePoints; ++j)
            {
                const float t = static_cast<float>(j) * curveWidth / kShapePoints;
                path.lineTo(x0 + t, bottom - at(t) * ah);
            }
            path.lineTo(drawnEnd, bottom - at(drawnEnd - x0) * ah);
            level = at(x1 - x0);
        }
        else
        {
            path.lineTo(x0, bottom - target * ah);
            path.lineTo(drawnEnd, bottom - target * ah);
            level = target;
        }
        if (newNoteNext)
            heardNote = run[i + 1].noteOnset;
        if (gap > 0.0f)
        {
            // The envelope goes on through the gap, undrawn.
            path.lineTo(drawnEnd, bottom);
            path.closeSubPath();
            path.startNewSubPath(x1, bottom);
            path.lineTo(x1, bottom - level * ah);
        }
    }

    // The tail may run over later cells but never past the area's right edge
    // (nor backwards, for a run that already reaches beyond it).
    const bool releaseCurve = tauR > 0.01f;
    const float tailWidth = std::max(std::min(right - runEnd, 4.6f * tauR), 0.0f);
    for (int j = 1; j <= kShapePoints; ++j)
    {
        const float t = static_cast<float>(j) * tailWidth / kShapePoints;
        path.lineTo(runEnd + t, bottom - (releaseCurve ? level * std::exp(-t / tauR) : 0.0f) * ah);
    }
    path.lineTo(runEnd + tailWidth, bottom);
    path.closeSubPath();
}

void VarnelView::prepareFrame(const Areas& areas, float scale)
{
    const auto inner = areas.inner;
    const int x = juce::roundToInt(inner.getX() * scale);
    const int y = juce::roundToInt(inner.getY() * scale);
    const int w = std::max(juce::roundToInt(inner.getRight() * scale) - x, 0);
    const int h = std::max(juce::roundToInt(inner.getBottom() * scale) - y, 0);
    const bool resized = w != frameWidth || h != frameHeight || x != frameX || y != frameY || scale != frameScale;
    if (resized)
    {
        frameX = x;
        frameY = y;
        frameWidth = w;
        frameHeight = h;
        frameScale = scale;
        compositor.resize(w > 0 && h > 0 ? w : 0, w > 0 && h > 0 ? h : 0);
        columnHeights.assign(static_cast<std::size_t>(w), 0.0f);
        shapesImage =
            w > 0 && h > 0 ? juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType()) : juce::Image();
        signalMask = w > 0 && h > 0 ? juce::Image(juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType())
                                    : juce::Image();
        shapesValid = false;
        baseLanes = -1;
    }
    if (baseLanes == areas.lanes || w == 0 || h == 0)
        return;

    // Background and grid: they change only with the size and the height of
    // the overview strip.
    baseLanes = areas.lanes;
    juce::Image image(juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        g.fillAll(palette::panel);
        g.addTransform(frameTransform());
        const auto main = areas.main;
        g.setColour(withAlphaByte(palette::line, 0x99));
        for (int k = 1; k < 16; ++k)
            g.fillRect(main.getX() + main.getWidth() * static_cast<float>(k) / 16.0f - 0.5f, main.getY(), 1.0f,
                       main.getHeight());
    }
    compositor.setBase(image);
}

juce::AffineTransform VarnelView::frameTransform() const
{
    return juce::AffineTransform::translation(-static_cast<float>(frameX) / frameScale,
                                              -static_cast<float>(frameY) / frameScale)
        .scaled(frameScale);
}

ViewCompositor::Span VarnelView::frameSpanOf(juce::Rectangle<int> clip) const
{
    // One device pixel more on each side for fractional scales.
    ViewCompositor::Span span;
    const float scale = frameScale;
    span.column =
        std::clamp(static_cast<int>(std::floor(static_cast<float>(clip.getX()) * scale)) - frameX - 1, 0, frameWidth);
    span.columnEnd = std::clamp(static_cast<int>(std::ceil(static_cast<float>(clip.getRight()) * scale)) - frameX + 1,
                                span.column, frameWidth);
    span.row =
        std::clamp(static_cast<int>(std::floor(static_cast<float>(clip.getY()) * scale)) - frameY - 1, 0, frameHeight);
    span.rowEnd = std::clamp(static_cast<int>(std::ceil(static_cast<float>(clip.getBottom()) * scale)) - frameY + 1,
                             span.row, frameHeight);
    return span;
}

void VarnelView::addSilhouette(const Meter& meter, const Areas& areas, juce::Colour colour,
                               const ViewCompositor::Span& span)
{
    // The level's half-height per logical column of the main area, then per
    // device column of the frame; each device row is a run over the columns.
    const auto main = areas.main;
    const int k = std::max(static_cast<int>(main.getWidth()), 1);
    const float scale = frameScale;
    const float heightScale = 0.48f * main.getHeight() * scale;
    // Only the span's columns: a paint of the playhead composes a few.
    float highest = 0.0f;
    int lastColumn = -1;
    float h = 0.0f;
    for (int x = span.column; x < span.columnEnd; ++x)
    {
        const float logicalX = (static_cast<float>(frameX) + static_cast<float>(x) + 0.5f) / scale;
        const int column = static_cast<int>(std::floor(logicalX - main.getX()));
        if (column != lastColumn)
        {
            lastColumn = column;
            h = 0.0f;
            if (column >= 0 && column <= k)
            {
                const auto [first, end] = meterBinRange(column, k);
                float v = 0.0f;
                for (int b = first; b < end; ++b)
                    v = std::max(v, meter[static_cast<std::size_t>(b)]);
                h = std::min(std::sqrt(std::max(v, 0.0f)), 1.0f) * heightScale;
            }
        }
        columnHeights[static_cast<std::size_t>(x)] = h;
        highest = std::max(highest, h);
    }
    const float centre = (main.getY() + main.getHeight() * 0.5f) * scale - static_cast<float>(frameY);
    compositor.addSilhouette(columnHeights.data(), centre, highest, colour.getPixelARGB().getNativeARGB(), span);
}

void VarnelView::rebuildShapes(const Inputs& in, const Areas& areas)
{
    const auto& s = in.shapes;
    shapesDrawn = s;
    shapesValid = true;
    cycleHasEvents = false;
    markedLaneY = -1.0f;
    ++shapeBuilds;
    if (!shapesImage.isValid())
        return;
    clearImage(shapesImage);
    clearImage(signalMask);
    if (s.pattern == nullptr || s.pattern->empty())
        return;

    // Everything in the signal gradient (the current lane's bars, the cells
    // and the gate shapes) is one horizontal gradient, so it is drawn as
    // coverage only, in white into `signalMask`, and coloured in one pass at
    // the end: a pixel covered with alpha a by layers of the same colour is
    // that colour at alpha a, whatever the order of the layers. Solid fills
    // cost a fraction of gradient fills. The rest (lane tracks, grey bars,
    // straight outlines) goes straight into `shapesImage`, under the gradient
    // layer, as it lies under it in the picture.
    juce::Graphics g(shapesImage);
    juce::Graphics mask(signalMask);
    g.addTransform(frameTransform());
    mask.addTransform(frameTransform());
    const auto white = juce::Colours::white;

    const auto& pattern = *s.pattern;
    const double swingAmount = s.swing;
    const double driftAmount = s.drift;
    const std::int64_t n = s.period;
    const std::int64_t c = s.cycle;

    // Period overview: one lane per cycle of the period, the four that hold
    // the current cycle (fewer at the end of a period that four do not
    // divide).
    if (areas.lanes >= 2)
    {
        const std::int64_t place = orvane::floorMod(c, n);
        const std::int64_t c0 = c - place + place / kMaxLanes * kMaxLanes;
        const std::int64_t periodEnd = c - place + n;
        const float innerX = areas.inner.getX();
        const float innerW = areas.inner.getWidth();
        for (int i = 0; i < areas.lanes; ++i)
        {
            const auto lane = laneBounds(areas, i);
            const std::int64_t p = c0 + i;
            if (p >= periodEnd)
                break;
            g.setColour(withAlphaByte(palette::line, 0x80));
            g.fillRoundedRectangle(lane, 2.0f);

            sink.clear();
            pattern.renderSlot(s.slot, p, sink);
            orvane::applyGroove(sink, p, swingAmount, driftAmount, s.driftVary);
            auto& target = p == c ? mask : g;
            target.setColour(p == c ? white : withAlphaByte(palette::muted, 0x8C));
            for (std::size_t e = 0; e < sink.count; ++e)
            {
                const auto& event = sink.events[e];
                target.fillRoundedRectangle(innerX + static_cast<float>(event.start) * innerW, lane.getY(),
                                            std::max(static_cast<float>(event.length) * innerW - 2.0f, 2.0f),
                                            kLaneHeight, 2.0f);
            }
            if (p == c)
                markedLaneY = lane.getY(); // the mark sits left of the frame; paint draws it
        }
    }

    // The current cycle, first at its straight positions.
    const auto main = areas.main;
    const float ax = main.getX(), ay = main.getY(), aw = main.getWidth(), ah = main.getHeight();
    sink.clear();
    pattern.renderSlot(s.slot, c, sink);
    if (s.swing > 0.0f || s.drift > 0.0f)
    {
        g.setColour(withAlphaByte(palette::line, 0xE6));
        for (std::size_t e = 0; e < sink.count; ++e)
        {
            const auto& event = sink.events[e];
            const float w = std::max(static_cast<float>(event.length) * aw - 3.0f, 3.0f);
            g.drawRoundedRectangle(ax + static_cast<float>(event.start) * aw + 0.5f, ay + 0.5f,
                                   std::max(w - 1.0f, 0.0f), std::max(ah - 1.0f, 0.0f), 5.0f, 1.0f);
        }
    }
    orvane::applyGroove(sink, c, swingAmount, driftAmount, s.driftVary);
    cycleHasEvents = sink.count > 0;

    // The cells at the grooved positions, and over them the gate's shape as
    // the engine works it out: each open run at its hits' levels, with their
    // lengths and ties.
    const double cycleSeconds = std::max(s.cycleBeats * 60.0 / std::max(s.bpm, 1.0), 0.05);
    const auto tauA = static_cast<float>(s.attackMs * 0.001 / cycleSeconds * aw);
    const auto tauR = static_cast<float>(s.releaseMs * 0.001 / cycleSeconds * aw);
    mask.setColour(white.withAlpha(s.active ? 0.18f : 0.08f));
    for (std::size_t e = 0; e < sink.count; ++e)
    {
        const auto& event = sink.events[e];
        const float w = std::max(static_cast<float>(event.length) * aw - 3.0f, 3.0f);
        mask.fillRoundedRectangle(ax + static_cast<float>(event.start) * aw, ay, w, ah, 5.0f);
    }

    const CycleKey key{s.pattern, c, s.length, s.dynamics, s.swing, s.drift, s.driftVary};
    if (!cycleShapeValid || !(cycleShapeKey == key))
    {
        // The two knobs read as the engine reads them.
        const double lengthScale = s.length >= 0.01f ? std::min(1.0, static_cast<double>(s.length)) : 0.01;
        const double dynamicsAmount = s.dynamics > 0.0f ? std::min(static_cast<double>(s.dynamics), 1.0) : 0.0;
        cycleShape.prepare(sink, lengthScale, dynamicsAmount);
        cycleShapeKey = key;
        cycleShapeValid = true;
        ++cyclePrepares;
    }
    // Each run is filled on its own: the framework's fill sorts the edges
    // of each row, so one path of every run costs more than the runs apart.
    mask.setColour(white.withAlpha(s.active ? 1.0f : 0.35f));
    const orvane::ShapedSpan* runBegin = cycleShape.begin();
    for (const auto* span = cycleShape.begin(); span != cycleShape.end(); ++span)
    {
        const auto* next = span + 1;
        // A run ends where the gate shuts; a gap of rounding size (under a
        // ten-millionth of a cycle, less than a sample) joins the spans on
        // each side.
        if (next == cycleShape.end() || next->start > span->end + 1e-7)
        {
            shapePath.clear();
            addRunShape(shapePath, {runBegin, next}, main, tauA, tauR);
            mask.fillPath(shapePath);
            runBegin = next;
        }
    }

    colourSignal(main);
}

void VarnelView::colourSignal(juce::Rectangle<float> main)
{
    // The gradient per pixel column, from amber at the main area's left edge
    // to violet at its right edge (the lanes span the same columns).
    gradientRow.resize(static_cast<std::size_t>(frameWidth));
    const auto gradient = palette::signal(main);
    for (int x = 0; x < frameWidth; ++x)
    {
        const float logicalX = (static_cast<float>(frameX) + static_cast<float>(x) + 0.5f) / frameScale;
        const double proportion =
            main.getWidth() > 0.0f
                ? std::clamp(static_cast<double>((logicalX - main.getX()) / main.getWidth()), 0.0, 1.0)
                : 0.0;
        gradientRow[static_cast<std::size_t>(x)] =
            gradient.getColourAtPosition(proportion).getPixelARGB().getNativeARGB();
    }

    ViewCompositor::colourByCoverage(signalMask, shapesImage, gradientRow.data());
}

void VarnelView::composeFrame(const Inputs& in, const Areas& areas, const ViewCompositor::Span& span, bool withShapes)
{
    // Only the frame's pixels inside the span are put together; the rest of
    // the compositor's image keeps an earlier paint's and is not drawn.
    compositor.startFromBase(span);
    addSilhouette(in.inputPeak, areas, withAlphaByte(palette::ivory, 0x1A), span);
    if (withShapes)
    {
        compositor.addImage(shapesImage, span);
        addSilhouette(in.outputPeak, areas, withAlphaByte(palette::ivory, 0x8C), span);
    }
    compositor.finish(span);
}

void VarnelView::clearImage(juce::Image& image)
{
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels.height; ++y)
        std::memset(pixels.getLinePointer(y), 0, static_cast<std::size_t>(pixels.width * pixels.pixelStride));
}

void VarnelView::paint(juce::Graphics& g)
{
    ++paints;
    // A paint of the whole view reads the inputs afresh; a partial one shows
    // the inputs refresh() repainted for, like the pixels around it.
    const auto clip = g.getClipBounds();
    if (!hasShown || clip.contains(getLocalBounds()))
        shown = readInputs();
    hasShown = true;
    const Inputs& in = shown;
    const auto& s = in.shapes;
    const float W = static_cast<float>(getWidth());
    const float H = static_cast<float>(getHeight());
    const bool hasPattern = s.pattern != nullptr && !s.pattern->empty();
    const Areas areas = areasFor(W, H, s.period);
    const auto main = areas.main;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    prepareFrame(areas, scale);
    const bool hasFrame = compositor.image().isValid();

    // The rounded background on the window's colour; the frame covers the
    // inner area (less a pixel at its edges, so no seam shows at fractional
    // scales).
    g.saveState();
    if (hasFrame)
        g.excludeClipRegion(areas.inner.toNearestInt().reduced(1));
    // A paint away from the corners (the playhead's strip each frame) needs
    // no rounded shape.
    const int r = static_cast<int>(std::ceil(kCornerRadius));
    if ((clip.getY() >= r && clip.getBottom() <= getHeight() - r)
        || (clip.getX() >= r && clip.getRight() <= getWidth() - r))
    {
        g.fillAll(palette::panel);
    }
    else
    {
        g.fillAll(palette::ink);
        g.setColour(palette::panel);
        g.fillRoundedRectangle(getLocalBounds().toFloat(), kCornerRadius);
    }
    g.restoreState();

    // The frame: grid, input level, the cached shapes, output level, put
    // together in memory and drawn as one opaque image.
    if (hasFrame)
    {
        if (hasPattern && (!shapesValid || !(shapesDrawn == s)))
            rebuildShapes(in, areas);
        composeFrame(in, areas, frameSpanOf(clip), hasPattern);
        const auto& frameImage = compositor.image();
        g.setOpacity(1.0f); // images are drawn at the current colour's opacity
        if (scale == 1.0f)
            g.drawImageAt(frameImage, frameX, frameY);
        else
            g.drawImageTransformed(
                frameImage, juce::AffineTransform::scale(1.0f / scale)
                                .translated(static_cast<float>(frameX) / scale, static_cast<float>(frameY) / scale));
    }

    // A note over an empty cycle, on a backing of the panel's colour so the
    // levels passing under it never drown it.
    // Texts are laid out only when the paint reaches them.
    if (const char* note = !hasPattern ? "type a pattern" : (!cycleHasEvents ? "rest this cycle" : nullptr);
        note != nullptr && g.clipRegionIntersects(main.withSizeKeepingCentre(main.getWidth(), 24.0f).toNearestInt()))
    {
        const juce::Font font(14.0f);
        const auto backing =
            juce::Rectangle<float>(font.getStringWidthFloat(note) + 20.0f, 24.0f).withCentre(main.getCentre());
        g.setColour(palette::panel.withAlpha(0.9f));
        g.fillRoundedRectangle(backing, 6.0f);
        g.setFont(font);
        g.setColour(palette::muted);
        g.drawText(note, main, juce::Justification::centred, false);
    }
    if (hasPattern && markedLaneY >= 0.0f)
    {
        g.setColour(palette::ivory);
        g.fillEllipse(5.0f, markedLaneY + 1.5f, 4.0f, 4.0f);
    }

    // The text does not parse: what plays is the last good pattern, dimmed.
    if (in.stale && hasPattern)
    {
        g.setColour(palette::panel.withAlpha(0.6f));
        g.fillRect(areas.inner);
    }

    if (g.clipRegionIntersects(captionBounds(W).getSmallestIntegerContainer()))
    {
        g.setColour(in.stale ? palette::amber : palette::muted);
        g.setFont(juce::Font(OrvaneLookAndFeel::kSmallTextHeight));
        const auto slotName =
            s.slot >= 0 && s.pattern != nullptr
                ? juce::String::fromUTF8(s.pattern->slots[static_cast<std::size_t>(s.slot)].name.c_str())
                : juce::String();
        const juce::String staleNote =
            in.stale && hasPattern
                ? juce::String(kStaleCaption) + "  " + juce::String(juce::CharPointer_UTF8("\xc2\xb7")) + "  "
                : juce::String();
        g.drawText(staleNote + caption(s.cycle, s.period, in.evolveIndex, in.cycleCount, slotName), captionBounds(W),
                   juce::Justification::centredRight, true);
    }

    g.setColour(withAlphaByte(palette::ivory, s.active ? 0xF2 : 0x66));
    g.fillRect(playheadBounds(areas, in.phase)); // a bar two pixels wide: rounding would not show

    drawOutlines(g, areas);

    if (in.flash > 0.001f)
    {
        g.setColour(palette::amber.withAlpha(std::clamp(in.flash * 0.6f, 0.0f, 1.0f)));
        g.drawRoundedRectangle(0.75f, 0.75f, std::max(W - 1.5f, 0.0f), std::max(H - 1.5f, 0.0f), kCornerRadius, 1.5f);
    }
}
