#pragma once

// The mutation engine's entry points. A call rewrites a pattern text by a
// small musical change of the requested kind at a random place, checks by
// rendering that the result parses, sounds, is audibly different and stays
// within limits, and returns it; or returns the text unchanged when nothing
// fits. The same text, seed, intent and options always give the same result.
// Any thread; no state between calls; never throws for any text.

#include "mutate/Intent.h"
#include "mutate/Tokens.h"
#include "mutate/Words.h"

#include <string>
#include <string_view>

namespace orvane
{

// Longest text the engine produces for one piece.
inline constexpr std::size_t kMaxMutatedLength = 96;

// Mutates a whole text: one definition body or the main body, keeping comment
// and definition lines.
std::string mutate(std::string_view text, unsigned seed, Intent intent, const MutateOptions& options);

// Mutates one piece of text as a whole.
std::string mutateMain(std::string_view text, unsigned seed, Intent intent, const MutateOptions& options);

} // namespace orvane
