#pragma once
// The body-text encoder: holds one body text, chooses its transfer encoding and hands it out one
// encoded line at a time, so a message body is never encoded as a whole.
#include <cstddef>
#include <string>
#include <string_view>

#include "smtp/MimeTypes.h"

namespace qor {

// How a body text is stored and encoded.
struct TBodyTextOptions {
  int CodePage = 0;        // the charset the text goes out in
  bool MultiByte = false;  // CodePage has characters of 2 or more bytes: never split one
  bool Convert = false;    // convert the text from the system ANSI code page to CodePage
  TSmtpDefaultEncoding Requested = smtpEnc7bit;
  bool Allow8bit = true;
  bool Wrap = false;  // wrap 7bit/8bit lines at MaxLineLength
  int MaxLineLength = 76;
};

class TSmtpMessageText {
 public:
  static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

  // Stores text, converted from the system ANSI code page to CodePage when Convert is set and
  // the two differ, and chooses Encoding:
  //   no byte needs encoding, 7bit/8bit requested          -> 7bit
  //   bytes need encoding, 7bit/8bit requested, Allow8bit  -> 8bit
  //   bytes need encoding, 7bit/8bit requested, !Allow8bit -> quoted-printable
  //   quoted-printable or base64 requested                 -> as requested
  // and 7bit/8bit become quoted-printable for a stateful code page. An empty stored text gives
  // 7bit, no wrapping and no lines. Returns the stored length.
  std::size_t SetText(std::string_view text, const TBodyTextOptions& options);

  // The next line, without its line end:
  //  - 7bit/8bit: the next piece of the body wrapper (at MaxLineLength with WrapText, else cut
  //    hard at 998), trimmed of characters <= space at both ends;
  //  - quoted-printable: up to 75 characters, every line but the last ending in a soft break;
  //  - base64: 76 characters (shorter at the end).
  // After the last line Position is kNoPosition; a call then gives "".
  std::string GetNextLine();

  // True while GetNextLine has lines to give.
  bool HasLines() const { return Position != kNoPosition; }

  TSmtpDefaultEncoding Encoding = smtpEnc7bit;
  bool WrapText = false;
  int MaxLineLength = 0;
  int CodePage = 0;
  bool MultiByte = false;
  std::string Text;                    // the stored (converted) text
  std::size_t Position = kNoPosition;  // 0-based index of the next byte to hand out
};

}  // namespace qor
