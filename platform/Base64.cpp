#include "platform/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>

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

// Writes the base64 of n bytes at o; returns the end of what it wrote.
char* EncodeInto(const unsigned char* p, std::size_t n, char* o) {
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
