// The send driver: reads the command file, hands the message to smtpClient and runs the SMTP
// dialogue request by request from the client's request-done event.
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Strings.h"
#include "sender/FrmSendEMail.h"
#include "smtp/Charset.h"
#include "smtp/HtmlPlainText.h"

namespace qor {

namespace {

constexpr int kUtf8 = 65001;

std::string ToUtf8(const std::string& s) {
  return s.empty() ? s : ConvertCodePage(s, SystemCodePage(), kUtf8);
}

}  // namespace

void TfrmSendEMail::StartSend() {
  Fields.Reset();
  if (!FileExists(CommandFilePath)) {
    Failed = true;
    return;
  }
  Fields.CommandLines.LoadFromFile(CommandFilePath);
  Reader.OemChars = Settings.OemChars;
  Reader.ReadCommandFile();
  // Deleted before anything is sent, whatever the outcome.
  if (DeleteCommandFile && FileExists(CommandFilePath)) DeleteFile(CommandFilePath);
  if (!SavePath.empty()) {
    Fields.TemplateLines.SaveToFile(SavePath);
    Failed = true;
    return;
  }
  ApplyMessageSettings();
  if (!CheckTlsSetting()) return;

  // Sender.
  if (Trim(Settings.From).empty()) Settings.From = Fields.FromAddress;
  if (!Trim(Fields.FromText).empty() && Fields.FromText.find('<') == std::string::npos)
    Fields.FromText += " <" + Trim(Settings.From) + ">";

  LogMessage(std::string("QOREMAIL: Ver. ") + QorVersion);
  LogMessage("Host: " + Settings.Host);
  LogMessage("From: " + (Trim(Fields.FromText).empty() ? Settings.From : Fields.FromText));
  LogMessage("TO: " + Fields.ToList);
  LogMessage("SUBJECT:" + Fields.SubjectText);

  // From here on the six texts are UTF-8; the header takes them as they are.
  Settings.From = ToUtf8(Settings.From);
  Fields.FromText = ToUtf8(Fields.FromText);
  Fields.ToList = ToUtf8(Fields.ToList);
  Fields.CcList = ToUtf8(Fields.CcList);
  Fields.BccList = ToUtf8(Fields.BccList);
  Fields.SubjectText = ToUtf8(Fields.SubjectText);

  smtpClient.Host = Settings.Host;
  smtpClient.Port = Settings.Port;
  smtpClient.SignOn.clear();
  smtpClient.HdrFrom = Trim(Fields.FromText).empty() ? Settings.From : Fields.FromText;
  smtpClient.HdrTo = Fields.ToList;
  smtpClient.HdrCc = Fields.CcList;
  smtpClient.HdrSubject = Fields.SubjectText;
  smtpClient.HdrAsGiven = true;
  smtpClient.SetEmailFiles(Fields.Attachments);
  smtpClient.AuthType = static_cast<TSmtpAuthType>(Settings.Auth);
  smtpClient.Username = Settings.Username;
  smtpClient.Password = Settings.Password;
  smtpClient.ReplyTimeout = static_cast<unsigned>(Settings.Timeout);
  if (smtpClient.AuthType == smtpAuthNone) smtpClient.FromName = Settings.From;
  if (Settings.UseSSL) {
    smtpClient.SslType = static_cast<TSmtpSslType>(Settings.SSLType);
    if (smtpClient.SslType != smtpTlsNone) {
      smtpClient.OnSslVerifyPeer = nullptr;
      smtpClient.OnSslHandshakeDone = nullptr;
    }
  }
  smtpClient.RcptName.Clear();
  smtpClient.AddRcptNames(Fields.ToList, Fields.CcList, Fields.BccList);

  if (smtpClient.EmailImages().Empty()) EmbedImages();
  smtpClient.SetContentType(smtpPlainText);
  if (Fields.HtmlMode) smtpClient.SetContentType(smtpHtml);
  if (smtpClient.ContentType() == smtpPlainText) {
    smtpClient.PlainText = Fields.MessageLines;
  } else {
    const bool templated = !Fields.TemplateLines.Empty();
    smtpClient.HtmlText = templated ? Fields.TemplateLines : Fields.MessageLines;
    // A reader set to plain text must not see a blank mail: the text the command file gives
    // beside a template is the alternative, else the page's own text is.
    if (templated && !Fields.MessageLines.Empty())
      smtpClient.PlainText = Fields.MessageLines;
    else
      smtpClient.PlainText = HtmlToPlainText(smtpClient.HtmlText, smtpClient.HtmlCodePage());
  }
  smtpClient.ConfirmReceipt = Fields.ConfirmReceipt;
  smtpClient.XMailer = std::string("QOREMAIL Ver. ") + QorVersion;

  if (!EmlPath.empty()) {
    WriteEml();
    return;
  }

  EhloCount = 0;
  LogMessage("Connecting to smtp server...");
  try {
    smtpClient.Connect();
  } catch (const std::exception& e) {
    ErrorText = std::string("Error: ") + e.what();
    LogMessage(ErrorText);  // the early end alone would not say why
    smtpClient.Abort();
    Failed = true;
  }
}

void TfrmSendEMail::WriteEml() {
  // The client reports the outcome through OnCommand and OnResponse like any request, so the
  // process log shows it and a failure is recorded as a refused reply would be.
  if (!smtpClient.SendToFileSync(EmlPath) && ErrorText.empty())
    ErrorText = smtpClient.ErrorMessage();
  Failed = true;
}

void TfrmSendEMail::ApplyMessageSettings() {
  if (!Fields.CfgHost.empty()) Settings.Host = Fields.CfgHost;
  if (!Fields.CfgPort.empty()) Settings.Port = Fields.CfgPort;
  if (!Fields.CfgAuthUser.empty()) Settings.Username = Fields.CfgAuthUser;
  if (!Fields.CfgAuthPass.empty()) Settings.Password = Fields.CfgAuthPass;
  if (Fields.CfgAuthType != -1) Settings.Auth = Fields.CfgAuthType;
  if (Fields.CfgSslType != -1) {
    Settings.UseSSL = Fields.CfgUseSsl;
    Settings.SSLType = Fields.CfgSslType;
  }
}

bool TfrmSendEMail::CheckTlsSetting() {
  // A TLS mode nobody knows must never fall back to sending in the clear.
  if (!Settings.UseSSL || (Settings.SSLType >= 0 && Settings.SSLType <= 2)) return true;
  LogMessage("SSLType " + IntToStr(Settings.SSLType) +
             " is not a TLS mode (0 none, 1 implicit, 2 STARTTLS): nothing sent");
  Failed = true;
  return false;
}

void TfrmSendEMail::smtpClientDisplay(TComponent*, const std::string&) {}

void TfrmSendEMail::smtpClientCommand(TComponent*, const std::string& Msg) {
  LogMessage(Msg);
}

void TfrmSendEMail::smtpClientResponse(TComponent*, const std::string& Msg) {
  LogMessage(Msg);
  try {
    const int code = Msg.size() >= 3 ? StrToIntDef(Msg.substr(0, 3), 0) : 0;
    LastReplyText = Msg.size() > 4 ? Msg.substr(4) : std::string();
    if (code >= 420) {
      ErrorText = Msg;
      Failed = true;
      if (FirstErrorReply.empty()) FirstErrorReply = Msg;
    }
  } catch (...) {
  }
}

void TfrmSendEMail::smtpClientProcessHeader(TComponent*, TStringList&) {
  // Blind copies travel in the envelope only: a Bcc header line would show them to every
  // recipient.
}

void TfrmSendEMail::smtpClientRequestDone(TComponent*, TSmtpRequest RqType,
                                          std::uint16_t ErrorCode) {
  // The "/EML" file was written by the blocking request, which has taken its outcome.
  if (RqType == smtpToFile) return;
  if (ErrorCode != 0) {
    StepErrorText = TranslateMessage("Error sending Email") + ", Step: " + IntToStr(RqType) +
                    " Error: " + IntToStr(ErrorCode);
    // A failure without a server reply (refused connection, certificate, unreadable attachment)
    // would leave an empty error line: name the client's own reason instead.
    if (ErrorText.empty()) ErrorText = smtpClient.ErrorMessage();
    FailRun();
    return;
  }
  if (smtpClient.AuthType != smtpAuthNone && RqType == smtpAuth)
    smtpClient.FromName = Settings.From;
  try {
    if (NextRequest(smtpClient, RqType)) LogMessage("Email sended!");
  } catch (const std::exception& e) {
    // A request that cannot start ends the run like a failed one.
    ErrorText = std::string("Error: ") + e.what();
    StepErrorText = TranslateMessage("Error sending Email") + ", Step: " + IntToStr(RqType) +
                    " Error: " + IntToStr(smtpErrClientFailure);
    FailRun();
    return;
  }
  if (RqType == smtpQuit) EndSent();
}

void TfrmSendEMail::FailRun() {
  Failed = true;
  EndFailed();
  // Only now: the error report has been waited for while the failed connection stayed open.
  smtpClient.Abort();
  Close();
}

bool TfrmSendEMail::NextRequest(TSslHtmlSmtpCli& Client, TSmtpRequest RqType) {
  const bool authenticated = Client.AuthType != smtpAuthNone;
  switch (RqType) {
    case smtpConnect: authenticated ? Client.Ehlo() : Client.Helo(); break;
    case smtpHelo:
      if (!authenticated) Client.MailFrom();
      break;
    case smtpEhlo:
      if (!authenticated) break;
      if (Client.SslType == smtpTlsExplicit && ++EhloCount == 1)
        Client.StartTls();
      else
        Client.Auth();
      break;
    case smtpStartTls:
      if (authenticated) Client.Ehlo();
      break;
    case smtpAuth:
      // RFC 1870: a server that lists SIZE refuses an oversized message at MAIL FROM, before
      // the upload.
      if (!authenticated)
        break;
      else if (Client.SizeSupported())
        Client.CalcMsgSize();
      else
        Client.MailFrom();
      break;
    case smtpCalcMsgSize: Client.MailFromSIZE(); break;
    case smtpMailFrom:
    case smtpMailFromSIZE: Client.RcptTo(); break;
    case smtpRcptTo: Client.Data(); break;
    case smtpData: Client.Quit(); break;
    case smtpQuit: return true;
    default: break;
  }
  return false;
}

void TfrmSendEMail::EndSent() {
  CloseLogFile();
  if (ShowStatus) ShowMessageBox(Failed ? LastReplyText : "The EMAIL has been Sent", Caption);
  Close();
}

void TfrmSendEMail::EndFailed() {
  LogMessage(StepErrorText);
  LogMessage(ErrorText);
  if (ShowStatus) ShowMessageBox("ERROR No Email Sent", Caption);
  if (SendErrorReport) MailErrorReport();
}

}  // namespace qor
