/*
 * Turns pattern text into a tree of shared nodes, or into an error message with a byte offset.
 * parseInto has layoutOf find the comments and the `name = body` lines, parses the bodies in text
 * order and then the rest, where a defined name stands for its finished node. Parsing is recursive
 * descent over one cursor, pos: a sequence reads steps, a step is an atom with modifiers, and
 * groups, alternations and verb calls read sequences again. Nodes travel with a Cost, so that
 * limits are checked while the tree grows. Errors are thrown as Failure and turned into a result
 * in parseInto.
 */
#include "pattern/Parser.h"

#include "pattern/Diagnostics.h"
#include "pattern/Verbs.h"
#include "pattern/WorkBound.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace orvane
{

namespace
{

using namespace notation;
using namespace parsing;

// Thrown by value from any depth. parseInto turns it into the result's error; parseEuclid also
// catches it, to put a better message in its place.
struct Failure
{
    // A byte offset into the whole text, for a definition's body too, since a body is parsed with
    // the text before it still in view.
    std::size_t pos;
    std::string message;
};

// A step on its way into a sequence. It stays open to change until the sequence ends, because a
// later '_' still adds to its weight and holds.
struct ParsedStep
{
    Step step;
    Cost cost;
    std::vector<std::uint32_t> holds; // the «_» after it
};

// A definition is built once. Its uses share that node, but the cost is counted again at each use.
struct DefinedName
{
    std::string name;
    Built built;
};

// Where the parsers of one text list its steps, when asked to.
struct SiteList
{
    // The caller's vector. A step is appended when it is finished, so the steps inside a group
    // come before the group itself.
    std::vector<StepSite>& sites;
    // The next sequence number, taken when a sequence starts, so an enclosing sequence has a lower
    // number than those inside it. The count runs on across the definitions and the main text.
    std::uint32_t sequences = 0;
};

std::uint32_t offset(std::size_t at) { return static_cast<std::uint32_t>(at); }

// Good for one pass over one text. It keeps a view of the text and references to the options and
// definitions, so all of these must outlive it.
class Parser
{
public:
    // Parses text[start, end) of `source`; offsets stay those of `source`.
    Parser(std::string_view source, std::size_t start, const ParseOptions& parseOptions,
           const std::vector<DefinedName>& defined, SiteList* siteList)
        : text(source), options(parseOptions), definitions(defined), sites(siteList), pos(start)
    {
    }

    // The whole sequence as one node; null when there are no steps.
    Built rootNode()
    {
        // The steps end without an error at a character that closes a sequence. Whatever is left
        // here is therefore a closer or separator with no opener, as in «x ]».
        std::vector<ParsedStep> steps = parseSequenceSteps();
        skipWhitespace();
        if (!atEnd())
            fail(adviceFor(peek()));
        // Empty text is no error at this level: parseInto accepts a null root for the main text
        // but refuses it for a definition.
        if (steps.empty())
            return {};
        return sequenceOf(std::move(steps), pos);
    }

private:
    std::string_view text;
    const ParseOptions& options;
    // Holds the definitions finished before this parser started; parseInto adds the next one after
    // the parser of its body is done.
    const std::vector<DefinedName>& definitions;
    SiteList* sites = nullptr;
    // The shared cursor. A parse method starts reading here and leaves it just behind what it
    // took, so the order of calls is the grammar.
    std::size_t pos = 0;
    // Counts the open brackets and calls of this parser alone. Nodes that come in through a
    // defined name are bounded by Cost::depth instead.
    int nesting = 0;

    // --- basics -------------------------------------------------------------

    [[noreturn]] void fail(std::string message) const { throw Failure{pos, std::move(message)}; }
    // For errors noticed after the cursor has moved on: `at` names the place to blame.
    [[noreturn]] static void fail(std::string message, std::size_t at) { throw Failure{at, std::move(message)}; }

    bool atEnd() const noexcept { return pos >= text.size(); }
    // The '\0' at the end matches no modifier or digit, so callers can switch on the result
    // without testing for the end first.
    char peek() const noexcept { return atEnd() ? '\0' : text[pos]; }
    bool next(char c) const noexcept { return !atEnd() && text[pos] == c; }

    void skipWhitespace()
    {
        while (!atEnd() && isSpace(text[pos]))
            ++pos;
    }

    // The result is a view into the text, and is empty, with pos unmoved, when no word character
    // is here.
    std::string_view readWord()
    {
        const std::size_t start = pos;
        while (!atEnd() && isWordChar(text[pos]))
            ++pos;
        return text.substr(start, pos - start);
    }

    // Brackets and calls inside each other; `at` is the opener.
    struct Nested
    {
        Parser& parser;
        Nested(Parser& p, std::size_t at) : parser(p)
        {
            // A throw from here skips the destructor and leaves the count one too high, which does
            // no harm because the Failure ends this parser's run.
            if (++parser.nesting > kMaxNesting)
                fail("groups and verb calls nest at most " + std::to_string(kMaxNesting)
                         + " deep. Flatten the pattern, as in [x x] instead of [[x x]]",
                     at);
        }
        ~Nested() { --parser.nesting; }
        // A copy would run the destructor twice for one increment.
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;
    };

    static void checkCost(const Cost& cost, std::size_t at)
    {
        if (cost.depth > kMaxNodeDepth)
            fail("too many groups, calls and modifiers inside each other (at most " + std::to_string(kMaxNodeDepth)
                     + "). Combine them, as in x*4 instead of x*2*2",
                 at);
        // Written as a negated comparison so that a NaN, for which every comparison is false, is
        // refused as well.
        if (!(cost.work <= kMaxCycleWork))
            fail("this asks for too much work in one cycle (at most " + std::to_string(static_cast<long>(kMaxCycleWork))
                     + " steps of rendering). Use fewer repeats or smaller factors, as in x*16",
                 at);
    }

    // --- numbers ------------------------------------------------------------

    double parseNumber(std::string_view label)
    {
        // The cursor moves only once the number is accepted, so a missing number is reported where
        // it should have stood.
        const std::size_t start = pos;
        std::size_t end = pos;
        while (end < text.size() && isNumberChar(text[end]))
            ++end;
        // «x*2.» gives 2 and leaves the '.' for parseModifier, which halves the level; «x*2.5»
        // keeps its '.' because a digit follows.
        if (end > start && text[end - 1] == '.')
            --end; // a final '.' is the level modifier
        if (end == start)
            fail("expected a number after '" + std::string(label) + "'. A number goes straight after it, as in x*2");
        const std::string_view run = text.substr(start, end - start);
        double value = 0.0;
        const auto [stop, error] =
            std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
        // from_chars stops at the first character it can't use, so the whole run must be consumed:
        // «1.2.3» converts as 1.2, stops early and is refused.
        if (error != std::errc() || stop != run.data() + run.size() || !std::isfinite(value))
            fail("bad number '" + std::string(run) + "'", start);
        pos = end;
        return value;
    }

    double parseInt(std::string_view label)
    {
        const std::size_t start = pos;
        const double value = parseNumber(label);
        // The value stays a double, so a caller can check its range before narrowing it to an
        // integer type.
        if (value != std::floor(value))
            fail("'" + std::string(label) + "' needs a whole number", start);
        return value;
    }

    double parseSignedInt(std::string_view label)
    {
        skipWhitespace();
        // The sign is taken here and the digits must follow it directly: «-2» gives -2, while «-
        // 2» is refused because parseInt skips no spaces.
        if (next('-'))
        {
            ++pos;
            return -parseInt(label);
        }
        return parseInt(label);
    }

    // --- sequences ----------------------------------------------------------

    Built sequenceOf(std::vector<ParsedStep> parsed, std::size_t at)
    {
        // The 1 is the sequence node's own work. Two steps of work 2 and depth 1 give work 1 + 2 +
        // 2 = 5 and depth 2.
        Cost cost{1.0, 0.0, 1};
        std::vector<Step> steps;
        std::vector<StepHold> holds;
        steps.reserve(parsed.size());
        for (ParsedStep& s : parsed)
        {
            cost.work += s.cost.work;
            cost.events = capEvents(cost.events + s.cost.events);
            cost.depth = std::max(cost.depth, s.cost.depth + 1);
            // steps.size() is the index this step is about to get, so its holds must be recorded
            // before it is pushed.
            for (std::uint32_t hold : s.holds)
                holds.push_back(StepHold{steps.size(), hold});
            steps.push_back(std::move(s.step));
        }
        checkCost(cost, at);
        auto node = std::make_shared<SeqNode>(std::move(steps), std::move(holds));
        // Single weights are finite, since parseNumber refuses anything else, but their sum can
        // still overflow to infinity, and shares of an infinite total mean nothing.
        if (!std::isfinite(node->totalWeight))
            fail("the weights of these steps add up to more than can be counted. Use smaller weights, as in x@3", at);
        return {std::move(node), cost};
    }

    std::vector<ParsedStep> parseSequenceSteps()
    {
        // Reads steps up to the end or a closing character, which is left for the caller: only the
        // caller knows which closer fits its opener.
        std::vector<ParsedStep> steps;
        double work = 0.0; // running total, to refuse a runaway sequence at the step that tips it
        const std::uint32_t sequence = sites != nullptr ? sites->sequences++ : 0;
        for (;;)
        {
            skipWhitespace();
            if (atEnd())
                return steps;
            const char c = peek();
            if (closesSequence(c))
                return steps;

            const std::size_t stepStart = pos;
            // Nested sequences append their sites before this step appends its own, so the sites
            // from this index on are the ones inside this step.
            const std::size_t firstSite = sites != nullptr ? sites->sites.size() : 0;
            Built atom;
            std::string_view word; // the step's word when the atom was one
            StepSite::Kind kind = StepSite::Kind::Other;

            if (c == '~')
            {
                ++pos;
                atom = {std::make_shared<RestNode>(offset(stepStart)), Cost{1.0, 0.0, 1}};
                kind = StepSite::Kind::Rest;
            }
            else if (c == '_')
            {
                // The check also keeps steps.back() below from being called on an empty vector.
                if (steps.empty())
                    fail("'_' needs a step before it");
                ++pos;
                // «x _ y» gives weights 2 and 1. After a repeat only the last copy grows: «x!2 _»
                // gives 1 and 2.
                steps.back().step.weight += 1.0;
                steps.back().holds.push_back(offset(stepStart));
                // A '_' makes no step and no site, and takes no modifiers.
                continue;
            }
            else if (c == '<')
            {
                atom = parseAlternation();
            }
            else if (c == '[')
            {
                atom = parseGroup();
                // Only a group with '|' comes back as a ChoiceNode. It counts as Other so that it
                // is marked as varying below.
                kind = dynamic_cast<const ChoiceNode*>(atom.node.get()) != nullptr ? StepSite::Kind::Other
                                                                                   : StepSite::Kind::Group;
            }
            else if (isReservedChar(c))
            {
                fail(adviceFor(c));
            }
            else
            {
                word = readWord();
                // A verb's name is a call only with '(' straight after it; otherwise it is read as
                // an ordinary word.
                if (const Verb* verb = findVerb(word); verb != nullptr && next('('))
                {
                    atom = parseVerbCall(*verb, stepStart);
                }
                else
                {
                    atom = wordAtom(word, stepStart);
                    // The Name kind is what markVaryingDefinitions looks for to find where a
                    // definition is used.
                    kind = isDefined(word) ? StepSite::Kind::Name : StepSite::Kind::Word;
                }
            }

            // Taken before the modifiers are read: a site reports both the end of the atom and,
            // from pos afterwards, the end of the whole step.
            const std::size_t atomEnd = pos;
            const Modified step = parseModifiers(std::move(atom), stepStart, word);
            if (sites != nullptr)
            {
                // Other covers alternations, choices and verb calls, which count as varying even
                // without a '?' or '/' of their own.
                const bool varies = step.varies || kind == StepSite::Kind::Other;
                // What varies outside varies inside: in «[a b]?» the sites of a and b are marked
                // along with the group.
                if (varies)
                    for (std::size_t i = firstSite; i < sites->sites.size(); ++i)
                        sites->sites[i].varies = true;
                sites->sites.push_back(
                    StepSite{kind, offset(stepStart), offset(atomEnd), offset(pos), sequence, varies});
            }
            const int repeat = static_cast<int>(step.repeatCount);
            const Cost stepCost = step.atom.cost;
            // parseRepeat checked the count against the cost at that moment, but later modifiers
            // can raise it: in «x!100*50» the '*' comes after the check. The '!' is blamed.
            checkCost(Cost{stepCost.work * repeat, stepCost.events, stepCost.depth}, step.repeatAt);
            work += stepCost.work * repeat;
            // Checked before the copies are pushed, so the vector does not grow past the limit
            // first.
            checkCost(Cost{work, 0.0, 1}, stepStart);
            // The copies share one node and each has the full weight: «x@2!3» adds three steps of
            // weight 2.
            for (int i = 0; i < repeat; ++i)
                steps.push_back(ParsedStep{Step{step.atom.node, step.weight}, stepCost, {}});
        }
    }

    bool isDefined(std::string_view word) const
    {
        return std::any_of(definitions.begin(), definitions.end(),
                           [&](const DefinedName& d) { return d.name == word; });
    }

    Built wordAtom(std::string_view word, std::size_t start)
    {
        // Definitions come first, so a defined name hides a note or lane of the same name and is
        // not put to options.refuse. Hits from it keep their offsets in the definition, not those
        // of the use.
        for (const DefinedName& d : definitions)
            if (d.name == word)
                return d.built;
        if (options.refuse)
        {
            // An empty sentence means the word is accepted.
            std::string sentence = options.refuse(word);
            if (!sentence.empty())
                fail(std::move(sentence), start);
        }
        std::vector<std::int32_t> notes;
        if (options.notesOf)
            for (int note : options.notesOf(word))
                notes.push_back(note);
        const std::int32_t lane = options.laneOf ? options.laneOf(word) : -1;
        // A word without notes becomes a hit with the single note 0, so a HitNode built here has
        // at least one note.
        if (notes.empty())
            notes.push_back(0);
        // Work is one for the node and one per note: a chord of three notes has work 4.
        const double count = static_cast<double>(notes.size());
        return {std::make_shared<HitNode>(std::move(notes), lane, offset(start), offset(start + word.size())),
                Cost{1.0 + count, capEvents(count), 1}};
    }

    void expectCloser(char closer, const char* opener)
    {
        skipWhitespace();
        if (!next(closer))
            fail(std::string("expected '") + closer + "' to close " + opener + ". Add one at the end of it");
        ++pos;
    }

    Built parseAlternation()
    {
        // Constructed before the '<' is skipped, so that nesting too deep is reported at the
        // opener.
        Nested nested(*this, pos);
        ++pos;
        std::vector<ParsedStep> inner = parseSequenceSteps();
        skipWhitespace();
        if (next(',') || next('|'))
            fail("',' and '|' are not allowed inside < >. Alternatives are separated by spaces, as in <bd sn>");
        expectCloser('>', "'<'");

        std::vector<NodePtr> alternatives;
        std::vector<Cost> costs;
        // Only nodes and costs are kept. Weights and holds have no effect here, while a repeat
        // gives further alternatives: «<a!2 b>» has three. For «<>» AltNode gets an empty list.
        for (ParsedStep& s : inner)
        {
            alternatives.push_back(std::move(s.step.node));
            costs.push_back(s.cost);
        }
        return {std::make_shared<AltNode>(std::move(alternatives)), choiceCost(costs)};
    }

    Built layerOf(std::vector<ParsedStep> steps, std::size_t at)
    {
        // An empty layer, as in «[bd, ]», becomes a sequence without steps, so the group's list
        // holds no null node.
        if (steps.empty())
            return {std::make_shared<SeqNode>(std::vector<Step>{}), Cost{1.0, 0.0, 1}};
        return sequenceOf(std::move(steps), at);
    }

    Built parseGroup()
    {
        const std::size_t open = pos;
        Nested nested(*this, open);
        ++pos;
        std::vector<Built> layers;
        layers.push_back(layerOf(parseSequenceSteps(), open));
        skipWhitespace();
        // The first separator found settles whether this group layers or chooses; '\0' means a
        // single layer.
        char separator = '\0';
        if (next(',') || next('|'))
        {
            separator = peek();
            const char other = separator == ',' ? '|' : ',';
            for (;;)
            {
                skipWhitespace();
                // Tested on each round, so mixing is refused at the first wrong separator, however
                // many right ones came before it.
                if (next(other))
                    fail("a group uses ',' to layer or '|' to choose, not both. Use one or the other, as in "
                         "[bd, sn] or [bd | sn]");
                if (!next(separator))
                    break;
                // A later layer that costs too much is blamed on the separator before it, the
                // first one on the '['.
                const std::size_t layerAt = pos;
                ++pos;
                layers.push_back(layerOf(parseSequenceSteps(), layerAt));
            }
        }
        expectCloser(']', "'['");

        // A single layer needs no wrapper: «[a b]» is just its sequence, with no added depth or
        // work.
        if (layers.size() == 1)
            return std::move(layers.front());

        std::vector<NodePtr> nodes;
        std::vector<Cost> costs;
        for (Built& layer : layers)
        {
            nodes.push_back(std::move(layer.node));
            costs.push_back(layer.cost);
        }
        if (separator == ',')
        {
            // The layers passed their own checks in sequenceOf, but together they can still exceed
            // the limit.
            Built stack{std::make_shared<StackNode>(std::move(nodes)), layerCost(costs)};
            checkCost(stack.cost, open);
            return stack;
        }
        return {std::make_shared<ChoiceNode>(std::move(nodes)), choiceCost(costs)};
    }

    // --- modifiers ----------------------------------------------------------

    // What the modifiers after a step make of it: the node, wrapped once by
    // each modifier that wraps (in reading order, so «x*2?» and «x?*2»
    // differ), the settings that become one ShapeNode at the end, and the
    // step's repeat and weight.
    struct Modified
    {
        Built atom;
        std::size_t repeatAt; // the '!' that set the repeat, or the step
        std::size_t atomEnd;  // where the modifiers start
        // A double, so that parseRepeat can weigh a huge count before anything narrows it to int.
        double repeatCount = 1.0;
        double weight = 1.0;
        double level = 1.0;
        double velocity = -1.0; // below 0: none
        double length = 1.0;
        bool legato = false;
        bool varies = false; // a '?' or '/' among them

        // Comparing with exactly 1.0 works because an untouched setting is exactly 1.0. «x^1»
        // multiplies by 1 and so adds no node.
        bool shaped() const { return length != 1.0 || legato || velocity >= 0.0 || level != 1.0; }
    };

    Modified parseModifiers(Built atom, std::size_t stepStart, std::string_view word)
    {
        // No spaces are skipped between modifiers, so they must touch the step and each other; a
        // space ends the step.
        Modified m{std::move(atom), stepStart, pos};
        bool more = true;
        while (more && !atEnd())
            more = parseModifier(m, stepStart, word);
        // The settings are gathered and wrapped around everything else, so their place among the
        // modifiers doesn't matter: «x.*2» and «x*2.» give the same nodes.
        if (m.shaped())
        {
            m.atom = Built{std::make_shared<ShapeNode>(m.atom.node, m.level, m.velocity, m.length, m.legato),
                           wrapCost(m.atom.cost)};
            // No single modifier is to blame for this node, so a refusal points at the step.
            checkCost(m.atom.cost, stepStart);
        }
        return m;
    }

    // The modifier at pos, if the character there is one.
    bool parseModifier(Modified& m, std::size_t stepStart, std::string_view word)
    {
        const std::size_t at = pos; // the modifier character
        switch (peek())
        {
        case '!': parseRepeat(m, at); return true;
        case '*': parseFast(m, at); return true;
        case '/': parseSlow(m, at); return true;
        case '?': parseChance(m, at); return true;
        case '@': parseWeight(m, at); return true;
        case ':': parseLength(m, at); return true;
        case '^': parseLevel(m, at); return true;
        case '.':
            ++pos;
            // Each '.' halves again: «x..» has level 0.25.
            m.level *= 0.5;
            return true;
        case '&':
            ++pos;
            m.legato = true;
            return true;
        case '%': parseArpeggio(m, at); return true;
        case '(': parseEuclidSteps(m, stepStart, word, at); return true;
        default: return false;
        }
    }

    // A modifier's node in place of the atom, refused at the modifier `at`
    // when it costs too much.
    static void wrap(Built& atom, NodePtr node, Cost cost, std::size_t at)
    {
        // Checked first, so that a refusal leaves the atom as it was.
        checkCost(cost, at);
        atom = Built{std::move(node), cost};
    }

    // «x!» plays the step once more, «x!3» three times in all.
    void parseRepeat(Modified& m, std::size_t at)
    {
        ++pos;
        // A number sets the count and a bare '!' adds one to it: «x!!» plays 3 times, «x!3!» 4
        // times, and «x!!3» 3 times.
        if (isDigit(peek()))
        {
            const double n = parseNumber("!");
            if (n < 1.0 || n != std::floor(n))
                fail("'!' needs a whole number of 1 or more", at + 1);
            m.repeatCount = n;
        }
        else
        {
            m.repeatCount += 1.0;
        }
        // Remembered for parseSequenceSteps, which checks the repeat again once all modifiers are
        // known.
        m.repeatAt = at;
        // Refuse an absurd count before anything is built from it.
        checkCost(Cost{m.atom.cost.work * m.repeatCount, 0.0, 1}, at);
    }

    // «x*2»: the step played faster, so more often.
    void parseFast(Modified& m, std::size_t at)
    {
        ++pos;
        const double factor = parseNumber("*");
        if (!(factor > 0.0))
            fail("'*' needs a number above zero", at + 1);
        // A part of a copy costs as much as a whole one: a factor of 2.5 counts 3 copies. The
        // epsilon keeps a factor a rounding error above 2 from counting as 3.
        const double copies = std::max(0.0, std::ceil(factor - kTimeEpsilon));
        const double events = capEvents(copies * m.atom.cost.events);
        wrap(m.atom, std::make_shared<FastNode>(m.atom.node, factor),
             Cost{1.0 + copies * m.atom.cost.work + events, events, m.atom.cost.depth + 1}, at);
    }

    // «x/2»: the step stretched over whole cycles.
    void parseSlow(Modified& m, std::size_t at)
    {
        ++pos;
        const double cycles = parseNumber("/");
        if (cycles < 1.0 || cycles != std::floor(cycles))
            fail("'/' needs a whole number of 1 or more", at + 1);
        // The bound is checked while the value is still a double, so the cast below can't
        // overflow.
        if (cycles > kMaxSlow)
            fail("'/' stretches a step over at most " + std::to_string(static_cast<long>(kMaxSlow))
                     + " cycles, as in x/4",
                 at + 1);
        wrap(m.atom, std::make_shared<SlowNode>(m.atom.node, static_cast<std::int64_t>(cycles)), wrapCost(m.atom.cost),
             at);
        // A stretched step sounds a different part of its child from cycle to cycle.
        m.varies = true;
    }

    // «x?» and «x?0.3»: the step played with a chance, one half by default.
    void parseChance(Modified& m, std::size_t at)
    {
        ++pos;
        double probability = 0.5;
        if (isNumberChar(peek()))
        {
            probability = parseNumber("?");
            // Both ends are allowed. The step counts as varying even with a chance of 1, since the
            // '?' alone decides that.
            if (probability < 0.0 || probability > 1.0)
                fail("'?' needs a probability between 0 and 1, as in x?0.8");
        }
        wrap(m.atom, std::make_shared<ProbNode>(m.atom.node, probability), wrapCost(m.atom.cost, 0.0), at);
        m.varies = true;
    }

    // «x@3»: the step's share of its sequence.
    void parseWeight(Modified& m, std::size_t at)
    {
        ++pos;
        const double w = parseNumber("@");
        if (!(w > 0.0))
            fail("'@' needs a weight above zero", at + 1);
        // The last '@' wins, where ':' multiplies. A '_' after the step adds to it: «x@3 _» has
        // weight 4.
        m.weight = w;
    }

    // «x:0.5»: how much of the step sounds.
    void parseLength(Modified& m, std::size_t at)
    {
        ++pos;
        const double n = parseNumber(":");
        if (!(n > 0.0) || n > 64.0)
            fail("':' needs a length above zero (a fraction of the step, or steps)", at + 1);
        // Lengths multiply: «x:0.5:0.5» sounds for a quarter of the step.
        m.length *= n;
    }

    // «x^» louder, «x^0.5» a level, «x^100» a MIDI velocity.
    void parseLevel(Modified& m, std::size_t at)
    {
        ++pos;
        if (!isNumberChar(peek()))
        {
            // Each bare '^' multiplies again: «x^^» has level 1.5625.
            m.level *= 1.25;
            return;
        }
        const double n = parseNumber("^");
        if (!(n > 0.0) || n > 127.0)
            fail("'^' takes a level up to 1, or a MIDI velocity up to 127", at + 1);
        // The value picks the meaning. Up to and including 1 it scales the level; above 1 it sets
        // the velocity, so 100 gives about 0.787, and a later velocity replaces an earlier one.
        if (n <= 1.0)
            m.level *= n;
        else
            m.velocity = n / 127.0;
    }

    // «c3'maj%ud8»: each chord spread over its step, in a mode, as so many notes.
    void parseArpeggio(Modified& m, std::size_t at)
    {
        ++pos;
        // The mode letters come before the count, and either may be missing: «%5» is Up with 5
        // notes, «%d» is Down with a count of 0, the chord's own size.
        const ArpNode::Mode mode = parseArpMode();
        std::int32_t count = 0;
        if (isDigit(peek()))
        {
            const double n = parseNumber("%");
            if (n < 1.0 || n > 64.0 || n != std::floor(n))
                fail("'%' takes 1 to 64 notes, as in c3'maj%ud8", at + 1);
            count = static_cast<std::int32_t>(n);
        }
        // Sorting the child's events costs about log2(1024) visits each.
        const double out = capEvents(m.atom.cost.events * std::max(1, static_cast<int>(count)));
        // With 8 notes on a chord of work 4 and 3 events, `out` is 24 unless the cap is lower, and
        // the work is 1 + 4 + 36 + 24 = 65.
        wrap(m.atom, std::make_shared<ArpNode>(m.atom.node, mode, count),
             Cost{1.0 + m.atom.cost.work + 12.0 * m.atom.cost.events + out, out, m.atom.cost.depth + 1}, at);
    }

    // «x(3,8)»: the step on the hits of a Euclidean rhythm.
    void parseEuclidSteps(Modified& m, std::size_t stepStart, std::string_view word, std::size_t at)
    {
        std::vector<bool> hits = parseEuclid(stepStart, word);
        // Counted before the vector is moved into the node below. With 3 hits on an atom of work 2
        // the work is 1 + 6 = 7.
        const double hitCount = static_cast<double>(std::count(hits.begin(), hits.end(), true));
        const double events = capEvents(hitCount * m.atom.cost.events);
        // The range ends at atomEnd, so it covers the word or bracket without its modifiers.
        wrap(m.atom, std::make_shared<EuclidNode>(m.atom.node, std::move(hits), offset(stepStart), offset(m.atomEnd)),
             Cost{1.0 + hitCount * m.atom.cost.work, events, m.atom.cost.depth + 1}, at);
    }

    ArpNode::Mode parseArpMode()
    {
        using enum ArpNode::Mode;
        const char first = peek();
        const char second = pos + 1 < text.size() ? text[pos + 1] : '\0';
        // The pairs must be tried before the single letters, or «ud» would be read as Up with the
        // 'd' left over.
        if (first == 'u' && second == 'd')
        {
            pos += 2;
            return UpDown;
        }
        if (first == 'd' && second == 'u')
        {
            pos += 2;
            return DownUp;
        }
        static constexpr std::pair<char, ArpNode::Mode> kModes[] = {{'u', Up},        {'d', Down},      {'r', Random},
                                                                    {'o', OutsideIn}, {'i', InsideOut}, {'a', Alberti},
                                                                    {'p', Pedal},     {'w', Walk},      {'s', Shuffle}};
        for (const auto& [letter, mode] : kModes)
            if (first == letter)
            {
                ++pos;
                return mode;
            }
        // Nothing is consumed here, so a digit after '%' is still there for the count.
        return Up;
    }

    // After the '(' of «x(3,8)»; returns the hit steps.
    std::vector<bool> parseEuclid(std::size_t stepStart, std::string_view word)
    {
        ++pos; // '('
        skipWhitespace();
        // Something other than a digit suggests a verb call with an unknown or misspelt name, so
        // the error is put on the word. `word` is empty when the atom was a bracket or a call.
        if (!isDigit(peek()))
        {
            const std::string suggestion = closestTo(word, verbNames());
            std::string message = "'(' after a word means Euclidean, as in x(3,8)";
            if (!suggestion.empty())
                message += ". Did you mean " + suggestion + "( ?";
            else
                message += ". To change a pattern the words are " + listOfVerbs();
            fail(std::move(message), stepStart);
        }
        // A misspelt verb with a number first gets this far: «evry(4, rev, c3)» reads 4 as the
        // hits and fails at «rev». The catch then suggests a verb if one is close, and otherwise
        // passes the original error on.
        try
        {
            const double k = parseInt("(");
            // Range errors are found after the ')' has been read; this keeps their position next
            // to the hits.
            const std::size_t afterHits = pos;
            skipWhitespace();
            if (!next(','))
                fail("expected ',' inside ( ). Euclidean notation is x(3,8): hits, then steps");
            ++pos;
            skipWhitespace();
            const double n = parseInt(",");
            skipWhitespace();
            double rotation = 0.0;
            if (next(','))
            {
                ++pos;
                skipWhitespace();
                rotation = parseInt(",");
            }
            skipWhitespace();
            if (!next(')'))
                fail("expected ')' to close ( ). Euclidean notation is x(3,8): hits, then steps");
            ++pos;
            // Must come before the fmod below, which needs a divisor other than zero. It also
            // bounds k through the next check, so both casts to int fit.
            if (n < 1.0 || n > 64.0)
                fail("Euclidean steps must be between 1 and 64", afterHits);
            if (k > n)
                fail("Euclidean hits must be between 0 and the step count", afterHits);
            // Whole numbers: the remainder is exact, so a huge rotation is safe to narrow.
            const long long turn = static_cast<long long>(std::fmod(rotation, n));
            // k can't be negative, as it began with a digit, so euclid's condition 0 <= k <= n
            // holds. A rotation of 11 over 8 steps arrives as 3.
            return EuclidNode::euclid(static_cast<int>(k), static_cast<int>(n), turn);
        }
        catch (const Failure&)
        {
            const std::string suggestion = closestTo(word, verbNames());
            if (!suggestion.empty())
                fail("'" + std::string(word) + "' is not a word that takes a pattern. Did you mean " + suggestion
                         + "( ?",
                     stepStart);
            throw;
        }
    }

    // --- verbs --------------------------------------------------------------

    void askAbout(std::string_view name, std::size_t at) const
    {
        // Verb names go through the same callback as words do in wordAtom; an empty sentence lets
        // them pass.
        if (!options.refuse)
            return;
        std::string sentence = options.refuse(name);
        if (!sentence.empty())
            fail(std::move(sentence), at);
    }

    void expectComma(std::string_view name)
    {
        skipWhitespace();
        if (!next(','))
        {
            std::string message = "'";
            message.append(name).append("' needs its arguments separated by ',', as in ").append(name);
            fail(message.append("(4, rev, c3 e3)"));
        }
        ++pos;
        // The readers of numbers and function words don't all skip spaces themselves, so the
        // cursor is left on the next argument.
        skipWhitespace();
    }

    Built parseArgument()
    {
        skipWhitespace();
        const std::size_t start = pos;
        std::vector<ParsedStep> steps = parseSequenceSteps();
        // Refusing an empty argument means that a verb's build gets a real node as its pattern.
        if (steps.empty())
            fail("expected a pattern here");
        return sequenceOf(std::move(steps), start);
    }

    double parseNumberArgument(VerbArg kind, std::string_view name)
    {
        switch (kind)
        {
        case VerbArg::Int: return parseInt(name);
        case VerbArg::SignedInt: return parseSignedInt(name);
        default: return parseNumber(name);
        }
    }

    // The function argument of every and chunk.
    const Verb& functionArgument(const char* message)
    {
        // readWord moves the cursor even when the word is no function, so the start is kept for
        // the error.
        const std::size_t at = pos;
        const Verb* function = findVerb(readWord());
        if (function == nullptr || !function->isFunction())
            fail(message, at);
        return *function;
    }

    // The optional function argument of off: a function word followed by ','
    // (taken with it), or nothing read at all.
    const Verb* optionalFunctionArgument()
    {
        const std::size_t lookAhead = pos;
        const Verb* function = findVerb(readWord());
        skipWhitespace();
        // The ',' decides: without it the word belongs to the pattern, even if it names a
        // function.
        if (function != nullptr && function->isFunction() && next(','))
        {
            ++pos;
            return function;
        }
        // Going back lets parseArgument read the same word again as the pattern's first step.
        pos = lookAhead;
        return nullptr;
    }

    // A function verb applied to a pattern, with a refusal blamed at `at`.
    Built applyVerb(const Verb& function, const Built& pattern, std::size_t at)
    {
        // A function named as an argument doesn't pass through parseVerbCall, so the question
        // whether it is refused is put here.
        askAbout(function.name, at);
        // The function gets no numbers, and the same pattern serves as both the original and the
        // changed one.
        return function.build(VerbArgs{{}, pattern, pattern, options});
    }

    // A call of `verb`, from its '(' to its ')'; `wordStart` is where the verb's name starts.
    Built parseVerbCall(const Verb& verb, std::size_t wordStart)
    {
        // Reads the arguments in the order verb.args gives them, builds the node, then asks for
        // the ')'. An error in the arguments is thus reported before a missing closer.
        const std::string_view name = verb.name;
        askAbout(name, wordStart);
        Nested nested(*this, pos);
        ++pos; // '('
        skipWhitespace();
        const std::size_t argumentStart = pos;

        // Numbers come first, then a function, then the pattern.
        std::array<double, 2> numbers{};
        // `count` is the numbers read and `arg` the place in verb.args. The list must reach an
        // entry that is no number to end the loop, and may hold at most two numbers, the size of
        // the array.
        std::size_t count = 0;
        std::size_t arg = 0;
        for (; isNumber(verb.args[arg]); ++arg)
        {
            // The comma is read before each number but the first; the one after the last number is
            // read below.
            if (count > 0)
                expectComma(name);
            numbers[count++] = parseNumberArgument(verb.args[arg], name);
        }
        // One range holds for all of the verb's numbers, and a refusal points at the first
        // argument whichever number is wrong.
        auto checkRange = [&] {
            for (std::size_t i = 0; i < count; ++i)
                if (!verb.range.holds(numbers[i]))
                    fail(verb.range.message, argumentStart);
        };
        if (count > 0)
        {
            // The verb chooses when its range is checked, which decides the message shown when a
            // number is out of range and the text after it is wrong as well.
            if (verb.range.checkedAfter == VerbRange::CheckedAfter::Numbers)
                checkRange();
            expectComma(name);
        }

        const Verb* function = nullptr;
        std::size_t functionAt = wordStart; // an optional function is blamed on the call
        if (verb.args[arg] == VerbArg::Function)
        {
            functionAt = pos;
            function = &functionArgument(verb.functionMessage);
            expectComma(name);
        }
        else if (verb.args[arg] == VerbArg::OptionalFunction)
        {
            function = optionalFunctionArgument();
        }

        // The pattern runs up to a closing character, so its steps are separated by spaces; a
        // further ',' ends it and is refused as a missing ')'.
        const Built pattern = parseArgument();
        if (count > 0 && verb.range.checkedAfter == VerbRange::CheckedAfter::Pattern)
            checkRange();
        // Without a function, build gets the same pattern twice.
        const Built changed = function != nullptr ? applyVerb(*function, pattern, functionAt) : pattern;
        const Built result = verb.build(VerbArgs{numbers, pattern, changed, options});

        skipWhitespace();
        if (!next(')'))
            fail("expected ')' to close " + std::string(name) + "(). Add one at the end of it");
        ++pos;
        // Blamed on the verb's name, as the cost comes from the call as a whole.
        checkCost(result.cost, wordStart);
        return result;
    }
};

} // namespace

// Splits the text line by line without judging it. All offsets refer to the original text, and the
// ranges leave out the newline.
TextLayout layoutOf(std::string_view text)
{
    TextLayout layout;
    std::size_t lineStart = 0;
    // `<=` lets an empty text, or the empty line after a final newline, have its pass; the break
    // below ends the loop.
    while (lineStart <= text.size())
    {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();

        std::size_t end = lineEnd;
        // The first «//» on a line ends its code. Names and '=' are looked for only before it, so
        // a definition that is commented out is not found.
        const std::size_t comment = text.substr(lineStart, lineEnd - lineStart).find("//");
        if (comment != std::string_view::npos)
        {
            end = lineStart + comment;
            layout.comments.emplace_back(end, lineEnd);
        }

        std::size_t i = lineStart;
        while (i < end && isBlank(text[i]))
            ++i;
        if (i < end && startsName(text[i]))
        {
            const std::size_t nameStart = i;
            while (i < end && isNameChar(text[i]))
                ++i;
            const std::size_t nameEnd = i;
            while (i < end && isBlank(text[i]))
                ++i;
            // For «ab = x // c» the name starts at 0, the body at 4, just after the '=', and the
            // end is 7, where the comment starts. A line without the '=' is left to the main
            // pattern.
            if (i < end && text[i] == '=')
                layout.definitions.push_back(
                    Definition{std::string(text.substr(nameStart, nameEnd - nameStart)), nameStart, i + 1, end});
        }

        if (lineEnd == text.size())
            break;
        lineStart = lineEnd + 1;
    }
    return layout;
}

namespace
{

// Marks the steps of each definition that is used where it varies as varying
// too; a definition is used only below its own line, so walking them from the
// last marks the definitions it uses in turn.
void markVaryingDefinitions(std::string_view text, const TextLayout& layout, std::vector<StepSite>& sites)
{
    // With «a = bd», «b = a» and «<b>» in the main text, the use of b varies, which marks the «a»
    // in b's body, and on the next round that marks «bd».
    for (auto d = layout.definitions.rbegin(); d != layout.definitions.rend(); ++d)
    {
        const bool varies = std::any_of(sites.begin(), sites.end(), [&](const StepSite& s) {
            return s.kind == StepSite::Kind::Name && s.varies && text.substr(s.start, s.atomEnd - s.start) == d->name;
        });
        if (!varies)
            continue;
        // The range takes in all steps of the body, nested ones included.
        for (StepSite& s : sites)
            if (s.start >= d->bodyStart && s.end <= d->end)
                s.varies = true;
    }
}

ParseResult parseInto(std::string_view text, const ParseOptions& options, SiteList* sites)
{
    ParseResult result;
    try
    {
        const TextLayout layout = layoutOf(text);

        // Comments and definitions are overwritten with spaces, not cut out, so offsets in the
        // main pattern still match the text the caller passed.
        std::string blanked(text);
        for (const auto& [begin, end] : layout.comments)
            std::fill(blanked.begin() + static_cast<std::ptrdiff_t>(begin),
                      blanked.begin() + static_cast<std::ptrdiff_t>(end), ' ');
        for (const Definition& d : layout.definitions)
            std::fill(blanked.begin() + static_cast<std::ptrdiff_t>(d.start),
                      blanked.begin() + static_cast<std::ptrdiff_t>(d.end), ' ');

        std::vector<DefinedName> definitions;
        for (const Definition& d : layout.definitions)
        {
            // wordAtom takes the first match, so a second definition of a name would silently have
            // no effect.
            for (const DefinedName& earlier : definitions)
                if (earlier.name == d.name)
                    throw Failure{d.start, "'" + d.name + "' is defined twice"};
            // Cutting the text at d.end hides the comment and the lines below, while offsets still
            // count from the start of the text.
            Parser body(text.substr(0, d.end), d.bodyStart, options, definitions, sites);
            Built built = body.rootNode();
            if (!built.node)
                throw Failure{d.bodyStart, "'" + d.name + "' is empty"};
            // Added only after its body is built, so a name is unknown inside its own body and a
            // definition can't contain itself.
            definitions.push_back(DefinedName{d.name, std::move(built)});
        }

        // The parser views `blanked`, which must therefore live until rootNode returns.
        Parser main(blanked, 0, options, definitions, sites);
        const Built root = main.rootNode();
        // Done after the main text, whose sites show which definitions are used where they vary.
        if (sites != nullptr)
            markVaryingDefinitions(text, layout, sites->sites);
        result.ok = true;
        result.pattern.root = root.node;
        for (const DefinedName& d : definitions)
        {
            // Definitions beyond the limit get no slot but still work as names in the text. Slots
            // are in text order.
            if (result.pattern.slots.size() == kMaxSlots)
                break;
            // The length test keeps a name that is just «_once» from counting as one with the
            // suffix. The slot keeps the full name.
            const bool once = d.name.size() > 5 && d.name.ends_with("_once");
            result.pattern.slots.push_back(PatternSlot{d.name, d.built.node, once});
        }
    }
    catch (const Failure& failure)
    {
        // Starts from a fresh result, so a failed parse carries no pattern. The sites go too,
        // since a partial list would describe only the steps before the error.
        result = ParseResult{};
        result.errorPos = failure.pos;
        result.error = failure.message;
        if (sites != nullptr)
            sites->sites.clear();
    }
    return result;
}

} // namespace

ParseResult parse(std::string_view text, const ParseOptions& options) { return parseInto(text, options, nullptr); }

ParseResult parse(std::string_view text, const ParseOptions& options, std::vector<StepSite>& sites)
{
    // Cleared first, because the marking of varying definitions goes through the whole vector and
    // must not meet sites of an earlier text.
    sites.clear();
    SiteList list{sites};
    return parseInto(text, options, &list);
}

} // namespace orvane
