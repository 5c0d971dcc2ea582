#pragma once
// Encoded words for header values (RFC 2047, types "B" and "Q").
#include <string>
#include <string_view>

namespace qor {

// The specials of RFC 822, quoted inside "Q" encoded words of header values.
inline constexpr std::string_view kHdrSpecials = "\"(),.:;<>@[\\]";
// What a "Q" word inside a phrase (a display name) quotes besides space, "=", "?" and "_": every
// printable character but letters, digits and "!*+-/" (RFC 2047 section 5 (3)).
inline constexpr std::string_view kPhraseSpecials = "\"#$%&'(),.:;<>@[\\]^`{|}~";

// Encodes value (bytes already in codePage) as encoded words "=?charset?T?...?=" joined by
// CR LF TAB. encType is 'B' or 'Q'; specials are quoted in "Q" words besides space, "=", "?" and
// "_" (spaces become "_"). With fold each word fits maxCol columns (raised to 25); without it a
// "Q" value normally stays one word and "B" words stay within 1020 columns. multiByte keeps
// every character of codePage whole inside one word. An empty value, or a "Q" value whose first
// word would be empty, gives "". Throws Exception ("Function 'HdrEncodeInLine', invalid
// CharSet: " + name) for a charset name shorter than 2 characters, and ("Function
// 'HdrEncodeInLine', invalid EncType: " + type) for a type other than 'B' or 'Q'.
std::string HdrEncodeInLine(std::string_view value, std::string_view specials, char encType,
                            bool multiByte, int codePage, bool fold, int maxCol,
                            std::string_view charset);

// Encoded words for a stateful target code page: value is in the system ANSI code page and is
// converted through UTF-16 word by word, so every word is a complete text of codePage that ends
// in the initial shift state. encType 'B' gives base64 words, anything else "Q" words (header
// specials always quoted). With fold a word fits maxCol - 4 columns, otherwise 1018. A value
// that decodes to nothing, or a code page that is not available, gives "".
std::string HdrEncodeInLineWide(int codePage, std::string_view charset, char encType, int maxCol,
                                bool fold, std::string_view value);

// A MIME parameter whose value is not ASCII, as RFC 2231 writes it: attribute*=charset''%XX..
// (value holds bytes of charset). A value too long for one line of maxLen columns (at least 40)
// is cut into sections attribute*0*=..., attribute*1*=... joined by ";" CR LF TAB; a cut never
// splits an escape or, for UTF-8, a character.
std::string Rfc2231Parameter(std::string_view attribute, std::string_view value,
                             std::string_view charset, std::size_t maxLen = 76);

}  // namespace qor
