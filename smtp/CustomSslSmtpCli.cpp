/*
 * Adds TLS to the SMTP client, either as soon as the connection stands (implicit) or after a
 * STARTTLS command (explicit). Both ways meet in BeginHandshake, which wires the socket's events
 * and starts the handshake. SslHandshakeDone then lets the request go on, or fails it and drops
 * the connection through HandshakeFailed. They share FSslSocket, a typed pointer that does not own
 * the socket CreateSocket returns.
 */
#include "smtp/CustomSslSmtpCli.h"

#include "platform/Strings.h"

namespace qor {

std::unique_ptr<TLineSocket> TCustomSslSmtpCli::CreateSocket() {
  auto s = std::make_unique<TSslAsyncSocket>(EventLoop().Io());
  s->SslContext = FSslContext;
  FSslSocket = s.get();
  return s;
}

TSslAsyncSocket* TCustomSslSmtpCli::SslSocket() {
  Socket();  // created on first use
  return FSslSocket;
}

void TCustomSslSmtpCli::SetSslContext(TSslContext* context) {
  FSslContext = context;
  // A socket created later takes the context in CreateSocket.
  if (FSslSocket) FSslSocket->SslContext = context;
}

void TCustomSslSmtpCli::Connect() {
  // The socket may still have TLS switched on from an earlier handshake; each connection starts
  // plain until BeginHandshake.
  if (TSslAsyncSocket* s = SslSocket()) s->SslEnable = false;
  TSyncSmtpCli::Connect();
}

void TCustomSslSmtpCli::BeginHandshake() {
  if (!SslSocket()) throw ESslError("the socket of this client cannot do TLS");
  TSslAsyncSocket& s = *FSslSocket;
  s.SslContext = FSslContext;
  s.OnSslHandshakeDone = [this](TSslAsyncSocket*, std::uint16_t e, X509* cert, bool& disc) {
    CallGuarded([&] { SslHandshakeDone(e, cert, disc); });
  };
  s.OnSslVerifyPeer = nullptr;
  if (OnSslVerifyPeer)
    s.OnSslVerifyPeer = [this](TSslAsyncSocket*, X509* cert, int depth, bool& ok) {
      // The handler is copied before the call, so it can reassign the property while it runs.
      if (auto h = OnSslVerifyPeer) h(this, cert, depth, ok);
    };
  s.OnSslCliGetSession = s.OnSslCliNewSession = s.OnSslCliCertRequest = nullptr;
  if (OnSslCliGetSession)
    s.OnSslCliGetSession = [this](TSslAsyncSocket*) { OnSslCliGetSession(this); };
  if (OnSslCliNewSession)
    s.OnSslCliNewSession = [this](TSslAsyncSocket*) { OnSslCliNewSession(this); };
  if (OnSslCliCertRequest)
    s.OnSslCliCertRequest = [this](TSslAsyncSocket*) { OnSslCliCertRequest(this); };
  s.SslEnable = true;
  s.SslServerName = Host;
  StartWait("the TLS handshake with " + Host);
  s.StartSslHandshake();
}

void TCustomSslSmtpCli::HandshakeFailed(const std::string& why) {
  // Ended first, so the close that follows cannot end it with 10004 instead.
  FailRequest(kSmtpErrClientFailure, why);
  if (Socket().State() == wsConnected) Socket().Abort();
}

void TCustomSslSmtpCli::Open() {
  if (SslType != smtpTlsExplicit) {
    TSyncSmtpCli::Open();
    return;
  }
  // The server forgets its capabilities after STARTTLS (RFC 3207 4.2): EHLO again.
  std::vector<TStep> plan{stepLookup, stepEhlo, stepStartTls, stepEhlo};
  // With authentication the plan has five steps, AUTH coming after the second EHLO and so under
  // TLS; without it, four.
  if (AuthType != smtpAuthNone) plan.push_back(stepAuth);
  StartHighLevel(smtpOpen, std::move(plan));
}

void TCustomSslSmtpCli::ConnectStarted() {
  if (SslType != smtpTlsNone && FSslContext) FSslContext->Prepare();
}

// ---- implicit TLS ----

void TCustomSslSmtpCli::HandleSessionConnected(std::uint16_t error) {
  if (SslType != smtpTlsImplicit || error) {
    TSyncSmtpCli::HandleSessionConnected(error);
    return;
  }
  // The base handler is bypassed on this path, so the flag is set here.
  FConnected = true;
  TriggerDisplay("! Starting SSL handshake");
  // The state stays smtpConnecting until the handshake has succeeded; the greeting follows it.
  try {
    BeginHandshake();
  } catch (const std::exception& e) {
    // BeginHandshake also throws when there is no TLS socket, hence the check.
    if (FSslSocket) FSslSocket->SslEnable = false;
    HandshakeFailed(std::string("SSL Handshake failed ") + ExceptionClassName(e) + " " + e.what());
  }
}

// ---- STARTTLS ----

void TCustomSslSmtpCli::StartTls() {
  CheckReady();
  const char* refusal = nullptr;
  if (!EsmtpSupported())
    refusal = "500 ESMTP not supported.";
  else if (!StartTlsOffered())
    refusal = "500 STARTTLS is not available.";
  else if (SslType == smtpTlsImplicit)
    refusal = "500 STARTTLS is not supported with a implicite SSL connection";
  // The request is begun even for a refusal, so that FailRequest has an open request to end.
  BeginRequest(smtpStartTls, stepStartTls);
  if (refusal) {
    FailRequest(kSmtpErrClientFailure, refusal);
    return;
  }
  SendStep(stepStartTls, "");
}

void TCustomSslSmtpCli::StartTlsReply() {
  if (const int result = Expect()) {
    FinishRequest(result);
    return;
  }
  SetStep(stepTlsHandshake);
  TriggerDisplay("Starting SSL handshake");
  try {
    BeginHandshake();
  } catch (const std::exception& e) {
    if (FSslSocket) FSslSocket->SslEnable = false;
    HandshakeFailed(std::string(ExceptionClassName(e)) + " " + e.what());
  }
}

// ---- the end of the handshake ----

void TCustomSslSmtpCli::SslHandshakeDone(std::uint16_t errCode, X509* peerCert, bool& disconnect) {
  // The handler runs before the result is judged: with errCode 0 it can still set disconnect and
  // turn a good handshake into a failure.
  if (auto h = OnSslHandshakeDone) h(this, errCode, peerCert, disconnect);
  TSslAsyncSocket& s = *FSslSocket;  // only it raises this event
  if (errCode != 0 || disconnect || s.State() != wsConnected) {
    const std::string why = "SSL handshake failed - " + s.SslHandshakeRespMsg();
    TriggerDisplay(why);
    HandshakeFailed(why);
    return;
  }
  TriggerDisplay(s.SslHandshakeRespMsg());
  // With implicit TLS the connect request stays open, now waiting for the greeting.
  if (SslType == smtpTlsImplicit && Step() == stepConnect) {
    SetStep(stepGreeting);
    StartWait("the greeting");
    return;
  }
  // After STARTTLS the handshake completes the request; within Open the second EHLO follows.
  FinishRequest(0);
}

}  // namespace qor
