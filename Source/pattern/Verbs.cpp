#include "pattern/Parser.h"

#include <utility>

namespace orvane
{

namespace
{

struct VerbEntry
{
    const char* name;
    int arity;
};

// Table order is the order users see in the verb list.
constexpr VerbEntry kVerbs[] = {
    {"rev", 1},   {"off", 3},        {"every", 3},   {"transpose", 2}, {"invert", 1},
    {"iter", 2},  {"ply", 2},        {"chunk", 3},   {"palindrome", 1}, {"channel", 2},
    {"cc", 2},    {"ramp", 3},       {"swing", 2},   {"accel", 2},
};

} // namespace

const std::vector<std::string>& verbNames()
{
    // Built once; thread-safe by the rules for function-local statics.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const VerbEntry& verb : kVerbs)
            list.emplace_back(verb.name);
        return list;
    }();
    return names;
}

int verbArity(std::string_view name)
{
    for (const VerbEntry& verb : kVerbs)
        if (name == verb.name)
            return verb.arity;
    return 0;
}

} // namespace orvane
