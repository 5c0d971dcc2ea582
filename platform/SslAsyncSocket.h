#pragma once
// TSslAsyncSocket: the line socket of TAsyncSocket that can secure its connection with TLS.
// It starts every connection in plain text; the owner switches TLS on once connected, right
// away (implicit TLS) or after the server has agreed to it (STARTTLS), and from the end of a
// successful handshake on, lines, the send buffer, OnDataSent, Close and Abort work as before,
// through TLS. No TLS state exists until a handshake starts, so a plain-text session costs what
// TAsyncSocket costs.
//
// Use (client side only):
//   1. Connect as usual; wait for OnSessionConnected(0) (for STARTTLS: for the 220 reply).
//   2. SslEnable = true; SslServerName = the host name the user gave (or an IP literal);
//      StartSslHandshake() - throws ESslError when TLS cannot start (no context, the context
//      cannot be built, an empty server name, TLS not enabled or not connected). Nothing was
//      sent then; the connection is untouched.
//   3. Exactly one OnSslHandshakeDone(sender, errCode, peerCert, disconnect) follows, unless the
//      session ends first (Close, Abort, a timeout of the owner): then none. errCode is 0 on
//      success, else a non-zero number (a Winsock number for a socket error, kSslHandshakeFailed
//      for a TLS failure). SslHandshakeRespMsg describes the outcome in one English line: the
//      protocol, cipher and server certificate, or the reason of the failure. The handler may set
//      disconnect. After a failure, or with disconnect set, the socket aborts the session once the
//      handler has returned, unless the handler ended it already: nothing is ever read from or
//      written to a connection whose handshake failed.
// While the handshake runs, nothing is read or written on the plain connection: bytes the
// peer sent in plain text before its TLS records (after the STARTTLS reply) are discarded
// (RFC 3207 section 4.2: nothing learnt before TLS may be trusted), and reads and writes the
// line machinery asks for wait until the handshake has succeeded.
//
// Verification is the context's: chain against the trusted roots and SslServerName against
// the certificate (TSslStream). OnSslVerifyPeer is raised once per certificate of the chain
// with OpenSSL's verdict; a handler can reject a certificate that passed, never accept one that
// failed. The session and client-certificate events are kept for owners that set them; they
// are not raised, since the context caches no sessions and the client has no certificate.
//
// A new Connect switches TLS off (SslEnable false, the TLS state of the last session dropped).
#include <openssl/types.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/AsyncSocket.h"
#include "platform/SslContext.h"

namespace qor {

class TSslStream;

class TSslAsyncSocket : public TAsyncSocket {
 public:
  using THandshakeDone = std::function<void(TSslAsyncSocket* sender, std::uint16_t errCode,
                                            X509* peerCert, bool& disconnect)>;
  // Depth 0 is the server's certificate; ok holds OpenSSL's verdict and may only be cleared.
  using TVerifyPeer = std::function<void(TSslAsyncSocket* sender, X509* cert, int depth, bool& ok)>;
  using TSslEvent = std::function<void(TSslAsyncSocket* sender)>;

  // errCode of a handshake that failed in TLS itself (certificate, protocol, peer not speaking
  // TLS); socket errors keep their Winsock number.
  static constexpr std::uint16_t kSslHandshakeFailed = 0xFFFF;

  explicit TSslAsyncSocket(asio::io_context& io);
  ~TSslAsyncSocket() override;

  TSslContext* SslContext = nullptr;  // not owned; must outlive the session
  bool SslEnable = false;
  std::string SslServerName;
  THandshakeDone OnSslHandshakeDone;
  TVerifyPeer OnSslVerifyPeer;
  TSslEvent OnSslCliGetSession, OnSslCliNewSession, OnSslCliCertRequest;

  void Connect() override;
  void StartSslHandshake();
  // The last handshake's one-line description (see above); empty before the first.
  const std::string& SslHandshakeRespMsg() const { return FRespMsg; }
  // True from the end of a successful handshake to the end of the session.

 protected:
  void AsyncRead(asio::mutable_buffer buf, THandler h) override;
  void AsyncWrite(asio::const_buffer buf, THandler h) override;
  void SessionStarted() override;

 private:
  void HandshakeDone(const std::error_code& ec, const std::string& text);
  void ResumeIo();

  // The socket alone owns the stream: the stream's pending operations must not keep it (and
  // themselves) alive. Dropped only once the connection it reads from is closed.
  std::unique_ptr<TSslStream> FTls;
  bool FHandshaking = false;
  bool FEstablished = false;
  std::string FRespMsg;
  // Reads and writes asked for while the handshake runs; at most one of each (TAsyncSocket
  // keeps one read and one write in flight).
  std::function<void()> FPendingRead, FPendingWrite;
};

}  // namespace qor
