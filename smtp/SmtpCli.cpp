#include "smtp/SmtpCli.h"

#include <cstring>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Strings.h"
#include "smtp/Charset.h"

namespace qor {

namespace {

const char* EncodingName(TSmtpDefaultEncoding e) {
  switch (e) {
    case smtpEnc8bit: return "8bit";
    case smtpEncQuotedPrintable: return "quoted-printable";
    case smtpEncBase64: return "base64";
    default: return "7bit";
  }
}

std::string TwoDigits(int v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02d", v % 100);
  return b;
}

}  // namespace

TSmtpCli::TSmtpCli(TComponent* owner, std::string name)
    : TCustomSmtpClient(owner, std::move(name)) {
  SetCharSet("");
}

TSmtpCli::~TSmtpCli() = default;

void TSmtpCli::SetEmailFiles(const TStringList& files) {
  FEmailFiles.Clear();
  for (const std::string& entry : files) {
    std::string f = Trim(entry);
    if (f.empty()) continue;
    if (!FileExists(f)) throw SmtpException("File not found '" + f + "'");
    FEmailFiles.Add(f);
  }
}

void TSmtpCli::SetCharSet(const std::string& value) {
  const std::string v = LowerCase(Trim(value));
  if (v.empty()) {
    FCodePage = SystemCodePage();
    FCharSet = CharsetNameFromCodePage(FCodePage);
  } else {
    int cp = 0;
    if (CodePageFromCharsetName(v, cp)) {
      FCodePage = cp;
      FCharSet = v;
    } else {
      FCodePage = SystemCodePage();
      FCharSet = CharsetNameFromCodePage(FCodePage);
      FMultiByte = !IsSingleByteCodePage(FCodePage);
      // The client stays usable with the system code page.
      throw SmtpException("Charset \"" + value + "\" is not supported");
    }
  }
  FMultiByte = !IsSingleByteCodePage(FCodePage);
}

void TSmtpCli::SetWrapMsgMaxLineLen(int value) {
  FWrapMsgMaxLineLen = value > 1022 ? 1022 : (value < 16 ? 16 : value);
}

void TSmtpCli::SetContentType(TSmtpContentType value) {
  FContentType = value;
  FContentTypeText = value == smtpHtml ? "text/html" : "text/plain";
}

void TSmtpCli::Data() {
  // Nothing may change when the request cannot start.
  CheckDataReady();
  PrepareMessage();
  TCustomSmtpClient::Data();
}

void TSmtpCli::SetBodyText() {
  FMessageText.SetText(FMailMessage.Text(), FCodePage, FWrapMsgMaxLineLen, WrapMessageText,
                       Allow8bitChars, DefaultEncoding, ConvertToCharset, FMultiByte);
}

void TSmtpCli::PrepareMessage() {
  FTextPhase = true;
  FFileIndex = 0;
  FExtraLine = 0;
  FAttachFailed = false;
  CloseFile();
  SetBodyText();
  FPreLines.Clear();
  FPreIndex = 0;
  if (FEmailFiles.Empty()) {
    FBoundary.clear();
    return;
  }
  const TDateTime d = Now();
  FBoundary = "= Multipart Boundary " + TwoDigits(d.Month) + TwoDigits(d.Day) + TwoDigits(d.Year) +
              TwoDigits(d.Hour) + TwoDigits(d.Minute);
  FPreLines.Add("This is a multipart MIME message.");
  FPreLines.Add("");
  FPreLines.Add("--" + FBoundary);
  FPreLines.Add("Content-Type: " + FContentTypeText + "; charset=\"" + FCharSet + "\"");
  FPreLines.Add(std::string("Content-Transfer-Encoding: ") + EncodingName(FMessageText.Encoding));
  FPreLines.Add("");
}

void TSmtpCli::TriggerHeaderLine(char* line, int size) {
  const std::string_view l(line);
  std::string repl;
  if (PlainBody() && !FBoundary.empty() && StartsText("CONTENT-TYPE:", l)) {
    repl = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + FBoundary + "\"";
  } else if (PlainBody() && FBoundary.empty() && StartsText("CONTENT-TYPE: TEXT", l) &&
             FMessageText.Encoding != smtpEnc7bit) {
    repl = std::string(l) + "\r\nContent-Transfer-Encoding: " + EncodingName(FMessageText.Encoding);
  }
  if (!repl.empty()) PutLine(repl, line, size - 1);
  TCustomSmtpClient::TriggerHeaderLine(line, size);
}

void TSmtpCli::PutLine(const std::string& line, char* msgLine, int maxLen) {
  const std::size_t n = std::min<std::size_t>(line.size(), static_cast<std::size_t>(maxLen));
  std::memcpy(msgLine, line.data(), n);
  msgLine[n] = 0;
}

void TSmtpCli::TriggerGetData(int /*LineNum*/, char* msgLine, int maxLen, bool& more) {
  std::string line;
  if (FPreIndex < FPreLines.Count()) {
    line = FPreLines[FPreIndex++];
    if (FPreIndex == FPreLines.Count()) FPreLines.Clear(), FPreIndex = 0;
    PutLine(line, msgLine, maxLen);
    return;
  }
  if (FTextPhase) {
    if (FMessageText.HasLines()) {
      PutLine(FMessageText.GetNextLine(), msgLine, maxLen);
      return;
    }
    if (ExtraLinesWanted()) {
      ++FExtraLine;
      bool extra = true;
      msgLine[0] = 0;
      if (OnGetData)
        OnGetData(this, FExtraLine, msgLine, maxLen, extra);
      else
        extra = false;
      if (extra) return;
    }
    FTextPhase = false;
  }
  more = NextAttachmentLine(line);
  if (FAttachFailed) more = false;
  PutLine(line, msgLine, maxLen);
}

}  // namespace qor
