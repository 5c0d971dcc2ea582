#include "smtp/MimeRandom.h"

#include <sys/random.h>

#include <chrono>

namespace qor {

namespace {

// Used when the seed comes out zero: xorshift must not start from 0.
constexpr std::uint32_t kFallbackSeed = 2463534242u;

std::uint32_t State = 0;
bool Seeded = false;

// The kernel's random bytes need no library (a plain run maps no OpenSSL); the counter only
// matters in the unlikely case that getrandom is unavailable.
std::uint32_t SeedFromSystem() {
  std::uint32_t seed = 0;
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) seed = 0;
  const std::uint64_t counter =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  seed ^= static_cast<std::uint32_t>(counter ^ (counter >> 32));
  return seed != 0 ? seed : kFallbackSeed;
}

}  // namespace

std::uint32_t RandomBelow(std::uint32_t n) {
  if (!Seeded) {
    State = SeedFromSystem();
    Seeded = true;
  }
  State ^= State << 13;
  State ^= State >> 17;
  State ^= State << 5;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * State) >> 32);
}

void SetRandomSeedForTests(std::uint32_t seed) {
  State = seed != 0 ? seed : kFallbackSeed;
  Seeded = true;
}

void ResetRandomForTests() {
  Seeded = false;
}

}  // namespace qor
