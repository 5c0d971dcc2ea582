#include "platform/SslAsyncSocket.h"

#include <asio/post.hpp>

#include "platform/SocketErrors.h"
#include "platform/SslStream.h"

namespace qor {

TSslAsyncSocket::TSslAsyncSocket(asio::io_context& io) : TAsyncSocket(io) {}
TSslAsyncSocket::~TSslAsyncSocket() {
  // Closed before the stream goes, so no read can still fill the stream's buffer.
  asio::error_code ignored;
  Socket().close(ignored);
}

void TSslAsyncSocket::Connect() {
  // Every connection starts in plain text. A busy socket refuses below and keeps its session;
  // otherwise the last connection is closed, so its TLS state can go: nothing reads into the
  // stream's buffer any more, and the stream's queued completions find it gone.
  const TSocketState st = State();
  if (st != wsDnsLookup && st != wsConnecting && st != wsConnected) {
    SslEnable = false;
    FTls.reset();
    FHandshaking = FEstablished = false;
    FPendingRead = FPendingWrite = nullptr;
    FRespMsg.clear();
  }
  TAsyncSocket::Connect();
}

void TSslAsyncSocket::SessionStarted() {
  // Reading starts one loop turn later, so that an owner enabling TLS from OnSessionConnected
  // (implicit TLS) gets the server's first bytes through TLS: a read already pending on the
  // plain socket would swallow them.
  auto guard = Guard();
  asio::post(Socket().get_executor(), [this, guard] {
    if (guard()) StartRead();
  });
}

void TSslAsyncSocket::StartSslHandshake() {
  if (!SslEnable) throw ESslError("TLS is not enabled on this socket");
  if (State() != wsConnected) throw ESslError("the socket is not connected");
  if (FTls) throw ESslError("TLS was already started on this connection");
  if (!SslContext) throw ESslError("no TLS context is assigned to the socket");
  auto tls = std::make_unique<TSslStream>(Socket(), *SslContext);
  tls->SetServerName(SslServerName);
  // The owner sees each certificate and may veto it; OpenSSL's verdict can only get stricter,
  // so no handler can make an untrusted chain or a wrong name pass.
  if (OnSslVerifyPeer) {
    tls->SetVerifyHook([this](X509* cert, int depth, bool preverifyOk) {
      bool ok = preverifyOk;
      try {
        if (auto h = OnSslVerifyPeer) h(this, cert, depth, ok);
      } catch (...) {
        ok = false;  // an exception cannot cross OpenSSL; a handler that failed has not approved
      }
      return preverifyOk && ok;
    });
  }
  DiscardReceived();
  FTls = std::move(tls);
  FHandshaking = true;
  FEstablished = false;
  FRespMsg.clear();
  auto guard = Guard();
  FTls->AsyncHandshake([this, guard](const std::error_code& ec, const std::string& text) {
    if (guard()) HandshakeDone(ec, text);
  });
}

void TSslAsyncSocket::HandshakeDone(const std::error_code& ec, const std::string& text) {
  FHandshaking = false;
  FRespMsg = text;
  std::uint16_t err = 0;
  if (ec) {
    // A peer that breaks off or does not speak TLS is a TLS failure like a bad certificate;
    // a failing socket keeps its own number.
    const bool tlsFailure = ec.category() == SslCategory() || ec == asio::error::eof;
    const int wsa = tlsFailure ? 0 : WinsockErrorFromErrorCode(ec);
    err = wsa ? static_cast<std::uint16_t>(wsa) : kSslHandshakeFailed;
  }
  FEstablished = err == 0;
  bool disconnect = false;
  auto guard = Guard();
  X509* cert = FTls ? FTls->PeerCertificate() : nullptr;
  if (auto h = OnSslHandshakeDone) h(this, err, cert, disconnect);
  if (!guard()) return;  // the handler ended the session
  if (err || disconnect) {
    FEstablished = false;
    Abort();
    return;
  }
  ResumeIo();
}

void TSslAsyncSocket::ResumeIo() {
  auto guard = Guard();
  if (auto w = std::move(FPendingWrite)) {
    FPendingWrite = nullptr;
    w();
  }
  if (!guard()) return;
  if (auto r = std::move(FPendingRead)) {
    FPendingRead = nullptr;
    r();
  }
}

void TSslAsyncSocket::AsyncRead(asio::mutable_buffer buf, THandler h) {
  if (!FTls) {
    TAsyncSocket::AsyncRead(buf, std::move(h));
    return;
  }
  if (FHandshaking) {
    FPendingRead = [this, buf, h = std::move(h)]() mutable { AsyncRead(buf, std::move(h)); };
    return;
  }
  if (!FEstablished) return;  // the handshake failed: the connection is being dropped
  FTls->AsyncReadSome(buf, [h = std::move(h)](const std::error_code& ec, std::size_t n) {
    // A server that closes after 221 without close_notify ends the session in order: SMTP has
    // its own end (the reply to QUIT), so truncation cannot forge one.
    h(ec == std::error_code(kSslStreamTruncated, SslCategory()) ? asio::error::eof : ec, n);
  });
}

void TSslAsyncSocket::AsyncWrite(asio::const_buffer buf, THandler h) {
  if (!FTls) {
    TAsyncSocket::AsyncWrite(buf, std::move(h));
    return;
  }
  if (FHandshaking) {
    FPendingWrite = [this, buf, h = std::move(h)]() mutable { AsyncWrite(buf, std::move(h)); };
    return;
  }
  if (!FEstablished) return;
  FTls->AsyncWrite(buf, std::move(h));
}

}  // namespace qor
