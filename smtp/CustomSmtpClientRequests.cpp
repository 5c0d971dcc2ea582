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
  FCurrentStep = smtpHelo;
  ExecAsync(smtpHelo, "HELO " + SignOnName(), {250});
}

void TCustomSmtpClient::Ehlo() {
  CheckReady();
  FAuthTypesSupported.Clear();
  FSizeSupported = false;
  FMaxMessageSize = 0;
  FCurrentStep = smtpEhlo;
  ExecAsync(smtpEhlo, "EHLO " + SignOnName(), {250}, [this] {
    if (FRequestResult == 0) FEsmtpSupported = true;
    FinishRequest(FRequestResult);
  });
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
  FCurrentStep = smtpVrfy;
  ExecAsync(smtpVrfy, "VRFY " + HdrTo, {250});
}

void TCustomSmtpClient::MailFrom() {
  CheckReady();
  FCurrentStep = smtpMailFrom;
  ExecAsync(smtpMailFrom, "MAIL FROM:<" + ParseAddress(FromName).Address + ">", {250});
}

void TCustomSmtpClient::RcptTo() {
  if (RcptName.Empty()) throw SmtpException("RcptName list is empty");
  CheckReady();
  FCurrentStep = smtpRcptTo;
  FItemIndex = -1;
  RcptToNext();
}

// One step per recipient; the reply to each but the last comes back here.
void TCustomSmtpClient::RcptToNext() {
  if (FItemIndex < 0) {
    FItemIndex = 0;
  } else if (FRequestResult != 0) {
    TSmtpRcptToErrorAction action = srteAbort;
    if (OnRcptToError)
      OnRcptToError(this, static_cast<std::uint16_t>(FRequestResult), FItemIndex, action);
    if (action == srteIgnore)
      ++FItemIndex;
    else if (action != srteRetry) {
      FinishRequest(FRequestResult);
      return;
    }
  } else {
    ++FItemIndex;
  }
  int count = static_cast<int>(RcptName.Count());
  if (FItemIndex >= count) {  // the handler shortened the list under us
    FinishRequest(FRequestResult);
    return;
  }
  TStep next;
  if (FItemIndex < count - 1) next = [this] { RcptToNext(); };
  ExecAsync(smtpRcptTo, "RCPT TO:<" + ParseAddress(RcptName[FItemIndex]).Address + ">", {250, 251},
            std::move(next));
}

void TCustomSmtpClient::AddRcptNames(const std::string& toList, const std::string& ccList,
                                     const std::string& bccList) {
  AddAddressListItems(RcptName, toList);
  AddAddressListItems(RcptName, ccList);
  AddAddressListItems(RcptName, bccList);
}

void TCustomSmtpClient::Quit() {
  CheckReady(false);
  FCurrentStep = smtpQuit;
  if (FConnected) {
    ExecAsync(smtpQuit, "QUIT", {221});
    return;
  }
  if (!FHighLevelFlag) FRequestType = smtpQuit;
  FRequestDone = false;
  FinishRequest(0);
}

void TCustomSmtpClient::Rset() {
  CheckReady();
  FCurrentStep = smtpRset;
  ExecAsync(smtpRset, "RSET", {250});
}

void TCustomSmtpClient::Abort() {
  CloseAttachment();
  // A file or a size cut short must not pass for a whole one.
  if (!FRequestDone && (FSizeCalc || FRequestType == smtpToFile)) {
    FLastResponse = "426 Operation aborted.";
    FStatusCode = FRequestResult = kSmtpErrAborted;
  }
  FinishOutput();
  SetState(smtpAbort);
  // The socket reports the close before Abort returns: an open request ends with 10004.
  if (FSocket) FSocket->Abort();
  SetState(smtpReady);
}

}  // namespace qor
