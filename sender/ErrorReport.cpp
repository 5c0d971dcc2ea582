// The error-report e-mail: after a failed request, a short report goes through smtpLog to the
// "/LOGEMAIL" address, and the run waits for that dialogue to end.
#include <asio/executor_work_guard.hpp>
#include <chrono>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Strings.h"
#include "sender/FrmSendEMail.h"
#include "smtp/Charset.h"

namespace qor {

namespace {

// Seconds the report's dialogue may take in all, whatever the configured reply limit: a report
// must never keep a failed run alive.
constexpr unsigned kReportReplyLimit = 60;

}  // namespace

void TfrmSendEMail::MailErrorReport() {
  if (Trim(ErrorReportAddress).empty()) {
    LogMessage("Error on Send LogEmail: no address given with /LOGEMAIL");
    return;
  }
  try {
    // The message fields are UTF-8 by now; so are the report's labels, and its charset says so.
    auto label = [this](const char* text) {
      return ConvertCodePage(TranslateMessage(text), SystemCodePage(), 65001);
    };
    const std::string sender = Trim(Fields.FromText).empty() ? Settings.From : Fields.FromText;
    smtpLog.Host = Settings.Host;
    smtpLog.Port = Settings.Port;
    smtpLog.SignOn.clear();
    smtpLog.HdrFrom = sender;
    smtpLog.HdrTo = ErrorReportAddress;
    smtpLog.HdrSubject = label("Error sending Email");
    smtpLog.AuthType = static_cast<TSmtpAuthType>(Settings.Auth);
    smtpLog.Username = Settings.Username;
    smtpLog.Password = Settings.Password;
    smtpLog.FromName = smtpLog.AuthType == smtpAuthNone ? Settings.From : std::string();
    const unsigned limit = static_cast<unsigned>(Settings.Timeout);
    smtpLog.ReplyTimeout = limit > 0 && limit < kReportReplyLimit ? limit : kReportReplyLimit;
    ApplyProxy(smtpLog);
    smtpLog.RcptName.Clear();
    smtpLog.AddRcptNames(ErrorReportAddress, "", "");
    if (Settings.UseSSL) {
      smtpLog.SslType = static_cast<TSmtpSslType>(Settings.SSLType);
      if (smtpLog.SslType != smtpTlsNone) {
        smtpLog.OnSslVerifyPeer = nullptr;
        smtpLog.OnSslHandshakeDone = nullptr;
      }
    }
    TStringList body;
    body.Add(label("Error on Send Email") + "\r\n");
    body.Add(label("From") + ": " + sender);
    body.Add(label("To") + ": " + Fields.ToList);
    body.Add(label("Subject") + ": " + Fields.SubjectText);
    body.Add("");
    body.Add(label("Message") + ": " + FirstErrorReply + "\r\n");
    body.Add("Program: " + StepErrorText + "\r\n");
    smtpLog.SetCharSet("utf-8");
    smtpLog.SetContentType(smtpPlainText);
    smtpLog.PlainText = body;
    smtpLog.XMailer = std::string("QOREMAIL Ver. ") + QorVersion;

    ReportFinished = false;
    EhloCount = 0;
    smtpLog.Connect();
    // Each wait of the dialogue is bounded by ReplyTimeout; the whole is bounded as well.
    auto& io = Application().Io();
    auto guard = asio::make_work_guard(io);
    const std::uint64_t deadline = GetTickCount() + 10ull * 1000 * kReportReplyLimit;
    while (!ReportFinished) {
      if (io.stopped()) io.restart();
      io.run_for(std::chrono::milliseconds(100));
      if (GetTickCount() > deadline) {
        smtpLog.Abort();
        throw Exception("the report's dialogue did not end in time");
      }
    }
  } catch (const std::exception& e) {
    LogMessage(std::string("Error on Send LogEmail: ") + e.what());
    ReportFinished = true;
  }
}

void TfrmSendEMail::smtpLogRequestDone(TComponent*, TSmtpRequest RqType, std::uint16_t ErrorCode) {
  if (ErrorCode != 0) {
    StepErrorText =
        "Error sending Log, Step: " + IntToStr(RqType) + " Error: " + IntToStr(ErrorCode);
    LogMessage(StepErrorText);
    smtpLog.Abort();
    ReportFinished = true;
    return;
  }
  try {
    if (NextRequest(smtpLog, RqType)) {
      LogMessage("LogEmail sended!");
      ReportFinished = true;
    }
  } catch (const std::exception& e) {
    // A request that cannot start would otherwise leave the wait without an end.
    LogMessage(std::string("Error on Send LogEmail: ") + e.what());
    smtpLog.Abort();
    ReportFinished = true;
  }
}

}  // namespace qor
