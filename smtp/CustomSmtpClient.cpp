// The request machinery: the step table, socket events, the reply dispatch, finishing a
// request, the high-level runner, Connect and the wait limit. The requests themselves, DATA and
// the output are in CustomSmtpClientRequests.cpp.
#include "smtp/CustomSmtpClient.h"

#include <algorithm>

#include "platform/AsyncSocket.h"
#include "platform/Clock.h"
#include "platform/SocketErrors.h"
#include "platform/Strings.h"

namespace qor {

namespace {
constexpr unsigned kWaitTimer = 1;

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}
}  // namespace

using C = TCustomSmtpClient;

// clang-format off
const TCustomSmtpClient::TStepRow TCustomSmtpClient::kSteps[stepCount] = {
  //                 state                command      accepted    waits for                               starts           reply
  /* Idle */        {smtpReady,           nullptr,     {},         nullptr,                                nullptr,         nullptr},
  /* Lookup */      {smtpDnsLookup,       nullptr,     {},         nullptr,                                &C::Connect,     nullptr},
  /* Connect */     {smtpConnecting,      nullptr,     {},         nullptr,                                nullptr,         nullptr},
  /* Greeting */    {smtpWaitingBanner,   nullptr,     {220},      "the greeting",                         nullptr,         &C::GreetingReply},
  /* Connected */   {smtpConnected,       nullptr,     {},         nullptr,                                nullptr,         nullptr},
  /* Helo */        {smtpWaitingResponse, "HELO ",     {250},      "the reply to HELO",                    &C::Helo,        nullptr},
  /* Ehlo */        {smtpWaitingResponse, "EHLO ",     {250},      "the reply to EHLO",                    &C::Ehlo,        &C::EhloReply},
  /* Vrfy */        {smtpWaitingResponse, "VRFY ",     {250},      "the reply to VRFY",                    &C::Vrfy,        nullptr},
  /* Auth */        {smtpWaitingResponse, "",          {},         "the reply to AUTH",                    &C::Auth,        &C::AuthReply},
  /* MailFrom */    {smtpWaitingResponse, "MAIL FROM:",{250},      "the reply to MAIL FROM",               &C::MailFrom,    nullptr},
  /* RcptTo */      {smtpWaitingResponse, "RCPT TO:",  {250, 251}, "the reply to RCPT TO",                 &C::RcptTo,      &C::RcptToReply},
  /* Data */        {smtpWaitingResponse, "DATA",      {354},      "the reply to DATA",                    &C::Data,        &C::DataReply},
  /* Body */        {smtpInternalReady,   nullptr,     {},         "the server to take the message data",  nullptr,         nullptr},
  /* DataEnd */     {smtpWaitingResponse, ".",         {250},      "the reply to end of data",             nullptr,         nullptr},
  /* Quit */        {smtpWaitingResponse, "QUIT",      {221},      "the reply to QUIT",                    &C::Quit,        &C::QuitReply},
  /* QuitClose */   {smtpWaitingResponse, nullptr,     {},         "the server to close the connection",   nullptr,         &C::QuitCloseReply},
  /* Rset */        {smtpWaitingResponse, "RSET",      {250},      "the reply to RSET",                    &C::Rset,        nullptr},
  /* StartTls */    {smtpWaitingResponse, "STARTTLS",  {220},      "the reply to STARTTLS",                &C::StartTls,    &C::StartTlsReply},
  /* TlsHandshake */{smtpInternalReady,   nullptr,     {},         nullptr,                                nullptr,         nullptr},
  /* Output */      {smtpInternalBusy,    nullptr,     {},         nullptr,                                &C::CalcMsgSize, nullptr},
  /* MailFromSize */{smtpWaitingResponse, "MAIL FROM:",{250},      "the reply to MAIL FROM",               &C::MailFromSIZE,nullptr},
};
// clang-format on

TCustomSmtpClient::TCustomSmtpClient(TComponent* owner, std::string name)
    : TMsgWndControl(owner, std::move(name)) {
  FMsgRequestDone = AllocateMsgHandler();
  FMsgDataNext = AllocateMsgHandler();
  FMsgStepDone = AllocateMsgHandler();
}

TCustomSmtpClient::~TCustomSmtpClient() {
  CloseOutput();
}

std::unique_ptr<TLineSocket> TCustomSmtpClient::CreateSocket() {
  return std::make_unique<TAsyncSocket>(EventLoop().Io());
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
  else if (msg.Msg == FMsgDataNext && msg.WParam == FDataRun && FStep == stepOutput)
    DataLineSent();  // the output side's next line; nothing after an abort or a failed write
  else if (msg.Msg == FMsgStepDone && FHighLevel && msg.LParam == FHighLevelRun)
    NextHighLevelStep(static_cast<int>(msg.WParam));
  else if (msg.Msg == WM_TIMER && msg.WParam == kWaitTimer)
    HandleTimeout();
}

// ---- request machinery ----

void TCustomSmtpClient::SetStep(TStep step) {
  FStep = step;
  // Between the steps of a high-level request the owner must not start another.
  FState = step == stepIdle && FHighLevel ? smtpInternalReady : kSteps[step].State;
}

void TCustomSmtpClient::CheckReady(bool needConnection) const {
  if (FStep != stepIdle || (FHighLevel && !FStartingStep))
    throw SmtpException("SMTP component not ready");
  if (needConnection && !FConnected) throw SmtpException("SMTP component not connected");
}

void TCustomSmtpClient::CheckDataReady() const {
  if (FStep != stepOutput) CheckReady(SendMode != smtpToStream);
}

void TCustomSmtpClient::BeginRequest(TSmtpRequest rqType, TStep step) {
  // The steps of a high-level request report as that request.
  if (!FHighLevel) FRequestType = rqType;
  SetStep(step);
}

void TCustomSmtpClient::SendStep(TStep step, const std::string& arg, const std::string* masked) {
  SetStep(step);
  const TStepRow& row = kSteps[step];
  std::string cmd = row.Command + arg;
  // A line end inside would let the rest pass for a command of its own (RFC 5321 2.3.8).
  if (HoldsLineBreak(cmd)) {
    FailRequest(kSmtpErrClientFailure, "500 Command holds CR, LF or NUL: not sent (#" +
                                           IntToStr(kSmtpErrClientFailure) + ")");
    return;
  }
  StartWait(row.Wait);
  SendCommand(cmd, masked ? *masked : cmd);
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

int TCustomSmtpClient::Expect() {
  // AUTH's accepted code changes from exchange to exchange.
  if (FStep == stepAuth ? FStatusCode == FAuthExpected
                        : FStatusCode != 0 && (FStatusCode == kSteps[FStep].Accepted[0] ||
                                               FStatusCode == kSteps[FStep].Accepted[1]))
    return 0;
  SetErrorMessage(FLastResponse);
  return FStatusCode;
}

void TCustomSmtpClient::FinishRequest(int code) {
  if (FStep == stepIdle) return;
  StopWait();
  SetStep(stepIdle);
  // Posted, so that the next step, like the owner's next request, starts from the loop rather
  // than inside the socket notification that ended this one.
  if (FHighLevel) {
    PostMessage(FMsgStepDone, static_cast<std::uint16_t>(code), FHighLevelRun);
    return;
  }
  FRequestResult = static_cast<std::uint16_t>(code);
  PostMessage(FMsgRequestDone, static_cast<std::uint16_t>(code));
}

void TCustomSmtpClient::NoteFailure(const std::string& response) {
  FLastResponse = response;
  FStatusCode = kSmtpErrClientFailure;
  SetErrorMessage(response);
}

void TCustomSmtpClient::FailRequest(int code, const std::string& response) {
  NoteFailure(response);
  if (!Quitting()) FinishRequest(code);
}

void TCustomSmtpClient::SetErrorMessage(const std::string& msg) {
  if (FErrorMessage.empty()) FErrorMessage = msg;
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
  TriggerResponse(FLastResponse);
  HandleReply();
}

// Every reply line ends here; a final one goes to the handler of the step it answers.
void TCustomSmtpClient::HandleReply() {
  if (DisplayWanted()) TriggerDisplay("< " + FLastResponse);
  if (FState != smtpWaitingBanner && FState != smtpWaitingResponse) return;  // nobody asked
  bool continuation;
  FStatusCode = ParseReplyCode(FLastResponse, continuation);
  if (FReply.Code != -1) FReply.Clear();  // a new reply begins
  FReply.Lines.push_back(FLastResponse);
  if (continuation) {
    FReply.Code = -1;  // open
    CountReplyLine();
    return;
  }
  // A reply code has exactly three digits (RFC 5321 4.2); anything else is not a reply. Beyond
  // 999 a code would also no longer fit the 16-bit request-done code and could read as 0.
  if (FStep != stepGreeting && (FStatusCode == 0 || FStatusCode > 999))
    FStatusCode = kSmtpErrProtocol;
  FReply.Code = FStatusCode;
  if (auto handler = kSteps[FStep].Reply)
    (this->*handler)();
  else
    FinishRequest(Expect());
}

void TCustomSmtpClient::GreetingReply() {
  if (FStatusCode == 220) {
    SetStep(stepConnected);
    TriggerSessionConnected(0);
    FinishRequest(0);
    return;
  }
  // RFC 5321 3.1: a 554 greeting means no service; we close, and the close ends Connect.
  SetErrorMessage(FLastResponse);
  Socket().Close();
}

void TCustomSmtpClient::QuitCloseReply() {
  StartWait(kSteps[stepQuitClose].Wait);
}

void TCustomSmtpClient::StartTlsReply() {
  FinishRequest(Expect());
}

void TCustomSmtpClient::ReceiveError(int error) {
  if (error == WSAEMSGSIZE) {
    // A reply line without end: the server is not speaking SMTP; stop rather than buffer it.
    FailRequest(kSmtpErrLineTooLong, "500 Reply line longer than " + IntToStr(kReplyLineLimit) +
                                         " bytes (#" + IntToStr(error) + ")");
  } else {
    NoteFailure(FLastResponse);
  }
  Socket().Close();  // the open request ends from the close (10004, or 0 for Quit)
}

void TCustomSmtpClient::OnSockSessionClosed(std::uint16_t error) {
  FConnected = false;
  TriggerSessionClosed(error);
  if (FStep == stepOutput) return;  // a file or a size needs no connection
  // A request the close cuts short says why, as a refused connection does; a reply or a failure
  // of our own that came first stays the reason.
  if (FStep != stepIdle && !Quitting())
    SetErrorMessage(error ? "500 Connection lost - Winsock - " + SocketErrorDesc(error) + " (#" +
                                IntToStr(error) + ")"
                          : "500 Connection closed by the server (#" +
                                IntToStr(kSmtpErrConnectionClosed) + ")");
  FinishRequest(Quitting() ? 0 : kSmtpErrConnectionClosed);
}

// ---- high-level requests ----

void TCustomSmtpClient::Open() {
  StartHighLevel(smtpOpen, AuthType == smtpAuthNone
                               ? std::vector<TStep>{stepLookup, stepHelo}
                               : std::vector<TStep>{stepLookup, stepEhlo, stepAuth});
}

void TCustomSmtpClient::Mail() {
  StartHighLevel(smtpMail, {stepMailFrom, stepRcptTo, stepData});
}

void TCustomSmtpClient::StartHighLevel(TSmtpRequest rqType, std::vector<TStep> plan) {
  if (FConnected && !plan.empty() && plan.front() == stepLookup)
    throw SmtpException("SMTP component already connected");
  CheckReady(false);
  FRequestType = rqType;
  FPlan = std::move(plan);
  FPlanPos = 0;
  FHighLevelStep = stepIdle;
  FHighLevelError = 0;
  FHighLevel = true;
  ++FHighLevelRun;
  FLastResponse.clear();
  FErrorMessage.clear();
  NextHighLevelStep(0);
}

void TCustomSmtpClient::NextHighLevelStep(int code) {
  // The code the step ended with, not only its reply: a dropped connection fails the step too.
  if (code != 0) {
    const auto rest = FPlan.begin() + static_cast<std::ptrdiff_t>(FPlanPos);
    // An old server is greeted with HELO instead, and the request goes no further; not when
    // TLS was to follow, which HELO would silently drop.
    if (FHighLevelStep == stepEhlo && std::find(rest, FPlan.end(), stepStartTls) == FPlan.end()) {
      FPlan = {stepHelo};
    } else {
      FHighLevelError = code;
      const bool quit = std::find(rest, FPlan.end(), stepQuit) != FPlan.end();
      FPlan = quit ? std::vector<TStep>{stepQuit} : std::vector<TStep>{};
    }
    FPlanPos = 0;
  }
  if (FPlanPos < FPlan.size()) {
    const TStep step = FPlan[FPlanPos++];
    FHighLevelStep = step;
    FStartingStep = true;
    try {
      if (!kSteps[step].Start) throw SmtpException("Step not supported by this client");
      (this->*kSteps[step].Start)();
      FStartingStep = false;
      return;  // the step's end comes back here
    } catch (const std::exception& e) {
      FStartingStep = false;
      FHighLevelError = kSmtpErrClientFailure;
      FErrorMessage = std::string("500 Internal client error ") + ExceptionClassName(e) + ": \"" +
                      e.what() + "\"";
    }
  }
  EndHighLevel(FHighLevelError);
}

void TCustomSmtpClient::EndHighLevel(int code) {
  FPlan.clear();
  FPlanPos = 0;
  FHighLevelStep = stepIdle;
  FHighLevel = false;
  StopWait();
  SetStep(stepIdle);
  FRequestResult = static_cast<std::uint16_t>(code);
  PostMessage(FMsgRequestDone, static_cast<std::uint16_t>(code));
}

// ---- Connect ----

void TCustomSmtpClient::Connect() {
  CheckReady(false);
  if (FConnected) throw SmtpException("SMTP component already connected");
  FReply.Clear();
  FCaps.Esmtp = false;
  FCaps.StartTls = false;
  FErrorMessage.clear();
  FLastResponse.clear();
  BeginRequest(smtpConnect, stepLookup);
  TLineSocket& s = Socket();
  s.SocketErrs = SocketErrs;
  SetupProxy(s);
  s.OnDataSent = nullptr;
  s.SocketFamily = SocketFamily;
  s.Addr = Host;
  StartWait("the name lookup of " + Host);
  try {
    s.DnsLookup(Host);
  } catch (const std::exception& e) {
    FailRequest(s.LastError() ? s.LastError() : kSmtpErrClientFailure,
                std::string("500 ") + ExceptionClassName(e) + ": " + e.what());
  }
}

void TCustomSmtpClient::OnSockLookupDone(std::uint16_t error) {
  TLineSocket& s = Socket();
  if (error) {
    NoteFailure("500 " + SocketErrorDesc(error) + " (Winsock error #" + IntToStr(error) + ")");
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
  SetStep(stepConnect);
  StartWait("the connection to " + s.Addr + " port " + Port +
            (ProxyType != smtpNoProxy ? " through the proxy " + ProxyServer : std::string()));
  try {
    s.Connect();
  } catch (const std::exception& e) {
    // The socket's error number; a failure must never read as success.
    FailRequest(s.LastError() ? s.LastError() : kSmtpErrClientFailure,
                std::string("500 ") + ExceptionClassName(e) + ": " + e.what());
    return;
  }
  ConnectStarted();
}

void TCustomSmtpClient::HandleSessionConnected(std::uint16_t error) {
  if (error) {
    // A proxy's refusal: its handler left what the proxy answered in LastResponse.
    std::string reason = IsProxyError(error)         ? FLastResponse
                         : error == kSmtpErrProtocol ? std::string("SMTP Protocol Error")
                                                     : "Winsock - " + SocketErrorDesc(error);
    FConnected = false;
    FailRequest(error, "500 Connect error - " + reason + " (#" + IntToStr(error) + ")");
    Socket().Close();
    return;
  }
  FConnected = true;
  SetStep(stepGreeting);
  StartWait(kSteps[stepGreeting].Wait);
}

void TCustomSmtpClient::CountReplyLine() {
  if (static_cast<int>(FReply.Lines.size()) <= kMaxReplyLines - 1) return;
  FReply.Clear();
  FailRequest(kSmtpErrProtocol, "500 More than " + IntToStr(kMaxReplyLines) + " lines in " +
                                    FWaitWhat + " (#" + IntToStr(kSmtpErrProtocol) + ")");
  DropConnection();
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
  if (FStep == stepIdle) return;
  std::uint64_t now = GetTickCount();
  if (now < FWaitDeadline) {
    FWaitTimerSet = true;
    SetTimer(kWaitTimer, static_cast<unsigned>(FWaitDeadline - now));
    return;
  }
  // QUIT has done its work once sent: a server that does not close ends it with the usual 0.
  // Any other request fails; the connection is dropped since a late reply would be taken for
  // the reply to the next command.
  FailRequest(kSmtpErrTimedOut, "500 Timeout waiting for " + FWaitWhat + " (" +
                                    IntToStr(ReplyTimeout) + " s, #" + IntToStr(kSmtpErrTimedOut) +
                                    ")");
  DropConnection();
}

}  // namespace qor
