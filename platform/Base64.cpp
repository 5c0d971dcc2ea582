#include "platform/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace qor {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value: a group of 3 bytes then takes two lookups instead of
// four, which halves the cost of the attachments that make up most of a large message.
using TPairTable = std::array<std::array<char, 2>, 4096>;

constexpr TPairTable MakePairTable() {
  TPairTable t{};
  for (unsigned v = 0; v < 4096; ++v) t[v] = {kBase64[v >> 6], kBase64[v & 63]};
  return t;
}

constexpr TPairTable kPairs = MakePairTable();

// Writes the 4 characters of one group of 1 to 3 bytes, padded with "=".
inline void Base64Group(const unsigned char* p, std::size_t n, char* o) {
  const unsigned v =
      (unsigned(p[0]) << 16) | (n > 1 ? unsigned(p[1]) << 8 : 0u) | (n > 2 ? unsigned(p[2]) : 0u);
  o[0] = kBase64[(v >> 18) & 63];
  o[1] = kBase64[(v >> 12) & 63];
  o[2] = n > 1 ? kBase64[(v >> 6) & 63] : '=';
  o[3] = n > 2 ? kBase64[v & 63] : '=';
}

#if defined(__x86_64__)
// 24 bytes to 32 characters per step with AVX2 (the known shuffle-and-multiply method): each
// 128-bit lane takes 12 bytes, spreads every 3 into 4 six-bit indexes and maps the indexes to
// their characters by range. Reads 28 bytes for every 24 it encodes, so it stops 28 bytes
// before the end; returns how many bytes it encoded.
__attribute__((target("avx2"))) std::size_t EncodeAvx2(const unsigned char* p, std::size_t n,
                                                       char* o) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0,
                                          2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // The offset from an index's range start to its character: A-Z, a-z, 0-9, "+", "/".
  const __m256i offsets =
      _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0, 71, -4, -4,
                       -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
  std::size_t done = 0;
  for (; n - done >= 28; done += 24, o += 32) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done + 12));
    const __m256i in = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), spread);
    // Each 32-bit word now holds bytes b1 b0 b2 b1; pick the four 6-bit fields into bytes.
    const __m256i a = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)),
                                         _mm256_set1_epi32(0x04000040));
    const __m256i b = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)),
                                         _mm256_set1_epi32(0x01000010));
    const __m256i idx = _mm256_or_si256(a, b);
    // Range number: 0 for 0-25, 1..10 for 26-51 and 52-61 (by 51 saturating), 11 "+", 12 "/";
    // indexes below 26 are moved to slot 13.
    __m256i range = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
    range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx),
                                                    _mm256_set1_epi8(13)));
    const __m256i chars = _mm256_add_epi8(idx, _mm256_shuffle_epi8(offsets, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), chars);
  }
  return done;
}

bool HasAvx2() {
  // Asked here, by the first run that encodes, rather than through __builtin_cpu_supports: that
  // links a start-up probe of the processor which every run would pay (cpuid is slow under a
  // hypervisor).
  static const bool kHas = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    // The system must save the YMM registers (XCR0 bits 1 and 2).
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6U) == 6U && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
  }();
  return kHas;
}
#endif

// Writes the base64 of n bytes at o; returns the end of what it wrote.
char* EncodeInto(const unsigned char* p, std::size_t n, char* o) {
#if defined(__x86_64__)
  if (n >= 28 && HasAvx2()) {
    const std::size_t done = EncodeAvx2(p, n, o);
    p += done;
    n -= done;
    o += done / 3 * 4;
  }
#endif
  for (; n >= 3; n -= 3, p += 3, o += 4) {
    const unsigned v = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    std::memcpy(o, kPairs[v >> 12].data(), 2);
    std::memcpy(o + 2, kPairs[v & 0xfff].data(), 2);
  }
  if (n == 0) return o;
  Base64Group(p, n, o);
  return o + 4;
}

}  // namespace

void AppendBase64(std::string_view bytes, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  EncodeInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
             out.data() + start);
}

void AppendBase64Lines(std::string_view bytes, std::size_t lineBytes, std::string& out) {
  if (bytes.empty()) return;
  const std::size_t lines = (bytes.size() + lineBytes - 1) / lineBytes;
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4 + 2 * (lines - 1));
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  char* o = out.data() + start;
  for (std::size_t left = bytes.size(); left > 0;) {
    const std::size_t take = left < lineBytes ? left : lineBytes;
    o = EncodeInto(p, take, o);
    p += take;
    left -= take;
    if (left > 0) {
      *o++ = '\r';
      *o++ = '\n';
    }
  }
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  AppendBase64(bytes, out);
  return out;
}

}  // namespace qor
