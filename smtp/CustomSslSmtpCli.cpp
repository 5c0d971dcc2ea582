#include "smtp/CustomSslSmtpCli.h"

#include "platform/Strings.h"

namespace qor {

std::unique_ptr<TLineSocket> TCustomSslSmtpCli::CreateSocket() {
  auto s = std::make_unique<TSslAsyncSocket>();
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
  if (FSslSocket) FSslSocket->SslContext = context;
}

void TCustomSslSmtpCli::Connect() {
  FStartTlsOffered = false;
  if (TSslAsyncSocket* s = SslSocket()) s->SslEnable = false;
  TSyncSmtpCli::Connect();
}

void TCustomSslSmtpCli::Ehlo() {
  FStartTlsOffered = false;
  TSyncSmtpCli::Ehlo();
}

void TCustomSslSmtpCli::TriggerResponse(const std::string& msg) {
  // "250-STARTTLS" and "250 STARTTLS" count; a keyword with parameters does not (RFC 3207 4
  // defines none).
  if (Step() == stepEhlo) {
    const std::string t = UpperCase(Trim(msg));
    if (t.size() > 4 && t.substr(4, 12) == "STARTTLS") FStartTlsOffered = true;
  }
  TSyncSmtpCli::TriggerResponse(msg);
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
  std::uint16_t steps =
      StepBit(TSmtpStep::Connect) | StepBit(TSmtpStep::Ehlo) | StepBit(TSmtpStep::StartTls);
  if (AuthType != smtpAuthNone) steps |= StepBit(TSmtpStep::Auth);
  StartHighLevel(smtpOpen, steps);
}

void TCustomSslSmtpCli::StartHighLevelStep(TSmtpStep step) {
  if (step != TSmtpStep::StartTls) {
    TSyncSmtpCli::StartHighLevelStep(step);
    return;
  }
  AddHighLevelStep(TSmtpStep::Ehlo);  // the server forgets its capabilities (RFC 3207 4.2)
  StartTls();
}

// ---- implicit TLS ----

void TCustomSslSmtpCli::HandleSessionConnected(std::uint16_t error) {
  if (SslType != smtpTlsImplicit || error) {
    TSyncSmtpCli::HandleSessionConnected(error);
    return;
  }
  FConnected = true;
  TriggerDisplay("! Starting SSL handshake");
  // The state stays smtpConnecting until the handshake has succeeded; the greeting follows it.
  try {
    BeginHandshake();
  } catch (const std::exception& e) {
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
  else if (!FStartTlsOffered)
    refusal = "500 STARTTLS is not available.";
  else if (SslType == smtpTlsImplicit)
    refusal = "500 STARTTLS is not supported with a implicite SSL connection";
  BeginRequest(smtpStartTls, stepStartTls);
  if (refusal) {
    FailRequest(kSmtpErrClientFailure, refusal);
    return;
  }
  SendStep(stepStartTls, "STARTTLS");
}

void TCustomSslSmtpCli::StartTlsReply() {
  if (const int result = Expect({220})) {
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
  if (auto h = OnSslHandshakeDone) h(this, errCode, peerCert, disconnect);
  TSslAsyncSocket& s = *FSslSocket;  // only it raises this event
  if (errCode != 0 || disconnect || s.State() != wsConnected) {
    const std::string why = "SSL handshake failed - " + s.SslHandshakeRespMsg();
    TriggerDisplay(why);
    HandshakeFailed(why);
    return;
  }
  TriggerDisplay(s.SslHandshakeRespMsg());
  if (SslType == smtpTlsImplicit && Step() == stepConnect) {
    SetStep(stepGreeting);
    StartWait("the greeting");
    return;
  }
  FinishRequest(0);
}

}  // namespace qor
