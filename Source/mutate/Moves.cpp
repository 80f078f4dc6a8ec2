#include "mutate/Moves.h"

#include "pattern/CharClass.h"

#include <algorithm>
#include <utility>

namespace orvane::mutation
{
namespace
{

using notation::isDigit;

// The first token of a table entry with every hit word set to `word`.
Tok build(const char* entry, const std::string& word)
{
    Seq seq = readText(entry);
    Tok tok = std::move(seq.front());
    materialise(tok, word);
    return tok;
}

// The whole table entry as a sequence, every hit word set to `word`.
Seq buildSeq(const char* entry, const std::string& word)
{
    Seq seq = readText(entry);
    for (Tok& tok : seq)
        materialise(tok, word);
    return seq;
}

Tok groupOf(Seq part, std::string mods)
{
    Tok tok;
    tok.kind = Tok::Group;
    tok.kids.push_back(std::move(part));
    tok.mods = std::move(mods);
    return tok;
}

bool nudge(std::string& mods, Rng& rng)
{
    if (hasMod(mods, '*'))
        return nudgeNumber(mods, '*', 4, rng);
    if (hasMod(mods, '@'))
        return nudgeNumber(mods, '@', 4, rng);
    if (hasMod(mods, '!'))
        return nudgeNumber(mods, '!', 3, rng);
    if (const std::size_t open = mods.find('('); open != std::string::npos)
    {
        const std::size_t close = mods.find(')', open);
        const std::size_t end = close == std::string::npos ? mods.size() : close + 1;
        mods.replace(open, end - open, tables::euclids[rng.below(tables::euclids.size())]);
        return true;
    }
    if (const std::size_t mark = mods.find('?'); mark != std::string::npos)
    {
        std::size_t end = mark + 1;
        while (end < mods.size() && notation::isNumberChar(mods[end]))
            ++end;
        mods.replace(mark, end - mark, tables::probs[rng.below(tables::probs.size())]);
        return true;
    }
    return false;
}

bool strip(std::string& mods)
{
    const std::size_t cut = mods.find_last_of("!(*/?@");
    if (cut != std::string::npos)
        mods.erase(cut);
    return true;
}

} // namespace

bool nudgeNumber(std::string& mods, char ch, int maximum, Rng& rng)
{
    const std::size_t at = mods.find(ch);
    if (at == std::string::npos)
        return false;
    const std::size_t first = at + 1;
    std::size_t last = first;
    long long n = 0;
    while (last < mods.size() && isDigit(mods[last]))
    {
        n = std::min<long long>(n * 10 + (mods[last] - '0'), 1'000'000'000LL); // saturates; only 2..maximum matter
        ++last;
    }
    if (last == first)
        n = 1;
    n += rng.coin() ? 1 : -1;
    const long long result = n < 2 ? 2 : std::min<long long>(n, maximum);
    mods.replace(first, last - first, std::to_string(result));
    return true;
}

namespace
{

// The site a move works on, with what it draws from.
struct MoveSite
{
    Seq& seq;
    std::size_t i; // the token's index in seq
    int depth;     // 0: the top sequence
    Tok& tok;
    Rng& rng;
    const Vocab& vocab;

    // The word nearest to the site's token, or one drawn from the vocabulary.
    std::string wordNear() const { return mutation::wordNear(seq, i, vocab, rng); }
};

bool isPlainLeaf(const Tok& tok) { return tok.kind == Tok::Leaf && !isHold(tok); }

// A hit becomes a rest, a rest the nearest hit word.
bool toggle(const MoveSite& m)
{
    if (!isPlainLeaf(m.tok))
        return false;
    if (isHit(m.tok))
        m.tok.text = "~";
    else
        m.tok.text = m.wordNear();
    return true;
}

// A leaf becomes a group of a few hits and rests.
bool subdivide(const MoveSite& m)
{
    if (!isPlainLeaf(m.tok) || m.depth > 1)
        return false;
    Seq part;
    if (isHit(m.tok))
        part = buildSeq(tables::hitFills[m.rng.below(tables::hitFills.size())], m.tok.text);
    else
    {
        const std::string word = m.wordNear();
        part = buildSeq(tables::restFills[m.rng.coin() ? 1 : 0], word);
    }
    m.tok = groupOf(std::move(part), std::move(m.tok.mods));
    return true;
}

// A hit without modifiers gets one.
bool decorate(const MoveSite& m)
{
    if (!isHit(m.tok) || !m.tok.mods.empty())
        return false;
    m.tok.mods = tables::options[m.rng.below(tables::options.size())];
    return true;
}

bool nudgeModifier(const MoveSite& m)
{
    if (m.tok.mods.empty())
        return false;
    return nudge(m.tok.mods, m.rng);
}

bool stripModifier(const MoveSite& m)
{
    if (m.tok.mods.empty())
        return false;
    return strip(m.tok.mods);
}

// The token trades places with the next one (the last with the first).
bool swapNext(const MoveSite& m)
{
    if (m.seq.size() < 2)
        return false;
    const std::size_t j = (m.i + 1) % m.seq.size();
    const Tok& other = m.seq[j];
    if (m.tok.kind == Tok::Leaf && other.kind == Tok::Leaf && m.tok.text == other.text && m.tok.mods == other.mods)
        return false;
    std::swap(m.seq[m.i], m.seq[j]);
    return true;
}

// A top-level leaf alternates, cycle by cycle, with a variant of itself.
bool alternate(const MoveSite& m)
{
    if (!isPlainLeaf(m.tok) || m.depth != 0)
        return false;
    Tok variant;
    if (isRest(m.tok))
        variant = leaf(m.wordNear());
    else if (m.rng.coin())
        variant = build("[x x]", m.tok.text);
    else
        variant = leaf("~");
    Tok alt;
    alt.kind = Tok::Alt;
    alt.kids.emplace_back();
    alt.kids.front().push_back(std::move(m.tok));
    alt.kids.front().push_back(std::move(variant));
    m.seq[m.i] = std::move(alt);
    return true;
}

// A group or alternation of one sequence gives way to its first sounding
// token, which takes over its modifiers.
bool unwrap(const MoveSite& m)
{
    const Tok& tok = m.tok;
    if ((tok.kind != Tok::Group && tok.kind != Tok::Alt) || tok.kids.size() != 1 || tok.kids.front().empty())
        return false;
    const Seq& inner = tok.kids.front();
    auto it = std::find_if(inner.begin(), inner.end(), [](const Tok& t) { return !isRest(t) && !isHold(t); });
    Tok kept = it == inner.end() ? inner.front() : *it;
    kept.mods += tok.mods;
    m.seq[m.i] = std::move(kept);
    return true;
}

// A hit or a rest after the token, in a top sequence of at most 8.
bool insert(const MoveSite& m)
{
    if (m.depth != 0 || m.seq.size() > 7)
        return false;
    Tok added = m.rng.coin() ? leaf(m.wordNear()) : leaf("~");
    m.seq.insert(m.seq.begin() + static_cast<std::ptrdiff_t>(m.i) + 1, std::move(added));
    return true;
}

// A hit moves to the second half of its step.
bool delay(const MoveSite& m)
{
    if (!isHit(m.tok) || m.depth > 1)
        return false;
    Seq part;
    part.push_back(leaf("~"));
    part.push_back(leaf(m.tok.text));
    m.tok = groupOf(std::move(part), std::move(m.tok.mods));
    return true;
}

// The hit after a rest moves into the rest's second half.
bool anticipate(const MoveSite& m)
{
    if (m.i + 1 >= m.seq.size() || !isRest(m.tok) || !isHit(m.seq[m.i + 1]) || m.depth > 1)
        return false;
    Seq part;
    part.push_back(leaf("~"));
    part.push_back(m.seq[m.i + 1]);
    m.seq[m.i] = groupOf(std::move(part), {});
    m.seq[m.i + 1] = leaf("~");
    return true;
}

// The last step of the top sequence becomes a fill.
bool fillEnd(const MoveSite& m)
{
    Seq& seq = m.seq;
    if (m.depth != 0 || seq.empty() || seq.back().kind != Tok::Leaf)
        return false;
    const std::size_t last = seq.size() - 1;
    const std::string word = isHit(seq[last]) ? seq[last].text : wordNear(seq, last, m.vocab, m.rng);
    seq[last] = build(tables::fills[m.rng.below(tables::fills.size())], word);
    return true;
}

// A rest becomes a quiet, uncertain hit.
bool ghostRest(const MoveSite& m)
{
    if (!isRest(m.tok))
        return false;
    const std::string word = m.wordNear();
    m.tok = build(tables::ghosts[m.rng.below(tables::ghosts.size())], word);
    return true;
}

// A hit without modifiers becomes a roll.
bool rollHit(const MoveSite& m)
{
    if (!isHit(m.tok) || !m.tok.mods.empty())
        return false;
    m.tok = build(tables::rolls[m.rng.below(tables::rolls.size())], m.tok.text);
    return true;
}

// A hit becomes a rest; one with no neighbour sounding only now and then.
bool thin(const MoveSite& m)
{
    if (!isHit(m.tok))
        return false;
    const bool busyBefore = m.i > 0 && !isRest(m.seq[m.i - 1]);
    const bool busyAfter = m.i + 1 < m.seq.size() && !isRest(m.seq[m.i + 1]);
    if (!busyBefore && !busyAfter && m.rng.next() % 3 != 0)
        return false;
    m.tok = leaf("~");
    return true;
}

// The second half of an even top sequence repeats the first, with one leaf varied.
bool echo(const MoveSite& m)
{
    Seq& seq = m.seq;
    if (m.depth != 0 || seq.size() < 2 || seq.size() % 2 != 0)
        return false;
    const std::size_t h = seq.size() / 2;
    for (std::size_t k = 0; k < h; ++k)
        seq[k + h] = seq[k];
    const std::size_t at = h + m.rng.below(static_cast<std::uint32_t>(h));
    Tok& varied = seq[at];
    if (varied.kind != Tok::Leaf || isHold(varied))
        return false;
    if (isRest(varied))
        varied = leaf(wordNear(seq, at, m.vocab, m.rng));
    else if (m.rng.coin())
        varied = leaf("~");
    else
        varied = build("[x x]", varied.text);
    return true;
}

// The top sequence turns by one step, either way.
bool rotate(const MoveSite& m)
{
    Seq& seq = m.seq;
    if (m.depth != 0 || seq.size() < 3)
        return false;
    if (m.rng.coin())
        std::rotate(seq.begin(), seq.begin() + 1, seq.end());
    else
        std::rotate(seq.begin(), seq.end() - 1, seq.end());
    return true;
}

} // namespace

bool apply(Move move, const Site& site, Rng& rng, const Vocab& vocab)
{
    Seq& seq = *site.seq;
    if (site.index >= seq.size())
        return false;
    const MoveSite m{seq, site.index, site.depth, seq[site.index], rng, vocab};
    switch (move)
    {
    case Move::Toggle: return toggle(m);
    case Move::Subdivide: return subdivide(m);
    case Move::Decorate: return decorate(m);
    case Move::Nudge: return nudgeModifier(m);
    case Move::Strip: return stripModifier(m);
    case Move::Swap: return swapNext(m);
    case Move::Alternate: return alternate(m);
    case Move::Unwrap: return unwrap(m);
    case Move::Insert: return insert(m);
    case Move::Delay: return delay(m);
    case Move::Anticipate: return anticipate(m);
    case Move::FillEnd: return fillEnd(m);
    case Move::GhostRest: return ghostRest(m);
    case Move::RollHit: return rollHit(m);
    case Move::Thin: return thin(m);
    case Move::Echo: return echo(m);
    case Move::Rotate: return rotate(m);
    }
    return false;
}

} // namespace orvane::mutation
