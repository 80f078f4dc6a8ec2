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
    if (words.empty())
        return "x";
    return words[rng.below(static_cast<std::uint32_t>(words.size()))];
}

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
        const std::size_t from = std::min(index, seq.size() - 1);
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
    if (moved.empty() || moved == tok.text)
        return false;
    tok.text = std::move(moved);
    return true;
}

// Gives leaf k the word that leaf source(k) had; true when a word changed.
template <typename Source>
bool permuteWords(const std::vector<Tok*>& leaves, Source source)
{
    std::vector<std::string> old;
    old.reserve(leaves.size());
    for (const Tok* tok : leaves)
        old.push_back(tok->text);
    bool changed = false;
    for (std::size_t k = 0; k < leaves.size(); ++k)
    {
        const std::string& word = old[source(k)];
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

} // namespace

bool applyPitch(Seq& tree, Intent intent, Rng& rng, const MutateOptions& options)
{
    if (!options.pitchOf || !options.shiftPitch)
        return false;
    std::vector<Tok*> leaves;
    collectPitchLeaves(tree, options, leaves);
    const std::size_t n = leaves.size();
    if (n == 0)
        return false;
    std::vector<int> p;
    p.reserve(n);
    for (const Tok* tok : leaves)
        p.push_back(options.pitchOf(tok->text));
    const auto count = static_cast<std::uint32_t>(n);

    switch (intent)
    {
    case Intent::Transpose:
    {
        const std::uint32_t start = rng.below(count);
        const std::uint32_t len = rng.below(count - start);
        const bool up = rng.coin();
        const int m = static_cast<int>(rng.next() % 3);
        const int steps = up ? m + 1 : -(m + 1);
        bool changed = false;
        for (std::uint32_t k = start; k <= start + len; ++k)
            changed = shiftLeaf(*leaves[k], steps, options) || changed;
        return changed;
    }
    case Intent::Invert:
    {
        if (n < 2)
            return false;
        const auto [lo, hi] = std::minmax_element(p.begin(), p.end());
        const long long sum = static_cast<long long>(*lo) + *hi;
        bool changed = false;
        for (std::size_t k = 0; k < n; ++k)
            changed = shiftLeaf(*leaves[k], sum - 2LL * p[k], options) || changed;
        return changed;
    }
    case Intent::Retrograde:
        if (n < 2)
            return false;
        return permuteWords(leaves, [n](std::size_t k) { return n - 1 - k; });
    case Intent::Turn:
    {
        if (n < 2)
            return false;
        const std::size_t r = 1 + rng.below(count - 1);
        return permuteWords(leaves, [n, r](std::size_t k) { return (k + r) % n; });
    }
    case Intent::Sequence:
    {
        if (n < 4)
            return false;
        const bool up = rng.coin();
        const int size = rng.coin() ? 2 : 1;
        const int steps = up ? size : -size;
        const std::size_t h = n / 2;
        bool changed = false;
        for (std::size_t k = 0; k + h < n && k < h; ++k)
        {
            std::string moved = options.shiftPitch(leaves[k]->text, steps);
            if (moved.empty())
                continue;
            if (moved != leaves[k + h]->text)
                changed = true;
            leaves[k + h]->text = std::move(moved);
        }
        return changed;
    }
    case Intent::Smooth:
    {
        if (n < 2)
            return false;
        std::size_t at = 1;
        long long leap = -1;
        for (std::size_t k = 1; k < n; ++k)
        {
            const long long d = std::llabs(static_cast<long long>(p[k]) - p[k - 1]);
            if (d > leap)
            {
                leap = d;
                at = k;
            }
        }
        if (leap < 2)
            return false;
        const long long steps = p[at - 1] > p[at] ? leap / 2 : -(leap / 2);
        return shiftLeaf(*leaves[at], steps, options);
    }
    case Intent::Ornament:
    {
        if (n < 2)
            return false;
        std::size_t at = n;
        for (std::size_t tries = 0; tries < n; ++tries)
        {
            const std::size_t k = rng.below(count);
            if (k + 1 < n && p[k] != p[k + 1])
            {
                at = k;
                break;
            }
        }
        if (at == n)
            return false;
        Tok& tok = *leaves[at];
        std::string moved = options.shiftPitch(tok.text, p[at + 1] > p[at] ? 1 : -1);
        if (moved.empty())
            return false;
        std::vector<Seq> kids(1);
        kids[0].push_back(leaf(tok.text));
        kids[0].push_back(leaf(std::move(moved)));
        tok = groupOf(std::move(kids), std::move(tok.mods));
        return true;
    }
    case Intent::Harmonise:
    {
        const std::size_t k = rng.below(count);
        const int size = rng.coin() ? 2 : 5;
        const int steps = rng.coin() ? size : -size;
        Tok& tok = *leaves[k];
        std::string moved = options.shiftPitch(tok.text, steps);
        if (moved.empty() || moved == tok.text)
            return false;
        std::vector<Seq> kids(2);
        kids[0].push_back(leaf(tok.text));
        kids[1].push_back(leaf(std::move(moved)));
        tok = groupOf(std::move(kids), std::move(tok.mods));
        return true;
    }
    default: return false;
    }
}

const ParseOptions& wordLanes()
{
    static const ParseOptions options = [] {
        ParseOptions o;
        o.notesOf = [](std::string_view word) {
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
    return std::move(vocab.words);
}

} // namespace orvane
