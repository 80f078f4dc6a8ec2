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

bool apply(Move move, const Site& site, Rng& rng, const Vocab& vocab)
{
    Seq& seq = *site.seq;
    const std::size_t i = site.index;
    const int d = site.depth;
    if (i >= seq.size())
        return false;
    Tok& tok = seq[i];
    const bool leafNotHold = tok.kind == Tok::Leaf && !isHold(tok);

    switch (move)
    {
    case Move::Toggle:
        if (!leafNotHold)
            return false;
        if (isHit(tok))
            tok.text = "~";
        else
            tok.text = wordNear(seq, i, vocab, rng);
        return true;

    case Move::Subdivide:
    {
        if (!leafNotHold || d > 1)
            return false;
        Seq part;
        if (isHit(tok))
            part = buildSeq(tables::hitFills[rng.below(tables::hitFills.size())], tok.text);
        else
        {
            const std::string word = wordNear(seq, i, vocab, rng);
            part = buildSeq(tables::restFills[rng.coin() ? 1 : 0], word);
        }
        tok = groupOf(std::move(part), std::move(tok.mods));
        return true;
    }

    case Move::Decorate:
        if (!isHit(tok) || !tok.mods.empty())
            return false;
        tok.mods = tables::options[rng.below(tables::options.size())];
        return true;

    case Move::Nudge:
        if (tok.mods.empty())
            return false;
        return nudge(tok.mods, rng);

    case Move::Strip:
        if (tok.mods.empty())
            return false;
        return strip(tok.mods);

    case Move::Swap:
    {
        if (seq.size() < 2)
            return false;
        const std::size_t j = (i + 1) % seq.size();
        const Tok& other = seq[j];
        if (tok.kind == Tok::Leaf && other.kind == Tok::Leaf && tok.text == other.text && tok.mods == other.mods)
            return false;
        std::swap(seq[i], seq[j]);
        return true;
    }

    case Move::Alternate:
    {
        if (!leafNotHold || d != 0)
            return false;
        Tok variant;
        if (isRest(tok))
            variant = leaf(wordNear(seq, i, vocab, rng));
        else if (rng.coin())
            variant = build("[x x]", tok.text);
        else
            variant = leaf("~");
        Tok alt;
        alt.kind = Tok::Alt;
        alt.kids.emplace_back();
        alt.kids.front().push_back(std::move(tok));
        alt.kids.front().push_back(std::move(variant));
        seq[i] = std::move(alt);
        return true;
    }

    case Move::Unwrap:
    {
        if ((tok.kind != Tok::Group && tok.kind != Tok::Alt) || tok.kids.size() != 1 || tok.kids.front().empty())
            return false;
        const Seq& inner = tok.kids.front();
        auto it = std::find_if(inner.begin(), inner.end(), [](const Tok& t) { return !isRest(t) && !isHold(t); });
        Tok kept = it == inner.end() ? inner.front() : *it;
        kept.mods += tok.mods;
        seq[i] = std::move(kept);
        return true;
    }

    case Move::Insert:
    {
        if (d != 0 || seq.size() > 7)
            return false;
        Tok added = rng.coin() ? leaf(wordNear(seq, i, vocab, rng)) : leaf("~");
        seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(added));
        return true;
    }

    case Move::Delay:
    {
        if (!isHit(tok) || d > 1)
            return false;
        Seq part;
        part.push_back(leaf("~"));
        part.push_back(leaf(tok.text));
        tok = groupOf(std::move(part), std::move(tok.mods));
        return true;
    }

    case Move::Anticipate:
    {
        if (i + 1 >= seq.size() || !isRest(tok) || !isHit(seq[i + 1]) || d > 1)
            return false;
        Seq part;
        part.push_back(leaf("~"));
        part.push_back(seq[i + 1]);
        seq[i] = groupOf(std::move(part), {});
        seq[i + 1] = leaf("~");
        return true;
    }

    case Move::FillEnd:
    {
        if (d != 0 || seq.empty() || seq.back().kind != Tok::Leaf)
            return false;
        const std::size_t last = seq.size() - 1;
        const std::string word = isHit(seq[last]) ? seq[last].text : wordNear(seq, last, vocab, rng);
        seq[last] = build(tables::fills[rng.below(tables::fills.size())], word);
        return true;
    }

    case Move::GhostRest:
    {
        if (!isRest(tok))
            return false;
        const std::string word = wordNear(seq, i, vocab, rng);
        tok = build(tables::ghosts[rng.below(tables::ghosts.size())], word);
        return true;
    }

    case Move::RollHit:
        if (!isHit(tok) || !tok.mods.empty())
            return false;
        tok = build(tables::rolls[rng.below(tables::rolls.size())], tok.text);
        return true;

    case Move::Thin:
    {
        if (!isHit(tok))
            return false;
        const bool busyBefore = i > 0 && !isRest(seq[i - 1]);
        const bool busyAfter = i + 1 < seq.size() && !isRest(seq[i + 1]);
        if (!busyBefore && !busyAfter && rng.next() % 3 != 0)
            return false;
        tok = leaf("~");
        return true;
    }

    case Move::Echo:
    {
        if (d != 0 || seq.size() < 2 || seq.size() % 2 != 0)
            return false;
        const std::size_t h = seq.size() / 2;
        for (std::size_t k = 0; k < h; ++k)
            seq[k + h] = seq[k];
        const std::size_t at = h + rng.below(static_cast<std::uint32_t>(h));
        Tok& varied = seq[at];
        if (varied.kind != Tok::Leaf || isHold(varied))
            return false;
        if (isRest(varied))
            varied = leaf(wordNear(seq, at, vocab, rng));
        else if (rng.coin())
            varied = leaf("~");
        else
            varied = build("[x x]", varied.text);
        return true;
    }

    case Move::Rotate:
        if (d != 0 || seq.size() < 3)
            return false;
        if (rng.coin())
            std::rotate(seq.begin(), seq.begin() + 1, seq.end());
        else
            std::rotate(seq.begin(), seq.end() - 1, seq.end());
        return true;
    }
    return false;
}

} // namespace orvane::mutation
