#include "smtp/SmtpCli.h"

#include <cstring>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LineSocket.h"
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

// Keeps the last two digits, so the year 2024 gives "24" and the month 3 gives "03".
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
  FillFileList(FEmailFiles, files);
}

void TSmtpCli::FillFileList(TStringList& list, const TStringList& files) {
  list.Clear();
  for (const std::string& entry : files) {
    std::string f = Trim(entry);
    if (f.empty()) continue;
    if (!FileExists(f)) throw SmtpException("File not found '" + f + "'");
    list.Add(f);
  }
}

void TSmtpCli::SetCharSet(const std::string& value) {
  ResolveCharSet(value, FCharSet, FCodePage, FMultiByte);
}

// The three outputs are set before the throw, so a caller that catches the exception still holds a
// consistent system charset. An empty value selects that charset without throwing, which is why
// the constructor can pass one.
void TSmtpCli::ResolveCharSet(const std::string& value, std::string& charSet, int& codePage,
                              bool& multiByte) {
  const std::string v = LowerCase(Trim(value));
  const bool known = !v.empty() && CodePageFromCharsetName(v, codePage);
  if (known) {
    charSet = v;
  } else {
    codePage = SystemCodePage();
    charSet = CharsetNameFromCodePage(codePage);
  }
  multiByte = !IsSingleByteCodePage(codePage);
  // The client stays usable with the system code page.
  if (!known && !v.empty()) throw SmtpException("Charset \"" + value + "\" is not supported");
}

// Out-of-range values are clamped silently: 5 becomes 16 and 2000 becomes 1022.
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

TBodyTextOptions TSmtpCli::BodyTextOptions() const {
  return {.CodePage = FCodePage,
          .MultiByte = FMultiByte,
          .Convert = ConvertToCharset,
          .Requested = DefaultEncoding,
          .Allow8bit = Allow8bitChars,
          .Wrap = WrapMessageText,
          .MaxLineLength = FWrapMsgMaxLineLen};
}

void TSmtpCli::SetBodyText() {
  FMessageText.SetText(FMailMessage.Text(), BodyTextOptions());
}

// Resets everything a previous DATA left behind, including a half-read attachment.
void TSmtpCli::PrepareMessage() {
  FTextPhase = true;
  FFileIndex = 0;
  FExtraLine = 0;
  FAttachFailed = false;
  CloseFile();
  // Must precede the part header below, which names the encoding held by FMessageText.
  SetBodyText();
  FPreLines.Clear();
  FPreIndex = 0;
  if (FEmailFiles.Empty()) {
    FBoundary.clear();
    return;
  }
  const TDateTime d = Now();
  // For 5 March 2024, 14:07 this gives "= Multipart Boundary 0305241407".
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
  // With attachments the text's own type moves to the first part header, so the message header
  // becomes multipart/mixed. The boundary contains spaces and therefore has to be quoted.
  if (PlainBody() && !FBoundary.empty() && StartsText("CONTENT-TYPE:", l)) {
    repl = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + FBoundary + "\"";
  } else if (PlainBody() && FBoundary.empty() && StartsText("CONTENT-TYPE: TEXT", l) &&
             FMessageText.Encoding != smtpEnc7bit) {
    // The encoding travels as a second header line inside the same buffer. Nothing is added for
    // 7bit, the MIME default.
    repl = std::string(l) + "\r\nContent-Transfer-Encoding: " + EncodingName(FMessageText.Encoding);
  }
  if (!repl.empty()) PutLine(repl, line, size - 1);
  TCustomSmtpClient::TriggerHeaderLine(line, size);
}

// maxLen excludes the terminator, so the buffer needs maxLen + 1 bytes; TriggerHeaderLine passes
// size - 1 for that reason. Longer text is cut without notice.
void TSmtpCli::PutLine(const std::string& line, char* msgLine, int maxLen) {
  const std::size_t n = std::min<std::size_t>(line.size(), static_cast<std::size_t>(maxLen));
  std::memcpy(msgLine, line.data(), n);
  msgLine[n] = 0;
}

// Delivers one body line per call. The early returns leave more untouched; only the attachment
// phase assigns it.
void TSmtpCli::TriggerGetData(int /*LineNum*/, char* msgLine, int maxLen, bool& more) {
  std::string line;
  // Queued lines go first in either phase, and the queue is emptied once its last line is taken.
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
      // A handler that accepts but writes nothing thus yields an empty line.
      msgLine[0] = 0;
      if (OnGetData)
        OnGetData(this, FExtraLine, msgLine, maxLen, extra);
      else
        extra = false;
      if (extra) return;
    }
    // Once the handler declines or is absent, the text phase is over and it is not asked again for
    // this message.
    FTextPhase = false;
  }
  more = NextAttachmentLine(line);
  if (FAttachFailed) more = false;
  PutLine(line, msgLine, maxLen);
}

// ---- the header block, rebuilt at every DATA request ----

namespace {

// Trims the property in place and returns it: callers read the trimmed texts after a send.
const std::string& TrimStored(std::string& v) {
  v = Trim(v);
  return v;
}

// X-Priority, and the two lines that other readers look for instead.
void AddPriorityLines(TStringList& h, TSmtpPriority priority) {
  h.Add("X-Priority: " + IntToStr(priority));
  if (priority <= smtpPriorityHigh) {
    h.Add("Priority: urgent");
    h.Add("X-MSMail-Priority: High");
  } else if (priority == smtpPriorityNormal) {
    h.Add("Priority: Normal");
    h.Add("X-MSMail-Priority: Normal");
  } else {
    h.Add("Priority: non-urgent");
    h.Add("X-MSMail-Priority: Low");
  }
}

}  // namespace

void TSmtpCli::BuildHeaderLines() {
  TSmtpHeaderLines& h = FHeader;
  h.Clear();
  h.Allow8bitChars = Allow8bitChars;
  h.EncType = DefaultEncoding == smtpEncBase64 ? 'B' : 'Q';
  h.CharSet = FCharSet;
  h.CodePage = FCodePage;
  h.MultiByte = FMultiByte;
  h.FoldHeaders = FoldHeaders;
  h.ConvertToCharset = ConvertToCharset && !HdrAsGiven;
  HdrLines().Clear();
  if (OwnHeaders) return;

  if (!HdrReplyToList.empty())
    h.AddAddrHdr("Reply-To: ", HdrReplyToList);
  else if (!TrimStored(HdrReplyTo).empty())
    h.AddAddrHdr("Reply-To: ", HdrReplyTo);
  if (!TrimStored(HdrReturnPath).empty()) h.AddAddrHdr("Return-Path: ", HdrReturnPath);
  if (!TrimStored(HdrFrom).empty()) h.AddAddrHdr("From: ", HdrFrom);
  if (!HdrToList.empty())
    h.AddAddrHdr("To: ", HdrToList);
  else if (!TrimStored(HdrTo).empty())
    h.AddAddrHdr("To: ", HdrTo);
  if (!HdrCcList.empty())
    h.AddAddrHdr("Cc: ", HdrCcList);
  else if (!TrimStored(HdrCc).empty())
    h.AddAddrHdr("Cc: ", HdrCc);
  h.AddHdr("Subject: ", Trim(HdrSubject));
  if (!TrimStored(HdrSender).empty())
    h.AddAddrHdr("Sender: ", HdrSender);
  else if (!HdrFrom.empty())
    h.AddAddrHdr("Sender: ", HdrFrom);
  h.Add("Mime-Version: 1.0");
  h.Add("Content-Type: " + FContentTypeText + "; charset=\"" + FCharSet + "\"");
  h.Add("Date: " + SmtpDateText());
  if (HdrPriority != smtpPriorityNone) AddPriorityLines(h, HdrPriority);
  h.Add("Message-ID: <" + SmtpMessageIdValue(LocalHostName()) + ">");
  if (ConfirmReceipt && !HdrFrom.empty()) h.AddAddrHdr("Disposition-Notification-To: ", HdrFrom);
  if (!XMailer.empty()) {
    std::string x = XMailer;
    for (std::size_t p = PosText("%VER%", x); p != std::string::npos; p = PosText("%VER%", x, p))
      x.replace(p, 5, kVersion), p += std::strlen(kVersion);
    h.AddHdr("X-Mailer: ", x);
  }
  for (const THeaderField& f : HdrExtraFields) h.AddFieldAsWritten(f.Name + ": ", f.Value);
  TriggerProcessHeader(h);
  h.Add("");
  HdrLines().Lines = h.Lines;
}

}  // namespace qor
