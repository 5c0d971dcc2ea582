#pragma once
// Content types by file name, the needs-encoding test, and the quoted-printable and base64
// encoders for texts held in memory (RFC 2045). Texts are byte strings in some code page;
// positions are 0-based byte indexes that the caller passes in and gets back advanced.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Base64.h"

namespace qor {

// Content type for the extension of the name part (after the last "/"), case-insensitive:
// htm/html, gif, bmp, jpg/jpeg, txt; "application/octet-stream" for anything else or none.
std::string ContentTypeFromFileName(std::string_view fileName);
// The extension of the name part (after its last "."), as written; empty when there is none.
std::string_view FileNameExtension(std::string_view fileName);

// True when the text holds a byte other than TAB, LF, CR or 32 to 126.
bool TextNeedsEncoding(std::string_view text);

// How a quoted-printable line is cut.
//  - MaxLength: the longest line including the soft break "=" (raised to 16). When Limited is
//    false the limit is 3 x the whole text's length instead, so the line normally takes all.
//  - ExtraQuoted: characters quoted besides "=" and bytes outside 32 to 126.
//  - SpaceToUnderscore: a space that would be quoted is written as "_" (encoded words).
//  - MultiByteSafe: a character of 2 or more bytes (in CodePage) is never split across lines.
struct TQpLineOptions {
  int MaxLength = 0;
  std::string_view ExtraQuoted = {};
  bool Limited = true;
  bool SpaceToUnderscore = false;
  bool MultiByteSafe = false;
  int CodePage = 0;
};

// Cuts the next quoted-printable line from text, starting at pos, and advances pos past the
// bytes it consumed (pos >= text.size() when the text is done). Every line except the text's last
// ends with a soft break "="; CR and LF are quoted, so the text's own line structure travels
// inside the encoding.
std::string EncodeQuotedPrintableLine(std::string_view text, const TQpLineOptions& options,
                                      std::size_t& pos);

// The next base64 line of at most 76 characters (57 input bytes) from pos; pos advances by 3 per
// group and is >= text.size() when the text is done.
std::string EncodeBase64Line(std::string_view text, std::size_t& pos);

// Two uppercase hexadecimal digits.
void AppendHexByte(unsigned char b, std::string& out);

}  // namespace qor
