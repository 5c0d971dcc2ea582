/*
 * Turns bytes into printable text in two steps: VisibleText escapes control bytes, then
 * InTerminalEncoding converts the result if the terminal wants UTF-8. The order counts, since the
 * conversion relies on the undefined windows-1252 bytes being escaped already, and the escapes are
 * ASCII, which it leaves alone. TerminalIsUtf8 reads the environment to supply the flag for the
 * second step.
 */
#include "platform/VisibleText.h"

#include <cstdint>
#include <cstdlib>

namespace qor {

namespace {

void Escape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

bool UndefinedIn1252(unsigned char c) {
  return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = (c & 0xE0) == 0xC0   ? 1
                          : (c & 0xF0) == 0xE0 ? 2
                          : (c & 0xF8) == 0xF0 ? 3
                                               : 0;
    // n is 0 for a stray continuation byte; C0 and C1 could only begin overlong forms, and leads
    // above F4 pass U+10FFFF. The last test catches a sequence cut off by the end, such as a lone
    // C3.
    if (n == 0 || c < 0xC2 || c > 0xF4 || i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// The code points of windows-1252's 0x80 to 0x9F (0 where it defines none).
constexpr std::uint16_t k1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes at most three bytes, so cp must stay below 0x10000. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string VisibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1Utf8 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    // LF and CR are escaped too, so the result is always a single line.
    if ((c < 0x20 && c != '\t') || c == 0x7F || UndefinedIn1252(c)) {
      Escape(out, c);
    } else if (c1Utf8) {
      Escape(out, c);
      // Takes the second byte along: C2 85 gives "\xc2\x85", whereas on its own 85 would pass
      // through raw in the next round.
      Escape(out, static_cast<unsigned char>(text[++i]));
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'x') {
      Escape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool TerminalIsUtf8() {
  // The first of these that is set decides, as for the C library's LC_CTYPE.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    const std::string s(v);
    for (const char* tag : {"UTF-8", "utf-8", "UTF8", "utf8"})
      if (s.find(tag) != std::string::npos) return true;
    // A set variable without the tag ends the search: LC_ALL=C wins over LANG=en_US.UTF-8.
    return false;
  }
  return false;
}

std::string InTerminalEncoding(std::string_view visible, bool utf8) {
  if (!utf8 || ValidUtf8(visible)) return std::string(visible);
  std::string out;
  out.reserve(visible.size() + visible.size() / 4);
  for (const char ch : visible) {
    const auto c = static_cast<unsigned char>(ch);
    // From 0xA0 up, windows-1252 bytes equal their code points; only 0x80 to 0x9F need the table.
    // Its 0 entries would come out as NUL bytes.
    AppendUtf8(out, c >= 0x80 && c <= 0x9F ? k1252High[c - 0x80] : c);
  }
  return out;
}

}  // namespace qor
