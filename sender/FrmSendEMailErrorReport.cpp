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
    const unsigned limit = static_cast<unsigned>(Settings.Timeout);
    PrepareClient(smtpLog, ErrorReportAddress, "", "", label("Error sending Email"),
                  limit > 0 && limit < kReportReplyLimit ? limit : kReportReplyLimit);
    TStringList body;
    body.Add(label("Error on Send Email") + "\r\n");
    body.Add(label("From") + ": " + smtpLog.HdrFrom);
    body.Add(label("To") + ": " + Fields.ToList);
    body.Add(label("Subject") + ": " + Fields.SubjectText);
    body.Add("");
    body.Add(label("Message") + ": " + FirstErrorReply + "\r\n");
    body.Add("Program: " + StepErrorText + "\r\n");
    smtpLog.SetCharSet("utf-8");
    smtpLog.SetContentType(smtpPlainText);
    smtpLog.PlainText = body;

    ReportFinished = false;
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

void TfrmSendEMail::smtpLogRequestDone(TComponent*, TSmtpRequest rqType, std::uint16_t errorCode) {
  if (errorCode != 0) {
    StepErrorText = StepError("Error sending Log", rqType, errorCode);
    LogMessage(StepErrorText);
    smtpLog.Abort();
    ReportFinished = true;
    return;
  }
  try {
    if (NextRequest(smtpLog, rqType)) {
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
