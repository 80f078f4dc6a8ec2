/*
 * Draws random edits of a pattern text and keeps the first that passes a chain of checks. `mutate`
 * cuts a text with kept lines into pieces and tries them in turn from a random start; other texts
 * go straight to `mutateMain`. There a copy of the token tree is edited, tidied, written, parsed
 * and rendered, and a failed check leads to a fresh copy with further draws, up to 48 times.
 * Accent takes its own path through `accentEdits`, which yields text edits instead of a new tree.
 * Adding or reordering draws changes what a given seed returns.
 */
#include "mutate/Mutate.h"

#include "mutate/Levels.h"
#include "mutate/Measures.h"
#include "mutate/Moves.h"
#include "mutate/Rng.h"
#include "pattern/Parser.h"

#include <algorithm>
#include <array>

namespace orvane
{
namespace mutation
{
namespace
{

// Which moves each rhythm intent draws, by weight (columns in Move order).
// The pitch intents and Accent use no rhythm move.
constexpr std::array<std::array<int, kMoveCount>, kIntentCount> kWeights = {{
    {3, 2, 2, 4, 2, 2, 2, 2, 1, 3, 2, 3, 3, 3, 2, 2, 1}, // Surprise me
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 4, 0, 0, 0, 0, 0, 0}, // Push
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 2, 0, 0, 0}, // Fill
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0}, // Ghost
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 8, 0, 0, 0}, // Roll
    {0, 0, 0, 0, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 8, 0, 0}, // Space
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0}, // Answer
    {0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}, // Shuffle
}};

// Decides how `chooseMove` scales a weight: Fixed keeps it, while Thinning grows and Adding
// shrinks as a Surprise me text gets busier.
enum class MoveClass
{
    Fixed,
    Thinning,
    Adding,
};

constexpr MoveClass classOf(Move move) noexcept
{
    switch (move)
    {
    case Move::Toggle:
    case Move::Nudge:
    case Move::Swap:
    case Move::Rotate: return MoveClass::Fixed;
    case Move::Strip:
    case Move::Unwrap:
    case Move::Thin: return MoveClass::Thinning;
    // A move without a case above counts as Adding, so a new move that removes events needs its
    // own case, or the busiest texts would stop drawing it.
    default: return MoveClass::Adding;
    }
}

// Guards the row index of `kWeights`. Rows from 8 on hold no weights, and `chooseMove` would fall
// through to Nudge for them.
bool isRhythmIntent(int intent) noexcept { return intent >= 0 && intent < 8; }

// Chooses the move of one rhythm step, drawing once.
Move chooseMove(int intent, int complexityNow, Rng& rng)
{
    const bool surprise = intent == static_cast<int>(Intent::SurpriseMe);
    // Complexity 0 gives thinning 0.5 and adding 2; 8 gives 1.75 and 1; from 16 on it is 3 and 0,
    // so adding moves drop out. The other intents keep 0.5 and 1 whatever the complexity.
    const double busyness = surprise ? std::clamp(static_cast<double>(complexityNow) / 16.0, 0.0, 1.0) : 0.0;
    const double thinning = 0.5 + 2.5 * busyness;
    const double adding = surprise ? 2.0 * (1.0 - busyness) : 1.0;

    std::array<double, kMoveCount> weights{};
    double total = 0.0;
    for (int m = 0; m < kMoveCount; ++m)
    {
        double w = kWeights[static_cast<std::size_t>(intent)][static_cast<std::size_t>(m)];
        switch (classOf(static_cast<Move>(m)))
        {
        case MoveClass::Thinning: w *= thinning; break;
        case MoveClass::Adding: w *= adding; break;
        case MoveClass::Fixed: break;
        }
        weights[static_cast<std::size_t>(m)] = w;
        total += w;
    }

    // Walks the weights until the draw is used up. With scaled weights 6 and 4 and a draw of 0.7,
    // x goes 7, 1, -3 and the second move wins. The strict test below keeps a zero weight from
    // being chosen, even when x is exactly 0.
    double x = rng.unit() * total;
    for (int m = 0; m < kMoveCount; ++m)
    {
        x -= weights[static_cast<std::size_t>(m)];
        if (x < 0.0)
            return static_cast<Move>(m);
    }
    // Reached when rounding leaves x at zero or just above after the last weight.
    return Move::Nudge;
}

// True when some leaf at any depth is a pitch word.
bool hasPitch(const Seq& seq, const MutateOptions& options)
{
    if (!options.pitchOf)
        return false;
    for (const Tok& tok : seq)
    {
        if (isPitchLeaf(tok, options))
            return true;
        for (const Seq& kid : tok.kids)
            if (hasPitch(kid, options))
                return true;
    }
    return false;
}

// The edits of an Accent change of `input` (one piece, which parses as
// `original`) that passes the driver's checks, or none. A change of levels
// adds no event, so the checks of busyness do not apply.
std::vector<Edit> accentEdits(const std::string& input, const Pattern& original, unsigned seed,
                              const MutateOptions& options)
{
    // Starts from the seed itself, so an accent result does not depend on draws made by the
    // caller.
    Rng rng(seed);
    const std::vector<LevelSite> sites = levelSites(input);
    if (sites.empty())
        return {};
    const Bounds bounds = makeBounds(options);
    EventSink sink;
    CycleRecord inputCycles(original);
    for (int attempt = 0; attempt < 48; ++attempt)
    {
        std::vector<Edit> edits = drawAccent(input, sites, rng);
        if (edits.empty())
            continue;
        const std::string candidate = applyEdits(input, edits);
        if (candidate.size() > kMaxMutatedLength || maxDepth(readText(candidate), 0) > 2)
            continue;
        const ParseResult parsed = parse(candidate, wordLanes());
        if (!parsed.ok || parsed.pattern.period() < 1 || !measure(parsed.pattern, sink, false).sounds)
            continue;
        if (!withinBounds(bounds, candidate, parsed.pattern, options, sink))
            continue;
        // Compares over the longer of the two periods, capped at 8 cycles: periods 3 and 4 compare
        // 4 cycles, a period of 12 compares 8.
        const long n = std::clamp<long>(std::max(original.period(), parsed.pattern.period()), 1, 8);
        if (inputCycles.sameEvents(parsed.pattern, n, sink))
            continue;
        // Offsets refer to `input`, so `mutate` can shift them onto the whole text before applying
        // them.
        return edits;
    }
    return {};
}

} // namespace
} // namespace mutation

std::string mutateMain(std::string_view text, unsigned seed, Intent intent, const MutateOptions& options)
{
    using namespace mutation;
    const std::string input(text);
    const int requested = static_cast<int>(intent);

    Rng rng(seed);

    const ParseResult original = parse(input, wordLanes());
    if (!original.ok)
        return input;
    if (original.pattern.empty())
        return "x ~ x x";
    if (intent == Intent::Accent)
        return applyEdits(input, accentEdits(input, original.pattern, seed, options));

    const Seq inputTree = readText(input);
    const int startComplexity = complexity(inputTree, 0);
    const Bounds bounds = makeBounds(options);

    const bool pitched = hasPitch(inputTree, options);
    // Values outside 0 to 16 are treated like a pitch intent that changes nothing.
    if (!isRhythmIntent(requested) && !pitched)
        return input;
    const bool surpriseWithPitch = pitched && intent == Intent::SurpriseMe;

    // One sink serves every rendering of this call.
    EventSink sink;
    CycleRecord inputCycles(original.pattern);
    // Rendering the input costs time and matters just for dense candidates, so -1 marks it as not
    // yet measured.
    int inputEvents = -1; // measured when first needed

    for (int attempt = 0; attempt < 48; ++attempt)
    {
        // A rejected attempt leaves its tree edited, so the next one starts from the input again.
        // The generator lives outside the loop and moves on, which makes the attempts differ.
        Seq tree = inputTree;
        Vocab vocab;
        collectWords(tree, vocab);
        std::vector<Site> sites;
        collect(tree, sites, 0);
        if (sites.empty())
            return "x ~ x x";

        // About one Surprise me attempt in three makes two changes. The other intents skip this
        // draw.
        int steps = 1;
        if (intent == Intent::SurpriseMe && rng.next() % 3 == 0)
            steps = 2;

        bool changed = false;
        for (int step = 0; step < steps; ++step)
        {
            int stepIntent = requested;
            // Heads turns the step into one of the intents 8 to 15, which go to `applyPitch`.
            if (surpriseWithPitch && rng.coin())
                stepIntent = 8 + static_cast<int>(rng.next() & 7u);
            if (!isRhythmIntent(stepIntent))
            {
                // The call stands left of `||` so that it still runs when an earlier step has
                // already changed the tree.
                changed = applyPitch(tree, static_cast<Intent>(stepIntent), rng, options) || changed;
                continue;
            }

            // Sites point into the tree's vectors, which an earlier step may have resized or
            // replaced, so they are collected anew before each rhythm step.
            sites.clear();
            collect(tree, sites, 0);
            if (sites.empty())
                break;
            const int c = complexity(tree, 0);
            const Site site = sites[rng.below(static_cast<std::uint32_t>(sites.size()))];
            const Move move = chooseMove(stepIntent, c, rng);
            changed = apply(move, site, rng, vocab) || changed;
        }
        if (!changed)
            continue;

        // Tidying comes before the comparison, so an edit that collapses back to the input's text
        // is recognised as no change.
        normalise(tree);
        std::string candidate;
        write(tree, candidate);
        if (candidate == input || candidate.size() > kMaxMutatedLength || maxDepth(tree, 0) > 2)
            continue;
        // A text that is already too busy may still be made simpler: from a start of 20, a result
        // of 18 passes and 20 does not.
        const int newComplexity = complexity(tree, 0);
        if (newComplexity >= 17 && newComplexity >= startComplexity)
            continue;

        const ParseResult parsed = parse(candidate, wordLanes());
        if (!parsed.ok || parsed.pattern.period() < 1)
            continue;
        const Measures m = measure(parsed.pattern, sink, false);
        if (!m.sounds)
            continue;
        // The same rule for rendered events: with 30 in the input, 26 per cycle passes and 30 is
        // refused.
        if (m.eventsPerCycle >= 25)
        {
            if (inputEvents < 0)
                inputEvents = measure(original.pattern, sink, false).eventsPerCycle;
            if (m.eventsPerCycle >= inputEvents)
                continue;
        }
        if (!withinBounds(bounds, candidate, parsed.pattern, options, sink))
            continue;
        const long n = std::clamp<long>(std::max(original.pattern.period(), parsed.pattern.period()), 1, 8);
        // Different text can still play the same events, such as a change of spacing or grouping;
        // that does not count as a mutation.
        if (inputCycles.sameEvents(parsed.pattern, n, sink))
            continue;
        return candidate;
    }
    return input;
}

std::string mutate(std::string_view text, unsigned seed, Intent intent, const MutateOptions& options)
{
    using namespace mutation;
    const std::string whole(text);
    const Split split = splitText(text);
    if (split.kept.empty())
        return mutateMain(text, seed, intent, options);

    // A text that does not parse as a whole comes back unchanged, like a
    // single piece that does not parse.
    if (!parse(whole, wordLanes()).ok)
        return whole;

    const std::vector<Target> targets = targetsOf(text, options.locked);
    if (targets.empty())
        return whole;
    std::vector<Target> references;
    if (!options.reference.empty())
        references = targetsOf(options.reference, options.locked);

    // The changed seed keeps this draw apart from the piece's own generator, whose first number
    // would otherwise be the same one.
    Rng picker(seed ^ 0x5BF03635u);
    const std::size_t start = picker.below(static_cast<std::uint32_t>(targets.size()));
    for (std::size_t k = 0; k < targets.size(); ++k)
    {
        // Wraps round so that each piece gets one try: with three targets and start 2 the order is
        // 2, 0, 1.
        const Target& target = targets[(start + k) % targets.size()];
        // A piece is held against its own counterpart in the reference: main body with main body,
        // definition with the one of the same name. Without a counterpart the reference stays
        // empty.
        MutateOptions pieceOptions = options;
        pieceOptions.reference.clear();
        const auto reference = std::find_if(references.begin(), references.end(), [&](const Target& r) {
            return target.whole ? r.whole : (!r.whole && r.name == target.name);
        });
        if (reference != references.end())
            pieceOptions.reference = reference->text;

        std::string result;
        if (intent == Intent::Accent)
        {
            // Edits in place: the lines around the piece stay where they are.
            const ParseResult piece = parse(target.text, wordLanes());
            if (!piece.ok || piece.pattern.empty())
                continue;
            std::vector<Edit> edits = accentEdits(target.text, piece.pattern, seed, pieceOptions);
            if (edits.empty())
                continue;
            // Edits count from the start of the piece. In a definition that begins at 10, an edit
            // at 4 lands at 14; the main body was joined from several lines and needs its line
            // map.
            for (Edit& edit : edits)
                edit.at = target.whole ? split.textOffset(edit.at) : target.begin + edit.at;
            result = applyEdits(whole, edits);
        }
        else
        {
            const std::string answer = mutateMain(target.text, seed, intent, pieceOptions);
            if (answer == target.text)
                continue;
            // Kept lines move to the front and the body follows as one piece. Each kept line ends
            // in a newline, so the body starts on its own line.
            if (target.whole)
                result = split.kept + answer;
            else
                result = whole.substr(0, target.begin) + answer + whole.substr(target.end);
        }
        // A piece is checked on its own; the whole text must still parse
        // (a longer definition can push a text that uses it past the
        // parser's limits).
        if (parse(result, wordLanes()).ok)
            return result;
    }
    return whole;
}

} // namespace orvane
