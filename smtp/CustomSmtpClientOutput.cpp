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
  CheckReady(false);
  if (SendMode != smtpToStream) throw SmtpException("SendToFile requires SendMode smtpToStream");
  if (fileName.empty()) throw SmtpException("File name not specified");
  BeginRequest(smtpToFile, stepOutput);
  FLastResponse.clear();
  FStatusCode = 0;
  FOutputError = 0;
  FSizeCalc = false;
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
  RunOutputData();
}

void TCustomSmtpClient::CalcMsgSize() {
  CheckReady(false);
  BeginRequest(smtpCalcMsgSize, stepOutput);
  FOutputError = 0;
  FSizeCalc = true;
  FMessageSize = 0;
  FSavedSendMode = SendMode;
  SendMode = smtpToStream;
  TriggerCommand("CalcMsgSize");
  if (DisplayWanted()) TriggerDisplay("> CalcMsgSize");
  // The lines are counted, not shown.
  FSavedOnDisplay = std::move(OnDisplay);
  OnDisplay = nullptr;
  RunOutputData();
}

void TCustomSmtpClient::RunOutputData() {
  try {
    Data();
  } catch (...) {
    if (FSizeCalc) RestoreAfterSizeCalc();
    CloseOutput();
    SetStep(stepIdle);
    throw;
  }
}

void TCustomSmtpClient::MailFromSIZE() {
  CheckReady();
  BeginRequest(smtpMailFromSIZE, stepMailFrom);
  // RFC 1870 6: the size as the message is sent, CR LF included, without transparency dots.
  SendStep(stepMailFrom,
           "MAIL FROM:<" + ParseAddress(FromName).Address + "> SIZE=" + IntToStr(FMessageSize));
}

void TCustomSmtpClient::RestoreAfterSizeCalc() {
  FSizeCalc = false;
  SendMode = FSavedSendMode;
  OnDisplay = std::move(FSavedOnDisplay);
  FSavedOnDisplay = nullptr;
}

void TCustomSmtpClient::WriteToOutput(std::string_view line) {
  if (FSizeCalc) {
    FMessageSize += static_cast<std::int64_t>(line.size()) + 2;
    return;
  }
  if (!FOutput) return;
  if (std::fwrite(line.data(), 1, line.size(), FOutput) != line.size() ||
      std::fwrite("\r\n", 1, 2, FOutput) != 2)
    OutputFailed(EInOutError("Cannot write to \"" + FOutputName + "\": " + std::strerror(errno)));
}

void TCustomSmtpClient::OutputFailed(const std::exception& e) {
  FLastResponse = std::string("500 ") + ExceptionClassName(e) + " " + e.what();
  FStatusCode = FOutputError = kSmtpErrClientFailure;
  const bool copying = SendMode == smtpCopyToStream;
  FinishOutput();
  if (!copying) return;
  CloseAttachment();
  SetErrorMessage(FLastResponse);
  TriggerResponse(FLastResponse);
  FinishRequest(kSmtpErrClientFailure);
  if (FSocket) FSocket->Abort();  // without the final "." the server keeps nothing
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
    if (FOutputError == 0) {
      FLastResponse = "200 MessageSize=" + IntToStr(FMessageSize);
      FStatusCode = 200;
    } else {
      SetErrorMessage(FLastResponse);
    }
    TriggerResponse(FLastResponse);
    FinishRequest(FOutputError);
    return;
  }
  // The data still buffered may fail to reach the disk: that is a failed write too.
  if (!CloseOutput() && FOutputError == 0) {
    FLastResponse =
        "500 EInOutError Cannot write to \"" + FOutputName + "\": " + std::strerror(errno);
    FStatusCode = FOutputError = kSmtpErrClientFailure;
  }
  if (FRequestType != smtpToFile || FStep == stepIdle) return;
  if (FOutputError == 0) {
    FLastResponse = "200 Message sent to file";
    FStatusCode = 200;
  } else {
    SetErrorMessage(FLastResponse);
  }
  TriggerResponse(FLastResponse);
  FinishRequest(FOutputError);
}

}  // namespace qor
