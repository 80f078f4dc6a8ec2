#pragma once

// The level intent, Accent: one to three hits made louder or softer through
// their level modifiers («x^», «x^0.5», «x^100», «x.»), or one such modifier
// taken away. Its changes are edits of the text itself, so everything outside
// the changed modifiers stays as the user wrote it.

#include "mutate/Rng.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::mutation
{

namespace tables
{
// What a hit without a level modifier gets to sound softer: half (written two
// ways), a little softer, a ghost.
inline constexpr std::array<const char*, 4> softer = {".", "^0.5", "^0.7", "^0.3"};
// The levels a level modifier moves along, softest first: 1 is no modifier, 1.25 a bare '^'.
inline constexpr std::array<double, 10> levels = {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.25};
// The MIDI velocities a velocity («x^100») moves along.
inline constexpr std::array<double, 9> velocities = {30, 45, 60, 75, 90, 100, 110, 120, 127};
} // namespace tables

// A replacement in a text: `length` bytes at `at` become `text`.
struct Edit
{
    std::size_t at = 0;
    std::size_t length = 0;
    std::string text;
};

// A hit of a text and its level modifiers.
struct LevelSite
{
    std::size_t modsEnd = 0;                                 // end of all its modifiers
    std::vector<std::pair<std::size_t, std::size_t>> levels; // [begin, end) of each '^' and '.'
};

// The hits of `text`, in text order.
std::vector<LevelSite> levelSites(std::string_view text);

// One draw of an Accent change of `text` at its `sites`: the edits in text
// order, or none when this draw changes nothing.
std::vector<Edit> drawAccent(std::string_view text, const std::vector<LevelSite>& sites, Rng& rng);

// `text` with `edits` (in text order, none overlapping) made.
std::string applyEdits(std::string_view text, const std::vector<Edit>& edits);

} // namespace orvane::mutation
