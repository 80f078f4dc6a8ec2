// Pattern text -> parse, plain and with the gate's refusals -> several cycles
// rendered (negative and very large cycle numbers too) -> the groove.
// Properties: an error lies inside the text and says something; a text the
// gate accepts parses the same without the refusals; every event is finite
// and starts inside the cycle (1e-9 tolerance); a cycle renders the same
// twice; after the groove every event starts and ends inside the cycle.

#include "FuzzCheck.h"

#include "gate/Groove.h"
#include "pattern/Parser.h"
#include "plugin/VarnelProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

using fuzzcheck::require;

namespace
{

constexpr double kTolerance = 1e-9;

bool finite(double v) { return std::isfinite(v); }

// A rendered event starts inside its cycle (its length may reach past the
// end: swing() moves starts and keeps lengths; the gate reads each cycle on
// its own).
void checkEvent(const orvane::Event& e, long long cycle)
{
    if (!(e.start >= -kTolerance && e.start < 1.0 + kTolerance))
        std::fprintf(stderr, "cycle %lld: event at %.17g, length %.17g\n", cycle, e.start, e.length);
    require(finite(e.start) && finite(e.length), "event times are finite");
    require(e.start >= -kTolerance && e.start < 1.0 + kTolerance, "event starts inside the cycle");
    require(e.length >= 0.0, "event length is not negative");
    require(finite(e.velocity) && e.velocity >= 0.0, "event velocity is finite and not negative");
    require(finite(e.lengthScale) && e.lengthScale >= 0.0, "event length scale is finite and not negative");
    require(e.channel >= 0 && e.channel <= 16, "event channel is 0 to 16");
    require(e.controller >= -1 && e.controller <= 127, "event controller is -1 to 127");
}

void checkLayout(std::string_view text)
{
    const auto layout = orvane::layoutOf(text);
    for (const auto& [begin, end] : layout.comments)
        require(begin < end && end <= text.size(), "comment lies inside the text");
    for (const auto& d : layout.definitions)
        require(d.start < d.bodyStart && d.bodyStart <= d.end && d.end <= text.size(),
                "definition lies inside the text");
}

void checkError(const orvane::ParseResult& result, std::string_view text)
{
    if (result.ok)
        return;
    require(result.errorPos <= text.size(), "error position inside the text");
    require(!result.error.empty(), "an error has a message");
}

void renderCycles(const orvane::Pattern& pattern, std::uint64_t hash, orvane::EventSink& sink, orvane::EventSink& again)
{
    const long long derived = static_cast<long long>(hash);
    const long long cycles[] = {0,
                                1,
                                2,
                                pattern.period() - 1,
                                pattern.period(),
                                -1,
                                -7,
                                -65,
                                1000003,
                                -1000003,
                                1ll << 40,
                                -(1ll << 40),
                                std::numeric_limits<long long>::max(),
                                std::numeric_limits<long long>::min(),
                                derived};
    const double swing = static_cast<double>(hash & 0xff) / 255.0;
    const double drift = static_cast<double>((hash >> 8) & 0xff) / 255.0;
    const bool vary = ((hash >> 16) & 1) != 0;

    for (const long long cycle : cycles)
    {
        sink.clear();
        pattern.render(cycle, sink);
        require(sink.count <= sink.capacity(), "the sink never grows");
        for (std::size_t i = 0; i < sink.count; ++i)
            checkEvent(sink.events[i], cycle);

        again.clear();
        pattern.render(cycle, again);
        require(again.count == sink.count && again.overflowed == sink.overflowed, "a cycle renders the same twice");
        for (std::size_t i = 0; i < sink.count; ++i)
            require(orvane::sameEvent(again.events[i], sink.events[i]), "a cycle renders the same twice");

        orvane::applyGroove(sink, cycle, swing, drift, vary);
        for (std::size_t i = 0; i < sink.count; ++i)
        {
            const auto& e = sink.events[i];
            require(finite(e.start) && finite(e.length) && finite(e.velocity), "grooved event is finite");
            require(e.start >= 0.0 && e.start <= 1.0, "grooved event starts inside the cycle");
            require(e.length >= 0.0 && e.start + e.length <= 1.0 + kTolerance, "grooved event ends inside the cycle");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzzcheck::textOf(data, size);
    static orvane::EventSink sink, again;

    checkLayout(text);

    const orvane::ParseResult plain = orvane::parse(text, {});
    checkError(plain, text);
    const orvane::ParseResult gated = orvane::parse(text, VarnelProcessor::gateOptions());
    checkError(gated, text);

    // The gate's options only refuse words: what they accept parses alike
    // without them.
    if (gated.ok)
    {
        require(plain.ok, "a text the gate accepts parses without its refusals");
        require(orvane::Pattern::sameEvents(gated.pattern, plain.pattern, 4), "refusals change no events");
    }
    else if (plain.ok)
    {
        require(gated.errorPos < text.size(), "a refusal points at the refused word");
    }

    if (plain.ok)
    {
        require(plain.pattern.period() >= 1 && plain.pattern.period() <= orvane::kMaxPeriod, "period is 1 to 64");
        renderCycles(plain.pattern, fuzzcheck::hashOf(text), sink, again);
    }
    return 0;
}
