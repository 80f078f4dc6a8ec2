#pragma once

// Shared helpers of the gate tests: the tree builders of tests/support, a
// pattern that counts its live instances, and a plain per-sample reference
// of the gate written straight from the rules, without any of the engine's
// shortcuts.

#include "gate/GateEngine.h"
#include "gate/Groove.h"
#include "pattern/Parser.h"
#include "pattern/Pattern.h"
#include "support/TreeBuilders.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace gatetest
{
using namespace orvane;
using namespace testsupport; // the tree builders

// «x ~ x [x x]», the default pattern.
inline NodePtr defaultPattern() { return seq({hit(), rest(), hit(), seq({hit(), hit()})}); }

// The tree of a pattern text that must parse.
inline NodePtr parsed(const char* text)
{
    ParseResult result = parse(text, {});
    if (!result.ok)
        throw std::runtime_error(std::string("test pattern does not parse: ") + text + ": " + result.error);
    return result.pattern.root;
}

inline std::unique_ptr<const Pattern> patternOf(NodePtr root)
{
    return std::make_unique<const Pattern>(std::move(root));
}

// A pattern that counts how many of its kind are alive, to catch leaks and
// double frees across the hand-over.
class CountedPattern : public Pattern
{
public:
    static inline std::atomic<int> alive{0};
    explicit CountedPattern(NodePtr rootNode) : Pattern(std::move(rootNode)) { alive.fetch_add(1); }
    ~CountedPattern() override { alive.fetch_sub(1); }
};

// A deterministic test signal in [-1, 1].
inline void fillNoise(std::vector<std::vector<float>>& buffers, unsigned seed)
{
    std::uint32_t s = seed * 2654435761u + 1u;
    for (auto& ch : buffers)
        for (float& x : ch)
        {
            s = s * 1664525u + 1013904223u;
            x = static_cast<float>((s >> 8) * (1.0 / 8388608.0) - 1.0);
        }
}

inline std::vector<float*> pointersTo(std::vector<std::vector<float>>& buffers)
{
    std::vector<float*> ptrs;
    for (auto& ch : buffers)
        ptrs.push_back(ch.data());
    return ptrs;
}

// The gate, sample by sample, exactly as its rules read: a linear scan of the
// events in stored order, std::floor, std::pow and std::tan on every sample.
// Single-threaded: a submitted pattern replaces any waiting one and is taken
// at the first block start or new cycle that reaches its from-cycle.
class ReferenceGate
{
public:
    static constexpr std::int64_t kNone = GateEngine::kNoCycle;

    const Pattern* live = nullptr;
    const Pattern* pending = nullptr;
    std::int64_t pendingFrom = -1;
    std::vector<std::pair<int, int>> restarts; // (sample, lag) for the coming block, in the order asked

    EventSink events;
    std::int64_t renderedCycle = kNone;
    double sampleRate = 44100.0;
    double env[2] = {1.0, 1.0};
    bool gateOpen = false;
    double filter[2][2] = {};
    std::vector<GateChange> changes;
    float inputPeak[1024] = {};
    float outputPeak[1024] = {};
    int meterBin = -1;
    double freeRunBeats = 0.0;
    double origin = 0.0;
    double lastPhase = 0.0;
    std::int64_t lastCycle = 0;
    double sounding = -1e300; // the onset of the note sounding; far below any when none
    bool keepNote = false;    // a restart just after a cycle's start keeps the note sounding

    void prepare(double rate)
    {
        sampleRate = rate;
        env[0] = env[1] = 1.0;
        gateOpen = false;
        freeRunBeats = 0.0;
        origin = 0.0;
        for (auto& f : filter)
            f[0] = f[1] = 0.0;
        restarts.clear();
        renderedCycle = kNone;
        sounding = -1e300;
        keepNote = false;
        events.clear();
    }

    void submit(const Pattern* p, std::int64_t from)
    {
        pending = p;
        pendingFrom = from;
    }

    // What is heard at phase t, straight from the rules: every hit's end
    // (its length, length scale and tie with dynamics above 0; the flat
    // gate's length at 0), the hits whose open test t passes, and of those
    // the one that started last (of hits starting together, the loudest).
    struct Heard
    {
        bool open = false;
        double level = 0.0;
        double note = 0.0;         // the onset of its note (a tie carries the note on)
        std::uint8_t velocity = 0; // the highest of the hits starting with it
    };

    // The hits of a rendered cycle in order of start, with their groups,
    // notes, velocities and ends.
    struct Shaped
    {
        std::vector<Event> hits;
        std::vector<double> group, note, end;
        std::vector<int> velocity;
        double d = 0.0;
    };

    static Shaped shapeOf(const EventSink& ev, double scale, double d)
    {
        Shaped shaped;
        shaped.d = d;
        std::vector<Event>& hits = shaped.hits;
        hits.assign(ev.events.begin(), ev.events.begin() + static_cast<std::ptrdiff_t>(ev.count));
        std::sort(hits.begin(), hits.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
        const std::size_t n = hits.size();
        std::vector<double>&group = shaped.group, &note = shaped.note, &end = shaped.end;
        std::vector<int>& velocity = shaped.velocity;
        group.resize(n);
        note.resize(n);
        end.resize(n);
        velocity.resize(n);
        double carried = -1.0; // the note a tie in the group before carries on; below 0: none
        for (std::size_t k = 0, g = 0; k < n; k = g)
        {
            int loudest = 0;
            bool tied = false;
            for (g = k; g < n && hits[g].start - hits[k].start <= 1e-9; ++g)
            {
                loudest = std::max<int>(loudest, hitVelocity(hits[g], d));
                tied = tied || (d > 0.0 && hits[g].legato);
            }
            const double groupNote = carried >= 0.0 ? carried : hits[k].start;
            for (std::size_t j = k; j < g; ++j)
            {
                const Event& e = hits[j];
                group[j] = hits[k].start;
                note[j] = groupNote;
                velocity[j] = loudest;
                if (d <= 0.0)
                    end[j] = e.start + e.length * scale;
                else if (e.legato)
                    end[j] = std::max(e.start, g < n ? hits[g].start : 1.0);
                else
                    end[j] = std::min(1.0, e.start + e.length * scale * e.lengthScale);
            }
            carried = tied && g < n ? groupNote : -1.0;
        }
        return shaped;
    }

    Shaped shaped; // of the rendered cycle, at this block's length and dynamics

    static Heard heardAt(const Shaped& shaped, double t)
    {
        const std::size_t n = shaped.hits.size();
        const auto& hits = shaped.hits;
        const auto& group = shaped.group;
        Heard heard;
        std::size_t best = n;
        for (std::size_t k = 0; k < n; ++k)
        {
            if (!(t + 1e-9 >= hits[k].start && t < shaped.end[k] - 1e-9))
                continue;
            const double level = hitLevel(hits[k], shaped.d);
            if (best == n || group[k] > group[best] || (group[k] == group[best] && level > heard.level))
            {
                best = k;
                heard = Heard{true, level, shaped.note[k], static_cast<std::uint8_t>(shaped.velocity[k])};
            }
        }
        return heard;
    }

    void record(int i, bool open, std::uint8_t velocity = 0)
    {
        if (changes.size() < 256)
            changes.push_back(GateChange{i, open, velocity});
    }

    void process(float* const* ch, int nch, int n, const Transport& tr, const GateParams& p)
    {
        double b = tr.isPlaying ? tr.ppq : freeRunBeats;
        if (tr.isPlaying)
            freeRunBeats = tr.ppq;
        const double bps = tr.bpm / 60.0 / sampleRate;
        const double cycleLen = std::max(p.cycleBeats, 0.001);
        const double scale = p.length < 0.01 ? 0.01 : std::min(1.0, p.length);
        const double d = std::clamp(p.dynamics, 0.0, 1.0);
        auto coef = [&](double ms) {
            const double samples = ms * 0.001 * sampleRate;
            return samples > 1.0 ? std::exp(-1.0 / samples) : 0.36787944117144233;
        };
        const double atk = coef(p.attackMs), rel = coef(p.releaseMs);
        const double ceiling = std::min(0.45 * sampleRate, 20000.0);
        const double depth = std::clamp(p.filter, 0.0, 1.0);
        const bool filterOn = depth > 0.0 && nch >= 1;
        const double s = std::clamp(p.stereo, -1.0, 1.0);
        const bool offset = s != 0.0 && nch >= 2;
        const double m = std::clamp(p.mix, 0.0, 1.0);
        shaped = shapeOf(events, scale, d);
        const auto asked = restarts;
        restarts.clear();
        changes.clear();

        for (int i = 0; i < n; ++i)
        {
            // The last restart asked for this sample wins.
            const auto last = std::find_if(asked.rbegin(), asked.rend(), [i](const auto& r) { return r.first == i; });
            if (last != asked.rend())
            {
                // Just after a cycle's start, the note sounding goes on.
                const double before = (b - origin) / cycleLen;
                keepNote = before - std::floor(before) < GateEngine::kRestartMergePhase;
                origin = b - std::max(0, last->second) * bps;
                renderedCycle = kNone;
            }
            const double x = (b - origin) / cycleLen;
            const std::int64_t c = static_cast<std::int64_t>(std::floor(x));
            const double t = x - std::floor(x);

            if ((i == 0 || c != renderedCycle) && pending != nullptr && (pendingFrom < 0 || c >= pendingFrom))
            {
                live = pending;
                pending = nullptr;
                renderedCycle = kNone;
                keepNote = false;
            }

            double g[2] = {1.0, 1.0};
            if (live == nullptr || live->empty() || p.bypass)
            {
                if (gateOpen)
                {
                    gateOpen = false;
                    record(i, false);
                }
                sounding = -1e300;
                keepNote = false;
            }
            else
            {
                if (c != renderedCycle)
                {
                    events.clear();
                    live->render(c, events);
                    renderedCycle = c;
                    applyGroove(events, c, GrooveTemplate{}, p.swing, p.drift, p.driftVary);
                    if (!keepNote) // a cycle rendered anew: any hit heard is a new note
                        sounding = -1e300;
                    keepNote = false;
                    shaped = shapeOf(events, scale, d);
                }
                const Heard heard = heardAt(shaped, t);
                if (!heard.open)
                {
                    if (gateOpen)
                        record(i, false);
                    sounding = -1e300;
                }
                else if (!gateOpen || heard.note > sounding)
                {
                    record(i, true, heard.velocity);
                    sounding = heard.note;
                }
                gateOpen = heard.open;
                g[0] = g[1] = heard.open ? heard.level : 0.0;
                if (offset && events.count > 0)
                {
                    const double y = t - s * gridOf(events);
                    const Heard right = heardAt(shaped, y - std::floor(y));
                    g[1] = right.open ? right.level : 0.0;
                }
                if (events.count == 0)
                    g[0] = g[1] = 0.0;
            }

            float pin = 0.0f;
            for (int k = 0; k < nch; ++k)
                pin = std::max(pin, std::abs(ch[k][i]));
            const int bin = std::min(static_cast<int>(t * 1024), 1023);
            if (bin != meterBin)
            {
                meterBin = bin;
                inputPeak[bin] = pin;
                outputPeak[bin] = 0.0f;
            }
            else
                inputPeak[bin] = std::max(inputPeak[bin], pin);

            for (int side = 0; side < 2; ++side)
            {
                const double cf = env[side] < g[side] ? atk : rel;
                env[side] = g[side] + cf * (env[side] - g[side]);
            }
            const double gain[2] = {m * env[0] + (1.0 - m), m * env[1] + (1.0 - m)};
            for (int k = 0; k < nch; ++k)
                ch[k][i] *= static_cast<float>(k == 1 ? gain[1] : gain[0]);

            float pout = 0.0f;
            for (int k = 0; k < nch; ++k)
                pout = std::max(pout, std::abs(ch[k][i]));
            outputPeak[bin] = std::max(outputPeak[bin], pout);

            if (filterOn)
                for (int side = 0; side < std::min(nch, 2); ++side)
                {
                    const double cutoff = ceiling * std::pow(0.01, (1.0 - env[side]) * depth);
                    const double gg = std::tan(std::numbers::pi * cutoff / sampleRate);
                    const double a1 = 1.0 / (1.0 + gg * (gg + 1.4));
                    const double a2 = gg * a1;
                    const double a3 = gg * a2;
                    double& s1 = filter[side][0];
                    double& s2 = filter[side][1];
                    const double v = ch[side][i] - s2;
                    const double y1 = a1 * s1 + a2 * v;
                    const double y2 = s2 + a2 * s1 + a3 * v;
                    s1 = 2.0 * y1 - s1;
                    s2 = 2.0 * y2 - s2;
                    ch[side][i] = static_cast<float>(y2);
                }

            lastPhase = t;
            lastCycle = c;
            b += bps;
        }
        freeRunBeats = b; // the own clock goes on from here, also once the host stops
    }
};

} // namespace gatetest
