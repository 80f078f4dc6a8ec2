#pragma once

// The token model: a lossless reading of pattern text that keeps the user's
// words, brackets, verb calls and modifier text as written, so a changed tree
// writes back as text that looks like the user's own. Pure functions on
// strings and vectors; no state between calls.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane
{

// One piece of a text that can be mutated on its own.
struct Target
{
    std::string text;      // the piece
    std::string name;      // the definition's name; empty for the main body
    std::size_t begin = 0; // span of the piece in the whole text (0, 0 for the main body)
    std::size_t end = 0;
    bool whole = false; // true for the main body made of all non-kept lines
};

// The definition bodies (except those named in `skip`), then the main body.
std::vector<Target> targetsOf(std::string_view text, const std::vector<std::string>& skip);

namespace mutation
{

struct Tok;
using Seq = std::vector<Tok>;

struct Tok
{
    static constexpr std::uint32_t Leaf = 0;
    static constexpr std::uint32_t Group = 1;
    static constexpr std::uint32_t Alt = 2;
    static constexpr std::uint32_t Verb = 3;

    std::uint32_t kind = Leaf;
    std::string text;      // Leaf: word, "~" or "_"; Verb: the call head up to its pattern
    std::string mods;      // modifier text as written
    std::vector<Seq> kids; // Group: parts; Alt and Verb: one sequence
    char sep = ',';        // '|' for a choice group
    std::size_t at = 0;    // offset of its first character in the text it was read from
};

// Deeper brackets than this are not read (no text that parses comes near it).
inline constexpr int kMaxReadDepth = 128;

struct Reader
{
    std::string_view text;
    std::size_t pos = 0;
    int depth = 0;

    Seq sequence();

private:
    void skipSpace();
    void skipIf(char c);
    void readPart(Tok& tok); // the sequence after an opener or separator, as the next kid
    bool readHead(Tok& tok);
    void readMods(std::string& mods);
    bool readVerb(std::string_view word, Tok& tok);
};

// Reads a whole text as one sequence.
Seq readText(std::string_view text);

// The end of the one modifier that starts at `pos` (a modifier character), read
// as the parser reads it: '!' with its digits, '%' with its mode letters and
// count, '(' up to its ')', a modifier that takes a number with its number (a
// final '.' left as a modifier of its own), any other modifier alone.
std::size_t modifierEnd(std::string_view text, std::size_t pos);

void write(const Seq& seq, std::string& out);
std::string written(const Seq& seq);
void normalise(Seq& seq);

Tok leaf(std::string word);
bool isRest(const Tok& tok) noexcept;
bool isHold(const Tok& tok) noexcept;
bool isHit(const Tok& tok) noexcept;
bool allRests(const Seq& seq) noexcept;
bool hasChoice(const Seq& seq) noexcept;
bool hasMod(std::string_view mods, char c) noexcept;
void materialise(Tok& tok, const std::string& word);
void collectVerbs(const Seq& seq, std::vector<std::string>& out);

struct Site
{
    Seq* seq = nullptr;
    std::size_t index = 0;
    int depth = 0;
};

void collect(Seq& seq, std::vector<Site>& out, int depth);
int complexity(const Seq& seq, int depth) noexcept;
int maxDepth(const Seq& seq, int depth) noexcept;

struct Split
{
    std::string kept; // comment and definition lines, each followed by a newline
    std::string body; // the other lines joined by single spaces
    // Where each line of the body starts: its offset in the body, then in the text.
    std::vector<std::pair<std::size_t, std::size_t>> bodyLines;

    // The offset in the text of the body's offset `at`; the end of a body
    // line (where a joining space stands) is the end of that line in the text.
    std::size_t textOffset(std::size_t at) const noexcept;
};

Split splitText(std::string_view text);

} // namespace mutation
} // namespace orvane
