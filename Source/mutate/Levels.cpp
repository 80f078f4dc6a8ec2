#include "mutate/Levels.h"

#include "mutate/Tokens.h"
#include "pattern/CharClass.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>

namespace orvane::mutation
{
namespace
{

using notation::isNumberChar;
using notation::takesNumber;

void collectSites(const Seq& seq, std::string_view text, std::vector<LevelSite>& out)
{
    for (const Tok& tok : seq)
    {
        if (isHit(tok))
        {
            // The modifiers as written, '&' included (the token reader drops it).
            LevelSite site;
            std::size_t pos = tok.at + tok.text.size();
            while (pos < text.size() && notation::isModifierChar(text[pos]))
            {
                const std::size_t end = modifierEnd(text, pos);
                if (text[pos] == '^' || text[pos] == '.')
                    site.levels.emplace_back(pos, end);
                pos = end;
            }
            site.modsEnd = pos;
            out.push_back(std::move(site));
        }
        for (const Seq& kid : tok.kids)
            collectSites(kid, text, out);
    }
}

// What a level modifier sets: a level (0.5 for '.', 1.25 for a bare '^'), or
// a MIDI velocity above 1; nothing when its number does not read.
std::optional<double> valueOf(std::string_view mod)
{
    if (mod == ".")
        return 0.5;
    if (mod == "^")
        return 1.25;
    double n = 0.0;
    const auto [end, error] = std::from_chars(mod.data() + 1, mod.data() + mod.size(), n, std::chars_format::fixed);
    if (error != std::errc() || end != mod.data() + mod.size() || !(n > 0.0))
        return std::nullopt;
    return n;
}

// The value `steps` places louder or softer than `value` on `ladder` (fewer
// at its end), or nothing when `value` is already at that end.
template <std::size_t N>
std::optional<double> stepAlong(const std::array<double, N>& ladder, double value, bool louder, int steps)
{
    constexpr double kSame = 1e-9;
    if (louder)
    {
        const auto first = std::find_if(ladder.begin(), ladder.end(), [&](double v) { return v > value + kSame; });
        if (first == ladder.end())
            return std::nullopt;
        return *(first + std::min<std::ptrdiff_t>(steps - 1, ladder.end() - first - 1));
    }
    const auto last = std::find_if(ladder.rbegin(), ladder.rend(), [&](double v) { return v < value - kSame; });
    if (last == ladder.rend())
        return std::nullopt;
    return *(last + std::min<std::ptrdiff_t>(steps - 1, ladder.rend() - last - 1));
}

// The text of a level modifier moved one to three steps louder or softer:
// "" for the full level, or nothing when it cannot move that way.
std::optional<std::string> moved(std::string_view mod, bool louder, Rng& rng)
{
    const std::optional<double> value = valueOf(mod);
    if (!value)
        return std::nullopt;
    const int steps = 1 + static_cast<int>(rng.below(3));
    std::string written = "^";
    if (mod != "^" && *value > 1.0)
    {
        const std::optional<double> velocity = stepAlong(tables::velocities, *value, louder, steps);
        if (!velocity)
            return std::nullopt;
        written += std::to_string(std::lround(*velocity));
        return written;
    }
    const std::optional<double> level = stepAlong(tables::levels, *value, louder, steps);
    if (!level)
        return std::nullopt;
    if (*level == 1.0)
        return std::string();
    if (*level < 1.0)
        written += "0." + std::to_string(std::lround(*level * 10.0));
    return written;
}

// False when the edit would glue onto its neighbours and read as something
// else: a bare '^' before a number takes it as its level, a '.' after a '?'
// or another modifier without its number is read as that number.
bool staysApart(std::string_view text, const Edit& edit)
{
    const std::size_t after = edit.at + edit.length;
    const char next = after < text.size() ? text[after] : ' ';
    const char previous = edit.at > 0 ? text[edit.at - 1] : ' ';
    const std::string_view written = edit.text.empty() ? std::string_view(&next, 1) : std::string_view(edit.text);
    if (!edit.text.empty() && edit.text.back() == '^' && isNumberChar(next))
        return false;
    if (takesNumber(previous) && isNumberChar(written.front()))
        return false;
    return true;
}

} // namespace

std::vector<LevelSite> levelSites(std::string_view text)
{
    std::vector<LevelSite> sites;
    collectSites(readText(text), text, sites);
    return sites;
}

std::vector<Edit> drawAccent(std::string_view text, const std::vector<LevelSite>& sites, Rng& rng)
{
    if (sites.empty())
        return {};
    std::vector<Edit> edits;
    const auto keep = [&](Edit edit) {
        if (staysApart(text, edit))
            edits.push_back(std::move(edit));
    };

    // Now and then one level modifier goes.
    std::vector<std::size_t> levelled;
    for (std::size_t i = 0; i < sites.size(); ++i)
        if (!sites[i].levels.empty())
            levelled.push_back(i);
    if (!levelled.empty() && rng.below(4) == 0)
    {
        const LevelSite& site = sites[levelled[rng.below(static_cast<std::uint32_t>(levelled.size()))]];
        const auto [begin, end] = site.levels[rng.below(static_cast<std::uint32_t>(site.levels.size()))];
        keep(Edit{begin, end - begin, {}});
        return edits;
    }

    // Otherwise one to three hits (mostly one) go the same way: louder or softer.
    const bool louder = rng.coin();
    const std::uint32_t draw = rng.below(6);
    const std::size_t count = std::min<std::size_t>(draw < 3 ? 1 : draw < 5 ? 2 : 3, sites.size());
    std::vector<std::size_t> order(sites.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (std::size_t k = 0; k < count; ++k)
        std::swap(order[k], order[k + rng.below(static_cast<std::uint32_t>(order.size() - k))]);
    order.resize(count);
    std::sort(order.begin(), order.end());

    const std::string fresh = louder ? "^" : tables::softer[rng.below(tables::softer.size())];
    for (const std::size_t i : order)
    {
        const LevelSite& site = sites[i];
        if (site.levels.empty())
        {
            keep(Edit{site.modsEnd, 0, fresh});
            continue;
        }
        const auto [begin, end] = site.levels.front();
        if (std::optional<std::string> level = moved(text.substr(begin, end - begin), louder, rng))
            keep(Edit{begin, end - begin, std::move(*level)});
    }
    return edits;
}

std::string applyEdits(std::string_view text, const std::vector<Edit>& edits)
{
    std::string out;
    out.reserve(text.size() + 8 * edits.size());
    std::size_t from = 0;
    for (const Edit& edit : edits)
    {
        out.append(text.substr(from, edit.at - from));
        out += edit.text;
        from = edit.at + edit.length;
    }
    out.append(text.substr(from));
    return out;
}

} // namespace orvane::mutation
