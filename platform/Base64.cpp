#include "platform/Base64.h"

namespace qor {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the 4 characters of one group of 1 to 3 bytes, padded with "=".
inline void Base64Group(const unsigned char* p, std::size_t n, char* o) {
  const unsigned v =
      (unsigned(p[0]) << 16) | (n > 1 ? unsigned(p[1]) << 8 : 0u) | (n > 2 ? unsigned(p[2]) : 0u);
  o[0] = kBase64[(v >> 18) & 63];
  o[1] = kBase64[(v >> 12) & 63];
  o[2] = n > 1 ? kBase64[(v >> 6) & 63] : '=';
  o[3] = n > 2 ? kBase64[v & 63] : '=';
}

}  // namespace

void AppendBase64(std::string_view bytes, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  char* o = out.data() + start;
  std::size_t n = bytes.size();
  for (; n >= 3; n -= 3, p += 3, o += 4) {
    const unsigned v = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    o[0] = kBase64[v >> 18];
    o[1] = kBase64[(v >> 12) & 63];
    o[2] = kBase64[(v >> 6) & 63];
    o[3] = kBase64[v & 63];
  }
  if (n > 0) Base64Group(p, n, o);
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  AppendBase64(bytes, out);
  return out;
}

}  // namespace qor
