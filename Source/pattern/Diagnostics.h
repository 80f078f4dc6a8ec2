#pragma once

// Wording of the parser's advice: what to say about a character that cannot
// start a step, and the readable list of verbs. Used by the parser only.

#include <string>

namespace orvane
{

// "unexpected 'c'. " followed by advice for the character.
std::string adviceFor(char c);

// The verb names in table order, "a, b and c".
std::string listOfVerbs();

} // namespace orvane
