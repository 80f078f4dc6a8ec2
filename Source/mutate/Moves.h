#pragma once

// The seventeen rhythm moves: small musical edits of a token tree at one
// site, with the pattern tables they draw from.

#include "mutate/Intent.h"
#include "mutate/Rng.h"
#include "mutate/Tokens.h"
#include "mutate/Words.h"

#include <array>
#include <string>

namespace orvane::mutation
{

// The pattern tables the moves draw from.
namespace tables
{
inline constexpr std::array<const char*, 5> hitFills = {"x x", "x ~", "x x x", "x ~ x", "x [x x]"};
inline constexpr std::array<const char*, 2> restFills = {"~ x", "~ ~ x"};
inline constexpr std::array<const char*, 6> options = {"*2", "?", "?0.7", "(3,8)", "(5,8)", "(3,7)"};
inline constexpr std::array<const char*, 9> euclids = {"(3,8)",  "(5,8)",  "(2,5)",   "(3,7)",  "(4,7)",
                                                       "(5,12)", "(7,16)", "(3,8,2)", "(5,8,3)"};
inline constexpr std::array<const char*, 4> probs = {"?", "?0.3", "?0.7", "?0.85"};
inline constexpr std::array<const char*, 6> fills = {"[x x x x]", "[x x x]",   "[~ x x]",
                                                     "[x [x x]]", "[x ~ x x]", "[~ [x x x]]"};
inline constexpr std::array<const char*, 4> ghosts = {"x?0.3", "x?0.5", "[~ x?0.4]", "[x?0.3 ~]"};
inline constexpr std::array<const char*, 5> rolls = {"x*2", "x*3", "x*4", "[x x x]", "[x x x x]"};
} // namespace tables

// Performs `move` at `site`; true when it changed the tree (the text may
// still come out equal).
bool apply(Move move, const Site& site, Rng& rng, const Vocab& vocab);

// Moves the number after the first `ch` in `mods` one up or down, kept within
// 2..maximum (a missing number counts as 1). False when `ch` does not occur.
bool nudgeNumber(std::string& mods, char ch, int maximum, Rng& rng);

} // namespace orvane::mutation
