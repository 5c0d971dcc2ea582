#pragma once
// TSslStream: TLS over a TCP socket that is already connected, for a line socket that starts in
// plain text (STARTTLS) or switches TLS on right after connecting (implicit TLS). The TLS work
// itself is done by the TLS module on memory buffers; this class moves the ciphertext between
// it and the socket, so the program needs no OpenSSL symbol of its own.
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
//      the server sent after its TLS records would be lost. One read and one write may be in
//      progress at a time.
//   3. To end: AsyncShutdown sends close_notify (optional for SMTP, whose QUIT ends the
//      session); closing or cancelling the TCP socket aborts every pending operation, whose
//      handlers then run with asio::error::operation_aborted.
// Every handler runs from the io_context, never inside the call that started the operation.
// Errors: socket errors as asio gives them; TLS errors in SslCategory() (OpenSSL's error number,
// or kSslStreamTruncated when the peer closed without close_notify); asio::error::eof once the
// peer has closed TLS in order.
// Destroying the stream drops its pending operations: their handlers never run. A socket read
// fills the stream's own buffer, so destroy it only once the TCP socket is closed (or replaced),
// or before the loop runs again and the socket is closed. The TCP socket must outlive the stream.
// One thread, as with any asio object.
#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/SslContext.h"

namespace qor {

const std::error_category& SslCategory();
inline constexpr int kSslStreamTruncated = 1;  // the peer closed the stream without close_notify
inline constexpr int kSslUnexpectedResult = 2;

class TSslStream {
 public:
  using TLayer = TSslStream;
  using THandshakeDone = std::function<void(const std::error_code& ec, const std::string& text)>;
  using TIoDone = std::function<void(const std::error_code& ec, std::size_t bytes)>;
  using TVerifyHook = std::function<bool(X509* cert, int depth, bool ok)>;

  // Creates the TLS state from the context (building the context on first use).
  TSslStream(asio::ip::tcp::socket& socket, TSslContext& context);
  ~TSslStream();
  TSslStream(const TSslStream&) = delete;
  TSslStream& operator=(const TSslStream&) = delete;

  // The name the client connected to: sent as SNI and required to match the certificate
  // (RFC 6125 rules, no partial wildcards). An IP literal is matched against the
  // certificate's IP addresses and not sent as SNI (RFC 6066 section 3 forbids it). Call before
  // AsyncHandshake; throws ESslError for an empty host or when OpenSSL refuses the name.
  void SetServerName(const std::string& host);
  // Sees every certificate of the chain with OpenSSL's verdict and returns the verdict to use;
  // a verdict made stricter fails the handshake as an application rejection.
  void SetVerifyHook(TVerifyHook hook);

  void AsyncHandshake(THandshakeDone done);
  void AsyncReadSome(asio::mutable_buffer buffer, TIoDone done);
  void AsyncWriteSome(asio::const_buffer buffer, TIoDone done);
  void AsyncWrite(asio::const_buffer buffer, TIoDone done);  // writes all of it
  void AsyncShutdown(std::function<void(const std::error_code&)> done);

  // The stream as an asio AsyncReadStream / AsyncWriteStream.
  TLayer& Layer() { return *this; }
  using executor_type = asio::any_io_executor;  // NOLINT(readability-identifier-naming)
  // asio's stream concept names these members.
  executor_type get_executor() {  // NOLINT(readability-identifier-naming)
    return FSocket.get_executor();
  }
  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers,  // NOLINT(readability-identifier-naming)
                       Token&& token) {
    return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
        [this](auto handler, const Buffers& b) {
          AsyncReadSome(First<asio::mutable_buffer>(b), Wrap(std::move(handler)));
        },
        token, buffers);
  }
  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers,  // NOLINT(readability-identifier-naming)
                        Token&& token) {
    return asio::async_initiate<Token, void(std::error_code, std::size_t)>(
        [this](auto handler, const Buffers& b) {
          AsyncWriteSome(First<asio::const_buffer>(b), Wrap(std::move(handler)));
        },
        token, buffers);
  }

  SSL* NativeHandle();
  // The server's certificate after the handshake (owned by the stream), or nullptr.
  X509* PeerCertificate();
  // "TLSv1.3, TLS_AES_256_GCM_SHA384 (256 bits), server certificate CN=localhost".
  std::string Description();
  // The English reason for a failed handshake, from the verification result and the error.
  std::string FailureText(const std::error_code& ec);

 private:
  struct TOp;
  using TStep = std::function<TSslWant(std::size_t& bytes, TSslError& err, unsigned long& code)>;
  void Start(TStep step, TIoDone done);
  void Run(const std::shared_ptr<TOp>& op);
  void Finish(const std::shared_ptr<TOp>& op, const std::error_code& ec);
  void SendOutput(std::function<void(const std::error_code&)> then);
  void StartSend();
  void WaitInput(std::function<void(const std::error_code&)> then);
  std::error_code MakeError(TSslError err, unsigned long code);

  template <typename B, typename Seq>
  static B First(const Seq& seq) {
    for (auto it = asio::buffer_sequence_begin(seq); it != asio::buffer_sequence_end(seq); ++it)
      if (B(*it).size() > 0) return B(*it);
    return B();
  }
  template <typename Handler>
  static TIoDone Wrap(Handler&& handler) {
    auto h = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
    return [h](const std::error_code& ec, std::size_t n) { std::move (*h)(ec, n); };
  }

  asio::ip::tcp::socket& FSocket;
  std::unique_ptr<TSslSession> FSession;
  std::string FHost;
  unsigned long FLastCode = 0;  // OpenSSL's number of the last TLS error, for FailureText

  // Ciphertext received and not yet taken by the session; one socket read at a time, whose end
  // every operation waiting for input hears of.
  std::vector<char> FIn;
  std::size_t FInPos = 0, FInEnd = 0;
  bool FReading = false;
  std::vector<std::function<void(const std::error_code&)>> FInputWaiters;
  // Ciphertext to send, in the order the session produced it; one socket write at a time.
  struct TOut {
    std::string Data;
    std::function<void(const std::error_code&)> Then;
  };
  std::deque<TOut> FOut;
  bool FSending = false;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

}  // namespace qor
