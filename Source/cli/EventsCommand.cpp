#include "cli/Commands.h"
#include "cli/JsonText.h"

#include "gate/Groove.h"
#include "pattern/Parser.h"

#ifdef VARNEL_WITH_JUCE
#include "plugin/CliCommands.h"
#endif

#include <charconv>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

namespace varnel::cli
{

const std::string& optionValue(const Arguments& args, std::size_t& i)
{
    if (i + 1 >= args.size())
        throw UsageError(args[i] + " needs a value");
    return args[++i];
}

long long integerOption(const std::string& option, const std::string& value)
{
    long long number = 0;
    const char* end = value.data() + value.size();
    const auto result = std::from_chars(value.data(), end, number);
    if (value.empty() || result.ec != std::errc() || result.ptr != end)
        throw UsageError(option + " needs a whole number, not '" + value + "'");
    return number;
}

namespace
{

// The sentences of a vocabulary file: {"refuse": {"ramp": "…", …}}.
std::map<std::string, std::string> readRefusals(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw UsageError("cannot read --refuse file '" + path + "'");
    std::stringstream content;
    content << file.rdbuf();
    std::string error;
    const std::optional<JsonValue> json = parseJson(content.str(), error);
    if (!json)
        throw UsageError("--refuse file '" + path + "' is not valid JSON: " + error);
    const JsonValue* refuse = json->member("refuse");
    if (refuse == nullptr || refuse->kind != JsonValue::Kind::Object)
        throw UsageError("--refuse file '" + path + "' has no \"refuse\" object");
    std::map<std::string, std::string> sentences;
    for (const auto& [word, sentence] : refuse->object)
    {
        if (sentence.kind != JsonValue::Kind::String)
            throw UsageError("--refuse file '" + path + "': the sentence for '" + word + "' is not a string");
        sentences[word] = sentence.string;
    }
    return sentences;
}

void printEvent(std::ostream& out, const orvane::Event& e)
{
    out << "{\"start\": " << jsonNumber(e.start) << ", \"length\": " << jsonNumber(e.length)
        << ", \"note\": " << e.note << ", \"velocity\": " << jsonNumber(e.velocity)
        << ", \"lengthScale\": " << jsonNumber(e.lengthScale)
        << ", \"fixedVelocity\": " << (e.fixedVelocity ? "true" : "false") << ", \"channel\": " << e.channel
        << ", \"legato\": " << (e.legato ? "true" : "false") << ", \"controller\": " << e.controller
        << ", \"lane\": " << e.lane << "}";
}

struct PatternArguments
{
    std::string text;
    bool haveText = false;
    long long cycles = 1;
    long long from = 0;
    std::string refuseFile;
    bool gate = false; // parse with the plug-in's own options
    bool groove = false; // --groove SWING,DRIFT,VARY
    double swing = 0.0;
    double drift = 0.0;
    bool vary = false;
};

// A number in [0, 1] from one field of an option's value.
double unitField(const std::string& option, const std::string& field, const char* name)
{
    double number = 0.0;
    const char* end = field.data() + field.size();
    const auto result = std::from_chars(field.data(), end, number);
    if (field.empty() || result.ec != std::errc() || result.ptr != end || !(number >= 0.0 && number <= 1.0))
        throw UsageError(option + " needs " + name + " between 0 and 1, not '" + field + "'");
    return number;
}

// --groove SWING,DRIFT,VARY: swing and drift in [0, 1], VARY 0 or 1.
void readGroove(const std::string& option, const std::string& value, PatternArguments& parsed)
{
    std::vector<std::string> fields(1);
    for (char c : value)
    {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    if (fields.size() != 3)
        throw UsageError(option + " needs SWING,DRIFT,VARY, for example 0.5,0.2,1, not '" + value + "'");
    parsed.swing = unitField(option, fields[0], "SWING");
    parsed.drift = unitField(option, fields[1], "DRIFT");
    if (fields[2] != "0" && fields[2] != "1")
        throw UsageError(option + " needs VARY 0 or 1, not '" + fields[2] + "'");
    parsed.vary = fields[2] == "1";
    parsed.groove = true;
}

PatternArguments readArguments(const Arguments& args, bool allowCycles)
{
    PatternArguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        auto valueOf = [&]() -> const std::string& { return optionValue(args, i); };
        if (allowCycles && arg == "--cycles")
        {
            parsed.cycles = integerOption(arg, valueOf());
            if (parsed.cycles < 0 || parsed.cycles > 1000000)
                throw UsageError("--cycles must be between 0 and 1000000");
        }
        else if (allowCycles && arg == "--from")
            parsed.from = integerOption(arg, valueOf());
        else if (allowCycles && arg == "--groove")
            readGroove(arg, valueOf(), parsed);
        else if (arg == "--refuse")
            parsed.refuseFile = valueOf();
        else if (arg == "--gate")
        {
#ifdef VARNEL_WITH_JUCE
            parsed.gate = true;
#else
            throw UsageError("--gate needs the plug-in layer, which this build leaves out (VARNEL_CORE_ONLY)");
#endif
        }
        else if (arg.size() > 1 && arg.starts_with("--"))
            throw UsageError("unknown option '" + arg + "'");
        else if (!parsed.haveText)
        {
            parsed.text = arg;
            parsed.haveText = true;
        }
        else
            throw UsageError("expected one pattern text, got another argument '" + arg + "'");
    }
    if (!parsed.haveText)
        throw UsageError("missing the pattern text");
    if (parsed.gate && !parsed.refuseFile.empty())
        throw UsageError("--gate brings the plug-in's own refusals; leave out --refuse");
    return parsed;
}

// Parses with the hooks the arguments ask for; prints the error line and
// returns false when the text does not parse.
bool parseFor(const PatternArguments& parsed, orvane::Pattern& pattern)
{
    orvane::ParseOptions options;
#ifdef VARNEL_WITH_JUCE
    if (parsed.gate)
        options = varnelcli::gateParseOptions();
#endif
    if (!parsed.gate && !parsed.refuseFile.empty())
    {
        auto sentences = std::make_shared<const std::map<std::string, std::string>>(readRefusals(parsed.refuseFile));
        options.refuse = [sentences](std::string_view word) {
            const auto found = sentences->find(std::string(word));
            return found == sentences->end() ? std::string() : found->second;
        };
    }
    const orvane::ParseResult result = orvane::parse(parsed.text, options);
    if (!result.ok)
    {
        std::cout << "{\"error\": " << jsonString(result.error) << ", \"position\": " << result.errorPos << "}\n";
        return false;
    }
    pattern = result.pattern;
    return true;
}

} // namespace

int runEvents(const Arguments& args)
{
    const PatternArguments parsed = readArguments(args, true);
    orvane::Pattern pattern;
    if (!parseFor(parsed, pattern))
        return 1;

    orvane::EventSink sink;
    for (long long i = 0; i < parsed.cycles; ++i)
    {
        const long long cycle = parsed.from + i;
        sink.clear();
        pattern.render(cycle, sink);
        if (parsed.groove)
            orvane::applyGroove(sink, cycle, parsed.swing, parsed.drift, parsed.vary);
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
        std::cout << line.str();
    }
    return 0;
}

int runPeriod(const Arguments& args)
{
    const PatternArguments parsed = readArguments(args, false);
    orvane::Pattern pattern;
    if (!parseFor(parsed, pattern))
        return 1;
    std::cout << "{\"period\": " << pattern.period() << ", \"effectivePeriod\": " << pattern.effectivePeriod()
              << "}\n";
    return 0;
}

} // namespace varnel::cli
