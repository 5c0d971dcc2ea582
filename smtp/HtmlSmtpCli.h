#pragma once
// THtmlSmtpCli: the client class that sends either a plain-text message (ContentType
// smtpPlainText, text from PlainText) or an HTML message (smtpHtml, text from HtmlText).
#include "smtp/CustomSslSmtpCli.h"

namespace qor {

class THtmlSmtpCli : public TCustomSslSmtpCli {
 public:
  explicit THtmlSmtpCli(TComponent* AOwner = nullptr, std::string AName = {});

  TStringList PlainText;
  TStringList HtmlText;
  const TStringList& EmailImages() const { return FEmailImages; }
  void SetEmailImages(const TStringList& Files) { FEmailImages = Files; }
  std::string HtmlCharSet = "windows-1252";
  bool HtmlConvertToCharset = false;

 protected:
  void SetBodyText() override;
  // The plain message ends with its text: no lines are asked of OnGetData.
  bool ExtraLinesWanted() const override { return false; }

 private:
  TStringList FEmailImages;
};

class TSslHtmlSmtpCli : public THtmlSmtpCli {
 public:
  using THtmlSmtpCli::THtmlSmtpCli;
};

}  // namespace qor
