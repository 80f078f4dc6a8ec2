// `varnel events` and `varnel period`: a pattern text parsed and rendered by
// the core, printed as JSON lines.

#include "cli/Command.h"
#include "cli/JsonText.h"

#include "gate/Groove.h"
#include "pattern/Parser.h"

#ifdef VARNEL_WITH_JUCE
#include "plugin/VarnelProcessor.h"
#endif

#include <memory>
#include <ostream>
#include <sstream>

namespace varnel::cli
{
namespace
{

// Writes one event as a JSON object without a separator or newline, so the caller places the
// commas and ends the line. Fractional fields go through jsonNumber so that they read back
// exactly, and the flags are spelled out because a stream would print a bool as 1 or 0.
void printEvent(std::ostream& out, const orvane::Event& e)
{
    out << "{\"start\": " << jsonNumber(e.start) << ", \"length\": " << jsonNumber(e.length) << ", \"note\": " << e.note
        << ", \"velocity\": " << jsonNumber(e.velocity) << ", \"lengthScale\": " << jsonNumber(e.lengthScale)
        << ", \"fixedVelocity\": " << (e.fixedVelocity ? "true" : "false") << ", \"channel\": " << e.channel
        << ", \"legato\": " << (e.legato ? "true" : "false") << ", \"controller\": " << e.controller
        << ", \"lane\": " << e.lane << "}";
}

// The text and how to parse it, shared by events and period.
struct PatternInput
{
    std::string text;
    std::string refuseFile;
    bool gate = false; // parse with the plug-in's own options

    // Binds the options to this object's own members. CLI11 stores the values through those
    // references after define has returned, so the object must stay at one address until the
    // runner has finished; both callers keep it behind a shared_ptr for that.
    void define(CLI::App& command)
    {
        command.add_option("TEXT", text, "The pattern text")->required();
        command
            .add_option("--refuse", refuseFile,
                        "A JSON file {\"refuse\": {\"verb\": \"sentence\"}} whose sentences refuse those words and "
                        "verbs")
            ->type_name("FILE");
        command.add_flag("--gate", gate,
                         "Parse with the plug-in's own options: the note-only verbs are refused with the plug-in's "
                         "sentence (plug-in builds only)");
    }

    // Parses with the options asked for; prints the error line and returns
    // false when the text does not parse.
    bool parse(std::ostream& out, orvane::Pattern& pattern) const
    {
        orvane::ParseOptions options;
        if (gate)
        {
#ifdef VARNEL_WITH_JUCE
            if (!refuseFile.empty())
                throw UsageError("--gate brings the plug-in's own refusals; leave out --refuse");
            options = VarnelProcessor::gateOptions();
#else
            throw UsageError("--gate needs the plug-in layer, which this build leaves out (VARNEL_CORE_ONLY)");
#endif
        }
        else if (!refuseFile.empty())
        {
            // The map sits behind a shared_ptr captured by value, so copies of the callback share
            // one map and keep it alive. The file is read before the text is parsed, so a bad file
            // throws UsageError before anything is printed.
            auto sentences = std::make_shared<const std::map<std::string, std::string>>(readRefusals(refuseFile));
            options.refuse = [sentences](std::string_view word) {
                // The match is exact and case-sensitive: if the file lists "transpose", the word
                // "Transpose" gets an empty sentence. The string copy is needed because this map
                // cannot be searched with a string_view.
                const auto found = sentences->find(std::string(word));
                return found == sentences->end() ? std::string() : found->second;
            };
        }
        const orvane::ParseResult result = orvane::parse(text, options);
        // A text that does not parse is a result, not a usage error: its line goes to the same
        // stream as the normal output, the callers turn false into exit code 1, and `pattern`
        // keeps what it held.
        if (!result.ok)
        {
            out << "{\"error\": " << jsonString(result.error) << ", \"position\": " << result.errorPos << "}\n";
            return false;
        }
        pattern = result.pattern;
        return true;
    }
};

struct EventsOptions
{
    PatternInput input;
    long long cycles = 1;
    long long from = 0;
    std::vector<double> groove; // SWING, DRIFT, VARY when given
};

} // namespace

Runner defineEvents(CLI::App& command)
{
    command.footer("Prints cycles C .. C+N-1 of TEXT, one JSON line per cycle. Each event gives its start and\n"
                   "length in cycles, note, velocity (its level: 1 plain, 0.5 for x^0.5 or x., 1.25 for x^,\n"
                   "100/127 for the MIDI velocity x^100), lengthScale (how much of its step sounds: 0.5 for\n"
                   "x:0.5, 2 for x:2), fixedVelocity (true for a MIDI velocity or ramp), channel, legato (true\n"
                   "for x&, tied to the next hit), controller and lane. A text that does not parse\n"
                   "prints {\"error\": ..., \"position\": ...} (a byte offset from 0) and exits 1.\n"
                   "Example: varnel events --cycles 2 \"x ~ x [x x]\"");
    // Held by the runner as well, because CLI11 fills these fields only after this function has
    // returned.
    auto options = std::make_shared<EventsOptions>();
    command.add_option("--cycles", options->cycles, "How many cycles to print")
        ->type_name("N")
        ->check(wholeNumber(0, 1000000))
        ->capture_default_str();
    command.add_option("--from", options->from, "The first cycle; may be negative")
        ->type_name("C")
        ->capture_default_str();
    command
        .add_option("--groove", options->groove,
                    "Apply the gate's groove to each cycle: SWING and DRIFT between 0 and 1, VARY 1 to re-roll the "
                    "drift every cycle or 0 to hold it")
        ->type_name("SWING,DRIFT,VARY")
        ->delimiter(',')
        ->expected(3);
    options->input.define(command);

    return [options](std::ostream& out, std::ostream&) {
        bool vary = false;
        if (!options->groove.empty())
        {
            const auto& g = options->groove;
            // Checked before the text is parsed, so a bad groove is reported even when the text is
            // wrong too. The negated comparison also refuses NaN, which would pass a test for
            // "below 0 or above 1".
            for (int i : {0, 1})
                if (!(g[i] >= 0.0 && g[i] <= 1.0))
                    throw UsageError(std::string("--groove needs ") + (i == 0 ? "SWING" : "DRIFT")
                                     + " between 0 and 1, not " + jsonNumber(g[i]));
            if (g[2] != 0.0 && g[2] != 1.0)
                throw UsageError("--groove needs VARY 0 or 1, not " + jsonNumber(g[2]));
            vary = g[2] == 1.0;
        }
        orvane::Pattern pattern;
        if (!options->input.parse(out, pattern))
            return 1;

        orvane::EventSink sink;
        // With --from -1 and --cycles 3 this prints cycles -1, 0 and 1. With --cycles 0 it prints
        // nothing and still returns 0, provided the text parses.
        for (long long i = 0; i < options->cycles; ++i)
        {
            const long long cycle = options->from + i;
            // One sink serves all the cycles, so it is emptied before each render; the loop below
            // reads just its first `count` entries.
            sink.clear();
            pattern.render(cycle, sink);
            if (!options->groove.empty())
                orvane::applyGroove(sink, cycle, options->groove[0], options->groove[1], vary);
            // The line is put together in full and then handed to `out` in one piece.
            std::ostringstream line;
            line << "{\"cycle\": " << cycle << ", \"overflowed\": " << (sink.overflowed ? "true" : "false")
                 << ", \"events\": [";
            for (std::size_t k = 0; k < sink.count; ++k)
            {
                if (k > 0)
                    line << ", ";
                printEvent(line, sink.events[k]);
            }
            line << "]}\n";
            out << line.str();
        }
        return 0;
    };
}

Runner definePeriod(CLI::App& command)
{
    command.footer("Prints {\"period\": P, \"effectivePeriod\": Q}: the pattern's period bound and the\n"
                   "cycles after which it really repeats.\n"
                   "Example: varnel period \"<x ~ x*2>\"");
    auto input = std::make_shared<PatternInput>();
    input->define(command);
    // Goes through the same parse as events, so a text that does not parse gives the same error
    // line and exit code 1.
    return [input](std::ostream& out, std::ostream&) {
        orvane::Pattern pattern;
        if (!input->parse(out, pattern))
            return 1;
        out << "{\"period\": " << pattern.period() << ", \"effectivePeriod\": " << pattern.effectivePeriod() << "}\n";
        return 0;
    };
}

} // namespace varnel::cli
