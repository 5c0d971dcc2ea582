#include "smtp/MimeRandom.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstring>

namespace qor {

namespace {

// Used when every candidate word of the digest is zero; xorshift must not start from 0.
constexpr std::uint32_t kFallbackSeed = 2463534242u;

std::uint32_t State = 0;
bool Seeded = false;

std::uint32_t SeedFromSystem() {
  unsigned char material[16];
  std::size_t len = 8;
  const std::uint64_t counter =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::memcpy(material, &counter, 8);
  if (RAND_bytes(material + 8, 8) == 1) len = 16;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  if (EVP_Digest(material, len, digest, &digestLen, EVP_md5(), nullptr) != 1 || digestLen < 12)
    return kFallbackSeed;
  for (int off = 0; off < 12; off += 4) {
    std::uint32_t v;
    std::memcpy(&v, digest + off, 4);
    if (v != 0) return v;
  }
  return kFallbackSeed;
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
