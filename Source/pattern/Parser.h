#pragma once

// The notation parser: pattern text in, an immutable pattern tree or the first
// error with its byte offset out. Message thread; never throws for bad text.

#include "pattern/CharClass.h"
#include "pattern/Nodes.h"
#include "pattern/Pattern.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane
{

// Host hooks; an empty hook means the host has nothing to say on that point.
struct ParseOptions
{
    std::function<std::vector<int>(std::string_view)> notesOf; // notes a hit word sounds
    std::function<int(std::string_view)> laneOf;               // lane of a hit word's events
    DegreeHook degreeOf;                                       // scale degree of a note, kOffScale when off the scale
    DegreeHook noteAtDegree;                                   // note at a scale degree
    std::function<std::string(std::string_view)> refuse;       // sentence refusing a word or verb; empty allows
};

struct ParseResult
{
    bool ok = false;
    Pattern pattern;
    std::size_t errorPos = 0;
    std::string error;
};

// One definition line «name = steps».
struct Definition
{
    std::string name;
    std::size_t start = 0;     // offset of the name
    std::size_t bodyStart = 0; // offset just after '='
    std::size_t end = 0;       // start of a comment on the line, or the end of the line
};

struct TextLayout
{
    std::vector<std::pair<std::size_t, std::size_t>> comments; // [first '/', end of line)
    std::vector<Definition> definitions;                       // in text order
};

// One step of the text as the parser read it, for edits made in the text
// itself (PictureEdits.h).
struct StepSite
{
    enum class Kind : std::uint8_t
    {
        Word,  // a hit word
        Rest,  // «~»
        Name,  // a defined name
        Group, // «[...]», also a choice or layers
        Other, // an alternation «<...>» or a verb call
    };

    Kind kind = Kind::Word;
    std::uint32_t start = 0;    // first byte of the step
    std::uint32_t atomEnd = 0;  // end of the word, «~» or closing bracket; its modifiers follow
    std::uint32_t end = 0;      // end of its modifiers
    std::uint32_t sequence = 0; // the sequence it is a step of, numbered in reading order
    // Under a verb call, an alternation or a choice, or inside (or itself) a
    // step with '?' or '/', here or where its definition is used: the cycles
    // do not all play it the same, so its steps cannot be told apart by place.
    bool varies = false;
};

// Limits that keep every accepted text cheap to render (see WorkBound.h).
inline constexpr int kMaxNesting = 64;         // brackets and verb calls inside each other
inline constexpr int kMaxNodeDepth = 256;      // nodes inside each other, modifiers included
inline constexpr double kMaxRepeat = 1024;     // «x!n»
inline constexpr double kMaxSlow = 65536;      // «x/n»
inline constexpr double kMaxCycleWork = 65536; // estimated render work of one cycle

ParseResult parse(std::string_view text, const ParseOptions& options);
// The same, also listing every step of the text (definitions' bodies too) in
// `sites`, in reading order; `sites` is left empty when the text does not parse.
ParseResult parse(std::string_view text, const ParseOptions& options, std::vector<StepSite>& sites);
TextLayout layoutOf(std::string_view text);
using notation::isReservedChar; // a character that is never part of a word

// The verb table: names in table order, and the arity of a name (0 when not a verb).
const std::vector<std::string>& verbNames();
int verbArity(std::string_view name);

// The candidate most like `word` (prefix pass, then edit distance), or "".
std::string closestTo(std::string_view word, const std::vector<std::string>& candidates);

} // namespace orvane
