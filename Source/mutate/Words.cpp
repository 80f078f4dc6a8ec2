/*
 * Gathers the words of a token tree and rewrites its pitch words in place. Text comes in through
 * playedText, which blanks the comments, then readText, and the tree is walked node before kids.
 * applyPitch collects pointers to the pitch leaves, reads their pitches once, and hands both to
 * one move. The moves either ask options.shiftPitch for a new word or trade the words already
 * there, and report whether the tree changed.
 */
#include "mutate/Words.h"

#include "pattern/Parser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace orvane
{
namespace mutation
{

std::string Vocab::pick(Rng& rng) const
{
    // An empty vocabulary answers without drawing, so the random sequence stays where it was.
    if (words.empty())
        return "x";
    return words[rng.below(static_cast<std::uint32_t>(words.size()))];
}

// The words are copied, so the vocabulary outlives the tree. A word that occurs twice fills two of
// the slots pick draws from: "bd bd sn" gives bd two out of three.
void collectWords(const Seq& seq, Vocab& vocab)
{
    for (const Tok& tok : seq)
    {
        if (isHit(tok))
            vocab.words.push_back(tok.text);
        for (const Seq& kid : tok.kids)
            collectWords(kid, vocab);
    }
}

std::string wordNear(const Seq& seq, std::size_t index, const Vocab& vocab, Rng& rng)
{
    if (!seq.empty())
    {
        // An index past the end counts as the last token. Only this level is searched, never the
        // kids of a group.
        const std::size_t from = std::min(index, seq.size() - 1);
        // The test decrements before the body runs, so from = 2 visits 2, 1, 0 and stops without
        // the unsigned counter wrapping inside the loop.
        for (std::size_t k = from + 1; k-- > 0;)
            if (isHit(seq[k]))
                return seq[k].text;
        for (std::size_t k = from; k < seq.size(); ++k)
            if (isHit(seq[k]))
                return seq[k].text;
    }
    return vocab.pick(rng);
}

std::string playedText(std::string_view text)
{
    std::string played(text);
    // Spaces instead of erasing keep every offset and line number as it was, and keep the words on
    // either side of a comment from running together.
    for (const auto& [begin, end] : layoutOf(text).comments)
        for (std::size_t k = begin; k < end && k < played.size(); ++k)
            if (played[k] != '\n')
                played[k] = ' ';
    return played;
}

bool isPitchLeaf(const Tok& tok, const MutateOptions& options)
{
    return options.pitchOf && isHit(tok) && options.pitchOf(tok.text) != kNotAPitch;
}

// The pointers lead into `seq` itself. They hold only while no sequence of the tree grows, shrinks
// or is destroyed.
void collectPitchLeaves(Seq& seq, const MutateOptions& options, std::vector<Tok*>& out)
{
    if (!options.pitchOf)
        return;
    for (Tok& tok : seq)
    {
        if (isPitchLeaf(tok, options))
            out.push_back(&tok);
        for (Seq& kid : tok.kids)
            collectPitchLeaves(kid, options, out);
    }
}

std::vector<int> contourOf(std::string_view text, const MutateOptions& options)
{
    std::vector<int> contour;
    if (!options.pitchOf)
        return contour;
    // The tree must stay alive until the last leaf is read, since `leaves` only points into it.
    Seq tree = readText(playedText(text));
    std::vector<Tok*> leaves;
    collectPitchLeaves(tree, options, leaves);
    for (const Tok* tok : leaves)
        contour.push_back(options.pitchOf(tok->text));
    return contour;
}

namespace
{

// Moves one leaf by `steps`; true when its word changed.
bool shiftLeaf(Tok& tok, long long steps, const MutateOptions& options)
{
    if (steps == 0)
        return false;
    const long long limit = 1 << 24; // far beyond any scale, and no int overflow
    std::string moved = options.shiftPitch(tok.text, static_cast<int>(std::clamp(steps, -limit, limit)));
    // An empty result means there is no word to move to, so the leaf keeps its own.
    if (moved.empty() || moved == tok.text)
        return false;
    tok.text = std::move(moved);
    return true;
}

// Gives leaf k the word that leaf source(k) had; true when a word changed.
template <typename Source>
bool permuteWords(const std::vector<Tok*>& leaves, Source source)
{
    // The old words are copied first, because a leaf written early may be the source of a later
    // one. Without the copy, reversing a b c would give c b c.
    std::vector<std::string> old;
    old.reserve(leaves.size());
    for (const Tok* tok : leaves)
        old.push_back(tok->text);
    bool changed = false;
    for (std::size_t k = 0; k < leaves.size(); ++k)
    {
        const std::string& word = old[source(k)];
        // Comparing words, not positions, makes a reversal of c e c report no change.
        if (leaves[k]->text != word)
        {
            leaves[k]->text = word;
            changed = true;
        }
    }
    return changed;
}

Tok groupOf(std::vector<Seq> kids, std::string mods)
{
    Tok tok;
    tok.kind = Tok::Group;
    tok.kids = std::move(kids);
    tok.mods = std::move(mods);
    return tok;
}

// The leaf and the word `added` as one group that keeps the leaf's
// modifiers: the word after the leaf in its step, or with `together`
// sounding with it.
void addWord(Tok& tok, std::string added, bool together)
{
    // With one sequence, front and back are the same, so both words become steps in a row. With
    // two, each word gets a layer of its own.
    std::vector<Seq> kids(together ? 2 : 1);
    kids.front().push_back(leaf(tok.text));
    kids.back().push_back(leaf(std::move(added)));
    // The modifiers are moved out before the token is overwritten, so they end up on the group and
    // apply to both words.
    tok = groupOf(std::move(kids), std::move(tok.mods));
}

// The pitch leaves of a tree in reading order, with their pitches.
struct PitchLeaves
{
    std::vector<Tok*> tok;
    // Runs parallel to `tok`. It is a snapshot from before the move and doesn't follow later
    // changes of the words.
    std::vector<int> pitch;

    std::size_t size() const { return tok.size(); }
    std::uint32_t count() const { return static_cast<std::uint32_t>(tok.size()); }
};

// A run of leaves moves up or down by 1 to 3 steps.
bool transposeRun(const PitchLeaves& p, Rng& rng, const MutateOptions& options)
{
    const std::uint32_t start = rng.below(p.count());
    // The run holds len + 1 leaves. With 5 leaves and start 3, len is 0 or 1, so the last index is
    // at most 4.
    const std::uint32_t len = rng.below(p.count() - start);
    const bool up = rng.coin();
    const int m = static_cast<int>(rng.next() % 3);
    const int steps = up ? m + 1 : -(m + 1);
    bool changed = false;
    // shiftLeaf stands left of the ||, so it still runs after an earlier leaf has changed.
    for (std::uint32_t k = start; k <= start + len; ++k)
        changed = shiftLeaf(*p.tok[k], steps, options) || changed;
    return changed;
}

// Every pitch mirrored between the lowest and the highest.
bool invertAll(const PitchLeaves& p, const MutateOptions& options)
{
    if (p.size() < 2)
        return false;
    const auto [lo, hi] = std::minmax_element(p.pitch.begin(), p.pitch.end());
    // A pitch moves by lowest + highest - 2 * pitch. For 0 2 7 the sum is 7 and the steps are 7, 3
    // and -7, which aims at 7 5 0. The sum is widened because two ints could overflow.
    const long long sum = static_cast<long long>(*lo) + *hi;
    bool changed = false;
    for (std::size_t k = 0; k < p.size(); ++k)
        changed = shiftLeaf(*p.tok[k], sum - 2LL * p.pitch[k], options) || changed;
    return changed;
}

// The pitch words backwards.
bool retrograde(const PitchLeaves& p)
{
    const std::size_t n = p.size();
    if (n < 2)
        return false;
    // Only the words trade places; groups and modifiers stay where they are.
    return permuteWords(p.tok, [n](std::size_t k) { return n - 1 - k; });
}

// The pitch words rotated by a random amount.
bool turn(const PitchLeaves& p, Rng& rng)
{
    const std::size_t n = p.size();
    if (n < 2)
        return false;
    // From 1 to n - 1, so the rotation is never a full turn. With n = 4 and r = 1, leaf 0 takes
    // the word of leaf 1 and leaf 3 that of leaf 0.
    const std::size_t r = 1 + rng.below(p.count() - 1);
    return permuteWords(p.tok, [n, r](std::size_t k) { return (k + r) % n; });
}

// The second half repeats the first one or two steps up or down.
bool sequence(const PitchLeaves& p, Rng& rng, const MutateOptions& options)
{
    const std::size_t n = p.size();
    if (n < 4)
        return false;
    const bool up = rng.coin();
    const int size = rng.coin() ? 2 : 1;
    const int steps = up ? size : -size;
    const std::size_t h = n / 2;
    bool changed = false;
    // Sources lie below h and targets from h on, so no source has been overwritten. With 5 leaves
    // h is 2: leaves 0 and 1 go to 2 and 3, and leaf 4 stays.
    for (std::size_t k = 0; k + h < n && k < h; ++k)
    {
        std::string moved = options.shiftPitch(p.tok[k]->text, steps);
        if (moved.empty())
            continue;
        if (moved != p.tok[k + h]->text)
            changed = true;
        p.tok[k + h]->text = std::move(moved);
    }
    return changed;
}

// The widest leap halved, by moving the note it lands on.
bool smoothLeap(const PitchLeaves& p, const MutateOptions& options)
{
    if (p.size() < 2)
        return false;
    std::size_t at = 1;
    long long leap = -1;
    for (std::size_t k = 1; k < p.size(); ++k)
    {
        const long long d = std::llabs(static_cast<long long>(p.pitch[k]) - p.pitch[k - 1]);
        // Strictly greater, so the first of several equal leaps is taken.
        if (d > leap)
        {
            leap = d;
            at = k;
        }
    }
    if (leap < 2)
        return false;
    // The landing note moves back toward the one before it. From 0 to 7 the leap is 7, the steps
    // are -3, and it lands on 4.
    const long long steps = p.pitch[at - 1] > p.pitch[at] ? leap / 2 : -(leap / 2);
    return shiftLeaf(*p.tok[at], steps, options);
}

// A passing note after a leaf, a step toward the next pitch.
bool ornament(const PitchLeaves& p, Rng& rng, const MutateOptions& options)
{
    const std::size_t n = p.size();
    if (n < 2)
        return false;
    std::size_t at = n;
    // A draw is refused when it hits the last leaf or one whose successor has the same pitch, as
    // neither gives a direction. After n refusals the move gives up, even if a usable leaf was
    // missed.
    for (std::size_t tries = 0; tries < n; ++tries)
    {
        const std::size_t k = rng.below(p.count());
        if (k + 1 < n && p.pitch[k] != p.pitch[k + 1])
        {
            at = k;
            break;
        }
    }
    if (at == n)
        return false;
    std::string moved = options.shiftPitch(p.tok[at]->text, p.pitch[at + 1] > p.pitch[at] ? 1 : -1);
    if (moved.empty())
        return false;
    // From here the pointer leads to a group, no longer to a leaf.
    addWord(*p.tok[at], std::move(moved), false);
    return true;
}

// A third or a sixth (two or five steps) above or below one leaf, sounding with it.
bool harmonise(const PitchLeaves& p, Rng& rng, const MutateOptions& options)
{
    const std::size_t k = rng.below(p.count());
    const int size = rng.coin() ? 2 : 5;
    const int steps = rng.coin() ? size : -size;
    Tok& tok = *p.tok[k];
    std::string moved = options.shiftPitch(tok.text, steps);
    if (moved.empty() || moved == tok.text)
        return false;
    addWord(tok, std::move(moved), true);
    return true;
}

} // namespace

bool applyPitch(Seq& tree, Intent intent, Rng& rng, const MutateOptions& options)
{
    if (!options.pitchOf || !options.shiftPitch)
        return false;
    PitchLeaves p;
    collectPitchLeaves(tree, options, p.tok);
    // The moves draw with the leaf count as bound, so it must be at least 1 from here on.
    if (p.size() == 0)
        return false;
    p.pitch.reserve(p.size());
    for (const Tok* tok : p.tok)
        p.pitch.push_back(options.pitchOf(tok->text));

    switch (intent)
    {
    case Intent::Transpose: return transposeRun(p, rng, options);
    case Intent::Invert: return invertAll(p, options);
    case Intent::Retrograde: return retrograde(p);
    case Intent::Turn: return turn(p, rng);
    case Intent::Sequence: return sequence(p, rng, options);
    case Intent::Smooth: return smoothLeap(p, options);
    case Intent::Ornament: return ornament(p, rng, options);
    case Intent::Harmonise: return harmonise(p, rng, options);
    default: return false;
    }
}

const ParseOptions& wordLanes()
{
    // Built once, on the first call, and kept to the end of the program, so the reference stays
    // valid.
    static const ParseOptions options = [] {
        ParseOptions o;
        o.notesOf = [](std::string_view word) {
            // FNV-1a over the bytes: the same word gives the same note. The cast keeps bytes above
            // 127 from being sign-extended, and the mask below keeps the note within 0 to 65535.
            std::uint32_t hash = 2166136261u;
            for (const char c : word)
            {
                hash ^= static_cast<unsigned char>(c);
                hash *= 16777619u;
            }
            return std::vector<int>{static_cast<int>(hash & 0xFFFFu)};
        };
        return o;
    }();
    return options;
}

} // namespace mutation

std::vector<std::string> wordsUsed(std::string_view text)
{
    mutation::Vocab vocab;
    mutation::collectWords(mutation::readText(mutation::playedText(text)), vocab);
    // A member isn't moved implicitly on return; without std::move the whole list would be copied.
    return std::move(vocab.words);
}

} // namespace orvane
