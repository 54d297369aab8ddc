#pragma once

// Timing and a cheap random generator shared by the benchmark programs.
#include <chrono>
#include <cstdint>

namespace cardenor::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A small fast generator (xorshift64*), so that filling the test volumes
// costs little next to what is measured.
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ull;
    }
    float unit() { return float(next() >> 40) / float(1 << 24); }  // [0, 1)
};

}  // namespace cardenor::bench
