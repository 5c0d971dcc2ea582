#pragma once
// TSslStream: TLS over a TCP socket that is already connected, for a line socket that starts in
// plain text (STARTTLS) or switches TLS on right after connecting (implicit TLS).
//
// How a socket uses it:
//   1. After the TCP connect (and, for STARTTLS, after the 220 reply):
//        tls = std::make_unique<TSslStream>(socket, context);   // may throw ESslError
//        tls->SetServerName(Host);                              // may throw ESslError
//        tls->AsyncHandshake([](const std::error_code& ec, const std::string& text) { ... });
//      The handler runs once on the socket's io_context: ec empty and a one-line description
//      of the session on success; otherwise the error and an English reason fit to follow
//      "SSL handshake failed - ".
//   2. From then on all reads and writes go through the stream: AsyncReadSome / AsyncWrite,
//      or asio's free functions on Layer() (asio::async_read_until(tls->Layer(), buf, "\n",
//      ...)). Nothing may be read from the bare socket once the handshake has started: bytes
//      the server sent after its TLS records would be lost.
//   3. To end: AsyncShutdown sends close_notify (optional for SMTP, whose QUIT ends the
//      session); closing or cancelling the TCP socket aborts every pending operation, whose
//      handlers then run with asio::error::operation_aborted.
// The stream must outlive the handlers of its pending operations, and the TCP socket must
// outlive the stream. One thread, as with any asio object.
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <functional>
#include <string>
#include <system_error>

#include "platform/SslContext.h"

namespace qor {

class TSslStream {
 public:
  using TLayer = asio::ssl::stream<asio::ip::tcp::socket&>;
  using THandshakeDone = std::function<void(const std::error_code& ec, const std::string& text)>;
  using TIoDone = std::function<void(const std::error_code& ec, std::size_t bytes)>;

  // Creates the TLS state from the context (building the context on first use).
  TSslStream(asio::ip::tcp::socket& socket, TSslContext& context);
  TSslStream(const TSslStream&) = delete;
  TSslStream& operator=(const TSslStream&) = delete;

  // The name the client connected to: sent as SNI and required to match the certificate
  // (RFC 6125 rules, no partial wildcards). An IP literal is matched against the
  // certificate's IP addresses and not sent as SNI (RFC 6066 section 3 forbids it). Call before
  // AsyncHandshake; throws ESslError for an empty host or when OpenSSL refuses the name.
  void SetServerName(const std::string& host);

  void AsyncHandshake(THandshakeDone done);
  void AsyncReadSome(asio::mutable_buffer buffer, TIoDone done);
  void AsyncWrite(asio::const_buffer buffer, TIoDone done);  // writes all of it
  void AsyncShutdown(std::function<void(const std::error_code&)> done);

  TLayer& Layer() { return FLayer; }
  SSL* NativeHandle() { return FLayer.native_handle(); }
  // The server's certificate after the handshake (owned by the stream), or nullptr.
  X509* PeerCertificate();
  // "TLSv1.3, TLS_AES_256_GCM_SHA384 (256 bits), server certificate CN=localhost".
  std::string Description();
  // The English reason for a failed handshake, from the verification result and the error.
  std::string FailureText(const std::error_code& ec);

 private:
  TLayer FLayer;
  std::string FHost;
};

}  // namespace qor
