/*
 * Turns header text into encoded words, and parameter values into percent-escaped sections.
 * HdrEncodeInLine checks its arguments, builds the word prefix and hands the bytes to one of three
 * encoders: "Q", "B" by whole characters, or "B" by groups of three bytes. HdrEncodeInLineWide
 * goes through UTF-16 instead and searches for the longest piece whose converted form still fits a
 * word. These encoders take the prefix and the closing "?=" off the column limit to find the room
 * for text. Rfc2231Parameter stands apart and cuts between escaped characters.
 */
#include "smtp/EncodedWords.h"

#include <algorithm>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/Strings.h"
#include "smtp/Charset.h"
#include "smtp/MimeEncode.h"

namespace qor {

namespace {

constexpr std::string_view kWordSeparator = "\r\n\t";
constexpr std::string_view kSuffix = "?=";

std::string Prefix(std::string_view charset, char encType) {
  return "=?" + LowerCase(charset) + "?" + encType + "?";
}

// The line encoder advances pos, so each pass continues where the last word ended. With maxCol 76
// and the 10 characters of "=?utf-8?Q?" a word has 76 - 10 - 2 = 64 left for text.
std::string EncodeQWords(std::string_view value, std::string_view specials, bool multiByte,
                         int codePage, bool fold, int maxCol, const std::string& prefix) {
  if (value.empty()) return std::string();
  // A space is written as "_", so a real "_" must be escaped or it would decode as a space; a bare
  // "=" or "?" would be read as syntax.
  const std::string quoted = std::string(specials) + " =?_";
  const TQpLineOptions words{.MaxLength = maxCol - static_cast<int>(prefix.size()) - 2,
                             .ExtraQuoted = quoted,
                             .Limited = fold,
                             .SpaceToUnderscore = true,
                             .MultiByteSafe = multiByte,
                             .CodePage = codePage};
  std::size_t pos = 0;
  std::string out;
  do {
    std::string cut = EncodeQuotedPrintableLine(value, words, pos);
    if (!cut.empty() && cut.back() == '=') cut.pop_back();  // soft break; never a quoted byte
    // Stops before a word without text is written, and keeps a limit too small to take anything
    // from looping for ever.
    if (cut.empty()) break;
    if (!out.empty()) out += kWordSeparator;
    out += prefix;
    out += cut;
    out += kSuffix;
  } while (pos < value.size());
  return out;
}

std::size_t Base64Length(std::size_t bytes) {
  return (bytes + 2) / 3 * 4;
}

// Each word holds the longest run of whole characters whose base64 fits the word. A character
// too wide for an empty word still gets a word of its own: dropping it would lose the text.
std::string EncodeBWordsMultiByte(std::string_view value, int codePage, int maxCol,
                                  const std::string& prefix) {
  // Signed, because a long charset name can make this negative, which unsigned would wrap to a
  // huge width. With maxCol 74 and a 10 character prefix it is 62: 45 bytes (60 characters) fit,
  // 46 (64) do not.
  const long long width =
      static_cast<long long>(maxCol) - static_cast<long long>(prefix.size()) - 2;
  std::string out;
  std::size_t pos = 0;
  while (pos < value.size()) {
    std::size_t end = pos + CharLengthAt(codePage, value, pos);
    while (end < value.size()) {
      std::size_t next = end + CharLengthAt(codePage, value, end);
      if (static_cast<long long>(Base64Length(next - pos)) > width) break;
      end = next;
    }
    out += prefix;
    AppendBase64(value.substr(pos, end - pos), out);
    out += kSuffix;
    pos = end;
    if (pos < value.size()) out += kWordSeparator;
  }
  return out;
}

// Groups of 3 bytes encode to 4 characters without padding, so they can be appended one by one;
// only the last group may end in "=". col counts the closing "?=" from the start: with maxCol 74
// and "=?iso-8859-1?B?" it begins at 17 and a word takes 14 groups, 73 columns.
std::string EncodeBWordsSingleByte(std::string_view value, int maxCol, const std::string& prefix) {
  const long long first = static_cast<long long>(prefix.size()) + 2;
  long long col = first;
  std::string out = prefix;
  for (std::size_t pos = 0; pos < value.size(); pos += 3) {
    if (maxCol < col + 4) {
      out += kSuffix;
      out += kWordSeparator;
      out += prefix;
      col = first;
    }
    AppendBase64(value.substr(pos, 3), out);
    col += 4;
  }
  out += kSuffix;
  return out;
}

bool IsHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::string HdrEncodeInLine(std::string_view value, std::string_view specials, char encType,
                            bool multiByte, int codePage, bool fold, int maxCol,
                            std::string_view charset) {
  if (fold && maxCol < 25) maxCol = 25;
  if (charset.size() < 2)
    throw Exception("Function 'HdrEncodeInLine', invalid CharSet: " + std::string(charset));
  if (encType != 'B' && encType != 'Q')
    throw Exception(std::string("Function 'HdrEncodeInLine', invalid EncType: ") + encType);
  const std::string prefix = Prefix(charset, encType);
  if (encType == 'Q')
    return EncodeQWords(value, specials, multiByte, codePage, fold, maxCol, prefix);
  // These changes to maxCol are for "B" words; "Q" has already returned. Folding at 76 leaves 74
  // columns, no folding 1020.
  if (!fold) maxCol = 1022;
  maxCol -= 2;
  return multiByte ? EncodeBWordsMultiByte(value, codePage, maxCol, prefix)
                   : EncodeBWordsSingleByte(value, maxCol, prefix);
}

std::string HdrEncodeInLineWide(int codePage, std::string_view charset, char encType, int maxCol,
                                bool fold, std::string_view value) {
  std::u16string wide;
  if (!MultiByteToWide(SystemCodePage(), value, wide) || wide.empty()) return std::string();
  const bool isB = encType == 'B';
  const std::string prefix = Prefix(charset, isB ? 'B' : 'Q');
  const long long width = (fold ? static_cast<long long>(maxCol) - 4 : 1018) -
                          static_cast<long long>(prefix.size() + 2);

  auto quoted = [](unsigned char c) {
    return c < 32 || c > 126 || kHdrSpecials.find(char(c)) != std::string_view::npos || c == ' ' ||
           c == '=' || c == '?' || c == '_';
  };
  // Must agree with the output loop below, or words overrun their width. In "Q" a space costs one
  // character and any other quoted byte three: "a b=" counts 4 + 2 = 6 and is written "a_b=3D".
  auto encodedLength = [&](const std::string& bytes) -> long long {
    if (isB) return static_cast<long long>(Base64Length(bytes.size()));
    long long n = static_cast<long long>(bytes.size());
    for (unsigned char c : bytes)
      if (c != ' ' && quoted(c)) n += 2;
    return n;
  };

  std::string out, bytes;
  std::size_t at = 0;
  while (at < wide.size()) {
    const std::u16string_view rest = std::u16string_view(wide).substr(at);
    auto fits = [&](std::size_t units) {
      if (!WideToMultiByte(codePage, rest.substr(0, units), bytes)) return false;
      return encodedLength(bytes) <= width;
    };
    // Every unit gives at least half a byte and every byte at least one encoded character, so
    // no word holds more than this many units; the search never converts the whole value.
    const std::size_t cap = 2 * static_cast<std::size_t>(std::max(width, 0LL)) + 2;
    std::size_t take = rest.size();
    if (take > cap || !fits(take)) {
      // fits also answers false when the conversion fails, so a code page that is missing has to
      // be told apart from a text that is too long.
      if (!IsValidCodePage(codePage)) return std::string();
      // Largest unit count that fits; at least one unit per word so nothing is dropped.
      std::size_t lo = 1, hi = std::min(rest.size() - 1, cap);
      take = 1;
      while (lo <= hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (fits(mid)) {
          take = mid;
          lo = mid + 1;
        } else {
          hi = mid - 1;
        }
      }
    }
    // Never split a surrogate pair between two words.
    if (take < rest.size() && IsHighSurrogate(rest[take - 1]) && IsLowSurrogate(rest[take]))
      take = take > 1 ? take - 1 : take + 1;
    // Converted again: bytes holds the last length the search tried, which need not be the one
    // chosen.
    WideToMultiByte(codePage, rest.substr(0, take), bytes);
    if (!out.empty()) out += kWordSeparator;
    out += prefix;
    if (isB) {
      AppendBase64(bytes, out);
    } else {
      for (unsigned char c : bytes) {
        // quoted is true for a space as well, so this test comes first; "=20" would be two
        // characters longer than measured.
        if (c == ' ') {
          out += '_';
        } else if (quoted(c)) {
          out += '=';
          AppendHexByte(c, out);
        } else {
          out += char(c);
        }
      }
    }
    out += kSuffix;
    at += take;
  }
  return out;
}

std::string Rfc2231Parameter(std::string_view attribute, std::string_view value,
                             std::string_view charset, std::size_t maxLen) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const bool utf8 = LowerCase(charset) == "utf-8";
  // The characters a value may hold bare: no specials, "*", "'" or "%" (RFC 2231 section 7).
  auto bare = [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  };
  std::vector<std::string> pieces;  // one per character, escaped
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    std::string piece = bare(c) ? std::string(1, static_cast<char>(c))
                                : std::string{'%', kHex[c >> 4], kHex[c & 15]};
    if (utf8 && (c & 0xC0) == 0x80 && !pieces.empty())
      pieces.back() += piece;  // a continuation byte stays with its character
    else
      pieces.push_back(std::move(piece));
  }
  const std::string head = std::string(charset) + "''";
  std::string whole = std::string(attribute) + "*=" + head;
  for (const std::string& p : pieces) whole += p;
  maxLen = std::max<std::size_t>(maxLen, 40);
  if (whole.size() + 1 <= maxLen) return whole;  // the TAB before it
  std::string out, section;
  int n = 0;
  auto start = [&] {
    section = std::string(attribute) + "*" + IntToStr(n) + "*=" + (n ? "" : head);
  };
  start();
  std::size_t used = 0;
  for (const std::string& p : pieces) {
    // The 2 stands for the TAB before the section and the ";" after it. used > 0 gives every
    // section at least one piece, however long the attribute name. For "filename" at 76, section 1
    // opens with 12 characters and takes ten pieces like "%C3%A9" (72 + 2 = 74); an eleventh would
    // need 80.
    if (used > 0 && section.size() + p.size() + 2 > maxLen) {
      out += section + ";\r\n\t";
      ++n;
      start();
      used = 0;
    }
    section += p;
    ++used;
  }
  return out + section;
}

}  // namespace qor
