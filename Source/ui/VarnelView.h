#pragma once

// The picture of the gate: the current cycle of the pattern as it will sound,
// its cells and, over them, the gate's shape (attack, hold at each hit's
// level, release) to scale, with each hit's length and tie as heard; the
// straight positions behind swung or drifted events, an overview of the
// cycles of the pattern's period, the input and output levels across the
// cycle, a playhead and a one-line caption.
//
// It is also a way into the text (VarnelViewEditing.cpp): a click on a step
// toggles it, a drag up or down on a hit sets its level, the keys move a step
// cursor and make the same edits; the step under the pointer and the steps of
// its word are outlined; and while the gate plays it works out which words
// sound now, for the pattern field to light. Every edit is a text edit
// (PictureEdits) made through the processor, with its undo entry. The edits'
// steps sit at their straight places, as the outlines behind swung or drifted
// cells show them.
//
// The view renders the pattern itself, on the message thread, with the same
// functions the gate engine uses (Pattern::render, applyGroove, CycleShape),
// so picture and sound agree. What changes only with the pattern, the cycle
// or a setting (lanes, cells, straight outlines, gate shapes) is drawn into an
// image that is rebuilt only when one of those inputs changes; levels,
// caption, playhead and flash are drawn over it on every paint. While only
// the playhead and the levels move, a tick repaints just the columns they
// changed, and a paint composes only what its clip needs. Message thread
// only.

#include "gate/CycleShape.h"
#include "pattern/Pattern.h"
#include "pattern/PictureEdits.h"
#include "ui/ViewCompositor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class VarnelProcessor;

class VarnelView : public juce::Component
{
public:
    static constexpr int kMeterBins = 1024;
    // The playhead's old and new places are repainted as one rectangle up to
    // this far apart.
    static constexpr int kPlayheadJoinPx = 64;
    static constexpr float kCornerRadius = 10.0f;
    using Meter = std::array<float, kMeterBins>;

    // What the cached image depends on.
    struct ShapeInputs
    {
        std::shared_ptr<const orvane::Pattern> pattern; // compared by identity
        std::int64_t cycle = 0;
        std::int64_t period = 1;
        int slot = -1; // the slot heard (a definition of the text); -1: the main line
        float attackMs = 0.0f;
        float releaseMs = 0.0f;
        float length = 1.0f;
        float dynamics = 1.0f;
        float swing = 0.0f;
        float drift = 0.0f;
        bool driftVary = false;
        double cycleBeats = 4.0;
        double bpm = 120.0;
        bool active = false;
        int width = 0;
        int height = 0;

        bool operator==(const ShapeInputs&) const = default;
    };

    // Everything one paint shows, read once from the processor and the view.
    struct Inputs
    {
        ShapeInputs shapes;
        double phase = 0.0;
        int evolveIndex = 0;
        std::int64_t cycleCount = -1; // the engine's
        float flash = 0.0f;
        bool stale = false;
        Meter inputPeak{};
        Meter outputPeak{};

        bool operator==(const Inputs&) const = default;
    };

    // [message thread]
    explicit VarnelView(VarnelProcessor& processor);
    ~VarnelView() override;

    void paint(juce::Graphics& g) override;

    // Set by the editor's timer: the after-glow of a mutation (0 to 1) and
    // the pattern's effective period.
    float flash = 0.0f;
    std::int64_t period = 1;
    // Set by the editor while the text does not parse: the picture shows the
    // last pattern that did, dimmed, and the caption says it still plays.
    bool stale = false;

    // [message thread] Reads the processor's read-outs, parameters and
    // pattern, and this view's flash, period and size, without locks.
    Inputs readInputs() const;
    // The repaint decision: identical inputs need no repaint.
    static bool needsRepaint(const Inputs& shown, const Inputs& next) noexcept { return !(shown == next); }
    // The part of the view whose pixels differ between paints of `shown` and
    // `next`: nothing when the inputs are equal; the playhead's old and new
    // places and the columns of the level bins that changed when only those
    // moved (a running clock with the levels still); else the whole view.
    static juce::RectangleList<int> changedArea(const Inputs& shown, const Inputs& next);
    // [message thread] Once per editor tick: repaints what changed since the
    // last paint (see changedArea). Returns whether it asked for a paint.
    bool refresh();

    // --- Geometry, pure functions of the size and the cycle count.
    struct Areas
    {
        juce::Rectangle<float> inner; // (14, 16, W - 28, H - 32)
        juce::Rectangle<float> main;  // the cycle's area under the overview strip
        float stripHeight = 0.0f;     // 0 when there is no overview
        int lanes = 1;                // min(cycles, 4)
    };
    static Areas areasFor(float width, float height, std::int64_t cycles);
    // Lane i of the overview strip.
    static juce::Rectangle<float> laneBounds(const Areas& areas, int lane);
    // The playhead at `phase` of the cycle.
    static juce::Rectangle<float> playheadBounds(const Areas& areas, double phase);
    // The caption's line, in the margin above the inner area.
    static juce::Rectangle<float> captionBounds(float width);
    // The meter bins [first, end) that silhouette column `column` of
    // `columns` covers (columns 0 to `columns` inclusive). Never empty: a
    // column narrower than a bin takes the bin it starts in.
    static std::pair<int, int> meterBinRange(int column, int columns) noexcept;
    // The caption for cycle index `cycle` of a pattern of `cycles` cycles
    // with the evolve choice `evolveIndex` (0 off). Evolutions fall on the
    // engine's cycle count `count`, which differs from the index where the
    // host loops or a trigger restarts the cycle; negative: the index.
    // `slot`: the name of the slot playing, empty for the main line.
    static juce::String caption(std::int64_t cycle, std::int64_t cycles, int evolveIndex, std::int64_t count = -1,
                                const juce::String& slot = {});
    // What the caption starts with while the text does not parse.
    static constexpr const char* kStaleCaption = "playing the last good pattern";
    // Adds to `path` the gate's shape over one open run of the cycle: `run`
    // holds spans that touch, in order, drawn in `main` (phase 0 to 1 across
    // it, level 0 to 1 up it) with the attack and release time constants in
    // pixels. The envelope moves from span to span toward each one's level as
    // the gate's does (rising at the attack's pace, falling at the release's)
    // and falls to nothing after the run, its tail never passing the right
    // edge. A span where a new note begins is parted from the one before by a
    // gap of up to kNoteGap pixels, so hits that touch still read as hits
    // (none after a piece under 2.5 pixels wide). A run is drawn at least
    // kMinRunWidth wide.
    static void addRunShape(juce::Path& path, std::span<const orvane::ShapedSpan> run, juce::Rectangle<float> main,
                            float tauA, float tauR);
    static constexpr float kNoteGap = 3.0f;
    static constexpr float kMinRunWidth = 3.0f;

    // How often the cached picture has been drawn, and the view painted; for
    // tests.
    int getShapeBuilds() const noexcept { return shapeBuilds; }
    // How often the current cycle's gate shape has been worked out; for tests.
    int getCyclePrepares() const noexcept { return cyclePrepares; }
    int getPaintCount() const noexcept { return paints; }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // --- The picture as a way into the text. [message thread]

    // The steps of the cycle shown: Pattern::renderSteps of the processor's
    // last good pattern for the cycle and slot of the last paint, rendered
    // again only when one of those changes.
    std::span<const orvane::Event> steps();
    // The step whose cell holds `point` (view coordinates): a point in the
    // main area's rows, its column read as a phase of the cycle (stepAt);
    // none elsewhere.
    std::optional<std::size_t> stepAtPoint(juce::Point<float> point);
    // A step's cell as the picture draws it, in view coordinates.
    static juce::Rectangle<float> cellBounds(const Areas& areas, const orvane::Event& step);
    // The areas of the view at its size for the period shown.
    Areas currentAreas() const;

    // The step under the pointer; the steps outlined with it (those of its
    // word), and the steps marked from the field (markStepsAt).
    std::optional<std::size_t> getHoveredStep() const noexcept { return hovered; }
    const std::vector<std::size_t>& getLinkedSteps() const noexcept { return linked; }
    const std::vector<std::size_t>& getMarkedSteps() const noexcept { return marked; }
    // Marks the steps whose text holds byte `caret` of the text (the word
    // under the pointer or the caret in the pattern field); none: nothing.
    void markStepsAt(std::optional<std::size_t> caret);

    // The keyboard's step cursor, as a step index; none before the view had
    // the focus or while the cycle has no steps.
    std::optional<std::size_t> getCursorStep();
    // What a screen reader says of a step: "step 3 of 8, hit, level 0.5,
    // from «x» at 12" (steps counted in time order, "at" the word's place in
    // the text from 1, as the error line counts).
    juce::String describeStep(std::size_t index);

    // Called with the word of the step under the pointer (else of the
    // keyboard's cursor while the view has the focus), or none.
    std::function<void(std::optional<orvane::TextRange>)> onHoverText;
    std::optional<orvane::TextRange> getPointedText() const noexcept { return pointedText; }
    // Called after the view changed the processor's text.
    std::function<void()> onTextEdited;

    // A drag's vertical distance for the whole level range is the height of
    // the main area (as the gate's shape draws levels); below kDragStart
    // pixels a press is a click.
    static constexpr float kDragStart = 4.0f;
    static constexpr double kLevelStep = 0.05;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

    // --- The words sounding now.
    struct LitWord
    {
        orvane::TextRange range; // the hit's word
        float light = 0.0f;      // 1 while it sounds, fading with the release; in eighths
        float place = 0.0f;      // the phase of its hit, for the colour

        bool operator==(const LitWord&) const = default;
    };
    // The hit words of `steps` lit at `phase`: a hit sounds from its start
    // for its length (times its length scale and the Length knob), then
    // fades as exp(-t / release) (`releaseCycles`: the release's time
    // constant in cycles); a hit near the end of the cycle still fades at
    // the start of the next. Quantised to eighths, under one eighth unlit; a
    // word of several hits takes its brightest. Rests and holds light
    // nothing. In text order.
    static std::vector<LitWord> litWords(std::span<const orvane::Event> steps, double phase, double releaseCycles,
                                         double lengthKnob);
    // The words lit at the last refresh: none while the text has an error,
    // the gate is off (bypassed, no pattern) or its clock stands still.
    const std::vector<LitWord>& getLitWords() const noexcept { return lit; }

private:
    // The steps in time order (ties: a hit, a hold, a rest), as indices.
    const std::vector<std::size_t>& stepOrder();
    bool textEditable() const; // the text parses, so edits are of the text on screen
    void setHovered(std::optional<std::size_t> step);
    void repaintCells(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b);
    void drawOutlines(juce::Graphics& g, const Areas& areas);
    // The text after an edit, or none; through the processor with one undo
    // entry each (`undoable`), or as one step of a drag.
    void applyEdit(const std::optional<std::string>& edited, bool undoable);
    void toggleAt(std::size_t step);
    void nudgeLevel(std::size_t step, double by);
    double levelOf(std::span<const orvane::Event> of, std::size_t step) const;
    void updateLit(const Inputs& in);

    struct StepsKey
    {
        std::shared_ptr<const orvane::Pattern> pattern;
        std::int64_t cycle = 0;
        int slot = -1;

        bool operator==(const StepsKey&) const = default;
    };
    // Renders the steps for `key` unless they are those already.
    void renderStepsFor(const StepsKey& key);
    std::unique_ptr<orvane::StepSink> stepSink; // large: made on first use
    StepsKey stepsKey;
    bool stepsValid = false;
    std::vector<std::size_t> order;
    bool orderValid = false;

    std::optional<std::size_t> hovered;
    std::optional<juce::Point<float>> pointer; // over a step, while hovering
    std::vector<std::size_t> linked;           // hovered's word, hovered among them
    std::vector<std::size_t> marked;
    std::optional<std::size_t> markedCaret;
    std::optional<orvane::TextRange> pointedText; // last given to onHoverText
    void updatePointedText();
    int cursor = -1; // place in stepOrder(); -1: none

    // A press: the step, the text and the steps it was made on; a drag.
    std::optional<std::size_t> pressed;
    std::string pressedText;
    std::vector<orvane::Event> pressedSteps;
    double pressedLevel = 1.0;
    bool dragging = false;

    std::vector<LitWord> lit;
    double litPhase = -1.0;
    std::int64_t litCycle = 0;
    int stillTicks = 0; // ticks the clock has not moved

private:
    // The inner area is composed in memory, in device pixels, as one opaque
    // frame (ViewCompositor): background and grid (kept per size), the input
    // level, the cached shapes, the output level. The framework draws the
    // rest.
    void prepareFrame(const Areas& areas, float scale);
    juce::AffineTransform frameTransform() const; // logical coordinates to frame pixels
    // The frame's columns and rows a paint of `clip` composes.
    ViewCompositor::Span frameSpanOf(juce::Rectangle<int> clip) const;
    void composeFrame(const Inputs& in, const Areas& areas, const ViewCompositor::Span& span, bool withShapes);
    void addSilhouette(const Meter& meter, const Areas& areas, juce::Colour colour, const ViewCompositor::Span& span);
    void rebuildShapes(const Inputs& in, const Areas& areas);
    void colourSignal(juce::Rectangle<float> main);
    static void clearImage(juce::Image& image);

    VarnelProcessor& processor;
    orvane::EventSink sink{orvane::kSinkCapacity};

    // Parameter values, from the parameter tree.
    const std::atomic<float>* attack = nullptr;
    const std::atomic<float>* release = nullptr;
    const std::atomic<float>* length = nullptr;
    const std::atomic<float>* dynamics = nullptr;
    const std::atomic<float>* swing = nullptr;
    const std::atomic<float>* drift = nullptr;
    const std::atomic<float>* driftVary = nullptr;
    const std::atomic<float>* cycleChoice = nullptr;
    const std::atomic<float>* evolveChoice = nullptr;

    // The frame's place and size in device pixels.
    int frameX = 0, frameY = 0, frameWidth = -1, frameHeight = -1;
    float frameScale = 0.0f;
    ViewCompositor compositor;
    int baseLanes = -1;               // the lane count the compositor's base was drawn for
    std::vector<float> columnHeights; // silhouette half-heights per frame column

    // The cached picture of what does not move, and what it was drawn from.
    juce::Image shapesImage;                // premultiplied, frame-sized
    juce::Image signalMask;                 // coverage of the gradient layer
    std::vector<std::uint32_t> gradientRow; // the gradient per frame column, premultiplied ARGB
    ShapeInputs shapesDrawn;
    // The current cycle's gate shape as the engine works it out, and what it
    // was worked out from: it is prepared again only when those change.
    struct CycleKey
    {
        std::shared_ptr<const orvane::Pattern> pattern;
        std::int64_t cycle = 0;
        float length = 0.0f, dynamics = 0.0f, swing = 0.0f, drift = 0.0f;
        bool driftVary = false;

        bool operator==(const CycleKey&) const = default;
    };
    orvane::CycleShape cycleShape{orvane::kSinkCapacity};
    CycleKey cycleShapeKey;
    bool cycleShapeValid = false;
    juce::Path shapePath; // one run's shape at a time, kept for its storage
    bool shapesValid = false;
    bool cycleHasEvents = false;
    float markedLaneY = -1.0f; // the lane of the playing cycle, or negative
    int shapeBuilds = 0;
    int cyclePrepares = 0;
    int paints = 0;

    Inputs shown;          // the inputs of the last paint
    bool hasShown = false; // no paint yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VarnelView)
};
