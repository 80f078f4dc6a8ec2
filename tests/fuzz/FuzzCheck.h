#pragma once

// What every fuzz target shares: a property check that stops the run with a
// message (libFuzzer then saves the input that broke it), and the input as a
// string view.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzzcheck
{

// Aborts with `what` when `property` is false.
inline void require(bool property, const char* what)
{
    if (property)
        return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

inline std::string_view textOf(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// A 64-bit FNV-1a hash of the input: values a target derives from the whole
// text without taking bytes away from it.
inline std::uint64_t hashOf(std::string_view text)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : text)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
}

} // namespace fuzzcheck
