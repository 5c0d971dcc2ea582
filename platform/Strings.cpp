#include "platform/Strings.h"

#include <charconv>
#include <limits>

namespace qor {

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpCase(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LoCase(c);
  return r;
}

bool HasHighByte(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpCase(a[i]) != UpCase(b[i])) return false;
  return true;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there and get
// trimmed as blanks.
static bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

std::string TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string_view TrimView(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  while (n > i && IsBlank(s[n - 1])) --n;
  return s.substr(i, n - i);
}

std::string Trim(std::string_view s) {
  return std::string(TrimView(s));
}

long long StrToInt64Def(std::string_view s, long long def) {
  if (s.empty()) return def;
  std::string_view body = s;
  bool neg = false;
  if (body[0] == '-' || body[0] == '+') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return def;
  unsigned long long v = 0;
  // Parsing as unsigned accepts no second sign, so "+-5" gives def; the end check turns down
  // "12a".
  auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec != std::errc() || p != body.data() + body.size()) return def;
  constexpr auto kMaxValue = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  // The negative range reaches one further: 9223372036854775808 passes only after a minus, and the
  // unsigned 0 - v then yields the minimum without signed overflow.
  if (v > kMaxValue + (neg ? 1 : 0)) return def;
  return neg ? static_cast<long long>(0 - v) : static_cast<long long>(v);
}

bool TryStrToInt(std::string_view s, int& value) {
  // The sentinel lies below the int range, so a text that really spells it fails either way. On
  // failure value stays untouched.
  constexpr long long kSentinel = std::numeric_limits<long long>::min();
  long long v = StrToInt64Def(s, kSentinel);
  if (v == kSentinel || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return false;
  value = static_cast<int>(v);
  return true;
}

int StrToIntDef(std::string_view s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

std::string IntToStr(long long v) {
  return std::to_string(v);
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

bool EndsText(std::string_view suffix, std::string_view s) {
  // The size test comes first, or the subtraction would wrap for a suffix longer than s.
  return s.size() >= suffix.size() && SameText(suffix, s.substr(s.size() - suffix.size()));
}

std::size_t PosText(std::string_view needle, std::string_view s, std::size_t pos) {
  if (needle.empty()) return pos <= s.size() ? pos : std::string_view::npos;
  for (std::size_t i = pos; i + needle.size() <= s.size(); ++i)
    if (SameText(needle, s.substr(i, needle.size()))) return i;
  return std::string_view::npos;
}

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty from would match at i each time without moving it, and the loop would not end.
  if (from.empty()) return std::string(s);
  std::string r;
  r.reserve(s.size());
  std::size_t i = 0;
  for (;;) {
    std::size_t j = s.find(from, i);
    if (j == std::string_view::npos) break;
    r.append(s.substr(i, j - i)).append(to);
    // Resuming after the match leaves inserted text unscanned: "aaa" with "aa" to "b" gives "ba".
    i = j + from.size();
  }
  r.append(s.substr(i));
  return r;
}

}  // namespace qor
