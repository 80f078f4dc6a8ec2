#pragma once

// The picture of a cycle as a second way into the text: which step lies under
// a place in the cycle, which word a step comes from and which steps a word
// makes, and the edits a click or a drag on a step makes in the text. The
// steps are those Pattern::renderSteps gives for the same text. Every edit is
// a pure function from text to text that changes only the step's own token
// (its word and modifiers) and keeps every other byte: spacing, comments,
// line breaks and definitions. Message thread (parses and allocates).

#include "pattern/Parser.h"
#include "pattern/Pattern.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane
{

// Bytes [begin, end) of the pattern text.
struct TextRange
{
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const TextRange&) const = default;
};

// The step whose cell [start, start + length) holds `phase` (a place in the
// cycle, 0 to 1); where cells overlap (a hit and the holds that lengthen it,
// layers), the one starting last, and of those starting together a hit
// before a hold before a rest. None when no cell holds it.
std::optional<std::size_t> stepAt(std::span<const Event> steps, double phase) noexcept;

// The text a step stands for: a hit's word, a rest's «~» (or the word of the
// Euclidean rhythm it is an empty step of), a hold's «_».
TextRange textOf(const Event& step) noexcept;

// The steps whose text (as textOf gives it) holds the caret at byte `caret`,
// a caret just after the text included; where two texts touch, the one the
// caret is inside. In step order; empty when the caret is on no step's text.
std::vector<std::size_t> stepsAt(std::span<const Event> steps, std::size_t caret);

// The text after a click on step `index` of `steps` (a cycle of `text`): a
// hit becomes a rest, a rest a hit (the nearest hit word of its sequence, or
// «x»); a hold acts for the step it lengthens. A word that makes several
// steps of the cycle by a plain repeat («x*4», «x!3», «x(3,8)») is first
// written out, so that the click changes one step. A word whose cycles differ
// (under a verb, an alternation, a choice, a '?' or a '/') changes itself, so
// every step from it changes. None when the text does not parse, the step is
// not one of the text's, or the click cannot be made as one edit (an empty
// step of a Euclidean rhythm over a group, or of one whose cycles differ).
std::optional<std::string> toggleStep(std::string_view text, std::span<const Event> steps, std::size_t index,
                                      const ParseOptions& options = {});

// The text with the level of the hit word of `step` (a hit, or a hold for the
// hit it lengthens) set to `level`, in steps of 0.05 from 0.05 to 1: its
// level modifiers («^0.5», «.», «^») become one «^0.05» … «^0.95», or none at
// full level; a MIDI velocity («^100») stays a velocity («^6» … «^121»). None
// when the text does not parse or the step is not a hit word of it.
std::optional<std::string> setLevel(std::string_view text, const Event& step, double level,
                                    const ParseOptions& options = {});

} // namespace orvane
