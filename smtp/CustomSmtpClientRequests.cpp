// The requests: the commands (HELO, EHLO, VRFY, AUTH, MAIL FROM, RCPT TO, QUIT, RSET), Abort,
// DATA and its line pump, the message to a file or measured, and the proxy set-up.
#include <cerrno>
#include <cstring>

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
  FCaps.Size = false;
  FCaps.MaxSize = 0;
  BeginRequest(smtpHelo, stepHelo);
  SendStep(stepHelo, SignOnName());
}

void TCustomSmtpClient::Ehlo() {
  CheckReady();
  FCaps.ClearList();
  BeginRequest(smtpEhlo, stepEhlo);
  SendStep(stepEhlo, SignOnName());
}

void TCustomSmtpClient::EhloReply() {
  FCaps.Parse(FReply);
  const int result = Expect();
  if (result == 0) FCaps.Esmtp = true;
  FinishRequest(result);
}

void TCustomSmtpClient::Vrfy() {
  CheckReady();
  BeginRequest(smtpVrfy, stepVrfy);
  SendStep(stepVrfy, HdrTo);
}

bool TCustomSmtpClient::RefuseBadAddresses(bool sender, bool recipients) {
  auto bad = [](const std::string& a) {
    return a.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
  };
  bool refused = sender && bad(FromName);
  for (int i = 0; recipients && !refused && i < static_cast<int>(RcptName.Count()); ++i)
    refused = bad(RcptName[i]);
  if (refused)
    FailRequest(kSmtpErrClientFailure, "500 Address holds CR, LF or NUL: nothing sent (#" +
                                           IntToStr(kSmtpErrClientFailure) + ")");
  return refused;
}

void TCustomSmtpClient::MailFrom() {
  CheckReady();
  BeginRequest(smtpMailFrom, stepMailFrom);
  // Within Mail the recipients are checked too, so that no MAIL FROM goes out for them.
  if (RefuseBadAddresses(true, FHighLevel && FRequestType == smtpMail)) return;
  SendStep(stepMailFrom, "<" + ParseAddress(FromName).Address + ">" +
                             (MailParameters.empty() ? "" : " " + MailParameters));
}

void TCustomSmtpClient::RcptTo() {
  if (RcptName.Empty()) throw SmtpException("RcptName list is empty");
  CheckReady();
  BeginRequest(smtpRcptTo, stepRcptTo);
  if (RefuseBadAddresses(false, true)) return;
  FRcptIndex = 0;
  SendRcptTo();
}

void TCustomSmtpClient::SendRcptTo() {
  SendStep(stepRcptTo, "<" + ParseAddress(RcptName[FRcptIndex]).Address + ">" +
                           (RcptParameters.empty() ? "" : " " + RcptParameters));
}

// The reply to the last recipient ends the request; any other goes on with the next one.
void TCustomSmtpClient::RcptToReply() {
  const int result = Expect();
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
    SendStep(stepQuit, "");
  else
    FinishRequest(0);
}

void TCustomSmtpClient::QuitReply() {
  const int result = Expect();
  if (FConnected) {
    SetStep(stepQuitClose);
    StartWait(kSteps[stepQuitClose].Wait);  // QUIT ends with the close
  } else {
    FinishRequest(result);
  }
}

void TCustomSmtpClient::Rset() {
  CheckReady();
  BeginRequest(smtpRset, stepRset);
  SendStep(stepRset, "");
}

void TCustomSmtpClient::StartTls() {
  throw SmtpException("Step not supported by this client");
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

// ---- AUTH: each final reply goes to the socket-free auth session, which says what to send ----

void TCustomSmtpClient::Auth() {
  CheckReady();
  TSmtpAuthParams p;
  p.AuthType = AuthType;
  p.EsmtpSupported = FCaps.Esmtp;
  p.Capabilities = FCaps.Auth.Lines;
  p.Username = Username;
  p.Password = Password;
  p.AuthzId = FromName;
  p.Host = Host;
  p.Port = Port;
  // When nothing is sent the request still ends through OnRequestDone.
  BeginRequest(smtpAuth, stepAuth);
  ApplyAuth(FAuthSession.Start(p));
}

void TCustomSmtpClient::AuthReply() {
  Expect();
  ApplyAuth(FAuthSession.Reply(FStatusCode, FLastResponse));
}

void TCustomSmtpClient::ApplyAuth(const TSmtpAuthAction& act) {
  if (act.Outcome == TSmtpAuthOutcome::Send) {
    FAuthExpected = act.ExpectedCode;
    SendStep(stepAuth, act.Line, &act.Shown);
    return;
  }
  if (!act.LastResponse.empty()) {
    FailRequest(act.Code, act.LastResponse);  // the client's own finding, such as a bad challenge
    return;
  }
  // The server refused; the session may name the reason better than the reply does.
  if (!act.ErrorMessage.empty()) FErrorMessage = act.ErrorMessage;
  FinishRequest(act.Code);
}

// ---- DATA: the header list and the body hook are the source, the sinks take the lines ----

TStringList& TCustomSmtpClient::HdrLines() {
  if (!FHdrLines) FHdrLines = std::make_unique<TStringList>();
  return *FHdrLines;
}

void TCustomSmtpClient::BuildHeaderLines() {
  HdrLines().Clear();
}

void TCustomSmtpClient::Data() {
  // Checked before the build so that a refused call leaves the header list of a running DATA
  // alone.
  CheckDataReady();
  const bool output = FStep == stepOutput;  // SendToFile or CalcMsgSize runs it
  const TSmtpSendMode mode = output ? smtpToStream : SendMode;
  if (!output) {
    FSizeCalc = false;
    FOutputError = 0;
    BeginRequest(smtpData, mode == smtpToStream ? stepOutput : stepData);
  }
  if (mode == smtpToStream) {
    FServer = nullptr;
  } else {
    if (!FServerSink) FServerSink = std::make_unique<TSmtpSocketSink>(Socket());
    FServer = FServerSink.get();
  }
  FCopy = mode == smtpToSocket ? nullptr : FSizeCalc ? static_cast<TSmtpSink*>(&FCount) : &FFile;
  ++FDataRun;
  FDataEndSent = false;
  FLineNum = 0;
  FMoreLines = true;
  FHdrIndex = OwnHeaders ? 0 : -1;
  if (MessageSource) {
    MessageSource->Rewind();
    HdrLines().Clear();
  } else {
    BuildHeaderLines();
  }
  if (!FServer) {
    DataNext();
    return;
  }
  SendStep(stepData, "");
}

void TCustomSmtpClient::DataReply() {
  const int result = Expect();
  if (result) {
    FinishRequest(result);  // DATA refused: nothing of the message is sent
    return;
  }
  SetStep(stepBody);
  DataNext();
}

TCustomSmtpClient::TLineResult TCustomSmtpClient::NextMessageLine(std::string_view& line,
                                                                  bool& stuff) {
  TStringList& hdr = HdrLines();
  if (FHdrIndex < static_cast<int>(hdr.Count())) ++FHdrIndex;
  if (FHdrIndex < static_cast<int>(hdr.Count())) {
    const std::string& h = hdr[FHdrIndex];
    std::size_t n = std::min<std::size_t>(h.size(), kDataBufSize - 1);
    std::memcpy(FDataBuf, h.data(), n);
    FDataBuf[n] = 0;
    TriggerHeaderLine(FDataBuf, kDataBufSize);
    FDataBuf[kDataBufSize - 1] = 0;
    line = FDataBuf;
    stuff = false;  // header lines are never dot-stuffed
    return TLineResult::Line;
  }
  if (!FMoreLines) return TLineResult::End;
  ++FLineNum;
  if (MessageSource) return NextSourceLine(line, stuff);
  FDataBuf[0] = 0;
  try {
    TriggerGetData(FLineNum, FDataBuf, kDataMaxLen, FMoreLines);
  } catch (...) {
    FMoreLines = false;  // a producer that fails ends the body; the message is still closed
  }
  if (FStep == stepIdle) return TLineResult::Stopped;  // the producer ended the request
  if (!FMoreLines) return TLineResult::End;
  FDataBuf[kDataBufSize - 1] = 0;  // a hook that overran its length still gets a terminator
  line = std::string_view(FDataBuf, std::strlen(FDataBuf));
  stuff = true;
  return TLineResult::Line;
}

TCustomSmtpClient::TLineResult TCustomSmtpClient::NextSourceLine(std::string_view& line,
                                                                 bool& stuff) {
  stuff = true;
  switch (MessageSource->NextLine(line)) {
    case TMessageSource::TNext::Line: return TLineResult::Line;
    case TMessageSource::TNext::End: FMoreLines = false; return TLineResult::End;
    case TMessageSource::TNext::Failed: break;
  }
  // Without its final "." the server keeps nothing of a message that could not be read whole.
  FMoreLines = false;
  FailBody("500 " + MessageSource->Error());
  return TLineResult::Stopped;
}

void TCustomSmtpClient::DataNext() {
  std::string_view line;
  bool stuff = false;
  // A lost connection: the session-closed handling ends the request.
  TLineResult next = FServer && !FConnected ? TLineResult::Stopped : NextMessageLine(line, stuff);
  if (next != TLineResult::Stopped && FServer && !FConnected) next = TLineResult::Stopped;
  if (next == TLineResult::Line) {
    SendDataLine(line, stuff);
    return;
  }
  Socket().OnDataSent = nullptr;
  if (next == TLineResult::End) EndOfMessage();
}

void TCustomSmtpClient::SendDataLine(std::string_view plain, bool stuff) {
  const std::string_view wire = stuff ? DotStuff(plain, FStuffed) : plain;
  if (!FSizeCalc && DisplayWanted()) TriggerDisplay("> " + std::string(wire));
  FLineLen = static_cast<int>(wire.size()) + 2;  // with its CR LF
  if (FCopy && !FCopy->Write(plain)) {
    OutputFailed(
        EInOutError("Cannot write to \"" + FFile.FileName() + "\": " + std::strerror(errno)));
    if (FStep == stepIdle) return;  // the output failed and ended the request
  }
  if (!FServer) {
    // The next line is produced from the loop, so that the loop runs between two lines.
    PostMessage(FMsgDataNext, FDataRun);
    return;
  }
  Socket().OnDataSent = [this](TLineSocket*, std::uint16_t) {
    CallGuarded([this] { DataLineSent(); });
  };
  FServer->Write(wire);
  StartWait(kSteps[stepBody].Wait);
}

void TCustomSmtpClient::EndOfMessage() {
  if (FCopy) FinishOutput();
  if (!FServer) {
    FinishRequest(FOutputError);  // a DATA to the output alone; the others have ended already
    return;
  }
  if (FStep == stepIdle) return;  // the copy could not be written
  FDataEndSent = true;
  SendStep(stepDataEnd, "");
}

void TCustomSmtpClient::FailBody(const std::string& response) {
  if (!FServer) {
    NoteFailure(response);
    FOutputError = kSmtpErrClientFailure;
    FinishOutput();
    return;
  }
  FailRequest(kSmtpErrClientFailure, response);
  DropConnection();
}

void TCustomSmtpClient::DataLineSent() {
  // A counted line was not sent anywhere.
  if (!FSizeCalc) TriggerMessageDataSent(FLineLen);
  DataNext();
}

// ---- the message to a file or only measured ----

void TCustomSmtpClient::SendToFile(const std::string& fileName) {
  CheckReady(false);
  if (SendMode != smtpToStream) throw SmtpException("SendToFile requires SendMode smtpToStream");
  if (fileName.empty()) throw SmtpException("File name not specified");
  BeginRequest(smtpToFile, stepOutput);
  FLastResponse.clear();
  FStatusCode = 0;
  FOutputError = 0;
  FSizeCalc = false;
  FServer = FCopy = nullptr;
  TriggerCommand("SendToFile");
  if (DisplayWanted()) TriggerDisplay("> SendToFile");
  // A file that cannot be created ends the request like one that cannot be written.
  if (!FFile.Open(fileName)) {
    OutputFailed(EInOutError("Cannot create file \"" + fileName + "\": " + FFile.OpenError()));
    return;
  }
  RunOutputData();
}

void TCustomSmtpClient::CalcMsgSize() {
  CheckReady(false);
  BeginRequest(smtpCalcMsgSize, stepOutput);
  FOutputError = 0;
  FSizeCalc = true;  // the lines are counted, not shown
  FServer = FCopy = nullptr;
  FMessageSize = 0;
  FCount.Size = 0;
  TriggerCommand("CalcMsgSize");
  if (DisplayWanted()) TriggerDisplay("> CalcMsgSize");
  RunOutputData();
}

void TCustomSmtpClient::RunOutputData() {
  try {
    Data();
  } catch (...) {
    FSizeCalc = false;
    CloseOutput();
    SetStep(stepIdle);
    throw;
  }
}

void TCustomSmtpClient::MailFromSIZE() {
  CheckReady();
  BeginRequest(smtpMailFromSIZE, stepMailFromSize);
  if (RefuseBadAddresses(true, false)) return;
  // RFC 1870 6: the size as the message is sent, CR LF included, without transparency dots.
  SendStep(stepMailFromSize, "<" + ParseAddress(FromName).Address +
                                 "> SIZE=" + IntToStr(FMessageSize) +
                                 (MailParameters.empty() ? "" : " " + MailParameters));
}

void TCustomSmtpClient::OutputFailed(const std::exception& e) {
  FLastResponse = std::string("500 ") + ExceptionClassName(e) + " " + e.what();
  FStatusCode = FOutputError = kSmtpErrClientFailure;
  const bool copying = FServer != nullptr;
  FinishOutput();
  if (!copying) return;
  CloseAttachment();
  SetErrorMessage(FLastResponse);
  TriggerResponse(FLastResponse);
  FinishRequest(kSmtpErrClientFailure);
  if (FSocket) FSocket->Abort();  // without the final "." the server keeps nothing
}

bool TCustomSmtpClient::CloseOutput() {
  return FFile.Close();
}

void TCustomSmtpClient::FinishOutput() {
  if (FSizeCalc) {
    FSizeCalc = false;
    FMessageSize = FCount.Size;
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
        "500 EInOutError Cannot write to \"" + FFile.FileName() + "\": " + std::strerror(errno);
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

// ---- the proxy ----

// Hands the client's proxy properties to the socket at Connect.
void TCustomSmtpClient::SetupProxy(TLineSocket& socket) {
  // Both set-ups are cleared first: a SOCKS server left from an earlier Connect must not stay
  // in front of an HTTP tunnel chosen since (or of a direct connection).
  socket.Socks = TSocksSetup();
  socket.HttpTunnel = THttpTunnelSetup();
  socket.OnSocksError = nullptr;
  socket.OnHttpTunnelError = nullptr;
  auto keep = [this](TLineSocket*, int, const std::string& msg) { FLastResponse = msg; };
  // Both set-ups take the same server, port and credentials.
  auto fillServer = [this](auto& setup) {
    setup.Server = ProxyServer;
    setup.Port = ProxyPort;
    setup.Usercode = ProxyUserCode;
    setup.Password = ProxyPassword;
  };
  switch (ProxyType) {
    case smtpSocks4:
    case smtpSocks4A:
    case smtpSocks5:
      socket.Socks.Level = ProxyType == smtpSocks4 ? "4" : ProxyType == smtpSocks4A ? "4A" : "5";
      fillServer(socket.Socks);
      socket.Socks.Authentication = socksAuthenticateUsercode;
      socket.OnSocksError = keep;
      break;
    case smtpHttpProxy:
      socket.HttpTunnel.AuthType = ProxyHttpAuthType;
      fillServer(socket.HttpTunnel);
      socket.OnHttpTunnelError = keep;
      break;
    case smtpNoProxy: break;
  }
}

}  // namespace qor
