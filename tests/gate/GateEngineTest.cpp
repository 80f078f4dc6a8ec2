// Behaviour of the gate engine on its own: where the gate opens and closes,
// hand-overs and restarts to the sample, the stereo offset, the filter, and
// input that is out of range or not a number.

#include "GateTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
using namespace gatetest;

// Plays the engine with the host running from beat 0 at 120 bpm, 48 kHz
// (24000 samples per beat), one block at a time, on a buffer of ones, and
// keeps the gate's edges (opening and closing) and the notes begun, with
// absolute sample positions.
struct Player
{
    GateEngine engine;
    GateParams params;
    Transport transport;
    int channels = 2;
    long long position = 0;
    std::vector<std::pair<long long, bool>> changes; // edges
    std::vector<std::pair<long long, int>> notes;    // (sample, velocity) of every note begun
    std::vector<std::vector<float>> out;             // of the last block

    Player() { engine.prepare(48000.0); }

    void play(int samples, int blockSize = 512)
    {
        while (samples > 0)
        {
            const int n = std::min(samples, blockSize);
            out.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(n), 1.0f));
            auto ptrs = pointersTo(out);
            transport.isPlaying = true;
            transport.ppq = static_cast<double>(position) / 24000.0;
            bool open = engine.gateOpen;
            engine.process(ptrs.data(), channels, n, transport, params);
            for (int k = 0; k < engine.gateChangeCount; ++k)
            {
                const GateChange& c = engine.gateChanges[static_cast<std::size_t>(k)];
                if (c.open)
                    notes.emplace_back(position + c.sample, c.velocity);
                if (c.open != open)
                    changes.emplace_back(position + c.sample, c.open);
                open = c.open;
            }
            position += n;
            samples -= n;
        }
    }
};

using Changes = std::vector<std::pair<long long, bool>>;

TEST(GateEngine, OpensOnTheBeatsOfTheBar)
{
    // «x ~ x ~» over a 4-beat bar: open during beats 1 and 3, shortened to half.
    Player p;
    p.params.length = 0.5;
    p.engine.submitPattern(patternOf(seq({hit(), rest(), hit(), rest()})), -1);
    p.play(2 * 96000 + 10);
    EXPECT_EQ(p.changes, (Changes{{0, true},
                                  {12000, false},
                                  {48000, true},
                                  {60000, false},
                                  {96000, true},
                                  {108000, false},
                                  {144000, true},
                                  {156000, false},
                                  {192000, true}}));
    EXPECT_EQ(p.engine.lastCycle.load(), 2);
    EXPECT_TRUE(p.engine.patternActive.load());
}

// The onset and end tests carry a 1e-9 tolerance; it holds also in the
// middle of a block, where the engine skips ahead between changes.
TEST(GateEngine, EdgeToleranceHoldsMidBlock)
{
    struct Row
    {
        double edge;   // phase of the edge in «~ x ~ ~»
        double before; // how far before the edge sample 100 falls
        long long change;
    };
    for (const Row& row : {Row{0.25, 5e-10, 100}, Row{0.25, 2e-9, 101}, Row{0.5, 5e-10, 100}, Row{0.5, 2e-9, 101},
                           Row{0.5, 1.5e-9, 101}, Row{0.25, 0.5e-9, 100}})
    {
        SCOPED_TRACE(row.before);
        GateEngine engine;
        engine.prepare(48000.0);
        engine.submitPattern(patternOf(seq({rest(), hit(), rest(), rest()})), -1);
        GateParams params;
        params.cycleBeats = 1.0;
        Transport transport;
        transport.isPlaying = true;
        // 200 samples earlier for a settled gate, then a block where sample 100 sits just before the edge.
        const double beatsPerSample = 120.0 / 60.0 / 48000.0;
        std::vector<std::vector<float>> buf(2, std::vector<float>(200, 1.0f));
        auto ptrs = pointersTo(buf);
        transport.ppq = row.edge - row.before - 300 * beatsPerSample;
        engine.process(ptrs.data(), 2, 200, transport, params);
        transport.ppq = row.edge - row.before - 100 * beatsPerSample;
        engine.process(ptrs.data(), 2, 200, transport, params);
        ASSERT_EQ(engine.gateChangeCount, 1);
        EXPECT_EQ(engine.gateChanges[0].sample, row.change);
        EXPECT_EQ(engine.gateChanges[0].open, row.edge == 0.25);
    }
}

// With the dynamics at 0 the gate is the flat gate: it follows each event's
// length and the block's length setting, and the event's own length scale
// («x:0.25») does not shorten it.
TEST(GateEngine, FlatGateIgnoresTheEventsLengthScale)
{
    Player p;
    p.params.length = 0.5;
    p.engine.submitPattern(patternOf(parsed("x:0.25 ~")), -1);
    p.play(96000);
    EXPECT_EQ(p.changes, (Changes{{0, true}, {24000, false}}));
}

// Levels, lengths and ties as the gate plays them: where it opens and
// closes, and where each note begins with which velocity. One bar of 96000
// samples, four steps of 24000.
TEST(GateEngine, EveryHitIsANoteAtItsLevelLengthAndTie)
{
    using Notes = std::vector<std::pair<long long, int>>;
    struct Row
    {
        const char* text;
        double dynamics;
        Changes edges;
        Notes notes;
    };
    const Row rows[] = {
        {"x x x x", 0.0, {{0, true}}, {{0, 100}, {24000, 100}, {48000, 100}, {72000, 100}}},
        {"x x. x^ x^100", 1.0, {{0, true}}, {{0, 100}, {24000, 50}, {48000, 125}, {72000, 100}}},
        {"x x. x^ x^100", 0.5, {{0, true}}, {{0, 100}, {24000, 75}, {48000, 113}, {72000, 100}}},
        {"x x. x^ x^100", 0.0, {{0, true}}, {{0, 100}, {24000, 100}, {48000, 100}, {72000, 100}}},
        {"x:0.5 x x x",
         1.0,
         {{0, true}, {12000, false}, {24000, true}},
         {{0, 100}, {24000, 100}, {48000, 100}, {72000, 100}}},
        {"x:0.5 x x x", 0.0, {{0, true}}, {{0, 100}, {24000, 100}, {48000, 100}, {72000, 100}}},
        {"x:2 ~ x ~", 1.0, {{0, true}, {72000, false}}, {{0, 100}, {48000, 100}}},
        {"x& ~ x. ~", 1.0, {{0, true}, {72000, false}}, {{0, 100}}},
        {"x& ~ x. ~", 0.0, {{0, true}, {24000, false}, {48000, true}, {72000, false}}, {{0, 100}, {48000, 100}}},
        {"x ~ ~ x&", 1.0, {{0, true}, {24000, false}, {72000, true}}, {{0, 100}, {72000, 100}}},
        {"[x., x^0.9 ~] x", 1.0, {{0, true}}, {{0, 90}, {48000, 100}}},
        {"ramp(30, 120, x*4)", 1.0, {{0, true}}, {{0, 30}, {24000, 53}, {48000, 75}, {72000, 98}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.text) + " at dynamics " + std::to_string(row.dynamics));
        Player p;
        p.params.dynamics = row.dynamics;
        p.engine.submitPattern(patternOf(parsed(row.text)), -1);
        p.play(96000);
        EXPECT_EQ(p.changes, row.edges);
        EXPECT_EQ(p.notes, row.notes);
    }
}

// A restart lands on the first hit again: just after the cycle's start that
// hit's note goes on (a trigger landing a moment after the bar line would
// otherwise sound it twice); later in the hit it is a new note.
TEST(GateEngine, RestartJustAfterTheStartKeepsTheNote)
{
    Player p;
    p.engine.submitPattern(patternOf(parsed("x x")), -1);
    p.play(1024);
    p.engine.requestRestart(100, 0); // at 1124, phase 0.012
    p.play(512);
    EXPECT_EQ(p.notes, (std::vector<std::pair<long long, int>>{{0, 100}}));
    p.play(30000 - 1536);
    p.engine.requestRestart(0, 0); // at 30000, well into the hit
    p.play(512);
    EXPECT_EQ(p.notes, (std::vector<std::pair<long long, int>>{{0, 100}, {30000, 100}}));
    EXPECT_EQ(p.changes, (Changes{{0, true}}));
}

// A slot switch changes the gate's target at once, but never its gain: the
// envelope moves between two samples by at most what its attack or release
// allows, whichever way the switch goes (open to closed, closed to open, one
// level to another), inside a block or at its first sample.
TEST(GateEngine, SlotSwitchesAreSmoothedByTheEnvelope)
{
    ParseResult parsedText = parse("x\nclosed = ~\nsoft = x^0.3\nopen = x", {});
    ASSERT_TRUE(parsedText.ok);
    ASSERT_EQ(parsedText.pattern.slotCount(), 3);
    Player p;
    p.params.attackMs = 3.0;
    p.params.releaseMs = 8.0;
    p.params.dynamics = 1.0;
    p.channels = 1;
    p.engine.submitPattern(std::make_unique<const Pattern>(parsedText.pattern), -1);
    const double attackStep = 1.0 - std::exp(-1.0 / (3.0 * 0.001 * 48000.0));
    const double releaseStep = 1.0 - std::exp(-1.0 / (8.0 * 0.001 * 48000.0));
    float previous = 1.0f;
    double largest = 0.0;
    const std::pair<int, int> switches[] = {{0, 100}, {1, 0}, {2, 300}, {-1, 511}, {0, 7}, {2, 0}, {1, 260}};
    for (const auto& [slot, sample] : switches)
    {
        p.engine.requestSlot(sample, slot);
        p.play(512);
        EXPECT_EQ(p.engine.lastSlot.load(), slot);
        for (float gain : p.out[0])
        {
            largest = std::max(largest, static_cast<double>(std::abs(gain - previous)));
            previous = gain;
        }
    }
    EXPECT_GT(largest, 0.5 * releaseStep); // the switches moved the gate
    EXPECT_LE(largest, std::max(attackStep, releaseStep) + 1e-6);
}

// A hit's level is what the gate opens to: with 1 ms envelopes each step of
// «x x. x^0.25 x» keeps 1, 0.5, 0.25 and 1 of a steady input's RMS.
TEST(GateEngine, EachStepIsHeardAtItsLevel)
{
    Player p;
    p.params.attackMs = 1.0;
    p.params.releaseMs = 1.0;
    p.params.dynamics = 1.0;
    p.engine.submitPattern(patternOf(parsed("x x. x^0.25 x")), -1);
    std::vector<float> left;
    for (int block = 0; block < 96000 / 500; ++block)
    {
        p.play(500, 500);
        left.insert(left.end(), p.out[0].begin(), p.out[0].end());
    }
    const double want[] = {1.0, 0.5, 0.25, 1.0};
    for (int step = 0; step < 4; ++step)
    {
        double sum = 0.0;
        for (int i = step * 24000; i < (step + 1) * 24000; ++i)
            sum += static_cast<double>(left[static_cast<std::size_t>(i)]) * left[static_cast<std::size_t>(i)];
        EXPECT_NEAR(std::sqrt(sum / 24000.0), want[step], 0.02 * want[step]) << "step " << step;
    }
}

TEST(GateEngine, HandOverFromACycleStartsOnItsFirstSample)
{
    Player p;
    p.params.cycleBeats = 0.25; // 6000 samples
    p.engine.submitPattern(patternOf(hit()), -1);
    p.play(5 * 6000 + 100); // into cycle 5
    const auto* next = new Pattern(seq({rest(), hit()}));
    p.engine.submitPattern(std::unique_ptr<const Pattern>(next), 8);
    p.changes.clear();
    p.play(53000 - 30100);
    EXPECT_EQ(p.changes, (Changes{{48000, false}, {51000, true}}));
    EXPECT_EQ(p.engine.livePattern.get(), next);
}

// A hand-over for the next cycle of the count starts on the first sample of
// the next cycle boundary the clock crosses, whatever the host does with its
// position: plays on, loops, locates back, starts playing after the engine's
// own clock ran, or a trigger restarts the cycle. Cycles of 6144 samples
// (12 blocks of 512); the pattern handed over is closed for the first three
// quarters of its cycle, so it closes the gate where it starts.
TEST(GateEngine, ScheduledHandOverStartsAtTheNextBoundaryHeard)
{
    constexpr long long kCycle = 6144;
    struct Row
    {
        const char* name;
        // The host's position (in samples) and whether it plays, for the
        // block that starts at `sample` of the run.
        std::function<std::pair<long long, bool>(long long sample)> host;
        long long restartAt; // a restart at this sample of the run; -1 none
        long long boundary;  // where the hand-over, made at sample 9000, must start
    };
    // clang-format off
    const Row rows[] = {
        {"plays on",
         [](long long t) {
             return std::pair{t, true};
         },
         -1, 2 * kCycle},
        {"loops one cycle",
         [](long long t) {
             return std::pair{t % kCycle, true};
         },
         -1, 2 * kCycle},
        {"loops two cycles",
         [](long long t) {
             return std::pair{t % (2 * kCycle), true};
         },
         -1, 2 * kCycle},
        {"locates back mid-cycle",
         [](long long t) {
             return std::pair{t < 10240 ? t : t - 7168, true};
         },
         -1, 10240},
        {"starts playing at its bar 1",
         [](long long t) {
             return std::pair{t < 10240 ? 0 : t - 10240, t >= 10240};
         },
         -1, 10240},
        {"a restart mid-cycle",
         [](long long t) {
             return std::pair{t, true};
         },
         10000, 10000},
        // Just after the boundary at 12288 the restart continues that cycle.
        {"a restart just after a boundary",
         [](long long t) {
             return std::pair{t, true};
         },
         12300, 12288},
    };
    // clang-format on
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        GateEngine engine;
        engine.prepare(48000.0);
        GateParams params;
        params.cycleBeats = static_cast<double>(kCycle) / 24000.0;
        engine.submitPattern(patternOf(hit()), -1);
        const Pattern* next = nullptr;
        long long closedAt = -1;
        std::int64_t countBefore = -1;
        for (long long t = 0; t < 5 * kCycle && closedAt < 0; t += 512)
        {
            if (t == 9216)
            {
                countBefore = engine.lastCycleCount.load();
                next = new Pattern(seq({rest(), rest(), rest(), hit()}));
                engine.submitPattern(std::unique_ptr<const Pattern>(next), countBefore + 1);
            }
            std::vector<std::vector<float>> buffer(2, std::vector<float>(512, 1.0f));
            auto ptrs = pointersTo(buffer);
            const auto [position, playing] = row.host(t);
            Transport transport;
            transport.isPlaying = playing;
            transport.ppq = static_cast<double>(position) / 24000.0;
            if (row.restartAt >= t && row.restartAt < t + 512)
                engine.requestRestart(static_cast<std::int32_t>(row.restartAt - t), 0);
            engine.process(ptrs.data(), 2, 512, transport, params);
            for (int k = 0; k < engine.gateChangeCount; ++k)
                if (!engine.gateChanges[static_cast<std::size_t>(k)].open && next != nullptr && closedAt < 0)
                    closedAt = t + engine.gateChanges[static_cast<std::size_t>(k)].sample;
        }
        EXPECT_EQ(closedAt, row.boundary);
        EXPECT_EQ(engine.livePattern.get(), next);
        EXPECT_GT(engine.lastCycleCount.load(), countBefore);
    }
}

// The count follows the host's cycle index modulo kCountAlignment whenever
// the host starts playing, and never goes back.
TEST(GateEngine, CycleCountAlignsToTheHostWhenItStartsAndNeverGoesBack)
{
    Player p;
    p.params.cycleBeats = 0.25; // 6000 samples
    p.play(6000 * 3 + 100);
    EXPECT_EQ(p.engine.lastCycleCount.load(), 3);
    // Stopped: the engine's own clock runs on from where the host was.
    p.transport.isPlaying = false;
    std::vector<std::vector<float>> buffer(2, std::vector<float>(512, 1.0f));
    auto ptrs = pointersTo(buffer);
    for (int k = 0; k < 40; ++k)
    {
        p.transport.isPlaying = false;
        p.engine.process(ptrs.data(), 2, 512, p.transport, p.params);
    }
    const auto counted = p.engine.lastCycleCount.load();
    EXPECT_EQ(counted, 6); // cycles 4, 5 and 6 of the engine's own clock
    // Playing again from the host's cycle 2: the next count that is 2 modulo 64.
    p.position = 6000 * 2 + 10;
    p.play(512);
    EXPECT_EQ(p.engine.lastCycleCount.load(), GateEngine::kCountAlignment + 2);
}

TEST(GateEngine, HandOverAtTheNextOpportunityTakesTheNextBlock)
{
    Player p;
    p.params.cycleBeats = 4.0;
    p.engine.submitPattern(patternOf(hit()), -1);
    p.play(1000, 100);
    p.engine.submitPattern(patternOf(seq({rest(), hit()})), -1);
    p.changes.clear();
    p.play(100, 100);
    EXPECT_EQ(p.changes, (Changes{{1000, false}}));
}

TEST(GateEngine, OnlyTheLastOfTwoHandOversPlaysAndTheFirstIsFreed)
{
    CountedPattern::alive = 0;
    {
        Player p;
        p.engine.submitPattern(std::make_unique<CountedPattern>(hit()), -1);
        auto* second = new CountedPattern(seq({rest(), hit()}));
        p.engine.submitPattern(std::unique_ptr<const Pattern>(second), -1);
        EXPECT_EQ(CountedPattern::alive.load(), 1); // the first, never taken, is gone
        p.play(512);
        EXPECT_EQ(p.engine.livePattern.get(), second);

        // Submitting empties the retired slot, so a third is taken; a fourth
        // waits until the third's predecessor is freed.
        auto* third = new CountedPattern(hit());
        p.engine.submitPattern(std::unique_ptr<const Pattern>(third), -1);
        p.play(512);
        EXPECT_EQ(p.engine.livePattern.get(), third);
        ASSERT_NE(p.engine.retiredPattern.load(), nullptr);
        EXPECT_EQ(p.engine.retiredPattern.load()->pattern.get(), second);
        // A pending pattern waits while the retired slot is occupied...
        auto* fourth = new CountedPattern(rest());
        p.engine.pendingPattern.store(new GateEngine::Handover{std::unique_ptr<const Pattern>(fourth), -1});
        p.play(512);
        EXPECT_EQ(p.engine.livePattern.get(), third);
        // ...and is taken at the next block once it is collected.
        p.engine.collectGarbage();
        p.play(512);
        EXPECT_EQ(p.engine.livePattern.get(), fourth);
        EXPECT_EQ(CountedPattern::alive.load(), 2); // fourth playing, third retired
    }
    EXPECT_EQ(CountedPattern::alive.load(), 0);
}

TEST(GateEngine, RestartMidBlockReanchorsCycleZero)
{
    Player p;
    p.params.cycleBeats = 1.0; // 24000 samples
    p.engine.submitPattern(patternOf(seq({hit(), rest()})), -1);
    p.play(24000 + 18000); // cycle 1, phase 0.75: closed
    p.changes.clear();
    p.engine.restartAtSample = 200;
    p.play(201, 201);
    EXPECT_EQ(p.changes, (Changes{{42200, true}}));
    EXPECT_EQ(p.engine.lastCycle.load(), 0);
    EXPECT_EQ(p.engine.lastPhase.load(), 0.0);
    EXPECT_EQ(p.engine.restartAtSample, -1);
    // The host clock runs on; the new origin stays in force.
    p.play(12000);
    EXPECT_EQ(p.changes.back(), (std::pair<long long, bool>{42200 + 12000, false}));
}

// A restart with a lag is heard from its own sample on as a restart `lag`
// samples earlier would have been, on either clock, also when the lag
// reaches back into earlier blocks; several restarts in one block each take
// effect from their sample.
TEST(GateEngine, RestartWithLagRunsThePhaseOnFromTheOnset)
{
    struct Row
    {
        const char* name;
        bool hostPlaying;
        std::vector<std::pair<long long, int>> late; // (absolute sample, lag)
        std::vector<long long> early;                // the same restarts without lag
    };
    const std::vector<Row> rows{
        {"host clock, within the block", true, {{5000, 300}}, {4700}},
        {"host clock, lag into earlier blocks", true, {{5000, 1900}}, {3100}},
        {"own clock, two in one block", false, {{5000, 100}, {5300, 250}}, {4900, 5050}},
        {"own clock, a whole cycle back", false, {{30000, 12000}}, {18000}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Records the changes of one engine from `from` on.
        auto run = [&](bool lagged, long long from) {
            GateEngine engine;
            engine.prepare(48000.0);
            engine.submitPattern(patternOf(seq({hit(), rest(), hit(), hit(), rest()})), -1);
            GateParams params;
            params.cycleBeats = 0.5; // 12000 samples
            Transport transport;
            transport.isPlaying = row.hostPlaying;
            transport.bpm = 120.0;
            Changes changes;
            std::vector<std::vector<float>> buf(2, std::vector<float>(512, 1.0f));
            auto ptrs = pointersTo(buf);
            double phase = 0.0;
            for (long long start = 0; start < 48000; start += 512)
            {
                if (lagged)
                {
                    for (const auto& [at, lag] : row.late)
                        if (at >= start && at < start + 512)
                            engine.requestRestart(static_cast<std::int32_t>(at - start), lag);
                }
                else
                {
                    for (long long at : row.early)
                        if (at >= start && at < start + 512)
                            engine.requestRestart(static_cast<std::int32_t>(at - start), 0);
                }
                transport.ppq = 1.75 + static_cast<double>(start) / 24000.0;
                engine.process(ptrs.data(), 2, 512, transport, params);
                for (int k = 0; k < engine.gateChangeCount; ++k)
                {
                    const GateChange& c = engine.gateChanges[static_cast<std::size_t>(k)];
                    if (start + c.sample >= from)
                        changes.emplace_back(start + c.sample, c.open);
                }
                phase = engine.lastPhase.load();
            }
            return std::make_pair(changes, phase);
        };
        const long long from = row.late.back().first + 1; // after the last restart
        const auto late = run(true, from);
        const auto early = run(false, from);
        // The same changes, each within a sample: the two origins are the
        // same beat reached by different sums.
        ASSERT_FALSE(late.first.empty());
        ASSERT_EQ(late.first.size(), early.first.size());
        for (std::size_t k = 0; k < late.first.size(); ++k)
        {
            EXPECT_NEAR(static_cast<double>(late.first[k].first), static_cast<double>(early.first[k].first), 1.0);
            EXPECT_EQ(late.first[k].second, early.first[k].second);
        }
        EXPECT_NEAR(late.second, early.second, 1e-9);
    }
}

// Restarts asked in any order take effect in the order of their samples;
// the last one asked at a sample decides its lag; restartAtSample still
// works beside them; those outside the block are dropped, and none remain for
// the next block.
TEST(GateEngine, RestartRequestsAreSortedAndForgotten)
{
    Player p;
    p.params.cycleBeats = 1.0; // 24000 samples
    p.engine.submitPattern(patternOf(seq({hit(), rest()})), -1);
    p.play(18000); // phase 0.75: closed
    p.changes.clear();
    p.engine.requestRestart(300, 0);     // reopens at 300 ...
    p.engine.requestRestart(100, 6000);  // ... after the lagged one at 100 (phase 0.25, open)
    p.engine.requestRestart(100, 13000); // the last at 100: phase 0.54, still closed
    p.engine.requestRestart(-5, 0);
    p.engine.requestRestart(512, 0);
    p.play(512);
    EXPECT_EQ(p.changes, (Changes{{18300, true}}));
    EXPECT_NEAR(p.engine.lastPhase.load(), 211.0 / 24000.0, 1e-12);
    p.play(12000); // nothing left over: closes half a cycle after 300
    EXPECT_EQ(p.changes, (Changes{{18300, true}, {30300, false}}));

    // Beyond the capacity the earliest are dropped (here the first six, with
    // restartAtSample's request): the last restart stands.
    p.changes.clear();
    for (int k = 0; k < GateEngine::kMaxRestarts + 5; ++k)
        p.engine.requestRestart(10 + k, 0);
    p.engine.restartAtSample = 400;
    p.play(512);
    EXPECT_EQ(p.changes, (Changes{{30512 + 16, true}}));
    EXPECT_NEAR(p.engine.lastPhase.load(), 111.0 / 24000.0, 1e-12);
}

TEST(GateEngine, StereoOffsetShiftsTheRightSideByAGridStep)
{
    struct Row
    {
        int hits; // «x*hits»
        double stereo;
        int shift; // right gate lag in samples (cycle 96000)
    };
    for (const Row& row : {Row{16, 1.0, 6000}, Row{4, 1.0, 12000}, Row{128, 1.0, 1500}, Row{16, -0.5, -3000}})
    {
        SCOPED_TRACE(row.hits);
        Player p;
        p.params.length = 0.5;
        p.params.stereo = row.stereo;
        p.engine.submitPattern(patternOf(times(hit(), row.hits)), -1);
        std::vector<float> left, right;
        for (int block = 0; block < 2 * 96000 / 500; ++block)
        {
            p.play(500, 500);
            left.insert(left.end(), p.out[0].begin(), p.out[0].end());
            right.insert(right.end(), p.out[1].begin(), p.out[1].end());
        }
        for (int i = 96000; i < 2 * 96000 - 12000; ++i)
            ASSERT_EQ(right[static_cast<std::size_t>(i + row.shift)], left[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(GateEngine, ZeroTimeEnvelopesStillTakeOneStepPerSample)
{
    Player p;
    p.params.attackMs = 0.0;
    p.params.releaseMs = 0.0;
    p.params.cycleBeats = 1.0;
    p.engine.submitPattern(patternOf(seq({rest(), hit()})), -1);
    p.play(12000 + 2, 12002);
    const double k = 0.36787944117144233;
    EXPECT_LT(p.out[0][11999], 1e-30f);          // closed long ago
    EXPECT_NEAR(p.out[0][12000], 1.0 - k, 1e-7); // not an instant jump
    EXPECT_NEAR(p.out[0][12001], 1.0 - k * k, 1e-7);
}

// A closed gate at full depth brings the cutoff to 1/100 of the ceiling
// (200 Hz at 48 kHz), even at mix 0 where the level is left alone.
TEST(GateEngine, ClosedFilterCutsHighs)
{
    auto rmsAfter = [](double frequency) {
        GateEngine engine;
        engine.prepare(48000.0);
        engine.submitPattern(patternOf(rest()), -1);
        GateParams params;
        params.mix = 0.0;
        params.filter = 1.0;
        params.releaseMs = 0.0;
        Transport transport;
        double sum = 0.0;
        for (int block = 0; block < 40; ++block)
        {
            std::vector<std::vector<float>> buf(2, std::vector<float>(480));
            for (int i = 0; i < 480; ++i)
                buf[0][static_cast<std::size_t>(i)] = buf[1][static_cast<std::size_t>(i)] =
                    static_cast<float>(std::sin(2 * std::numbers::pi * frequency * (block * 480 + i) / 48000.0));
            auto ptrs = pointersTo(buf);
            engine.process(ptrs.data(), 2, 480, transport, params);
            if (block >= 20)
                for (float x : buf[0])
                    sum += x * x;
        }
        return std::sqrt(sum / (20 * 480)) * std::sqrt(2.0);
    };
    EXPECT_NEAR(rmsAfter(50.0), 1.0, 0.05);    // well below 200 Hz: passes
    EXPECT_NEAR(rmsAfter(200.0), 0.714, 0.02); // at the cutoff: 1 / 1.4 with this damping
    EXPECT_LT(rmsAfter(5000.0), 0.003);        // 4.6 octaves above: about -56 dB
}

TEST(GateEngine, NoPatternPassesAudioAndStillMeters)
{
    Player p;
    p.engine.submitPattern(patternOf(hit()), -1);
    p.play(512);
    EXPECT_EQ(p.changes, (Changes{{0, true}}));
    p.engine.submitPattern(std::make_unique<const Pattern>(), -1); // empty text
    p.changes.clear();
    p.play(4096);
    EXPECT_EQ(p.changes, (Changes{{512, false}})); // the open note is ended
    EXPECT_FALSE(p.engine.patternActive.load());
    EXPECT_EQ(p.out[0].back(), 1.0f);
    EXPECT_EQ(p.engine.inputPeak[0].load(), 1.0f);
    EXPECT_EQ(p.engine.outputPeak[0].load(), 1.0f);
}

TEST(GateEngine, BadNumbersNeitherCrashNorStickTheGate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Player p;
    p.engine.submitPattern(patternOf(defaultPattern()), -1);
    p.engine.prepare(-1.0); // ignored
    EXPECT_EQ(p.engine.sampleRate, 48000.0);

    GateParams bad;
    for (double* field : {&bad.attackMs, &bad.releaseMs, &bad.length, &bad.mix, &bad.cycleBeats, &bad.swing, &bad.drift,
                          &bad.stereo, &bad.filter})
        *field = nan;
    std::vector<std::vector<float>> buf(2, std::vector<float>(512, 0.5f));
    auto ptrs = pointersTo(buf);
    for (const Transport& t : {Transport{nan, 0.0, true}, Transport{120.0, nan, true}, Transport{inf, 0.0, false},
                               Transport{120.0, 1e300, true}, Transport{-120.0, -5.0, true}})
    {
        p.engine.process(ptrs.data(), 2, 512, t, bad);
        for (const auto& ch : buf)
            for (float x : ch)
                ASSERT_TRUE(std::isfinite(x));
        EXPECT_TRUE(std::isfinite(p.engine.freeRunBeats));
    }
    p.engine.restartAtSample = 100000; // beyond the block: ignored
    p.params = GateParams{};
    p.position = 0;
    p.changes.clear();
    p.play(96000);
    EXPECT_EQ(p.changes.front(), (std::pair<long long, bool>{0, true}));
    // Open, closed over the rest, open again: the third hit and «[x x]» join.
    EXPECT_EQ(p.changes, (Changes{{0, true}, {24000, false}, {48000, true}}));
}

} // namespace
