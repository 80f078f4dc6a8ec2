/*
 * Links rendered steps to the bytes of pattern text they came from, and rewrites that text for a
 * click or a level change. An edit parses the text for its step sites, finds the site whose start
 * equals the event's wordStart, splits the modifiers after the word, and splices new text over
 * that token alone. The spliced result is parsed again before it is returned, so an edit that
 * would break the pattern gives nothing. No state is kept between calls, so the steps passed in
 * must have been rendered from the same text.
 */
#include "pattern/PictureEdits.h"

#include "pattern/CharClass.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvane
{

namespace
{

using namespace notation;

// Of steps starting together, the one a click means.
int preference(StepKind kind) noexcept
{
    // The lower number wins; stepAt asks only when two starts agree within kTimeEpsilon.
    switch (kind)
    {
    case StepKind::Hit: return 0;
    case StepKind::Hold: return 1;
    default: return 2;
    }
}

// One modifier of a step as written: its first character and its bytes.
struct Modifier
{
    char c;
    // A view into the pattern text, so it is valid only while that text lives.
    std::string_view text;
};

// The end of a number's characters from `p`, a final '.' left out (it is the
// level modifier), as the parser reads numbers.
std::size_t numberEnd(std::string_view text, std::size_t p) noexcept
{
    std::size_t e = p;
    while (e < text.size() && isNumberChar(text[e]))
        ++e;
    // For «0.5.» the number is «0.5», and the last '.' is left for modifiersOf to read as a
    // modifier of its own.
    if (e > p && text[e - 1] == '.')
        --e;
    return e;
}

// The modifiers of `mods` (a step's text after its word or bracket), split as
// the parser reads them.
std::vector<Modifier> modifiersOf(std::string_view mods)
{
    // Each pass takes at least one character, so the loop ends, and the pieces joined in order
    // give `mods` back. The edits rely on this when they copy modifiers they do not understand.
    std::vector<Modifier> out;
    std::size_t p = 0;
    while (p < mods.size())
    {
        const std::size_t begin = p;
        const char c = mods[p++];
        switch (c)
        {
        case '!':
            // A digit is required here, not just a number character, so that in «!.» the '.' stays
            // a separate modifier.
            if (p < mods.size() && isDigit(mods[p]))
                p = numberEnd(mods, p);
            break;
        case '*':
        case '/':
        case '@':
        case ':': p = numberEnd(mods, p); break;
        case '?':
        case '^':
            if (p < mods.size() && isNumberChar(mods[p]))
                p = numberEnd(mods, p);
            break;
        case '%':
            p += arpModeLetters(mods.substr(p));
            if (p < mods.size() && isDigit(mods[p]))
                p = numberEnd(mods, p);
            break;
        case '(':
        {
            // A bracket left open takes the rest of the text.
            const std::size_t close = mods.find(')', p);
            p = close == std::string_view::npos ? mods.size() : close + 1;
            break;
        }
        default: break;
        }
        out.push_back(Modifier{c, mods.substr(begin, p - begin)});
    }
    return out;
}

// Gives 0 when no number can be read. Spaces and the sign are taken off first because
// std::from_chars does not skip spaces, so « -3» gives -3.
double numberIn(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return negative ? -value : value;
}

// The on-steps of «(k,n)» or «(k,n,r)» as the parser makes them.
std::vector<bool> euclidOf(std::string_view call)
{
    std::vector<double> numbers;
    // Drops the surrounding brackets, so «(3,8,2)» is read as «3,8,2».
    std::string_view inside = call.substr(1, call.size() - 2);
    for (;;)
    {
        const std::size_t comma = inside.find(',');
        numbers.push_back(numberIn(inside.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        inside.remove_prefix(comma + 1);
    }
    if (numbers.size() < 2)
        return {};
    const double n = numbers[1];
    // Only the remainder of the rotation matters on a ring of n steps, so 10 over 8 becomes 2, and
    // a large number is brought down before it is cast to an integer.
    const double rotation = numbers.size() > 2 ? std::fmod(numbers[2], n) : 0.0;
    return EuclidNode::euclid(static_cast<int>(numbers[0]), static_cast<int>(n), static_cast<long long>(rotation));
}

// How a step's token is read for a click.
struct Token
{
    // Points into the caller's vector of sites, as `mods` views the caller's text, so a Token must
    // not outlive either.
    const StepSite* site = nullptr;
    std::vector<Modifier> mods;
    std::string shape;    // the level, length, legato and arpeggio modifiers, in order
    std::string weight;   // its '@' modifiers
    char repeat = '\0';   // '*', '!' or '(' when exactly one kind of plain repeat makes its steps
    std::vector<bool> on; // the steps of that repeat that sound (for a word)
};

// The most steps a repeat is written out to.
constexpr std::size_t kMaxWrittenOut = 64;

// Sorts the modifiers into three groups: the repeat, which toggleStep replaces by written-out
// steps; the weight; and the shape, which is copied onto each sounding step. The site must lie
// within `text`.
Token tokenOf(std::string_view text, const StepSite& site)
{
    Token t;
    t.site = &site;
    t.mods = modifiersOf(text.substr(site.atomEnd, site.end - site.atomEnd));
    int kinds = 0;
    double copies = 1.0;
    bool plain = true;
    for (const Modifier& m : t.mods)
    {
        switch (m.c)
        {
        case '@': t.weight += m.text; break;
        case '*':
        case '(':
            // Adding 2 for a second one pushes `kinds` past 1 at once, so «x*2*3» is refused
            // below.
            kinds += t.repeat == m.c ? 2 : 1; // a second «*» or «(...)» nests: not plain
            t.repeat = m.c;
            if (m.c == '*')
            {
                copies = numberIn(m.text.substr(1));
                // A fractional count such as «*1.5» does not give a whole number of steps in a
                // cycle, so it cannot be written out.
                plain = plain && copies == std::floor(copies);
            }
            else
            {
                t.on = euclidOf(m.text);
            }
            break;
        case '!':
            kinds += t.repeat == '!' ? 0 : 1;
            // A bare '!' adds one copy to those so far: «!» gives 2, «!!» gives 3 and «!3!» gives
            // 4. One with a number sets the count afresh.
            copies = m.text.size() > 1 ? numberIn(m.text.substr(1)) : (t.repeat == '!' ? copies : 1.0) + 1.0;
            t.repeat = '!';
            break;
        default: t.shape += m.text; break;
        }
    }
    // No repeat at all leaves `kinds` at 0 and two different ones make it 2; both end with
    // `repeat` cleared, which tells toggleStep to change the word itself.
    if (kinds != 1 || !plain)
    {
        t.repeat = '\0';
        return t;
    }
    // The clamp stops at 65, one past the limit, so a huge count still fails the test below
    // without a huge vector being made first.
    if (t.repeat != '(')
        t.on.assign(static_cast<std::size_t>(std::clamp(copies, 0.0, static_cast<double>(kMaxWrittenOut + 1))), true);
    // When `repeat` stays set, `on` holds 2 to 64 entries; placeInRepeat divides by that size and
    // needs it above zero.
    if (t.on.size() < 2 || t.on.size() > kMaxWrittenOut)
        t.repeat = '\0';
    return t;
}

const StepSite* siteAt(const std::vector<StepSite>& sites, std::size_t start)
{
    // The pointer is into `sites`, so the vector must stay alive and unchanged while it is used.
    for (const StepSite& s : sites)
        if (s.start == start)
            return &s;
    return nullptr;
}

// The hit word a rest becomes: the nearest word among the steps of its own
// sequence, or «x».
std::string wordFor(std::string_view text, const std::vector<StepSite>& sites, const StepSite& rest)
{
    const StepSite* nearest = nullptr;
    auto distance = [&](const StepSite& s) {
        // The offsets are unsigned, so the smaller is taken from the larger to avoid wrapping
        // round.
        return s.start > rest.start ? s.start - rest.start : rest.start - s.start;
    };
    // The strict comparison keeps the earlier site in the list when two words are equally near.
    for (const StepSite& s : sites)
        if (s.kind == StepSite::Kind::Word && s.sequence == rest.sequence
            && (nearest == nullptr || distance(s) < distance(*nearest)))
            nearest = &s;
    if (nearest == nullptr)
        return "x";
    // Stops at atomEnd, so the word is borrowed without its modifiers.
    return std::string(text.substr(nearest->start, nearest->atomEnd - nearest->start));
}

// The step a hold lengthens: the last step of its word starting no later.
const Event* ownerOf(std::span<const Event> steps, const Event& hold)
{
    // A later start has to win by more than kTimeEpsilon, so of steps starting together the first
    // in the list is kept. Null when the word has no step at or before the hold.
    const Event* owner = nullptr;
    for (const Event& e : steps)
        if (e.kind != StepKind::Hold && e.wordStart == hold.wordStart && e.start <= hold.start + kTimeEpsilon
            && (owner == nullptr || e.start > owner->start + kTimeEpsilon))
            owner = &e;
    return owner;
}

// Which of its word's repeated steps `step` is: its place among the distinct
// onsets of that word in the cycle, counted round the repeat's length.
std::size_t placeInRepeat(std::span<const Event> steps, const Event& step, std::size_t length)
{
    // For «x*4» the starts are 0, 0.25, 0.5 and 0.75, so a click at 0.5 has two before it and
    // gives place 2. For «[x*2]*2» the same starts come from a repeat of 2, and a click at 0.75
    // gives 3 % 2 = 1.
    std::vector<double> starts;
    for (const Event& e : steps)
        if (e.kind != StepKind::Hold && e.wordStart == step.wordStart)
            starts.push_back(e.start);
    std::sort(starts.begin(), starts.end());
    std::size_t before = 0;
    // Sorting puts equal starts side by side, so events that begin together, such as a chord's,
    // count as one onset.
    for (std::size_t i = 0; i < starts.size(); ++i)
        if (starts[i] < step.start - kTimeEpsilon && (i == 0 || starts[i] > starts[i - 1] + kTimeEpsilon))
            ++before;
    return before % length;
}

// Both offsets must lie within `text`, since substr throws for a start past the end; the callers
// test site->end first.
std::string replaced(std::string_view text, std::size_t begin, std::size_t end, std::string_view with)
{
    std::string out;
    out.reserve(text.size() + with.size());
    out.append(text.substr(0, begin)).append(with).append(text.substr(end));
    return out;
}

// `edited` when it parses, else nothing.
std::optional<std::string> checked(std::string edited, const ParseOptions& options)
{
    // Needs the same options as the original text was parsed with, or a sound edit could be
    // refused.
    if (!parse(edited, options).ok)
        return std::nullopt;
    return edited;
}

} // namespace

std::optional<std::size_t> stepAt(std::span<const Event> steps, double phase) noexcept
{
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        const Event& e = steps[i];
        // Both ends are moved earlier by kTimeEpsilon, so where two cells meet exactly one of them
        // takes the phase, even when rounding has put their shared edge slightly off.
        if (phase < e.start - kTimeEpsilon || phase >= e.start + e.length - kTimeEpsilon)
            continue;
        if (!best)
        {
            best = i;
            continue;
        }
        const Event& b = steps[*best];
        // When start and kind both tie, the step earlier in the list stays.
        if (e.start > b.start + kTimeEpsilon
            || (e.start > b.start - kTimeEpsilon && preference(e.kind) < preference(b.kind)))
            best = i;
    }
    return best;
}

TextRange textOf(const Event& step) noexcept
{
    // A hold's wordStart belongs to the word it lengthens, so its own single byte is found through
    // holdAt.
    if (step.kind == StepKind::Hold)
        return {step.holdAt, step.holdAt + 1};
    return {step.wordStart, step.wordEnd};
}

std::vector<std::size_t> stepsAt(std::span<const Event> steps, std::size_t caret)
{
    std::optional<TextRange> chosen;
    for (const Event& e : steps)
    {
        const TextRange r = textOf(e);
        // Being inside a text settles the search, while a text that merely ends at the caret is
        // held provisionally. In «~x» with the caret at 1, «~» is noted first and then «x», which
        // begins at 1, replaces it.
        if (r.begin <= caret && caret < r.end)
        {
            chosen = r;
            break;
        }
        if (r.end == caret && !chosen)
            chosen = r;
    }
    std::vector<std::size_t> out;
    if (!chosen)
        return out;
    // Steps from one word share its range, so all four steps of «x*4» are returned.
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (textOf(steps[i]) == *chosen)
            out.push_back(i);
    return out;
}

std::optional<std::string> toggleStep(std::string_view text, std::span<const Event> steps, std::size_t index,
                                      const ParseOptions& options)
{
    std::vector<StepSite> sites;
    if (index >= steps.size() || !parse(text, options, sites).ok)
        return std::nullopt;
    // A hold is exchanged for the step it lengthens, and everything below works on that step.
    const Event* step = &steps[index];
    if (step->kind == StepKind::Hold)
        step = ownerOf(steps, *step);
    if (step == nullptr)
        return std::nullopt;
    const StepSite* site = siteAt(sites, step->wordStart);
    if (site == nullptr || site->end > text.size())
        return std::nullopt;

    const bool word = site->kind == StepSite::Kind::Word;
    // Only words and rests have text that can be swapped for the other.
    if (!word && site->kind != StepSite::Kind::Rest)
        return std::nullopt;
    const Token token = tokenOf(text, *site);
    // For a rest this is the word a new hit will get, taken from its neighbours.
    const std::string hitWord =
        word ? std::string(text.substr(site->start, site->atomEnd - site->start)) : wordFor(text, sites, *site);

    if (site->varies || token.repeat == '\0')
    {
        // The word itself changes; its modifiers stay, so a second click undoes the first.
        if (word && step->kind != StepKind::Hit)
            return std::nullopt;
        return checked(replaced(text, site->start, site->atomEnd, word ? "~" : hitWord), options);
    }

    // The repeat is replaced by its steps in full. With the third step clicked, «x*4» becomes «[x
    // x ~ x]»; with the second clicked, «x!3» becomes «x ~ x».
    const std::size_t clicked = placeInRepeat(steps, *step, token.on.size());
    std::string out;
    // Steps made by '!' stand side by side in the surrounding sequence and need no bracket. The
    // others share the room of one step, which the bracket keeps.
    if (token.repeat != '!')
        out += '[';
    for (std::size_t i = 0; i < token.on.size(); ++i)
    {
        if (i > 0)
            out += ' ';
        // The comparison flips the clicked step alone. A rest starts with nothing sounding, so
        // with no word nearby «~*4» clicked at its first step becomes «[x ~ ~ ~]».
        const bool sounds = (word && token.on[i]) != (i == clicked);
        out += sounds ? hitWord + token.shape : std::string("~");
        // Each '!' copy takes its own weight, rests too, so that the timing holds: «x!3@2» becomes
        // «x@2 ~@2 x@2». A bracket carries the weight once, after it closes.
        if (token.repeat == '!')
            out += token.weight;
    }
    if (token.repeat != '!')
        out += ']' + token.weight;
    return checked(replaced(text, site->start, site->end, out), options);
}

std::optional<std::string> setLevel(std::string_view text, const Event& step, double level, const ParseOptions& options)
{
    std::vector<StepSite> sites;
    if (!parse(text, options, sites).ok || step.kind == StepKind::Rest)
        return std::nullopt;
    // A hold carries the wordStart of its hit, so it finds the same site without a search for its
    // owner.
    const StepSite* site = siteAt(sites, step.wordStart);
    if (site == nullptr || site->kind != StepSite::Kind::Word || site->end > text.size())
        return std::nullopt;

    // Hundredths, on a grid of five.
    const int hundredths = std::clamp(static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * 20.0)) * 5, 5, 100);
    const std::vector<Modifier> mods = modifiersOf(text.substr(site->atomEnd, site->end - site->atomEnd));
    // A number above 1 after '^' is a MIDI velocity, and one of them is enough to have the new
    // level written that way too.
    bool velocity = false;
    for (const Modifier& m : mods)
        if (m.c == '^' && m.text.size() > 1 && numberIn(m.text.substr(1)) > 1.0)
            velocity = true;

    // Stays empty at full level, which makes the loop below remove the level modifiers. A level of
    // 0.37 is rounded to 35 hundredths and written «^0.35», or «^44» as a velocity (44.45
    // rounded).
    std::string written;
    if (hundredths < 100)
    {
        char buffer[32];
        // The result must stay above 1, or it would be read back as a fraction of full level.
        if (velocity)
            std::snprintf(buffer, sizeof buffer, "^%ld", std::max(2L, std::lround(hundredths * 127.0 / 100.0)));
        else
            std::snprintf(buffer, sizeof buffer, "^0.%02d", hundredths);
        written = buffer;
    }

    // The new level takes the place of the first level modifier and the others are dropped, so
    // «x.*2^» set to 0.5 becomes «x^0.50*2». With none to replace it goes at the end.
    std::string out;
    bool placed = false;
    for (const Modifier& m : mods)
    {
        if (m.c != '^' && m.c != '.')
        {
            out += m.text;
            continue;
        }
        if (!placed)
            out += written;
        placed = true;
    }
    if (!placed)
        out += written;
    return checked(replaced(text, site->atomEnd, site->end, out), options);
}

} // namespace orvane
