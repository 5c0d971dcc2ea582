// The command requests (HELO, EHLO, VRFY, MAIL FROM, RCPT TO, QUIT, RSET), Abort, the EHLO
// capability parsing and the recipient list.
#include "platform/SocketErrors.h"
#include "platform/Strings.h"
#include "smtp/CustomSmtpClient.h"
#include "smtp/SmtpAddress.h"

namespace qor {

std::string TCustomSmtpClient::SignOnName() const {
  std::string name = SignOn.empty() ? LocalHostName() : SignOn;
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

void TCustomSmtpClient::Helo() {
  CheckReady();
  FSizeSupported = false;
  FMaxMessageSize = 0;
  BeginRequest(smtpHelo, stepHelo);
  SendStep(stepHelo, "HELO " + SignOnName());
}

void TCustomSmtpClient::Ehlo() {
  CheckReady();
  FAuthTypesSupported.Clear();
  FSizeSupported = false;
  FMaxMessageSize = 0;
  BeginRequest(smtpEhlo, stepEhlo);
  SendStep(stepEhlo, "EHLO " + SignOnName());
}

void TCustomSmtpClient::EhloReply() {
  const int result = Expect({250});
  if (result == 0) FEsmtpSupported = true;
  FinishRequest(result);
}

// Records the AUTH mechanisms and the SIZE limit from one EHLO reply line (RFC 4954 4,
// RFC 1870 4); the "AUTH=" form is what older servers announce.
void TCustomSmtpClient::ParseEhloLine(const std::string& line) {
  std::string t = UpperCase(Trim(line));
  if (t.size() >= 10) {
    t.erase(0, 4);
    if (t.compare(0, 5, "AUTH ") == 0 || t.compare(0, 5, "AUTH=") == 0) {
      std::string list = t.substr(5);
      for (char& c : list)
        if (c == '=') c = ' ';
      std::size_t i = 0;
      while (i < list.size()) {
        std::size_t sp = list.find(' ', i);
        std::string tok = Trim(list.substr(i, sp == std::string::npos ? sp : sp - i));
        if (!tok.empty() && FAuthTypesSupported.IndexOf(tok) < 0) FAuthTypesSupported.Add(tok);
        if (sp == std::string::npos) break;
        i = sp + 1;
      }
    }
  }
  if (!FSizeSupported) {
    FSizeSupported = line.find("SIZE") == 4;
    if (FSizeSupported && line.size() > 9)
      FMaxMessageSize = StrToInt64Def(TrimLeft(line.substr(8, 1000)), 0);
  }
}

void TCustomSmtpClient::Vrfy() {
  CheckReady();
  BeginRequest(smtpVrfy, stepVrfy);
  SendStep(stepVrfy, "VRFY " + HdrTo);
}

void TCustomSmtpClient::MailFrom() {
  CheckReady();
  BeginRequest(smtpMailFrom, stepMailFrom);
  SendStep(stepMailFrom, "MAIL FROM:<" + ParseAddress(FromName).Address + ">");
}

void TCustomSmtpClient::RcptTo() {
  if (RcptName.Empty()) throw SmtpException("RcptName list is empty");
  CheckReady();
  BeginRequest(smtpRcptTo, stepRcptTo);
  FRcptIndex = 0;
  SendRcptTo();
}

void TCustomSmtpClient::SendRcptTo() {
  SendStep(stepRcptTo, "RCPT TO:<" + ParseAddress(RcptName[FRcptIndex]).Address + ">");
}

// The reply to the last recipient ends the request; any other goes on with the next one.
void TCustomSmtpClient::RcptToReply() {
  const int result = Expect({250, 251});
  if (FRcptIndex >= static_cast<int>(RcptName.Count()) - 1)
    FinishRequest(result);
  else
    RcptToNext(result);
}

void TCustomSmtpClient::RcptToNext(int result) {
  if (result != 0) {
    TSmtpRcptToErrorAction action = srteAbort;
    if (OnRcptToError) OnRcptToError(this, static_cast<std::uint16_t>(result), FRcptIndex, action);
    if (action == srteIgnore)
      ++FRcptIndex;
    else if (action != srteRetry) {
      FinishRequest(result);
      return;
    }
  } else {
    ++FRcptIndex;
  }
  if (FRcptIndex >= static_cast<int>(RcptName.Count())) {  // the handler shortened the list
    FinishRequest(result);
    return;
  }
  SendRcptTo();
}

void TCustomSmtpClient::AddRcptNames(const std::string& toList, const std::string& ccList,
                                     const std::string& bccList) {
  AddAddressListItems(RcptName, toList);
  AddAddressListItems(RcptName, ccList);
  AddAddressListItems(RcptName, bccList);
}

void TCustomSmtpClient::Quit() {
  CheckReady(false);
  BeginRequest(smtpQuit, stepQuit);
  if (FConnected)
    SendStep(stepQuit, "QUIT");
  else
    FinishRequest(0);
}

void TCustomSmtpClient::QuitReply() {
  const int result = Expect({221});
  if (FConnected) {
    SetStep(stepQuitClose);
    StartWait("the server to close the connection");  // QUIT ends with the close
  } else {
    FinishRequest(result);
  }
}

void TCustomSmtpClient::Rset() {
  CheckReady();
  BeginRequest(smtpRset, stepRset);
  SendStep(stepRset, "RSET");
}

void TCustomSmtpClient::Abort() {
  CloseAttachment();
  // A file or a size cut short must not pass for a whole one.
  if (FStep == stepOutput) {
    FLastResponse = "426 Operation aborted.";
    FStatusCode = FOutputError = kSmtpErrAborted;
  }
  FinishOutput();
  DropConnection();
  if (FHighLevel) {
    FErrorMessage = "426 Operation aborted.";
    EndHighLevel(kSmtpErrAborted);
  }
}

void TCustomSmtpClient::DropConnection() {
  FState = smtpAbort;  // what the handlers of the close see
  // The socket reports the close before Abort returns, which ends an open request; the
  // finish below only covers a socket that had nothing to close.
  if (FSocket) FSocket->Abort();
  FinishRequest(Quitting() ? 0 : kSmtpErrConnectionClosed);
  SetStep(stepIdle);
}

}  // namespace qor
