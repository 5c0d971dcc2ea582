/*
 * Converts the built-in code pages to and from UTF-16 without iconv. DecodeBuiltin writes into the
 * caller's buffer without a bounds check, which needs room for one unit per input byte; no page
 * here yields more, since even a four-byte UTF-8 sequence gives two units. EncodeBuiltin appends
 * to its string and so has no such limit. Neither can fail: undecodable bytes become U+FFFD, and
 * characters the target lacks become "?".
 */
#include "platform/CodePageTables.h"

#include "platform/CodePage.h"

namespace qor {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kNone = 0xFFFF;  // a byte of 1252 that glibc maps to nothing

// 0x80..0x9F of Windows-1252; the rest of the page is ISO-8859-1.
constexpr char16_t k1252High[32] = {0x20AC, kNone,  0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kNone,  0x017D, kNone,
                                    kNone,  0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kNone,  0x017E, 0x0178};

bool IsHigh(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Windows-1252 byte of a character, or -1.
int To1252(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  // U+20AC matches slot 0 and gives 0x80. Without the kNone test, a U+FFFF in the text would match
  // the first unassigned slot and come out as byte 0x81.
  for (int i = 0; i < 32; ++i)
    if (k1252High[i] == u && u != kNone) return 0x80 + i;
  return -1;
}

// The length of the well-formed UTF-8 sequence at p (Unicode table 3-7), or 0.
std::size_t Utf8Sequence(const unsigned char* p, std::size_t left, char32_t& c) {
  const unsigned char b = p[0];
  if (b < 0x80) {
    c = b;
    return 1;
  }
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    c = b & 0x0F;
    // E0 with a second byte below A0 would be an overlong form: E0 9F BF is U+07FF, which fits in
    // two bytes. F0 below has the same rule with 90.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    c = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed, so DecodeUtf8 replaces it byte
  // by byte: a final E2 82 gives two U+FFFD.
  if (left < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char t = p[i];
    if (t < (i == 1 ? lo : 0x80) || t > (i == 1 ? hi : 0xBF)) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  return n;
}

std::size_t DecodeUtf8(std::string_view text, char16_t* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0, n = 0;
  while (i < size) {
    if (p[i] < 0x80) {
      out[n++] = p[i++];
      continue;
    }
    char32_t c = 0;
    const std::size_t len = Utf8Sequence(p + i, size - i, c);
    if (len == 0) {
      out[n++] = kReplacement;
      ++i;
    } else if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten,
      // 0x200, give DE00.
      out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      i += len;
    } else {
      out[n++] = static_cast<char16_t>(c);
      i += len;
    }
  }
  return n;
}

std::size_t DecodeUtf16(std::string_view text, char16_t* out, bool big) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  auto unit = [&](std::size_t at) {
    return big ? char16_t((p[at] << 8) | p[at + 1]) : char16_t(p[at] | (p[at + 1] << 8));
  };
  std::size_t i = 0, n = 0;
  while (i < size) {
    bool ok = false;
    if (size - i >= 2) {
      const char16_t u = unit(i);
      if (!IsHigh(u) && !IsLow(u)) {
        out[n++] = u;
        i += 2;
        continue;
      }
      if (IsHigh(u) && size - i >= 4 && IsLow(unit(i + 2))) {
        out[n++] = u;
        out[n++] = unit(i + 2);
        i += 4;
        ok = true;
      }
    }
    // Like iconv, a unit that starts no character is passed over one byte at a time.
    if (!ok) {
      // Stepping one byte shifts the alignment of what follows. Little-endian 00 D8 41 00 gives
      // U+FFFD for the lone surrogate, then 0x41D8 from the next two bytes, then U+FFFD for the
      // byte left over.
      out[n++] = kReplacement;
      ++i;
    }
  }
  return n;
}

void PutUnit(char16_t u, std::string& out, bool big) {
  const char a = static_cast<char>(u & 0xFF), b = static_cast<char>(u >> 8);
  out += big ? b : a;
  out += big ? a : b;
}

}  // namespace

// Expects a code point that is no surrogate and not above U+10FFFF, and does not check;
// EncodeBuiltin sorts out surrogates before it calls. U+20AC takes the three-byte branch and gives
// E2 82 AC.
void EncodeUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The switches in DecodeBuiltin and EncodeBuiltin must cover this same list. A page added only
// here would be decoded as ISO-8859-1 and encoded as Windows-1252 through their default branches.
bool IsBuiltinCodePage(int codePage) {
  return codePage == 1252 || codePage == 28591 || codePage == kCodePageUtf8 || codePage == 1200 ||
         codePage == 1201;
}

std::size_t DecodeBuiltin(int codePage, std::string_view text, char16_t* out) {
  switch (codePage) {
    case kCodePageUtf8: return DecodeUtf8(text, out);
    case 1200:
    case 1201: return DecodeUtf16(text, out, codePage == 1201);
    default: break;
  }
  std::size_t n = 0;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    char16_t u = b;
    if (codePage == 1252 && b >= 0x80 && b < 0xA0) u = k1252High[b - 0x80];
    out[n++] = u == kNone ? kReplacement : u;
  }
  return n;
}

void EncodeBuiltin(int codePage, std::u16string_view text, std::string& out) {
  const bool big = codePage == 1201;
  const bool utf16 = codePage == 1200 || big;
  // Exact for UTF-16 without lone or paired surrogates changing the unit count, but only a
  // starting size for UTF-8, where the string grows as needed.
  out.reserve(out.size() + text.size() * (utf16 ? 2 : 1));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    const bool pair = IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1]);
    if (IsHigh(u) || IsLow(u)) {
      if (pair && (utf16 || codePage == kCodePageUtf8)) {
        const char16_t lo = text[i + 1];
        if (utf16) {
          PutUnit(u, out, big);
          PutUnit(lo, out, big);
        } else {
          // Reverses the split in DecodeUtf8: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
          // U+1F600.
          EncodeUtf8(0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00), out);
        }
      } else if (utf16) {
        PutUnit(u'?', out, big);
      } else {
        out += '?';
      }
      // Both halves of a pair are consumed together, so a character outside a single-byte page
      // leaves one "?" and not two.
      if (pair) ++i;
      continue;
    }
    switch (codePage) {
      case kCodePageUtf8: EncodeUtf8(u, out); break;
      case 1200:
      case 1201: PutUnit(u, out, big); break;
      case 28591: out += u <= 0xFF ? static_cast<char>(u) : '?'; break;
      default: {
        const int b = To1252(u);
        out += b < 0 ? '?' : static_cast<char>(b);
      }
    }
  }
}

}  // namespace qor
