#pragma once

// What every fuzz target shares: a property check that stops the run with a
// message (libFuzzer then saves the input that broke it), the input as a
// string view, and a fast way to hand the input to a reader of files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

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

// Makes the file at `path` hold exactly `size` bytes of `data`: written over
// the old contents, then cut to length. A file truncated to zero or renamed
// over another (what std::ofstream and juce::File::replaceWithData do) is
// flushed to disk when it is closed on ext4, which takes milliseconds, many
// times longer than a reader's whole run; this takes microseconds.
inline bool writeInPlace(const char* path, const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < size)
    {
        const auto n = ::pwrite(fd, data + written, size - written, static_cast<off_t>(written));
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == size && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace fuzzcheck
