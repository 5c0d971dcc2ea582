#pragma once
// Base64 (RFC 4648, "=" padding, no line breaks): the one encoder behind MIME bodies, encoded
// words, AUTH and the HTTP proxy's Basic credentials.
#include <string>
#include <string_view>

namespace qor {

// Whole buffer in base64 with "=" padding, no line breaks.
std::string EncodeBase64(std::string_view bytes);

// Appends the base64 of bytes (no line breaks) to out.
void AppendBase64(std::string_view bytes, std::string& out);

// Appends the base64 of bytes in lines of the encoding of lineBytes bytes each (a multiple of 3),
// with CR LF between lines and none after the last.
void AppendBase64Lines(std::string_view bytes, std::size_t lineBytes, std::string& out);

}  // namespace qor
