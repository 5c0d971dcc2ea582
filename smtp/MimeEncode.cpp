/*
 * Picks a content type from a file name's extension and cuts text held in memory into
 * quoted-printable or base64 lines. The line encoders keep no state between calls: the caller
 * starts pos at 0 and passes it back with the same text until it reaches the text's size.
 */
#include "smtp/MimeEncode.h"

#include "platform/CodePage.h"
#include "platform/Strings.h"

namespace qor {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// The result is a view into fileName. A dot in a directory does not count: "/a.b/c" has no
// extension.
std::string_view FileNameExtension(std::string_view fileName) {
  std::string_view name = fileName.substr(fileName.rfind('/') + 1);  // npos + 1 == 0
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string ContentTypeFromFileName(std::string_view fileName) {
  const std::string ext = LowerCase(FileNameExtension(fileName));
  if (ext == "htm" || ext == "html") return "text/html";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

bool TextNeedsEncoding(std::string_view text) {
  for (unsigned char c : text)
    if ((c < 32 || c > 126) && c != 9 && c != 10 && c != 13) return true;
  return false;
}

void AppendHexByte(unsigned char b, std::string& out) {
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

std::string EncodeQuotedPrintableLine(std::string_view text, const TQpLineOptions& options,
                                      std::size_t& pos) {
  const std::string_view extraQuoted = options.ExtraQuoted;
  const bool spaceToUnderscore = options.SpaceToUnderscore;
  const bool multiByteSafe = options.MultiByteSafe;
  std::size_t m = options.Limited ? (options.MaxLength > 0 ? std::size_t(options.MaxLength) : 0)
                                  : 3 * text.size();
  // At 16 columns even a quoted byte fits on an empty line, so each call advances pos while text
  // is left.
  if (m < 16) m = 16;
  std::string out;
  std::size_t charEnd = pos;  // first byte of the next character (multibyte-safe mode)
  while (pos < text.size()) {
    const std::size_t i = out.size() + 1;  // column of the next output character
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (multiByteSafe && pos >= charEnd) {
      // Each byte is counted as three columns: with a limit of 76, a two-byte character moves to
      // the next line once 67 characters are out, as 6 + 68 reaches 74.
      std::size_t n = CharLengthAt(options.CodePage, text, pos);
      charEnd = pos + n;
      // Keep a character's bytes on one line; a line always takes at least one character so
      // that the caller's loop makes progress.
      if (n >= 2 && 3 * n + i >= m - 2 && !out.empty()) {
        out += '=';
        return out;
      }
    }
    if (c >= 32 && c <= 126 && c != '=' && extraQuoted.find(char(c)) == std::string_view::npos) {
      // Keeps the last column free for the soft break: with a limit of 76, a plain character goes
      // no further than column 75 and a quoted byte starts at 73 at the latest.
      if (i >= m) break;
      out += char(c);
    } else if (c == ' ' && spaceToUnderscore && i < m) {
      out += '_';
    } else {
      if (i + 2 >= m) break;
      out += '=';
      AppendHexByte(c, out);
    }
    ++pos;
  }
  if (pos < text.size()) out += '=';  // soft break: the text goes on in the next line
  return out;
}

std::string EncodeBase64Line(std::string_view text, std::size_t& pos) {
  std::string out;
  if (pos >= text.size()) return out;
  const std::size_t take = std::min<std::size_t>(57, text.size() - pos);
  AppendBase64(text.substr(pos, take), out);
  // Counts whole groups, so pos can pass the end: for 58 bytes the second call takes 1 byte and
  // moves pos from 57 to 60.
  pos += (take + 2) / 3 * 3;
  return out;
}

}  // namespace qor
