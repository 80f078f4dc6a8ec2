/*
 * Builds the wording of parse errors: advice on a character that cannot start a step, the verbs as
 * a readable list, and the known name closest to a mistyped word. closestTo first looks for a
 * candidate glued to extra letters and only then compares by edit distance.
 */
#include "pattern/Diagnostics.h"

#include "pattern/CharClass.h"
#include "pattern/Parser.h"

#include <algorithm>
#include <numeric>

namespace orvane
{

std::string adviceFor(char c)
{
    std::string message = "unexpected '";
    message += c;
    message += "'. ";
    // '(' and '.' are modifiers too but have other uses, so they pass this test and get the
    // general advice of the switch.
    if (notation::isOnlyModifier(c))
    {
        message += "A modifier goes straight after the thing it changes, as in x";
        message += c;
        return message;
    }
    switch (c)
    {
    case '>': message += "There is no '<' open here. Remove it, or open one before the alternatives"; break;
    case '=': message += "A name is defined at the start of its own line, as in riff = c3 e3"; break;
    case ')': message += "There is no '(' open here. Remove it, or open one after a verb like rev("; break;
    case '|': message += "A '|' chooses between layers inside brackets, as in [bd | sn]"; break;
    case ',': message += "A ',' layers notes inside brackets, as in [c3, e3], or separates a verb's arguments"; break;
    case ']': message += "There is no '[' open here. Remove it, or open one before the notes it holds"; break;
    default: message += "It cannot start a step"; break;
    }
    return message;
}

std::string listOfVerbs()
{
    const std::vector<std::string>& names = verbNames();
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // Two names give "a and b", a single name stands alone, and no names give an empty string.
        if (i > 0)
            list += (i + 1 == names.size()) ? " and " : ", ";
        list += names[i];
    }
    return list;
}

namespace
{

// Keeps one row of the distance table: after round i, row[j] is the distance from the first i
// characters of `a` to the first j of `b`. Swapped neighbours cost two edits, as in "fsat" and
// "fast".
std::size_t levenshtein(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i)
    {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
        {
            // Saved before it is overwritten, since the next column needs it as its diagonal.
            const std::size_t above = row[j];
            const std::size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string closestTo(std::string_view word, const std::vector<std::string>& candidates)
{
    if (word.empty())
        return {};

    // A candidate with letters glued on after it («revv», «every4»).
    const std::string* prefix = nullptr;
    // The longest such candidate wins. One-letter candidates are left out, as they would match too
    // many words.
    for (const std::string& candidate : candidates)
        if (candidate.size() >= 2 && candidate.size() < word.size() && word.starts_with(candidate)
            && (prefix == nullptr || candidate.size() > prefix->size()))
            prefix = &candidate;
    if (prefix != nullptr)
        return *prefix;

    // Otherwise the nearest by edit distance, below 3 and below both lengths.
    std::string best;
    std::size_t bestDistance = 3;
    for (const std::string& candidate : candidates)
    {
        const std::size_t length = candidate.size();
        // The distance is at least the difference in length, so these could never get below 3.
        // Adding on either side avoids an unsigned subtraction that could wrap.
        if (word.size() > length + 2 || length > word.size() + 2)
            continue;
        const std::size_t distance = levenshtein(word, candidate);
        // A distance as large as the shorter word is no likeness: "ab" and "cd" are 2 apart and
        // refused. On a tie the earlier candidate stays.
        if (distance < bestDistance && distance < std::min(length, word.size()))
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace orvane
