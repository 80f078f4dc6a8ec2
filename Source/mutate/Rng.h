#pragma once

// The mutation engine's random generator: a 64-bit xorshift. Every random
// choice of one call comes from one generator seeded from the caller's seed,
// so the same seed always gives the same result.

#include <cstdint>

namespace orvane::mutation
{

class Rng
{
public:
    explicit Rng(std::uint32_t seed) noexcept : state_((static_cast<std::uint64_t>(seed) + 1) ^ 0x9E3779B97F4A7C15ull)
    {
    }

    std::uint32_t next() noexcept
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 32);
    }

    // next() modulo n; n must be above 0.
    std::uint32_t below(std::uint32_t n) noexcept { return next() % n; }

    // A double in [0, 1).
    double unit() noexcept { return static_cast<double>(next()) * 0x1.0p-32; }

    // The lowest bit of next(); true is heads.
    bool coin() noexcept { return (next() & 1u) != 0; }

private:
    std::uint64_t state_;
};

} // namespace orvane::mutation
