#include "smtp/SmtpMessageText.h"

#include "platform/Strings.h"
#include "smtp/Charset.h"
#include "smtp/MimeEncode.h"
#include "smtp/MimeWrap.h"

namespace qor {

std::size_t TSmtpMessageText::SetText(std::string_view text, int codePage, int maxLineLength,
                                      bool wrap, bool allow8bit, TSmtpDefaultEncoding requested,
                                      bool convert, bool multiByte) {
  CodePage = codePage;
  MaxLineLength = maxLineLength;
  MultiByte = multiByte;
  if (convert && SystemCodePage() != codePage)
    Text = ConvertCodePage(text, SystemCodePage(), codePage);
  else
    Text.assign(text);
  if (Text.empty()) {
    Encoding = smtpEnc7bit;
    WrapText = false;
    Position = kNoPosition;
    return 0;
  }
  Position = 0;
  WrapText = wrap;
  if (requested == smtpEncQuotedPrintable || requested == smtpEncBase64)
    Encoding = requested;
  else if (!TextNeedsEncoding(Text))
    Encoding = smtpEnc7bit;
  else
    Encoding = allow8bit ? smtpEnc8bit : smtpEncQuotedPrintable;
  // A stateful code page's escape sequences must not be cut or trimmed by the wrapper.
  if ((Encoding == smtpEnc7bit || Encoding == smtpEnc8bit) && IsStatefulCodePage(codePage))
    Encoding = smtpEncQuotedPrintable;
  return Text.size();
}

std::string TSmtpMessageText::GetNextLine() {
  if (Position == kNoPosition || Position >= Text.size()) {
    Position = kNoPosition;
    return std::string();
  }
  std::string line;
  switch (Encoding) {
    case smtpEnc7bit:
    case smtpEnc8bit:
      line = Trim(WrapText
                      ? NextWrappedPiece(Text, kWrapCrLf, kBodyBreakChars, "", MaxLineLength, false,
                                         MultiByte, CodePage, Position)
                      : NextWrappedPiece(Text, kWrapCrLf, kBodyBreakChars, "", kBodyUnwrappedMaxCol,
                                         true, MultiByte, CodePage, Position));
      break;
    case smtpEncQuotedPrintable:
      line = EncodeQuotedPrintableLine(Text, 75, "", true, false, false, CodePage, Position);
      break;
    case smtpEncBase64: line = EncodeBase64Line(Text, Position); break;
  }
  if (Position >= Text.size()) Position = kNoPosition;
  return line;
}

}  // namespace qor
