// The request machinery: socket events, the reply step, finishing a request, Connect and the
// wait limit. The individual requests are in CustomSmtpClientRequests.cpp, DATA in
// CustomSmtpClientData.cpp, AUTH in CustomSmtpClientAuth.cpp.
#include "smtp/CustomSmtpClient.h"

#include "platform/AsyncSocket.h"
#include "platform/Clock.h"
#include "platform/SocketErrors.h"
#include "platform/Strings.h"

namespace qor {

namespace {
constexpr unsigned kWaitTimer = 1;
}

int ParseReplyCode(std::string_view line, bool& continuation) {
  std::size_t i = 0, n = line.size();
  while (i < n && (line[i] == '\t' || line[i] == '\n' || line[i] == '\r' || line[i] == ' ')) ++i;
  if (i < n && (line[i] == '+' || line[i] == '-')) ++i;
  int code = 0;
  for (; i < n && line[i] >= '0' && line[i] <= '9'; ++i)
    if (code < 100000) code = code * 10 + (line[i] - '0');  // saturates; only 3 digits are valid
  continuation = i < n && line[i] == '-';
  return code;
}

TCustomSmtpClient::TCustomSmtpClient(TComponent* owner, std::string name)
    : TMsgWndControl(owner, std::move(name)) {
  FMsgRequestDone = AllocateMsgHandler();
  FMsgDataNext = AllocateMsgHandler();
}

TCustomSmtpClient::~TCustomSmtpClient() = default;

std::unique_ptr<TLineSocket> TCustomSmtpClient::CreateSocket() {
  return std::make_unique<TAsyncSocket>();
}

TLineSocket& TCustomSmtpClient::Socket() {
  if (!FSocket) {
    FSocket = CreateSocket();
    FSocket->LineMode = true;
    FSocket->LineLimit = kReplyLineLimit;
    // Socket notifications do not pass through WndProc: guard them the same way, so an
    // exception from an event handler ends in the background-exception handling.
    FSocket->OnDnsLookupDone = [this](TLineSocket*, std::uint16_t e) {
      CallGuarded([&] { OnSockLookupDone(e); });
    };
    FSocket->OnSessionConnected = [this](TLineSocket*, std::uint16_t e) {
      CallGuarded([&] { HandleSessionConnected(e); });
    };
    FSocket->OnDataAvailable = [this](TLineSocket*, std::uint16_t e) {
      CallGuarded([&] { OnSockDataAvailable(e); });
    };
    FSocket->OnSessionClosed = [this](TLineSocket*, std::uint16_t e) {
      CallGuarded([&] { OnSockSessionClosed(e); });
    };
  }
  return *FSocket;
}

// ---- events ----

void TCustomSmtpClient::TriggerDisplay(const std::string& msg) {
  if (OnDisplay) OnDisplay(this, msg);
}

void TCustomSmtpClient::TriggerCommand(const std::string& msg) {
  if (OnCommand) OnCommand(this, msg);
}

void TCustomSmtpClient::TriggerResponse(const std::string& msg) {
  if (FCurrentStep == smtpEhlo) ParseEhloLine(msg);
  if (OnResponse) OnResponse(this, msg);
}

void TCustomSmtpClient::TriggerGetData(int lineNum, char* msgLine, int maxLen, bool& more) {
  if (OnGetData)
    OnGetData(this, lineNum, msgLine, maxLen, more);
  else
    more = false;  // nobody supplies a body: end it rather than send empty lines for ever
}

void TCustomSmtpClient::TriggerHeaderLine(char* line, int size) {
  if (OnHeaderLine) OnHeaderLine(this, line, size);
}

void TCustomSmtpClient::TriggerMessageDataSent(int size) {
  if (OnMessageDataSent) OnMessageDataSent(this, size);
}

void TCustomSmtpClient::TriggerProcessHeader(TStringList& lines) {
  if (OnProcessHeader) OnProcessHeader(this, lines);
}

void TCustomSmtpClient::TriggerSessionConnected(std::uint16_t errCode) {
  if (OnSessionConnected) OnSessionConnected(this, errCode);
}

void TCustomSmtpClient::TriggerSessionClosed(std::uint16_t errCode) {
  if (OnSessionClosed) OnSessionClosed(this, errCode);
}

void TCustomSmtpClient::TriggerRequestDone(std::uint16_t errorCode) {
  // The request type current now, as the owner sees it.
  if (OnRequestDone) OnRequestDone(this, FRequestType, errorCode);
}

void TCustomSmtpClient::WndProc(TMessage& msg) {
  if (msg.Msg == FMsgRequestDone)
    TriggerRequestDone(static_cast<std::uint16_t>(msg.WParam));
  else if (msg.Msg == FMsgDataNext && msg.WParam == FDataRun && !FRequestDone)
    DataNext();  // the output side's next line; nothing after an abort or a failed write
  else if (msg.Msg == WM_TIMER && msg.WParam == kWaitTimer)
    HandleTimeout();
}

// ---- request machinery ----

void TCustomSmtpClient::SetState(TSmtpState newState) {
  if (newState == FState) return;
  TSmtpState old = FState;
  FState = newState;
  StateChanged(old);
}

void TCustomSmtpClient::CheckReady(bool needConnection) const {
  if (FState != smtpReady && FState != smtpInternalReady)
    throw SmtpException("SMTP component not ready");
  if (needConnection && !FConnected) throw SmtpException("SMTP component not connected");
}

void TCustomSmtpClient::ExecAsync(TSmtpRequest rqType, const std::string& cmd,
                                  std::initializer_list<int> ok, TStep done,
                                  const std::string* masked) {
  CheckReady();
  if (!FHighLevelFlag) FRequestType = rqType;
  std::size_t n = 0;
  for (int code : ok)
    if (n < FOkResponses.size() - 1) FOkResponses[n++] = code;
  FOkResponses[n] = 0;
  FRequestDone = false;
  FDoneStep = std::move(done);
  SetState(smtpWaitingResponse);
  const std::string& shown = masked ? *masked : cmd;
  // Name the wait after the command word ("MAIL FROM", "RCPT TO", "EHLO"), never its argument.
  std::string verb = shown == "." ? std::string("end of data") : shown.substr(0, shown.find(' '));
  if (verb == "MAIL" || verb == "RCPT") verb = shown.substr(0, shown.find(':'));
  StartWait("the reply to " + verb);
  SendCommand(cmd, shown);
}

void TCustomSmtpClient::SendCommand(const std::string& cmd, const std::string& shown) {
  TriggerCommand(shown);
  if (DisplayWanted()) TriggerDisplay("> " + shown);
  TLineSocket& s = Socket();
  if (s.State() == wsConnected) {
    s.PutDataInSendBuffer(cmd);
    s.SendStr("\r\n");
  }
}

void TCustomSmtpClient::FinishRequest(int code) {
  if (FRequestDone) return;
  FRequestDone = true;
  StopWait();
  if (FDoneAsync) {
    if (FState != smtpAbort) SetState(smtpInternalReady);
    auto next = FDoneAsync;
    next(code);
    return;
  }
  SetState(smtpReady);
  FHighLevelFlag = false;
  PostMessage(FMsgRequestDone, static_cast<std::uint16_t>(code));
}

// ---- receiving ----

void TCustomSmtpClient::OnSockDataAvailable(std::uint16_t error) {
  if (error) {
    ReceiveError(error);
    return;
  }
  std::string line = Socket().ReceiveStr();
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  FLastResponse = std::move(line);
  if (!FRequestDone) StartWait(FWaitWhat);  // the server is alive: the wait starts again
  TriggerResponse(FLastResponse);
  switch (FState) {
    case smtpWaitingBanner: HandleGreeting(); break;
    case smtpWaitingResponse: ReplyStep(); break;
    default:
      if (DisplayWanted()) TriggerDisplay("< " + FLastResponse);
      break;
  }
}

void TCustomSmtpClient::ReplyStep() {
  if (DisplayWanted()) TriggerDisplay("< " + FLastResponse);
  bool continuation;
  FStatusCode = ParseReplyCode(FLastResponse, continuation);
  if (continuation) return;
  // A reply code has exactly three digits (RFC 5321 4.2); anything else is not a reply. Beyond
  // 999 a code would also no longer fit the 16-bit request-done code and could read as 0.
  if (FStatusCode == 0 || FStatusCode > 999) FStatusCode = kSmtpErrProtocol;
  if (FOkResponses[0] == 0) {
    FRequestResult = FStatusCode < 500 ? 0 : FStatusCode;
  } else {
    FRequestResult = FStatusCode;
    for (std::size_t i = 0; i < FOkResponses.size() && FOkResponses[i]; ++i)
      if (FOkResponses[i] == FStatusCode) {
        FRequestResult = 0;
        break;
      }
  }
  if (FRequestResult) SetErrorMessage(FLastResponse);
  if (FDoneStep) {
    TStep step = std::move(FDoneStep);
    FDoneStep = nullptr;
    SetState(smtpInternalReady);
    step();
  } else if (FCurrentStep == smtpQuit && FConnected) {  // also the QUIT step of Open or Mail
    StartWait("the server to close the connection");    // QUIT ends with the close
  } else {
    FinishRequest(FRequestResult);
  }
}

void TCustomSmtpClient::ReceiveError(int error) {
  FStatusCode = kSmtpErrClientFailure;
  if (error == WSAEMSGSIZE) {
    // A reply line without end: the server is not speaking SMTP; stop rather than buffer it.
    FLastResponse = "500 Reply line longer than " + IntToStr(kReplyLineLimit) + " bytes (#" +
                    IntToStr(error) + ")";
    SetErrorMessage(FLastResponse);
    FRequestResult = kSmtpErrClientFailure;
    if (FRequestType != smtpQuit) FinishRequest(kSmtpErrLineTooLong);
  } else {
    SetErrorMessage(FLastResponse);
    FRequestResult = kSmtpErrClientFailure;
  }
  Socket().Close();  // the open request ends from the close (10004, or 0 for Quit)
}

void TCustomSmtpClient::OnSockSessionClosed(std::uint16_t error) {
  FConnected = false;
  TriggerSessionClosed(error);
  FinishRequest(FCurrentStep == smtpQuit ? 0 : kSmtpErrConnectionClosed);
}

// ---- Connect ----

void TCustomSmtpClient::Connect() {
  CheckReady(false);
  if (FConnected) throw SmtpException("SMTP component already connected");
  if (!FHighLevelFlag) FRequestType = smtpConnect;
  FCurrentStep = smtpConnect;
  FRequestDone = false;
  FRequestResult = 0;
  FEsmtpSupported = false;
  FErrorMessage.clear();
  FLastResponse.clear();
  TLineSocket& s = Socket();
  s.SocketErrs = SocketErrs;
  SetState(smtpDnsLookup);
  s.OnDataSent = nullptr;
  s.SocketFamily = SocketFamily;
  s.Addr = Host;
  StartWait("the name lookup of " + Host);
  try {
    s.DnsLookup(Host);
  } catch (const std::exception& e) {
    FLastResponse = std::string("500 ") + ExceptionClassName(e) + ": " + e.what();
    FStatusCode = FRequestResult = kSmtpErrClientFailure;
    SetErrorMessage(FLastResponse);
    FinishRequest(s.LastError() ? s.LastError() : kSmtpErrClientFailure);
  }
}

void TCustomSmtpClient::OnSockLookupDone(std::uint16_t error) {
  TLineSocket& s = Socket();
  if (error) {
    FLastResponse = "500 " + SocketErrorDesc(error) + " (Winsock error #" + IntToStr(error) + ")";
    FStatusCode = kSmtpErrClientFailure;
    SetErrorMessage(FLastResponse);
    FRequestResult = error;
    TriggerSessionConnected(error);
    TriggerSessionClosed(error);
    FinishRequest(error);
    return;
  }
  s.Addr = s.DnsResult();
  s.LocalAddr = LocalAddr;
  s.LocalAddr6 = LocalAddr6;
  s.Proto = "tcp";
  s.Port = Port;
  SetState(smtpConnecting);
  StartWait("the connection to " + s.Addr + " port " + Port);
  try {
    s.Connect();
  } catch (const std::exception& e) {
    FLastResponse = std::string("500 ") + ExceptionClassName(e) + ": " + e.what();
    FStatusCode = FRequestResult = kSmtpErrClientFailure;
    SetErrorMessage(FLastResponse);
    // The socket's error number; a failure must never read as success.
    FinishRequest(s.LastError() ? s.LastError() : kSmtpErrClientFailure);
  }
}

void TCustomSmtpClient::HandleSessionConnected(std::uint16_t error) {
  if (error) {
    std::string reason = error == kSmtpErrProtocol ? std::string("SMTP Protocol Error")
                                                   : "Winsock - " + SocketErrorDesc(error);
    FLastResponse = "500 Connect error - " + reason + " (#" + IntToStr(error) + ")";
    FStatusCode = kSmtpErrClientFailure;
    FConnected = false;
    FRequestResult = kSmtpErrClientFailure;
    SetErrorMessage(FLastResponse);
    FinishRequest(error);
    Socket().Close();
    SetState(smtpReady);
    return;
  }
  FConnected = true;
  SetState(smtpWaitingBanner);
  StartWait("the greeting");
}

void TCustomSmtpClient::HandleGreeting() {
  if (DisplayWanted()) TriggerDisplay("< " + FLastResponse);
  bool continuation;
  FStatusCode = ParseReplyCode(FLastResponse, continuation);
  if (continuation) return;
  if (FStatusCode == 220) {
    SetState(smtpConnected);
    TriggerSessionConnected(0);
    FinishRequest(0);
    return;
  }
  // RFC 5321 3.1: a 554 greeting means no service; we close, and the close ends Connect.
  SetErrorMessage(FLastResponse);
  FRequestResult = FStatusCode;
  Socket().Close();
}

// ---- the wait limit ----

void TCustomSmtpClient::StartWait(std::string what) {
  FWaitWhat = std::move(what);
  if (!ReplyTimeout) {
    StopWait();
    return;
  }
  // Restarting only moves the deadline; the timer re-arms itself when it fires early, so a
  // body of millions of lines does not reprogram a timer per line.
  FWaitDeadline = GetTickCount() + std::uint64_t(ReplyTimeout) * 1000;
  if (!FWaitTimerSet) {
    FWaitTimerSet = true;
    SetTimer(kWaitTimer, ReplyTimeout * 1000);
  }
}

void TCustomSmtpClient::StopWait() {
  if (!FWaitTimerSet) return;
  FWaitTimerSet = false;
  KillTimer(kWaitTimer);
}

void TCustomSmtpClient::HandleTimeout() {
  FWaitTimerSet = false;
  if (FRequestDone) return;
  std::uint64_t now = GetTickCount();
  if (now < FWaitDeadline) {
    FWaitTimerSet = true;
    SetTimer(kWaitTimer, static_cast<unsigned>(FWaitDeadline - now));
    return;
  }
  FLastResponse = "500 Timeout waiting for " + FWaitWhat + " (" + IntToStr(ReplyTimeout) + " s, #" +
                  IntToStr(kSmtpErrTimedOut) + ")";
  FStatusCode = kSmtpErrClientFailure;
  SetErrorMessage(FLastResponse);
  FRequestResult = kSmtpErrTimedOut;
  // QUIT has done its work once sent: a server that does not close ends it with the usual 0.
  // Any other request fails; the connection is dropped since a late reply would be taken for
  // the reply to the next command.
  if (FRequestType != smtpQuit) FinishRequest(kSmtpErrTimedOut);
  SetState(smtpAbort);
  Socket().Abort();
  SetState(smtpReady);
}

}  // namespace qor
