#include "smtp/MimeWrap.h"

#include "platform/CodePage.h"
#include "platform/Strings.h"

namespace qor {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

bool In(std::string_view set, char c) {
  return set.find(c) != std::string_view::npos;
}

}  // namespace

std::string NextWrappedPiece(std::string_view text, const TWrapOptions& options, std::size_t& pos) {
  const std::string_view breakString = options.BreakString;
  const std::string_view breakChars = options.BreakChars;
  const std::string_view quoteChars = options.QuoteChars;
  const bool force = options.Force;
  const bool multiByte = options.MultiByte;
  const int codePage = options.CodePage;
  const std::size_t start = pos;
  if (start >= text.size()) {
    pos = kWrapEnd;
    return std::string();
  }
  const long long m = options.MaxCol;
  long long col = 1;
  std::size_t breakPos = kNone;
  char quote = 0;
  bool foundB = false;
  bool lastWasQuote = false;
  std::size_t p = start;
  while (p < text.size()) {
    if (multiByte && codePage != kCodePageUtf7) {
      // Step onto the character's last byte so a multibyte character is never cut.
      std::size_t n = CharLengthAt(codePage, text, p);
      if (n > 1) {
        p += n - 1;
        col += static_cast<long long>(n) - 1;
      }
    }
    const char c = text[p];
    lastWasQuote = false;
    if (!breakString.empty() && c == breakString[0]) {
      // A lone first byte of the break string is neither a break nor an ordinary byte.
      if (!quote && text.substr(p, breakString.size()) == breakString) {
        p += breakString.size() - 1;
        breakPos = p;
        foundB = true;
      }
    } else if (In(breakChars, c)) {
      if (!quote) breakPos = p;
    } else if (In(quoteChars, c)) {
      lastWasQuote = true;
      if (c == quote) {
        quote = 0;
        if (force && col >= m && breakPos == kNone) breakPos = p;
      } else if (!quote) {
        quote = c;
        if (force && p > start) breakPos = p - 1;  // cut before the quoted part
      }
    } else if (force && !quote && col >= m && breakPos == kNone) {
      breakPos = p;  // hard cut: no break character within the first maxCol bytes
    }
    ++p;
    ++col;
    if (quote) continue;
    if (!foundB && (col <= m || breakPos == kNone)) continue;

    std::size_t end = breakPos + 1;
    if (foundB) end -= breakString.size();
    std::string piece(text.substr(start, end - start));
    pos = breakPos + 1;
    // A line break right after the break character we cut at would start the next piece with
    // an empty line; swallow it.
    if (!foundB && !lastWasQuote && pos == p && text.substr(p, 2) == "\r\n") pos = p + 2;
    return piece;
  }
  pos = kWrapEnd;
  return std::string(text.substr(start));
}

void FoldHdrLine(TStringList& lines, std::string_view line, int codePage, bool multiByte) {
  std::size_t pos = 0;
  bool first = true;
  do {
    std::string piece = Trim(NextWrappedPiece(line,
                                              {.BreakString = kWrapCrLfTab,
                                               .BreakChars = kHeaderFoldBreakChars,
                                               .MaxCol = kHeaderFoldMaxCol,
                                               .MultiByte = multiByte,
                                               .CodePage = codePage},
                                              pos));
    lines.Add(first ? piece : "\t" + piece);
    first = false;
  } while (pos < line.size());
}

std::string FoldQuotedValue(std::string_view value, std::string_view breakChars, int width) {
  std::string out;
  std::size_t pos = 0;
  bool first = true;
  do {
    if (!first) out += kWrapCrLfTab;
    out += Trim(NextWrappedPiece(
        value, {.BreakString = kWrapCrLfTab, .BreakChars = breakChars, .MaxCol = width}, pos));
    first = false;
  } while (pos < value.size());
  return out;
}

}  // namespace qor
