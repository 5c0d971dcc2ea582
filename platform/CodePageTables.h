#pragma once
// The code pages every default run uses, converted by small tables of our own instead of iconv
// (whose modules cost a millisecond or two to find and load): Windows-1252, ISO-8859-1, UTF-8
// and UTF-16 (1200 little-endian, 1201 big-endian). Results are those of glibc's converters
// under the substitution rules of CodePage.h; a test holds them against iconv.
#include <cstddef>
#include <string>
#include <string_view>

namespace qor {

bool IsBuiltinCodePage(int codePage);

// Decodes text of a built-in page into out, which has room for text.size() units (never more
// are needed). A byte that starts no valid character becomes U+FFFD and decoding goes on with
// the next byte. Returns the number of units written.
std::size_t DecodeBuiltin(int codePage, std::string_view text, char16_t* out);

// Appends UTF-16 text encoded in a built-in page to out: a character the page lacks, or a lone
// surrogate, becomes "?" (a surrogate pair counts as one character).
void EncodeBuiltin(int codePage, std::u16string_view text, std::string& out);

// Appends code point c (below U+110000) as UTF-8.
void EncodeUtf8(char32_t c, std::string& out);

}  // namespace qor
