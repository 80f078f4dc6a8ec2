/*
 * Reads pattern text into a tree of tokens, edits and queries that tree, and writes it back. A
 * `Reader` walks the text once with a single position that its methods hand on: `sequence` asks
 * `readHead` for a word or bracket, which calls `sequence` again for the inside, and then
 * `readMods` takes the modifiers behind it. Reading does not fail; stray characters are dropped
 * and missing closers tolerated, so callers parse the written result to learn whether it is valid.
 * The last part separates comment and definition lines from the main body and maps body offsets
 * back to the text.
 */
#include "mutate/Tokens.h"

#include "pattern/CharClass.h"
#include "pattern/Parser.h"

#include <algorithm>
#include <iterator>

namespace orvane
{
namespace mutation
{
namespace
{

using namespace notation;

// Legato is not kept: a '&' ends the step and is then dropped as a stray character.
bool startsModifier(char c) noexcept { return isModifierChar(c) && c != '&'; }

// Brackets and separators come from the token's kind, so a group that was read without its closer
// is written closed.
void writeTok(const Tok& tok, std::string& out)
{
    switch (tok.kind)
    {
    case Tok::Group:
        out += '[';
        for (std::size_t k = 0; k < tok.kids.size(); ++k)
        {
            if (k > 0)
                out += tok.sep == '|' ? " | " : ", ";
            write(tok.kids[k], out);
        }
        out += ']';
        break;
    case Tok::Alt:
        out += '<';
        if (!tok.kids.empty())
            write(tok.kids.front(), out);
        out += '>';
        break;
    case Tok::Verb:
        // The head already contains the opening bracket and any earlier arguments, so the pattern
        // and the closer are what is left to add.
        out += tok.text;
        if (!tok.kids.empty())
            write(tok.kids.front(), out);
        out += ')';
        break;
    default: out += tok.text; break;
    }
    out += tok.mods;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading

void Reader::skipSpace()
{
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
}

Seq Reader::sequence()
{
    Seq out;
    // Jumping to the end makes the enclosing calls stop as well, so the rest of the text is
    // dropped instead of being read at the wrong level.
    if (depth >= kMaxReadDepth)
    {
        pos = text.size();
        return out;
    }
    ++depth;
    for (;;)
    {
        skipSpace();
        // The closing character is left for the caller, which knows what it opened. At the top
        // level nobody takes it, so reading ends there.
        if (pos >= text.size() || closesSequence(text[pos]))
            break;
        Tok tok;
        tok.at = pos;
        // A false result has still moved `pos` on by at least one character, which keeps this loop
        // from hanging.
        if (!readHead(tok))
            continue;
        readMods(tok.mods);
        out.push_back(std::move(tok));
    }
    --depth;
    return out;
}

// Expects `pos` on the opener or separator and leaves it on the character that ended the part, or
// at the end of the text.
void Reader::readPart(Tok& tok)
{
    ++pos; // the opener or separator
    tok.kids.push_back(sequence());
    skipSpace();
}

void Reader::skipIf(char c)
{
    if (pos < text.size() && text[pos] == c)
        ++pos;
}

// Reads one token without its trailing modifiers. False means that the characters were dropped and
// `tok` must not be stored.
bool Reader::readHead(Tok& tok)
{
    const char c = text[pos];
    // Each of these is a token by itself, so "~~" reads as two rests even without a space.
    if (c == '~' || c == '_')
    {
        tok.text.assign(1, c);
        ++pos;
        return true;
    }
    if (c == '<')
    {
        tok.kind = Tok::Alt;
        readPart(tok);
        skipIf('>');
        return true;
    }
    if (c == '[')
    {
        tok.kind = Tok::Group;
        readPart(tok);
        if (pos < text.size() && text[pos] == '|')
            tok.sep = '|'; // a group that mixes ',' and '|' keeps its first
        while (pos < text.size() && (text[pos] == ',' || text[pos] == '|'))
            readPart(tok);
        skipIf(']');
        return true;
    }
    if (!isReservedChar(c))
    {
        const std::size_t start = pos;
        while (pos < text.size() && isWordChar(text[pos]))
            ++pos;
        const std::string_view word = text.substr(start, pos - start);
        // A bracket right after a word opens a verb call just for known verbs. Otherwise it stays
        // unread and `readMods` takes it as a modifier, as in "x(3,8)".
        if (pos < text.size() && text[pos] == '(' && verbArity(word) >= 1 && readVerb(word, tok))
            return true;
        tok.text.assign(word);
        return true;
    }

    // A stray reserved character: dropped, with any modifier text it starts
    // or that follows it.
    if (!startsModifier(c))
        ++pos;
    std::string dropped;
    readMods(dropped);
    return false;
}

// Finds the matching bracket first and then splits the call at its last top-level comma: in
// "name(2,x ~)" the head becomes "name(2, " and "x ~" is read as the pattern. Without a comma the
// head is "name(". Commas in inner brackets sit at a deeper level and do not count.
bool Reader::readVerb(std::string_view word, Tok& tok)
{
    const std::size_t open = pos;
    std::size_t lastComma = std::string_view::npos;
    bool matched = false;
    int level = 0;
    for (std::size_t k = open; k < text.size(); ++k)
    {
        const char ch = text[k];
        if (opensBracket(ch))
            ++level;
        else if (closesBracket(ch))
        {
            --level;
            if (ch == ')' && level == 0)
            {
                matched = true;
                break;
            }
        }
        else if (ch == ',' && level == 1)
            lastComma = k;
    }
    // Nothing has been changed up to here, so `readHead` can go on and treat the word as a plain
    // leaf.
    if (!matched)
        return false;

    const std::size_t headEnd = lastComma == std::string_view::npos ? open : lastComma;
    tok.kind = Tok::Verb;
    tok.text.assign(word);
    tok.text.append(text.substr(open, headEnd - open + 1));
    if (tok.text.back() == ',')
        tok.text += ' ';
    // `readPart` steps over the character at `pos`, which is the last comma or, without one, the
    // opening bracket.
    pos = headEnd;
    readPart(tok);
    skipIf(')');
    return true;
}

void Reader::readMods(std::string& mods)
{
    while (pos < text.size() && startsModifier(text[pos]))
    {
        const std::size_t start = pos;
        pos = modifierEnd(text, pos);
        mods.append(text.substr(start, pos - start));
    }
}

std::size_t modifierEnd(std::string_view text, std::size_t pos)
{
    const std::size_t start = pos;
    const char c = text[pos++];
    if (c == '!')
    {
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
    }
    else if (c == '%')
    {
        // As the parser reads it: the mode letters, then a count.
        pos += notation::arpModeLetters(text.substr(pos));
        if (pos < text.size() && isDigit(text[pos]))
        {
            while (pos < text.size() && isNumberChar(text[pos]))
                ++pos;
            if (text[pos - 1] == '.')
                --pos; // a final '.' is a modifier of its own
        }
    }
    else if (c == '(')
    {
        const std::size_t close = text.find(')', pos);
        // An unclosed bracket takes the rest of the text.
        pos = close == std::string_view::npos ? text.size() : close + 1;
    }
    else if (takesNumber(c))
    {
        while (pos < text.size() && isNumberChar(text[pos]))
            ++pos;
        // "*1.5" is taken whole, while "*2." ends before the dot. The test against `start`
        // excludes the modifier character itself, so the result lies beyond the given position and
        // `readMods` keeps advancing.
        if (pos > start + 1 && text[pos - 1] == '.')
            --pos; // a final '.' is a modifier of its own
    }
    return pos;
}

Seq readText(std::string_view text)
{
    Reader reader{text};
    return reader.sequence();
}

// ---------------------------------------------------------------------------
// Writing and tidying

void write(const Seq& seq, std::string& out)
{
    // Appends to `out` without clearing it, which lets `writeTok` recurse into the same string.
    // The user's spacing becomes single spaces.
    for (std::size_t k = 0; k < seq.size(); ++k)
    {
        if (k > 0)
            out += ' ';
        writeTok(seq[k], out);
    }
}

std::string written(const Seq& seq)
{
    std::string out;
    write(seq, out);
    return out;
}

// Works from the inside out, so a collapse can carry upwards: "[[~ ~]]" becomes "[~]" and then
// "~".
void normalise(Seq& seq)
{
    for (Tok& tok : seq)
    {
        for (Seq& kid : tok.kids)
            normalise(kid);

        if (tok.kind == Tok::Leaf)
        {
            if (tok.text == "~")
                tok.mods.clear();
            continue;
        }
        // A verb call stays even when its pattern is empty or silent; just the inside is tidied.
        if (tok.kind == Tok::Verb)
            continue;

        auto& kids = tok.kids;
        std::erase_if(kids, [](const Seq& kid) { return kid.empty(); });
        // Applies to stacked parts: silent ones go if another part plays, and of equal ones the
        // first stays, so "[x, x, ~]" shrinks to "[x]". A '|' group skips this and "[x | x | ~]"
        // keeps its three parts.
        if (tok.kind == Tok::Group && tok.sep != '|' && kids.size() > 1)
        {
            if (!std::all_of(kids.begin(), kids.end(), [](const Seq& kid) { return allRests(kid); }))
                std::erase_if(kids, [](const Seq& kid) { return allRests(kid); });

            std::vector<std::string> seen;
            std::vector<Seq> unique;
            for (Seq& kid : kids)
            {
                std::string text = written(kid);
                if (std::find(seen.begin(), seen.end(), text) != seen.end())
                    continue;
                seen.push_back(std::move(text));
                unique.push_back(std::move(kid));
            }
            kids = std::move(unique);
        }

        // The modifiers go too, since a rest carries none.
        if (kids.empty() || (kids.size() == 1 && allRests(kids.front())))
        {
            tok = leaf("~");
            continue;
        }
        // Drops a bracket round a single token, so "[x]*2" becomes "x*2". An inner token with
        // modifiers keeps its bracket, as the two sets of modifiers would otherwise run together.
        if (kids.size() == 1 && kids.front().size() == 1 && kids.front().front().mods.empty())
        {
            // Moved out first, because assigning to `tok` destroys the kids that hold it.
            Tok inner = std::move(kids.front().front());
            inner.mods = std::move(tok.mods);
            tok = std::move(inner);
        }
    }
}

// ---------------------------------------------------------------------------
// Queries

Tok leaf(std::string word)
{
    Tok tok;
    tok.text = std::move(word);
    return tok;
}

bool isRest(const Tok& tok) noexcept { return tok.kind == Tok::Leaf && tok.text == "~"; }
bool isHold(const Tok& tok) noexcept { return tok.kind == Tok::Leaf && tok.text == "_"; }
bool isHit(const Tok& tok) noexcept { return tok.kind == Tok::Leaf && tok.text != "~" && tok.text != "_"; }

// Holds count as rests here, and an empty sequence gives true. A group or verb is judged by its
// contents.
bool allRests(const Seq& seq) noexcept
{
    for (const Tok& tok : seq)
    {
        if (tok.kind == Tok::Leaf)
        {
            if (isHit(tok))
                return false;
            continue;
        }
        for (const Seq& kid : tok.kids)
            if (!allRests(kid))
                return false;
    }
    return true;
}

bool hasChoice(const Seq& seq) noexcept
{
    for (const Tok& tok : seq)
    {
        if (tok.kind == Tok::Group && tok.sep == '|' && tok.kids.size() >= 2)
            return true;
        for (const Seq& kid : tok.kids)
            if (hasChoice(kid))
                return true;
    }
    return false;
}

// Searches the raw text, so a character inside a bracketed modifier is found too.
bool hasMod(std::string_view mods, char c) noexcept { return mods.find(c) != std::string_view::npos; }

// Gives the hits at every depth the same word, while rests, holds, modifiers and verb heads stay.
void materialise(Tok& tok, const std::string& word)
{
    if (tok.kind == Tok::Leaf)
    {
        if (isHit(tok))
            tok.text = word;
        return;
    }
    for (Seq& kid : tok.kids)
        for (Tok& inner : kid)
            materialise(inner, word);
}

// Heads include their leading arguments, so "name(2, " and "name(3, " are kept as two entries, in
// order of first appearance.
void collectVerbs(const Seq& seq, std::vector<std::string>& out)
{
    for (const Tok& tok : seq)
    {
        if (tok.kind == Tok::Verb && std::find(out.begin(), out.end(), tok.text) == out.end())
            out.push_back(tok.text);
        for (const Seq& kid : tok.kids)
            collectVerbs(kid, out);
    }
}

// A verb call is no site itself, but the tokens inside it are. The sites hold pointers into the
// tree and go stale once a sequence is resized.
void collect(Seq& seq, std::vector<Site>& out, int depth)
{
    for (std::size_t k = 0; k < seq.size(); ++k)
    {
        if (seq[k].kind != Tok::Verb)
            out.push_back(Site{&seq, k, depth});
        for (Seq& kid : seq[k].kids)
            collect(kid, out, depth + 1);
    }
}

// Rests and holds are free; another token costs its depth plus one, and one more with modifiers.
// "x*2 [x ~ x]" gives 2 for the first token, 1 for the group and 2 for each inner hit, 7 in total.
int complexity(const Seq& seq, int depth) noexcept
{
    int sum = 0;
    for (const Tok& tok : seq)
    {
        if (isRest(tok) || isHold(tok))
            continue;
        sum += depth + 1;
        if (!tok.mods.empty())
            sum += 1;
        for (const Seq& kid : tok.kids)
            sum += complexity(kid, depth + 1);
    }
    return sum;
}

// Verb calls count as a level like brackets do: "x" gives 0 and "[x [x x]]" gives 2.
int maxDepth(const Seq& seq, int depth) noexcept
{
    int deepest = depth;
    for (const Tok& tok : seq)
        for (const Seq& kid : tok.kids)
            deepest = std::max(deepest, maxDepth(kid, depth + 1));
    return deepest;
}

// ---------------------------------------------------------------------------
// Lines

Split splitText(std::string_view text)
{
    Split split;
    const TextLayout layout = layoutOf(text);
    // With nothing to keep, the body is the text itself, newlines included, and the one map entry
    // leaves offsets as they are.
    if (layout.comments.empty() && layout.definitions.empty())
    {
        split.body.assign(text);
        split.bodyLines.emplace_back(0, 0);
        return split;
    }

    // Comments and definitions come in text order, so one pass over each
    // list finds the lines they start on.
    std::size_t comment = 0, definition = 0;
    std::size_t lineStart = 0;
    for (;;)
    {
        const std::size_t newline = text.find('\n', lineStart);
        const std::size_t lineEnd = newline == std::string_view::npos ? text.size() : newline;

        bool kept = false;
        // Steps past everything that starts up to the end of this line, so several entries on one
        // line are used up together and the next line begins with later ones.
        while (comment < layout.comments.size() && layout.comments[comment].first <= lineEnd)
        {
            kept = kept || layout.comments[comment].first >= lineStart;
            ++comment;
        }
        while (definition < layout.definitions.size() && layout.definitions[definition].start <= lineEnd)
        {
            kept = kept || layout.definitions[definition].start >= lineStart;
            ++definition;
        }

        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        if (kept)
        {
            split.kept.append(line);
            split.kept += '\n';
        }
        else if (!line.empty())
        {
            if (!split.body.empty())
                split.body += ' ';
            // Recorded after the joining space, so the entry names the line's first character.
            // Lines "x x" at 10 and "~ x" at 20 give the body "x x ~ x" and the entries (0, 10)
            // and (4, 20).
            split.bodyLines.emplace_back(split.body.size(), lineStart);
            split.body.append(line);
        }
        if (newline == std::string_view::npos)
            break;
        lineStart = newline + 1;
    }
    return split;
}

std::size_t Split::textOffset(std::size_t at) const noexcept
{
    // Finds the first line that starts beyond `at`; the one before it contains the offset. With
    // the entries (0, 10) and (4, 20), offset 5 maps to 21, and the joining space at 3 maps to 13.
    const auto line = std::upper_bound(bodyLines.begin(), bodyLines.end(), at,
                                       [](std::size_t offset, const auto& l) { return offset < l.first; });
    // The first entry starts at 0, so this happens just when there are no body lines.
    if (line == bodyLines.begin())
        return at;
    const auto& [bodyStart, textStart] = *std::prev(line);
    return textStart + (at - bodyStart);
}

} // namespace mutation

std::vector<Target> targetsOf(std::string_view text, const std::vector<std::string>& skip)
{
    std::vector<Target> targets;
    const TextLayout layout = layoutOf(text);
    for (const Definition& def : layout.definitions)
    {
        if (std::find(skip.begin(), skip.end(), def.name) != skip.end())
            continue;
        // Both ends are limited to the text, and `begin` never passes `end`. Leading space is then
        // skipped so that `begin` is exactly where the piece starts, which `mutate` relies on when
        // it puts the answer back.
        std::size_t begin = std::min(def.bodyStart, text.size());
        const std::size_t end = std::clamp(def.end, begin, text.size());
        while (begin < end && notation::isSpace(text[begin]))
            ++begin;
        if (begin >= end)
            continue;
        targets.push_back(Target{std::string(text.substr(begin, end - begin)), def.name, begin, end, false});
    }
    // Skipped definitions are still kept lines here, so they do not leak into the main body.
    mutation::Split split = mutation::splitText(text);
    if (!split.body.empty())
        targets.push_back(Target{std::move(split.body), {}, 0, 0, true});
    return targets;
}

} // namespace orvane
