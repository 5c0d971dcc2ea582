#pragma once
// The pseudo-random source of Message-IDs and MIME boundaries: a 32-bit xorshift generator
// seeded once per run from the kernel's random source (getrandom), mixed with a high-resolution
// counter.
#include <cstdint>

namespace qor {

// An integer in [0, n): (n x state) >> 32 after one xorshift step. n = 0 gives 0.
std::uint32_t RandomBelow(std::uint32_t n);

// Test hook: fixes the generator state (a zero seed is replaced as at start-up); the next use
// after ResetRandomForTests() seeds afresh.
void SetRandomSeedForTests(std::uint32_t seed);
void ResetRandomForTests();

}  // namespace qor
