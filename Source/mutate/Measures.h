#pragma once

// What the driver measures of a rendered pattern, and the bounds a candidate
// must stay within so that repeated mutation keeps a reference's character.

#include "mutate/Intent.h"

#include "pattern/Pattern.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace orvane
{
namespace mutation
{

inline constexpr int kMeasuredCycles = 8;

// All measures of one pattern, taken in one pass over its cycles.
struct Measures
{
    int eventsPerCycle = 0;                       // events of cycles 0..min(period, 8)-1, integer mean
    bool sounds = false;                          // some cycle 0..min(period, 8)-1 has an event
    double worstGap = 0.0;                        // largest gap between onsets over cycles 0..7
    int downbeats = 0;                            // cycles 0..7 with an onset at their start
    std::array<bool, kMeasuredCycles> sounding{}; // which cycles 0..7 sound
};

// Renders the pattern into `sink` (reused across cycles). With `allCycles`
// false only the first min(period, 8) cycles are rendered, which is enough for
// eventsPerCycle and sounds; the other fields are then left at their defaults.
Measures measure(const Pattern& pattern, EventSink& sink, bool allCycles);

int eventsPerCycle(const Pattern& pattern);
double worstGap(const Pattern& pattern);
int downbeats(const Pattern& pattern);
std::array<bool, kMeasuredCycles> soundingCycles(const Pattern& pattern);

struct Bounds
{
    bool active = false;
    std::vector<std::string> words;
    std::vector<std::string> verbs;
    int events = 0;
    double gap = 1.0;
    int downbeats = 0;
    bool strict = true;
    std::array<bool, kMeasuredCycles> sounding{};
    std::vector<int> contour;
    int lo = 0;
    int hi = 0;
    int margin = 3;
};

// Bounds from options.reference; inactive when it is empty.
Bounds makeBounds(const MutateOptions& options);

bool withinBounds(const Bounds& bounds, std::string_view candidate, const Pattern& pattern,
                  const MutateOptions& options);
// The same, rendering into the caller's sink.
bool withinBounds(const Bounds& bounds, std::string_view candidate, const Pattern& pattern,
                  const MutateOptions& options, EventSink& sink);

// The events of the first cycles of one pattern, kept to compare others
// against it (what Pattern::sameEvents does, without rendering this pattern
// again for every comparison).
class CycleRecord
{
public:
    explicit CycleRecord(const Pattern& pattern) : pattern_(pattern) {}

    // True when `other` renders the same events, in stored order, in every
    // cycle 0..cycles-1 (cycles at most 8).
    bool sameEvents(const Pattern& other, long cycles, EventSink& sink);

private:
    const Pattern& pattern_;
    std::vector<std::vector<Event>> cycles_;
};

} // namespace mutation
} // namespace orvane
