// The message to a file or only measured: SendToFile, CalcMsgSize and MailFromSIZE, the output
// side of the line pump and the finish-output step.
#include <cerrno>
#include <cstring>

#include "platform/Strings.h"
#include "smtp/CustomSmtpClient.h"
#include "smtp/SmtpAddress.h"

namespace qor {

namespace {
constexpr std::size_t kOutputBuffer = 1 << 16;
}

void TCustomSmtpClient::SendToFile(const std::string& fileName) {
  if (FState != smtpReady) throw SmtpException("SMTP component not ready");
  if (SendMode != smtpToStream) throw SmtpException("SendToFile requires SendMode smtpToStream");
  if (fileName.empty()) throw SmtpException("File name not specified");
  FRequestType = smtpToFile;
  FRequestDone = false;
  FLastResponse.clear();
  FStatusCode = FRequestResult = 0;
  FSizeCalc = false;
  SetState(smtpInternalBusy);
  TriggerCommand("SendToFile");
  if (DisplayWanted()) TriggerDisplay("> SendToFile");
  // A file that cannot be created ends the request like one that cannot be written.
  FOutputName = fileName;
  FOutput = std::fopen(fileName.c_str(), "wb");
  if (!FOutput) {
    OutputFailed(EInOutError("Cannot create file \"" + fileName + "\": " + std::strerror(errno)));
    return;
  }
  std::setvbuf(FOutput, nullptr, _IOFBF, kOutputBuffer);
  Data();
}

void TCustomSmtpClient::CalcMsgSize() {
  CheckReady(false);
  if (!FHighLevelFlag) FRequestType = smtpCalcMsgSize;
  FRequestDone = false;
  FRequestResult = 0;
  FCurrentStep = smtpCalcMsgSize;
  FSizeCalc = true;
  FMessageSize = 0;
  FSavedSendMode = SendMode;
  SendMode = smtpToStream;
  SetState(smtpInternalBusy);
  TriggerCommand("CalcMsgSize");
  if (DisplayWanted()) TriggerDisplay("> CalcMsgSize");
  // The lines are counted, not shown.
  FSavedOnDisplay = std::move(OnDisplay);
  OnDisplay = nullptr;
  try {
    Data();
  } catch (...) {
    RestoreAfterSizeCalc();
    SetState(smtpReady);
    throw;
  }
}

void TCustomSmtpClient::MailFromSIZE() {
  CheckReady();
  FCurrentStep = smtpMailFromSIZE;
  // RFC 1870 6: the size as the message is sent, CR LF included, without transparency dots.
  ExecAsync(smtpMailFromSIZE,
            "MAIL FROM:<" + ParseAddress(FromName).Address + "> SIZE=" + IntToStr(FMessageSize),
            {250});
}

void TCustomSmtpClient::RestoreAfterSizeCalc() {
  FSizeCalc = false;
  SendMode = FSavedSendMode;
  OnDisplay = std::move(FSavedOnDisplay);
  FSavedOnDisplay = nullptr;
}

void TCustomSmtpClient::WriteToOutput(std::string_view Line) {
  if (FSizeCalc) {
    FMessageSize += static_cast<std::int64_t>(Line.size()) + 2;
    return;
  }
  if (!FOutput) return;
  if (std::fwrite(Line.data(), 1, Line.size(), FOutput) != Line.size() ||
      std::fwrite("\r\n", 1, 2, FOutput) != 2)
    OutputFailed(EInOutError("Cannot write to \"" + FOutputName + "\": " + std::strerror(errno)));
}

void TCustomSmtpClient::OutputFailed(const std::exception& e) {
  FLastResponse = std::string("500 ") + ExceptionClassName(e) + " " + e.what();
  FStatusCode = FRequestResult = kSmtpErrClientFailure;
  const bool copying = SendMode == smtpCopyToStream;
  FinishOutput();
  if (!copying) return;
  CloseAttachment();
  SetErrorMessage(FLastResponse);
  TriggerResponse(FLastResponse);
  FinishRequest(kSmtpErrClientFailure);
  if (FSocket) FSocket->Abort();
}

bool TCustomSmtpClient::CloseOutput() {
  if (!FOutput) return true;
  const bool ok = std::fclose(FOutput) == 0;
  FOutput = nullptr;
  return ok;
}

void TCustomSmtpClient::FinishOutput() {
  if (FSizeCalc) {
    RestoreAfterSizeCalc();
    if (FRequestResult == 0) {
      FLastResponse = "200 MessageSize=" + IntToStr(FMessageSize);
      FStatusCode = 200;
    } else {
      SetErrorMessage(FLastResponse);
    }
    TriggerResponse(FLastResponse);
    FinishRequest(FRequestResult);
    return;
  }
  // The data still buffered may fail to reach the disk: that is a failed write too.
  if (!CloseOutput() && FRequestResult == 0) {
    FLastResponse =
        "500 EInOutError Cannot write to \"" + FOutputName + "\": " + std::strerror(errno);
    FStatusCode = FRequestResult = kSmtpErrClientFailure;
  }
  if (FRequestType != smtpToFile || FRequestDone) return;
  if (FRequestResult == 0) {
    FLastResponse = "200 Message sent to file";
    FStatusCode = 200;
  } else {
    SetErrorMessage(FLastResponse);
  }
  TriggerResponse(FLastResponse);
  FinishRequest(FRequestResult);
}

}  // namespace qor
