#include "sender/Tokenizer.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/Strings.h"

namespace qor {

namespace {

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsWordStart(char c) {
  return c == '/' || IsLetter(c);
}
bool IsWordChar(char c) {
  return c == '-' || c == '/' || c == '_' || IsDigit(c) || IsLetter(c);
}

// The locale the environment names for numbers, as setlocale would choose it.
std::string_view NumericLocaleName() {
  for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != 0) return v;
  }
  return {};
}

char ReadLocaleSeparator() {
  // The C locale and its UTF-8 forms use "."; telling that from the name spares loading locale
  // files on every run.
  const std::string_view name = NumericLocaleName();
  if (name.empty() || name == "C" || name == "POSIX" || name.substr(0, 2) == "C.") return '.';
  // A private locale object: the process-wide locale stays "C" for everyone else.
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  char sep = (radix != nullptr && std::strlen(radix) == 1) ? radix[0] : '.';
  freelocale(loc);
  return sep;
}

}  // namespace

char LocaleDecimalSeparator() {
  static const char kSep = ReadLocaleSeparator();
  return kSep;
}

void TTokenState::Tokenize(std::string_view text) {
  TokenCount = 0;
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Only the first 150 tokens are kept, so the walk can stop once the slots are full.
  while (i < n && TokenCount < kMaxTokens) {
    const char c = text[i];
    std::size_t start = i;
    if (IsWordStart(c)) {
      while (i < n && IsWordChar(text[i])) ++i;
      // Into the slot's own buffer: the slots are reused from line to line.
      std::string& word = Tokens[TokenCount++];
      word.assign(text.substr(start, i - start));
      for (char& w : word) w = UpCase(w);
    } else if (IsDigit(c)) {
      while (i < n &&
             (IsDigit(text[i]) || text[i] == '%' || text[i] == '-' || text[i] == DecimalSeparator))
        ++i;
      Tokens[TokenCount++].assign(text.substr(start, i - start));
    } else if (c == '=') {
      Tokens[TokenCount++].assign(1, '=');
      ++i;
    } else if (c == '"' || c == '\'') {
      std::size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) {  // unterminated: runs to the end of the tag text
        Tokens[TokenCount++].assign(text.substr(i + 1));
        i = n;
      } else {
        Tokens[TokenCount++].assign(text.substr(i + 1, close - i - 1));
        i = close + 1;
      }
    } else {
      ++i;
    }
  }
}

void TTokenState::ParseTag(std::string_view line) {
  TokenCount = 0;
  std::size_t open = line.find('<');
  std::size_t close = line.find('>');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1)
    return;
  // A ">" inside a quoted value ("Ann <ann@example.com>") does not end the tag; with a quote that
  // never closes, the first ">" does, as it always has.
  char quote = 0;
  for (std::size_t i = open + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      close = i;
      break;
    }
  }
  Tokenize(line.substr(open + 1, close - open - 1));
}

const std::string& TTokenState::NextToken() {
  if (TokenCursor < kMaxTokens) ++TokenCursor;  // saturate: never runs away however often called
  return CurrentToken();
}

const std::string& TTokenState::CurrentToken() const {
  static const std::string kEmpty;
  if (TokenCursor >= 0 && TokenCursor < TokenCount) return Tokens[TokenCursor];
  return kEmpty;
}

std::string ConvertOemChars(std::string_view text, bool oemChars) {
  std::string r(text);
  if (!oemChars) return r;
  static const unsigned char kPairs[][2] = {
      {0xA4, 0xF1}, {0xA5, 0xD1}, {0xA0, 0xE1}, {0x82, 0xE9}, {0xA1, 0xED}, {0xA2, 0xF3},
      {0xA3, 0xFA}, {0x84, 0xE4}, {0x89, 0xEB}, {0x8B, 0xEF}, {0x94, 0xF6}, {0x81, 0xFC},
      {0x85, 0xE0}, {0x8A, 0xE8}, {0x8D, 0xEC}, {0x95, 0xF2}, {0x97, 0xF9}};
  static const auto kTable = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(b);
    for (auto& p : kPairs) t[p[0]] = p[1];
    return t;
  }();
  for (char& c : r) c = static_cast<char>(kTable[static_cast<unsigned char>(c)]);
  return r;
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (separator.empty()) {
    if (!text.empty()) pieces.emplace_back(text);
    return pieces;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    pieces.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return pieces;
}

}  // namespace qor
