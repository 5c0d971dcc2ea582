#pragma once
// The body-text encoder: holds one body text, chooses its transfer encoding and hands it out one
// encoded line at a time, so a message body is never encoded as a whole.
#include <cstddef>
#include <string>
#include <string_view>

#include "smtp/MimeTypes.h"

namespace qor {

class TSmtpMessageText {
 public:
  static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

  // Stores text, converted from the system ANSI code page to codePage when convert is set and
  // the two differ, and chooses Encoding:
  //   no byte needs encoding, 7bit/8bit requested          -> 7bit
  //   bytes need encoding, 7bit/8bit requested, allow8bit  -> 8bit
  //   bytes need encoding, 7bit/8bit requested, !allow8bit -> quoted-printable
  //   quoted-printable or base64 requested                 -> as requested
  // and 7bit/8bit become quoted-printable for a stateful code page. An empty stored text gives
  // 7bit, no wrapping and no lines. Returns the stored length.
  std::size_t SetText(std::string_view text, int codePage, int maxLineLength, bool wrap,
                      bool allow8bit, TSmtpDefaultEncoding requested, bool convert, bool multiByte);

  // The next line, without its line end:
  //  - 7bit/8bit: the next piece of the body wrapper (at MaxLineLength with WrapText, else cut
  //    hard at 1022), trimmed of characters <= space at both ends;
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
