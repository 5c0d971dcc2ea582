// The header block of TSmtpCli's messages, rebuilt at every DATA request.
#include <cstring>

#include "platform/LineSocket.h"
#include "platform/Strings.h"
#include "smtp/SmtpCli.h"

namespace qor {

namespace {

// Trims the property in place and returns it: callers read the trimmed texts after a send.
const std::string& TrimStored(std::string& v) {
  v = Trim(v);
  return v;
}

}  // namespace

// The settings are filled in before any field is added, because the Add methods read them to
// decide on conversion, encoding and folding. They are copied even with OwnHeaders, since the
// attachment code takes its name encoding from FHeader too.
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

  if (!TrimStored(HdrReplyTo).empty()) h.AddAddrHdr("Reply-To: ", HdrReplyTo);
  if (!TrimStored(HdrReturnPath).empty()) h.AddAddrHdr("Return-Path: ", HdrReturnPath);
  if (!TrimStored(HdrFrom).empty()) h.AddAddrHdr("From: ", HdrFrom);
  if (!TrimStored(HdrTo).empty()) h.AddAddrHdr("To: ", HdrTo);
  if (!TrimStored(HdrCc).empty()) h.AddAddrHdr("Cc: ", HdrCc);
  // Subject is written even when empty, unlike the address fields, and the property itself is left
  // untrimmed.
  h.AddHdr("Subject: ", Trim(HdrSubject));
  // From, trimmed above, stands in when no Sender is given.
  if (!TrimStored(HdrSender).empty())
    h.AddAddrHdr("Sender: ", HdrSender);
  else if (!HdrFrom.empty())
    h.AddAddrHdr("Sender: ", HdrFrom);
  h.Add("Mime-Version: 1.0");
  h.Add("Content-Type: " + FContentTypeText + "; charset=\"" + FCharSet + "\"");
  h.Add("Date: " + SmtpDateText());
  if (HdrPriority != smtpPriorityNone) {
    h.Add("X-Priority: " + IntToStr(HdrPriority));
    // This relies on the order of the priority values: those up to smtpPriorityHigh count as
    // urgent, and none has been ruled out already.
    if (HdrPriority <= smtpPriorityHigh) {
      h.Add("Priority: urgent");
      h.Add("X-MSMail-Priority: High");
    } else if (HdrPriority == smtpPriorityNormal) {
      h.Add("Priority: Normal");
      h.Add("X-MSMail-Priority: Normal");
    } else {
      h.Add("Priority: non-urgent");
      h.Add("X-MSMail-Priority: Low");
    }
  }
  h.Add("Message-ID: <" + SmtpMessageIdValue(LocalHostName()) + ">");
  if (ConfirmReceipt && !HdrFrom.empty()) h.AddAddrHdr("Disposition-Notification-To: ", HdrFrom);
  if (!XMailer.empty()) {
    std::string x = XMailer;
    // The search resumes behind the inserted version, so inserted text is never scanned again and
    // the loop ends.
    for (std::size_t p = PosText("%VER%", x); p != std::string::npos; p = PosText("%VER%", x, p))
      x.replace(p, 5, kVersion), p += std::strlen(kVersion);
    h.AddHdr("X-Mailer: ", x);
  }
  // The hook runs before the closing empty line and before the copy to HdrLines, so its edits stay
  // inside the header and reach both lists.
  TriggerProcessHeader(h);
  h.Add("");
  HdrLines().Lines = h.Lines;
}

}  // namespace qor
