#include "platform/VisibleText.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/Strings.h"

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

// The length of the well-formed UTF-8 character of two or more bytes at s[i], 0 when none
// starts there. Overlong forms (E0 82 9B would read as CSI to a lenient terminal), surrogates
// and code points past U+10FFFF are none.
std::size_t Utf8Sequence(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  const auto next = static_cast<unsigned char>(s[i + 1]);
  if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next >= 0xA0) || (c == 0xF0 && next < 0x90) ||
      (c == 0xF4 && next >= 0x90))
    return 0;
  return n;
}

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else if (const std::size_t n = Utf8Sequence(s, i)) {
      i += n;
    } else {
      return false;
    }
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
    // A backslash before x would read as one of our escapes.
    const bool escapeLike = c == '\\' && i + 1 < text.size() && text[i + 1] == 'x';
    if ((c < 0x20 && c != '\t') || c == 0x7F || UndefinedIn1252(c) || escapeLike) {
      Escape(out, c);
    } else if (c1Utf8) {
      Escape(out, c);
      Escape(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

TTerminalCharset TerminalCharsetOfLocale(std::string_view locale) {
  // The code set is what stands between "." and "@" (en_US.UTF-8@euro), or the whole value
  // without a "." (macOS sends LC_CTYPE=UTF-8 over ssh), compared without case, "-" or "_".
  // "C", "POSIX" and a locale that names none (de_DE: ISO 8859) have C1 controls.
  const std::size_t dot = locale.find('.');
  const std::size_t from = dot == std::string_view::npos ? 0 : dot + 1;
  std::string set;
  for (const char c : locale.substr(from, locale.find('@', from) - from))
    if (c != '-' && c != '_') set += c;
  set = UpperCase(set);
  if (set == "UTF8") return TTerminalCharset::Utf8;
  // Where 0x80 to 0x9F are letters of their own (Cyrillic and Hebrew code pages, KOI8) or start
  // a double-byte character (the Chinese sets), a terminal in that encoding shows them.
  static constexpr std::string_view kPrefixes[] = {"CP125", "WINDOWS125", "KOI8"};
  static constexpr std::string_view kNames[] = {"RK1048", "PT154",   "CP866",     "IBM866",
                                                "GBK",    "GB18030", "BIG5HKSCS", "CP936"};
  for (const std::string_view p : kPrefixes)
    if (set.starts_with(p)) return TTerminalCharset::HighPrintable;
  for (const std::string_view n : kNames)
    if (set == n) return TTerminalCharset::HighPrintable;
  return TTerminalCharset::C1Controls;
}

TTerminalCharset TerminalCharsetAt(int fd) {
  if (!::isatty(fd)) return TTerminalCharset::NotATerminal;
  // The first of these that is set decides, as for the C library's LC_CTYPE; nothing set is the
  // C locale.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* v = std::getenv(name); v && *v) return TerminalCharsetOfLocale(v);
  return TTerminalCharset::C1Controls;
}

std::string InTerminalEncoding(std::string_view visible, TTerminalCharset charset) {
  switch (charset) {
    case TTerminalCharset::NotATerminal:
    case TTerminalCharset::HighPrintable: return std::string(visible);
    case TTerminalCharset::C1Controls: break;
    case TTerminalCharset::Utf8:
      if (ValidUtf8(visible)) return std::string(visible);
      break;
  }
  std::string out;
  out.reserve(visible.size() + visible.size() / 4);
  for (const char ch : visible) {
    const auto c = static_cast<unsigned char>(ch);
    const bool high = c >= 0x80 && c <= 0x9F;
    if (charset == TTerminalCharset::C1Controls) {
      // An 8-bit terminal obeys these (0x9B is CSI), wherever they came from.
      if (high)
        Escape(out, c);
      else
        out += ch;
      continue;
    }
    const std::uint32_t cp = high ? k1252High[c - 0x80] : c;
    if (cp == 0 && c != 0)
      Escape(out, c);  // undefined in windows-1252: no character to show
    else
      AppendUtf8(out, cp);
  }
  return out;
}

void PutVisibleLine(std::FILE* out, std::string_view text) {
  const std::string shown = TerminalText(text, TerminalCharsetAt(::fileno(out)));
  std::fprintf(out, "%s\n", shown.c_str());
}

}  // namespace qor
