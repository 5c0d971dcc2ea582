/*
 * Keeps one body text together with a read position and encodes only the piece asked for. SetText
 * fixes the stored bytes, the encoding and the starting position, and each GetNextLine call moves
 * the position on. SetText must therefore run first; until then there are no lines to give.
 */
#include "smtp/SmtpMessageText.h"

#include "platform/Strings.h"
#include "smtp/Charset.h"
#include "smtp/MimeEncode.h"
#include "smtp/MimeWrap.h"

namespace qor {

std::size_t TSmtpMessageText::SetText(std::string_view text, const TBodyTextOptions& options) {
  CodePage = options.CodePage;
  MaxLineLength = options.MaxLineLength;
  MultiByte = options.MultiByte;
  if (options.Convert && SystemCodePage() != CodePage)
    Text = ConvertCodePage(text, SystemCodePage(), CodePage);
  else
    Text.assign(text);
  if (Text.empty()) {
    Encoding = smtpEnc7bit;
    WrapText = false;
    Position = kNoPosition;
    return 0;
  }
  Position = 0;
  WrapText = options.Wrap;
  // An explicit request for either encoding is kept even for pure ASCII text; the content matters
  // only for the other requests.
  if (options.Requested == smtpEncQuotedPrintable || options.Requested == smtpEncBase64)
    Encoding = options.Requested;
  else if (!TextNeedsEncoding(Text))
    Encoding = smtpEnc7bit;
  else
    Encoding = options.Allow8bit ? smtpEnc8bit : smtpEncQuotedPrintable;
  // A stateful code page's escape sequences must not be cut or trimmed by the wrapper.
  if ((Encoding == smtpEnc7bit || Encoding == smtpEnc8bit) && IsStatefulCodePage(CodePage))
    Encoding = smtpEncQuotedPrintable;
  return Text.size();
}

std::string TSmtpMessageText::GetNextLine() {
  // An empty string also stands for a blank body line, so callers must tell the end by HasLines
  // and not by the text.
  if (Position == kNoPosition || Position >= Text.size()) {
    Position = kNoPosition;
    return std::string();
  }
  std::string line;
  switch (Encoding) {
    case smtpEnc7bit:
    case smtpEnc8bit: {
      TWrapOptions wrap{.BreakChars = kBodyBreakChars,
                        .MaxCol = MaxLineLength,
                        .MultiByte = MultiByte,
                        .CodePage = CodePage};
      if (!WrapText) {
        // Without wrapping, a cut comes only at the hard limit: 998 columns, or 995 for a
        // multi-byte code page.
        wrap.Force = true;
        // A character is never split: room for its other bytes.
        wrap.MaxCol = kBodyUnwrappedMaxCol - (MultiByte ? 3 : 0);
      }
      line = Trim(NextWrappedPiece(Text, wrap, Position));
      break;
    }
    case smtpEncQuotedPrintable:
      line = EncodeQuotedPrintableLine(Text, {.MaxLength = 75, .CodePage = CodePage}, Position);
      break;
    case smtpEncBase64: line = EncodeBase64Line(Text, Position); break;
  }
  // The end is marked together with the last line, so a loop on HasLines gets no extra empty line.
  if (Position >= Text.size()) Position = kNoPosition;
  return line;
}

}  // namespace qor
