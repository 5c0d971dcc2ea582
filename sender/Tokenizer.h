#pragma once
// The token state of the command-file language and the text helpers that go with it.
// Shared by the command reader, the template engine (command comments) and the inline-image
// rewrite (IMG tags): whoever tokenizes last owns the slots.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

// The decimal separator of the user's numeric locale (LC_NUMERIC from the environment), read
// once without touching the global locale; "." when the locale cannot be opened or its
// separator is not a single byte.
char LocaleDecimalSeparator();

class TTokenState {
 public:
  static constexpr int kMaxTokens = 150;

  // Slots 0..TokenCount-1 hold the tokens of the last tokenization; later slots are stale.
  std::array<std::string, kMaxTokens> Tokens;
  int TokenCount = 0;
  // 0-based slot of the current token; -1 is "before the first token". A handler sets it to 0
  // (the keyword) before its first NextToken; the template engine sets it to -1.
  int TokenCursor = 0;
  // The character that may continue a number token besides digits, "%" and "-".
  char DecimalSeparator = LocaleDecimalSeparator();

  // Sets TokenCount to 0 and fills the slots from text. Tokens past the 150th are dropped
  // (nothing outside the slots is touched); never fails.
  void Tokenize(std::string_view text);
  // Sets TokenCount to 0 and tokenizes the text strictly between the first "<" and the ">" that
  // ends its tag (the first one outside quotes; the first one at all when a quote stays open),
  // when the "<" comes before the line's first ">". A line without such a tag yields no tokens.
  void ParseTag(std::string_view line);
  // Advances TokenCursor by one and returns CurrentToken().
  const std::string& NextToken();
  // The token in slot TokenCursor, or empty text when the cursor is outside 0..TokenCount-1.
  // The reference is valid until the next tokenization.
  const std::string& CurrentToken() const;
};

// With oemChars off, text unchanged; with it on, the 17 DOS (code page 437/850) accented
// letters replaced by their windows-1252 bytes. Length and all other bytes are kept.
std::string ConvertOemChars(std::string_view text, bool oemChars);

// Every piece before an occurrence of separator (empty pieces included), then the rest after
// the last occurrence when it is not empty. "a;b" -> a, b; "a;;b" -> a, "", b; "a;" -> a;
// "" -> no pieces. An empty separator yields the text as one piece (or none when it is empty).
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);

}  // namespace qor
