#pragma once

// The shape of one cycle of the gate: when it is open, at what level, and
// where each note begins, worked out once per rendered cycle from its events.
//
// Each hit sounds from its start for its step's length times the Length knob
// times its own length scale («x:0.5», «x:2»), cut at the cycle's end; a tied
// hit («x&») sounds until the next hit in time starts. Where hits overlap, the
// one that started last is heard (of hits starting together, the loudest).
// A hit's level is 1 - d (1 - min(1, velocity)) for the dynamics d in [0, 1];
// at d = 0 every hit is at full level and lengths and ties are not applied,
// which is the flat gate of earlier versions, bit for bit.
//
// Notes: each hit begins a note when it is heard, except a hit that a tie
// leads into, which continues the tied hit's note; hits that start together
// make one note at the highest velocity among them.

#include "pattern/Pattern.h"

#include <cstdint>
#include <vector>

namespace orvane
{

// One stretch of the cycle at a single level. A phase t is in it when
// t + 1e-9 >= start and t < end; stretches are sorted, disjoint, and the ends
// rise. Stretches that touch (the start of one equals the end of the one
// before) have no gap between them.
struct ShapedSpan
{
    double start = 0.0;
    double end = 0.0;
    double level = 1.0;        // the gate's target while it is open here, in (0, 1]
    double noteOnset = 0.0;    // the onset of the note heard here; rises with each new note
    std::uint8_t velocity = 0; // MIDI velocity of that note, 1..127
};

// The level a hit is heard at with dynamics d.
double hitLevel(const Event& e, double dynamics) noexcept;

// The MIDI velocity a hit is sent with: its written velocity («x^100»,
// ramp()) or 100 x its level, moved from 100 toward it by d, in 1..127.
std::uint8_t hitVelocity(const Event& e, double dynamics) noexcept;

class CycleShape
{
public:
    // [message thread] Sizes the working storage for `capacity` events.
    explicit CycleShape(std::size_t capacity = kSinkCapacity);

    // [any thread] Works out the shape of `events` (any order) with the
    // Length knob's scale `lengthScale` and dynamics d in [0, 1]. Never
    // allocates: events beyond the capacity are ignored.
    void prepare(const EventSink& events, double lengthScale, double dynamics) noexcept;

    const ShapedSpan* begin() const noexcept { return spans.data(); }
    const ShapedSpan* end() const noexcept { return spans.data() + count; }
    int size() const noexcept { return count; }
    const ShapedSpan& operator[](int i) const noexcept { return spans[static_cast<std::size_t>(i)]; }

private:
    struct Hit
    {
        double start = 0.0;
        double end = 0.0;        // where it stops sounding, in cycles
        double groupStart = 0.0; // the start shared by the hits that begin with it
        double noteOnset = 0.0;  // groupStart, or the onset of the tied note it continues
        double level = 1.0;
        std::uint8_t velocity = 0; // the highest of its group
        bool legato = false;
    };

    void collectHits(const EventSink& events, double lengthScale, double dynamics) noexcept;
    bool followOneAnother() noexcept;
    void mergeOpenRuns() noexcept;
    void splitRunsByLevel() noexcept;

    std::vector<Hit> hits;
    std::size_t hitCount = 0;
    std::vector<ShapedSpan> runs; // the open runs, before they are split by level
    std::size_t runCount = 0;
    std::vector<double> points;      // every hit's start and end, shifted as the open test is
    std::vector<std::uint32_t> heap; // hits that may be heard, latest onset on top
    std::vector<ShapedSpan> spans;
    int count = 0;
};

} // namespace orvane
