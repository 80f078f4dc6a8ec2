// The engine against the plain per-sample reference: the gate changes,
// envelopes, gains (through the output and the meters) and read-outs must be
// identical bit for bit; the filtered output may differ by 1e-6 at most.

#include "GateTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace
{
using namespace gatetest;

// Selects how the test fills the transport before a block. freeRun clears isPlaying and leaves the
// beat position alone, while the other three set isPlaying and work out a new position.
enum class Clock
{
    hostFromZero, // host playing from beat 0
    freeRun,      // host stopped: the engine's own clock
    // The position starts at beat 1.3, moves on by 512 samples a block and returns to 1.3 at every
    // seventh block. The step stays 512 whatever the block's real size, so a case with other sizes
    // also sees the host jump forward.
    hostLoops,    // host playing, jumping back every few blocks
    preRoll       // host playing from a negative position
};

// A restart asked before a block: through restartAtSample (lag -1) or
// through requestRestart.
struct Restart
{
    int block;
    int sample; // in the block
    // The reference takes -1 as lag 0, so both ways into the engine must give the same result for
    // a restart without lag. Keep to one -1 per block: restartAtSample is a single field that a
    // second one would overwrite, whereas the reference appends them all.
    int lag = -1;
};

// One row of the table: the pattern, parameters and driving conditions handed alike to the engine
// and the reference.
struct Case
{
    std::string name;
    // An empty function skips the submit altogether. A function that returns a null NodePtr is
    // different: a pattern is then submitted, but it has no root.
    std::function<NodePtr()> root; // empty function: no pattern at all
    GateParams params;
    Clock clock = Clock::hostFromZero;
    double sampleRate = 48000.0;
    int channels = 2;
    // Used in rotation, block number modulo list size, so the list must not be empty, and the
    // sizes must be positive for the run to reach its end.
    std::vector<int> blockSizes{512};
    std::vector<Restart> restarts;
    // A minimum, as the last block is played whole: with blocks of 512 the run takes 47 blocks,
    // 24064 samples. At 48 kHz and 120 bpm 24000 samples are one beat, four cycles of 0.25 beats.
    int totalSamples = 24000;
};

// Leaves totalSamples at its default, so a case that needs a longer run has to set it on the
// result.
Case make(std::string name, std::function<NodePtr()> root, GateParams params, Clock clock = Clock::hostFromZero,
          double sampleRate = 48000.0, int channels = 2, std::vector<int> blockSizes = {512},
          std::vector<Restart> restarts = {})
{
    Case c;
    c.name = std::move(name);
    c.root = std::move(root);
    c.params = params;
    c.clock = clock;
    c.sampleRate = sampleRate;
    c.channels = channels;
    c.blockSizes = std::move(blockSizes);
    c.restarts = std::move(restarts);
    return c;
}

// The edit runs after the common values are set, so a case can replace the cycle and length as
// well as add to them.
GateParams with(std::function<void(GateParams&)> edit)
{
    GateParams p;
    p.cycleBeats = 0.25; // 6000 samples at 48 kHz, 120 bpm
    p.length = 0.6;
    edit(p);
    return p;
}

// One case per statement, as a table.
// clang-format off
std::vector<Case> cases()
{
    auto none = [](GateParams&) {};
    std::vector<Case> c;
    c.push_back(make("default pattern", defaultPattern, with(none)));
    c.push_back(make("x*16 full length", [] { return times(hit(), 16); }, with([](GateParams& p) { p.length = 1.0; })));
    c.push_back(make("swing, drift, vary", [] { return seq({times(hit(), 8), seq({hit(), hit(), hit()})}); },
                 with([](GateParams& p) {
                     p.swing = 0.7;
                     p.drift = 1.0;
                     p.driftVary = true;
                 })));
    // In a cycle of 6000 samples the layers start at 0, 2000, 4000, then at 3000, then at 0, 1200,
    // 2400, 3600, 4800. Two starts coincide at 0 and the rest interleave, so the changes have to
    // be merged across layers.
    c.push_back(make("overlapping layers", [] { return stack({times(hit(), 3), seq({rest(), hit()}), times(hit(), 5)}); },
                 with([](GateParams& p) { p.length = 0.35; })));
    c.push_back(make("stereo delay", [] { return times(hit(), 16); }, with([](GateParams& p) { p.stereo = 0.5; })));
    c.push_back(make("stereo advance, long events", [] { return seq({hit(), rest(), hit(), hit()}); },
                 with([](GateParams& p) { p.stereo = -1.0; })));
    // 200 hits in 6000 samples leave 30 samples from one start to the next, which makes the stereo
    // shift large against the events.
    c.push_back(make("stereo with tiny events", [] { return times(hit(), 200); }, with([](GateParams& p) {
                     p.stereo = 0.8;
                     p.length = 0.5;
                 })));
    c.push_back(make("filter closing", defaultPattern, with([](GateParams& p) {
                     p.filter = 1.0;
                     p.releaseMs = 5.0;
                 })));
    c.push_back(make("filter, stereo, mix", [] { return times(hit(), 16); }, with([](GateParams& p) {
                     p.filter = 0.4;
                     p.stereo = 0.3;
                     p.mix = 0.5;
                 })));
    c.push_back(make("zero attack and release", defaultPattern, with([](GateParams& p) {
                     p.attackMs = 0.0;
                     p.releaseMs = 0.0;
                 })));
    // Four beats are 96000 samples, so the hits lie 93.75 samples apart and most starts fall
    // between two samples. The run covers the first quarter of the cycle, about 256 hits.
    c.push_back(make("1024 events", [] { return times(hit(), 1024); }, with([](GateParams& p) { p.cycleBeats = 4.0; })));
    // 1500 hits in a beat of 24000 samples start every 16 samples. A block of 4096 can thus hold
    // 256 starts, and the closing changes come on top.
    c.push_back(make("overflowing sink, over 256 changes a block", [] { return times(hit(), 1500); },
                 with([](GateParams& p) {
                     p.cycleBeats = 1.0;
                     p.length = 0.5;
                 }),
                 Clock::hostFromZero, 48000.0, 2, {4096}));
    // 0.0001 beats come to 2.4 samples, far less than a block, so this asks for some 213 cycles
    // within 512 samples.
    c.push_back(make("tiny cycles", defaultPattern, with([](GateParams& p) { p.cycleBeats = 0.0001; })));
    c.push_back(make("no pattern", {}, with(none)));
    c.push_back(make("empty pattern", [] { return NodePtr{}; }, with([](GateParams& p) { p.filter = 0.7; })));
    // The tolerance is chosen from the filter amount alone, so the bypassed output is compared
    // with the 1e-6 margin too.
    c.push_back(make("bypass with filter", defaultPattern, with([](GateParams& p) {
                     p.bypass = true;
                     p.filter = 1.0;
                 })));
    c.push_back(make("only rests", [] { return seq({rest(), rest()}); }, with(none)));
    c.push_back(make("free-running clock", defaultPattern, with(none), Clock::freeRun));
    c.push_back(make("host loops", defaultPattern, with([](GateParams& p) { p.stereo = 0.25; }), Clock::hostLoops));
    // The run goes from beat -3.7 to about -2.7, that is from 14.8 to 10.8 cycles before zero. The
    // position stays negative throughout, where rounding towards zero and rounding down give
    // different cycles.
    c.push_back(make("pre-roll", defaultPattern, with([](GateParams& p) { p.drift = 0.5; }), Clock::preRoll));
    // At 44.1 kHz a cycle is 5512.5 samples, so every other boundary falls between two samples,
    // and the sizes put block edges at irregular places, down to blocks of a single sample.
    c.push_back(make("odd block sizes, restarts", defaultPattern, with([](GateParams& p) { p.stereo = 0.5; }),
                 Clock::hostFromZero, 44100.0, 2, {1, 37, 512, 3, 128}, {{3, 10}, {5, 0}, {9, 36}}));
    // Block 6 asks for sample 50 before sample 20, so the requests do not arrive sorted by
    // position.
    c.push_back(make("restarts with lags, several a block, host clock", defaultPattern,
                 with([](GateParams& p) { p.stereo = 0.25; }), Clock::hostFromZero, 48000.0, 2, {512, 100, 1},
                 {{2, 5, 0}, {2, 300, 777}, {2, 300, 40}, {3, 99, 20000}, {4, 0, 3}, {6, 50, 6000}, {6, 20, 1},
                  {7, 400, 9}, {9, 0, -1}}));
    // Block 5 asks for sample 3 twice, first with a lag of 100 and then through restartAtSample,
    // so the two routes compete for one position.
    c.push_back(make("restarts with lags, free-running clock", defaultPattern,
                 with([](GateParams& p) { p.filter = 0.5; }), Clock::freeRun, 44100.0, 2, {256, 33},
                 {{1, 10, 500}, {1, 200, 0}, {4, 32, 12000}, {5, 3, 100}, {5, 3, -1}}));
    c.push_back(make("mono with filter", defaultPattern, with([](GateParams& p) {
                     p.filter = 1.0;
                     p.stereo = 1.0;
                 }),
                 Clock::hostFromZero, 96000.0, 1));
    // The third channel gets no tolerance even though the filter is on: the margin covers channels
    // 0 and 1, and the others must match exactly.
    c.push_back(make("three channels", defaultPattern, with([](GateParams& p) {
                     p.filter = 0.8;
                     p.stereo = 0.5;
                 }),
                 Clock::hostFromZero, 44100.0, 3));
    // The sample comparison has nothing to do here, but the gate changes, envelopes, clock and
    // meters are still checked.
    c.push_back(make("no channels", defaultPattern, with(none), Clock::hostFromZero, 48000.0, 0));
    // Cycle-dependent and out-of-order renders from the notation.
    c.push_back(make("alternation and euclid", [] { return parsed("<x [x x]> x(3,8)"); }, with([](GateParams& p) {
                         p.stereo = 0.5;
                         p.swing = 0.5;
                     })));
    // The engine renders its own copy of the pattern and the reference renders the original, so a
    // random choice must come out the same in both for a given cycle.
    c.push_back(make("random choices", [] { return parsed("x? x [x | x x] x*3?"); }, with(none)));
    c.push_back(make("reversed every other cycle", [] { return parsed("every(2, rev, x ~ x x ~)"); },
                     with([](GateParams& p) { p.stereo = -0.7; })));
    c.push_back(make("length scale does not shorten the gate", [] { return parsed("x:0.5 ~ x:0.1"); }, with(none)));
    c.push_back(make("length clamps low", defaultPattern, with([](GateParams& p) { p.length = 0.001; })));
    c.push_back(make("length clamps high", defaultPattern, with([](GateParams& p) { p.length = 2.0; })));
    // Levels, lengths and ties, heard as far as the dynamics reach.
    c.push_back(make("levels, full dynamics", [] { return parsed("x x. x^0.25 x^ [x^0.5 x^100]"); },
                     with([](GateParams& p) { p.dynamics = 1.0; p.length = 1.0; })));
    c.push_back(make("levels, half dynamics, stereo", [] { return parsed("x^0.3 [x. x] ramp(30, 120, x*4)"); },
                     with([](GateParams& p) { p.dynamics = 0.5; p.stereo = 0.4; p.length = 1.0; })));
    c.push_back(make("lengths and ties", [] { return parsed("x:0.5 x:2 ~ x& ~ x. x&"); },
                     with([](GateParams& p) { p.dynamics = 1.0; p.length = 0.8; })));
    c.push_back(make("ties and lengths across layers, filter", [] { return parsed("[x& ~ x. ~, ~ x:3 ~ x^0.4, x*3]"); },
                     with([](GateParams& p) { p.dynamics = 0.75; p.filter = 0.5; p.swing = 0.4; })));
    c.push_back(make("levels with restarts", [] { return parsed("x. x& x^0.2 x:0.3"); },
                     with([](GateParams& p) { p.dynamics = 1.0; p.stereo = -0.5; }), Clock::hostLoops, 48000.0, 2,
                     {512, 77}, {{2, 5, 0}, {4, 300, 40}}));
    c.push_back(make("dynamics 0 ignores levels, lengths and ties", [] { return parsed("x:0.5 x& ~ x^0.2 x:3 ~"); },
                     with([](GateParams& p) { p.dynamics = 0.0; })));
    // clang-format on
    return c;
}

// Runs both gates in lockstep and compares them after every block, so a failure points at the
// first block where they part, before the difference spreads through the carried-over state.
TEST(GateEngineReference, MatchesThePerSampleRule)
{
    for (const Case& tc : cases())
    {
        // Names the case in a failure message. A failed ASSERT leaves the whole test function, so
        // the cases after it do not run.
        SCOPED_TRACE(tc.name);
        GateEngine engine;
        ReferenceGate reference;
        engine.prepare(tc.sampleRate);
        reference.prepare(tc.sampleRate);

        // The engine owns a copy, but the reference gets a bare pointer to this one, which must
        // therefore live until the last block is processed.
        std::unique_ptr<const Pattern> keep;
        if (tc.root)
        {
            keep = patternOf(tc.root());
            engine.submitPattern(std::make_unique<const Pattern>(*keep), -1);
            reference.submit(keep.get(), -1);
        }

        const bool filtered = tc.params.filter > 0.0 && tc.channels > 0;
        Transport transport;
        std::size_t block = 0;
        int done = 0;
        while (done < tc.totalSamples)
        {
            const int n = tc.blockSizes[block % tc.blockSizes.size()];
            std::vector<std::vector<float>> engineBuf(static_cast<std::size_t>(tc.channels),
                                                      std::vector<float>(static_cast<std::size_t>(n)));
            // The block number is the seed, so the input changes from block to block. The copy
            // below has to be taken before processing, because both gates write their output over
            // their input.
            fillNoise(engineBuf, static_cast<unsigned>(block));
            auto referenceBuf = engineBuf;
            auto engineCh = pointersTo(engineBuf);
            auto referenceCh = pointersTo(referenceBuf);

            // At 120 bpm and 48 kHz this is 1/24000. Positions are worked out from the sample
            // count instead of being summed block by block, so no rounding error builds up.
            const double beatsPerSample = transport.bpm / 60.0 / tc.sampleRate;
            transport.isPlaying = tc.clock != Clock::freeRun;
            if (tc.clock == Clock::hostFromZero)
                transport.ppq = done * beatsPerSample;
            else if (tc.clock == Clock::hostLoops)
                transport.ppq = 1.3 + (block % 7) * 512 * beatsPerSample;
            else if (tc.clock == Clock::preRoll)
                transport.ppq = -3.7 + done * beatsPerSample;

            // Requests must be in place before process is called for their block. They are passed
            // on in the order of the table, to both sides alike.
            for (const Restart& r : tc.restarts)
                if (r.block == static_cast<int>(block))
                {
                    if (r.lag < 0)
                        engine.restartAtSample = r.sample;
                    else
                        engine.requestRestart(r.sample, r.lag);
                    reference.restarts.emplace_back(r.sample, std::max(r.lag, 0));
                }

            engine.process(engineCh.data(), tc.channels, n, transport, tc.params);
            reference.process(referenceCh.data(), tc.channels, n, transport, tc.params);

            // Checked before the loop, which runs to the reference's count: with fewer changes in
            // the engine it would read entries that this block did not write.
            ASSERT_EQ(engine.gateChangeCount, static_cast<int>(reference.changes.size())) << "block " << block;
            for (std::size_t k = 0; k < reference.changes.size(); ++k)
            {
                ASSERT_EQ(engine.gateChanges[k].sample, reference.changes[k].sample) << "block " << block;
                ASSERT_EQ(engine.gateChanges[k].open, reference.changes[k].open) << "block " << block;
                ASSERT_EQ(engine.gateChanges[k].velocity, reference.changes[k].velocity) << "block " << block;
            }
            ASSERT_EQ(engine.gateOpen, reference.gateOpen);
            // Envelopes are carried into the next block, so even a difference in the last bit
            // counts here; it could grow over the run.
            ASSERT_EQ(engine.envelope[0], reference.env[0]) << "block " << block;
            ASSERT_EQ(engine.envelope[1], reference.env[1]) << "block " << block;
            ASSERT_EQ(engine.lastPhase.load(), reference.lastPhase);
            ASSERT_EQ(engine.lastCycle.load(), reference.lastCycle);
            ASSERT_EQ(engine.freeRunBeats, reference.freeRunBeats);
            for (int ch = 0; ch < tc.channels; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float got = engineBuf[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)];
                    const float want = referenceBuf[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)];
                    // ASSERT_EQ compares floats with ==, so a NaN fails even if both sides produce
                    // it.
                    if (filtered && ch < 2)
                        ASSERT_NEAR(got, want, 1e-6) << "block " << block << " channel " << ch << " sample " << i;
                    else
                        ASSERT_EQ(got, want) << "block " << block << " channel " << ch << " sample " << i;
                }
            done += n;
            ++block;
        }
        // The meters are compared once, after the run, and without a margin even in the filtered
        // cases.
        for (int bin = 0; bin < GateEngine::kMeterBins; ++bin)
        {
            ASSERT_EQ(engine.inputPeak[static_cast<std::size_t>(bin)].load(), reference.inputPeak[bin])
                << "bin " << bin;
            ASSERT_EQ(engine.outputPeak[static_cast<std::size_t>(bin)].load(), reference.outputPeak[bin])
                << "bin " << bin;
        }
        EXPECT_EQ(engine.meterBin, reference.meterBin);
    }
}

// The interpolated filter coefficients stay close to the direct formula at
// every sample rate, over the whole closing range and full depth.
TEST(GateEngineReference, FilterHoldsAcrossSampleRates)
{
    for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        GateEngine engine;
        ReferenceGate reference;
        engine.prepare(rate);
        reference.prepare(rate);
        // Five steps share half a beat, 0.05 s each at 120 bpm. The two rests after the first hit
        // last 0.1 s, over three times the 30 ms release, which gives the filter room to close.
        auto keep = patternOf(seq({hit(), rest(), rest(), hit(), rest()}));
        engine.submitPattern(std::make_unique<const Pattern>(*keep), -1);
        reference.submit(keep.get(), -1);
        GateParams p;
        p.filter = 1.0;
        p.cycleBeats = 0.5;
        p.releaseMs = 30.0;
        Transport transport;
        // 10240 samples cover a different stretch at each rate: about five cycles at 8 kHz, but at
        // 192 kHz little more than the first step of 9600 samples.
        for (int block = 0; block < 40; ++block)
        {
            std::vector<std::vector<float>> a(2, std::vector<float>(256));
            fillNoise(a, static_cast<unsigned>(block) + 99u);
            auto b = a;
            auto pa = pointersTo(a);
            auto pb = pointersTo(b);
            engine.process(pa.data(), 2, 256, transport, p);
            reference.process(pb.data(), 2, 256, transport, p);
            // Both channels are filtered, so both get the margin, and since filter state runs on
            // from block to block the error must stay below 1e-6 over the whole run.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_NEAR(a[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)],
                                b[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)], 1e-6);
        }
    }
}

} // namespace
