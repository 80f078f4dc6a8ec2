#pragma once

// The character classes of the notation, defined once for everything that
// reads pattern text: the parser, its advice on a stray character, and the
// mutation engine's token reader. Pure constexpr functions; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane::notation
{

// What a reserved character does. Every reserved character has kReserved;
// the others say where else the readers meet it.
enum CharRole : std::uint8_t
{
    kReserved = 1 << 0,       // never part of a word
    kClosesSequence = 1 << 1, // ends the steps of a sequence, left for the construct around it
    kModifier = 1 << 2,       // changes the step it is glued to
    kOnlyModifier = 1 << 3,   // a modifier and nothing else ('(' also opens a call, '.' is also a decimal point)
    kTakesNumber = 1 << 4,    // a modifier followed by a number of digits and '.'
    kOpensBracket = 1 << 5,   // ( [ <
    kClosesBracket = 1 << 6,  // ) ] >
};

namespace detail
{

struct ReservedChar
{
    char c;
    std::uint8_t roles;
};

inline constexpr std::uint8_t kPlainModifier = kReserved | kModifier | kOnlyModifier;
inline constexpr std::uint8_t kNumberModifier = kPlainModifier | kTakesNumber;
inline constexpr std::uint8_t kOpener = kReserved | kOpensBracket;
inline constexpr std::uint8_t kCloser = kReserved | kClosesSequence | kClosesBracket;
inline constexpr std::uint8_t kSeparator = kReserved | kClosesSequence;

// The 21 reserved characters.
inline constexpr ReservedChar kReservedChars[] = {
    {'!', kPlainModifier},      // repeat, optionally with a count
    {'%', kPlainModifier},      // arpeggio: mode letters, then a count
    {'&', kPlainModifier},      // legato
    {'(', kOpener | kModifier}, // Euclidean rhythm; opens a verb's arguments
    {')', kCloser},
    {'*', kNumberModifier},       // faster
    {',', kSeparator},            // layers a group; separates a verb's arguments
    {'.', kReserved | kModifier}, // half level; the decimal point inside numbers
    {'/', kNumberModifier},       // slower
    {':', kNumberModifier},       // length
    {'<', kOpener},               // alternatives
    {'=', kReserved},             // defines a name
    {'>', kCloser},
    {'?', kNumberModifier}, // chance, optionally with a probability
    {'@', kNumberModifier}, // weight
    {'[', kOpener},         // a group
    {']', kCloser},
    {'^', kNumberModifier}, // louder, or a level or velocity
    {'_', kReserved},       // holds the step before it
    {'|', kSeparator},      // chooses between a group's layers
    {'~', kReserved},       // rest
};

constexpr std::array<std::uint8_t, 256> rolesTable()
{
    std::array<std::uint8_t, 256> table{};
    for (const ReservedChar& r : kReservedChars)
        table[static_cast<unsigned char>(r.c)] = r.roles;
    return table;
}

inline constexpr std::array<std::uint8_t, 256> kRoles = rolesTable();

} // namespace detail

constexpr std::uint8_t rolesOf(char c) noexcept { return detail::kRoles[static_cast<unsigned char>(c)]; }

constexpr bool isReservedChar(char c) noexcept { return (rolesOf(c) & kReserved) != 0; }
constexpr bool closesSequence(char c) noexcept { return (rolesOf(c) & kClosesSequence) != 0; }
constexpr bool isModifierChar(char c) noexcept { return (rolesOf(c) & kModifier) != 0; }
constexpr bool isOnlyModifier(char c) noexcept { return (rolesOf(c) & kOnlyModifier) != 0; }
constexpr bool takesNumber(char c) noexcept { return (rolesOf(c) & kTakesNumber) != 0; }
constexpr bool opensBracket(char c) noexcept { return (rolesOf(c) & kOpensBracket) != 0; }
constexpr bool closesBracket(char c) noexcept { return (rolesOf(c) & kClosesBracket) != 0; }

// Whitespace is these four and nothing else: a form feed is a word character.
constexpr bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Blanks inside one line.
constexpr bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }
constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
// The characters of a number: digits and the decimal point (no sign, no exponent).
constexpr bool isNumberChar(char c) noexcept { return isDigit(c) || c == '.'; }
constexpr bool isAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A word is a run of anything but whitespace and reserved characters, bytes above 127 included.
constexpr bool isWordChar(char c) noexcept { return !isSpace(c) && !isReservedChar(c); }
// A defined name starts with a letter or '_' and goes on with letters, digits and '_'.
constexpr bool startsName(char c) noexcept { return isAsciiLetter(c) || c == '_'; }
constexpr bool isNameChar(char c) noexcept { return startsName(c) || isDigit(c); }

// How many arpeggio mode letters start `rest` (the text right after a '%'):
// 2 for "ud" and "du", 1 for one of u d r o i a p w s, else 0. A letter
// after them begins the next step.
constexpr std::size_t arpModeLetters(std::string_view rest) noexcept
{
    if (rest.size() >= 2 && ((rest[0] == 'u' && rest[1] == 'd') || (rest[0] == 'd' && rest[1] == 'u')))
        return 2;
    return !rest.empty() && std::string_view("udroiapws").find(rest[0]) != std::string_view::npos ? 1 : 0;
}

// 21 rows, none of them repeated.
static_assert(std::size(detail::kReservedChars) == 21);
static_assert([] {
    int reserved = 0;
    for (std::uint8_t roles : detail::kRoles)
        reserved += (roles & kReserved) != 0 ? 1 : 0;
    return reserved;
}() == 21);

} // namespace orvane::notation
