#include "smtp/HtmlSmtpCli.h"

namespace qor {

THtmlSmtpCli::THtmlSmtpCli(TComponent* AOwner, std::string AName)
    : TCustomSslSmtpCli(AOwner, std::move(AName)) {
  SetContentType(smtpHtml);
}

void THtmlSmtpCli::SetBodyText() {
  const TStringList& text = ContentType() == smtpHtml ? HtmlText : PlainText;
  FMessageText.SetText(text.Text(), CharSetCodePage(), WrapMsgMaxLineLen(), WrapMessageText,
                       Allow8bitChars, DefaultEncoding, ConvertToCharset, CharSetMultiByte());
}

}  // namespace qor
