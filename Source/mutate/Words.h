#pragma once

// Words of a pattern: the vocabulary a move draws new hits from, the words a
// text uses, the pitch words and their contour through the caller's
// functions, and the eight pitch intents.

#include "mutate/Intent.h"
#include "mutate/Rng.h"
#include "mutate/Tokens.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvane
{
struct ParseOptions;

// The words a text uses (hits and definition names), comments left out.
std::vector<std::string> wordsUsed(std::string_view text);

namespace mutation
{

// Every hit word of a tree in reading order, duplicates kept.
struct Vocab
{
    std::vector<std::string> words;

    std::string pick(Rng& rng) const;
};

void collectWords(const Seq& seq, Vocab& vocab);

// The nearest hit word at or before `index` in `seq`, else after it, else a
// vocabulary word (the only case that draws).
std::string wordNear(const Seq& seq, std::size_t index, const Vocab& vocab, Rng& rng);

// The text with every comment blanked out (line feeds stay).
std::string playedText(std::string_view text);

bool isPitchLeaf(const Tok& tok, const MutateOptions& options);
void collectPitchLeaves(Seq& seq, const MutateOptions& options, std::vector<Tok*>& out);
std::vector<int> contourOf(std::string_view text, const MutateOptions& options);

// One pitch step of a pitch intent; true when it changed a word.
bool applyPitch(Seq& tree, Intent intent, Rng& rng, const MutateOptions& options);

// The parse options of every parse the engine does: each word sounds a note
// of its own, so replacing a word is a change of events.
const ParseOptions& wordLanes();

} // namespace mutation
} // namespace orvane
