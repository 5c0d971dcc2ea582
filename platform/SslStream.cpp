/*
 * Runs TLS operations over a TCP socket by passing ciphertext between the socket and an in-memory
 * session. Each operation becomes a TOp: Start posts it, Run calls its step until the session
 * needs no more, and Finish reports the result. A read and a write in progress together share the
 * session, the input buffer and the output queue, with one socket read and one socket write under
 * way at a time. Callbacks hold a weak pointer to FAlive and check it before touching the stream,
 * which may be gone by then.
 */
#include "platform/SslStream.h"

#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include "platform/AsyncSocket.h"

namespace qor {

namespace {

class TSslCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tls"; }
  std::string message(int ev) const override {
    if (ev == kSslStreamTruncated) return "stream truncated";
    if (ev == kSslUnexpectedResult) return "unexpected result";
    // Only an error the module reported carries another number, so the module is loaded.
    return SslErrorText(static_cast<unsigned long>(static_cast<unsigned>(ev)));
  }
};

constexpr std::size_t kInputChunk = std::size_t{17} * 1024;  // one TLS record and its overhead

}  // namespace

// Error categories compare by address, so everything must use this one instance for the
// comparisons in FailureText to work.
const std::error_category& SslCategory() {
  static const TSslCategory kCategory;
  return kCategory;
}

// One TLS operation: engine calls and socket I/O until the engine is done.
struct TSslStream::TOp {
  TStep Step;
  TIoDone Done;
  // Plaintext moved so far, summed over all steps of the operation.
  std::size_t Bytes = 0;
};

TSslStream::TSslStream(asio::ip::tcp::socket& socket, TSslContext& context)
    : FSocket(socket), FSession(context.NewSession()) {}

TSslStream::~TSslStream() = default;

void TSslStream::SetServerName(const std::string& host) {
  if (host.empty()) throw ESslError("no host name to check the server certificate against");
  FHost = host;
  std::error_code ec;
  asio::ip::make_address(host, ec);
  std::string err;
  if (!FSession->SetServerName(host, !ec, err)) throw ESslError(err);
}

void TSslStream::SetVerifyHook(TVerifyHook hook) {
  FSession->SetVerifyHook(std::move(hook));
}

std::error_code TSslStream::MakeError(TSslError err, unsigned long code) {
  switch (err) {
    case seNone: return {};
    case seClosed: return asio::error::eof;
    case seTruncated: return {kSslStreamTruncated, SslCategory()};
    case seUnexpected: return {kSslUnexpectedResult, SslCategory()};
    case seTls:
      // Kept in full because the error_code below holds just 31 bits of it; FailureText passes
      // this number back to the module.
      FLastCode = code;
      // OpenSSL's packed numbers fit in 31 bits (library and reason); 0 would read as success.
      return {code & 0x7FFFFFFF ? static_cast<int>(code & 0x7FFFFFFF) : kSslUnexpectedResult,
              SslCategory()};
  }
  // Reached only if err holds a value outside the enumerators.
  return {kSslUnexpectedResult, SslCategory()};
}

// The operation is shared because each callback that continues it needs to hold it, and
// std::function requires its captures to be copyable.
void TSslStream::Start(TStep step, TIoDone done) {
  auto op = std::make_shared<TOp>();
  op->Step = std::move(step);
  op->Done = std::move(done);
  // Never complete inside the call that started the operation.
  std::weak_ptr<int> alive = FAlive;
  asio::post(FSocket.get_executor(), [this, alive, op] {
    if (!alive.expired()) Run(op);
  });
}

// Loops as long as buffered input can satisfy the step. Otherwise it leaves a callback with
// WaitInput or SendOutput and returns; that callback enters Run again or finishes the operation.
void TSslStream::Run(const std::shared_ptr<TOp>& op) {
  for (;;) {
    TSslError err = seNone;
    unsigned long code = 0;
    std::size_t bytes = 0;
    const TSslWant want = op->Step(bytes, err, code);
    op->Bytes += bytes;
    const std::error_code ec = MakeError(err, code);
    switch (want) {
      case swInputAndRetry:
        // Leftover ciphertext goes in first, and FInPos moves by what the session took. A new
        // socket read overwrites FIn from its start, so waiting is allowed only once the buffer is
        // used up.
        if (FInPos < FInEnd) {
          FInPos += FSession->PutInput(FIn.data() + FInPos, FInEnd - FInPos);
          continue;
        }
        WaitInput([this, op](const std::error_code& rec) {
          if (rec)
            Finish(op, rec);
          else
            Run(op);
        });
        return;
      case swOutputAndRetry:
      case swOutput: {
        // With an error there is no retry, but the ciphertext produced alongside it is still sent
        // before ec is reported. A failed socket write takes precedence over ec.
        const bool retry = want == swOutputAndRetry && !ec;
        SendOutput([this, op, ec, retry](const std::error_code& wec) {
          if (wec)
            Finish(op, wec);
          else if (retry)
            Run(op);
          else
            Finish(op, ec);
        });
        return;
      }
      case swDone: Finish(op, ec); return;
    }
  }
}

// Done is moved out first, so it runs at most once and stays alive if the handler destroys the
// stream; no member may be touched after the call. On an error the count is given as 0, even if
// some bytes were moved.
void TSslStream::Finish(const std::shared_ptr<TOp>& op, const std::error_code& ec) {
  TIoDone done = std::move(op->Done);
  op->Done = nullptr;
  if (done) done(ec, ec ? 0 : op->Bytes);
}

// Takes all the ciphertext waiting in the session, which may include another operation's. The
// entry can therefore be empty; it is queued all the same, so that its callback runs after the
// data ahead of it has been written.
void TSslStream::SendOutput(std::function<void(const std::error_code&)> then) {
  TOut out;
  char chunk[16 * 1024];
  while (std::size_t n = FSession->TakeOutput(chunk, sizeof chunk)) out.Data.append(chunk, n);
  out.Then = std::move(then);
  FOut.push_back(std::move(out));
  if (!FSending) StartSend();
}

void TSslStream::StartSend() {
  FSending = true;
  std::weak_ptr<int> alive = FAlive;
  // The write uses the string inside the queue. Appending to a deque leaves references to its
  // elements valid, so SendOutput may add entries meanwhile, but the front must stay until the
  // write ends.
  asio::async_write(FSocket, asio::buffer(FOut.front().Data),
                    [this, alive](const std::error_code& ec, std::size_t) {
                      if (alive.expired()) return;
                      auto then = std::move(FOut.front().Then);
                      FOut.pop_front();
                      FSending = false;
                      // The next write starts before the callback runs, because the callback may
                      // queue more output or destroy the stream.
                      if (!FOut.empty()) StartSend();
                      then(ec);
                    });
}

void TSslStream::WaitInput(std::function<void(const std::error_code&)> then) {
  FInputWaiters.push_back(std::move(then));
  // A read under way will wake this waiter too. Returning here also keeps FIn from being resized
  // while the socket is filling it.
  if (FReading) return;
  FReading = true;
  if (FIn.size() < kInputChunk) FIn.resize(kInputChunk);
  std::weak_ptr<int> alive = FAlive;
  QuickAck(FSocket);
  FSocket.async_read_some(
      asio::buffer(FIn), [this, alive](const std::error_code& ec, std::size_t n) {
        if (alive.expired()) return;
        FReading = false;
        FInPos = 0;
        FInEnd = ec ? 0 : n;
        // The list is emptied before the waiters run, since one that needs more input calls
        // WaitInput again. With two waiters, the first may use up all the bytes; the second then
        // repeats its step and waits for the next read.
        auto waiters = std::move(FInputWaiters);
        FInputWaiters.clear();
        // The peer closing the connection under TLS is a truncation unless TLS ended first.
        const std::error_code rec =
            ec == asio::error::eof ? std::error_code(kSslStreamTruncated, SslCategory()) : ec;
        // A waiter's handler may drop the stream (its owner ends or reconnects).
        for (auto& w : waiters)
          if (!alive.expired()) w(rec);
      });
}

// The text is fetched when the operation ends: the session's description on success, the failure
// reason otherwise.
void TSslStream::AsyncHandshake(THandshakeDone done) {
  Start([this](std::size_t&, TSslError& err,
               unsigned long& code) { return FSession->Handshake(err, code); },
        [this, done = std::move(done)](const std::error_code& ec, std::size_t) {
          if (ec)
            done(ec, FailureText(ec));
          else
            done(ec, Description());
        });
}

void TSslStream::AsyncReadSome(asio::mutable_buffer buffer, TIoDone done) {
  if (buffer.size() == 0) {
    // An empty buffer completes without touching the session, yet still goes through Start so that
    // the handler is posted.
    Start([](std::size_t&, TSslError&, unsigned long&) { return swDone; }, std::move(done));
    return;
  }
  Start(
      [this, buffer](std::size_t& bytes, TSslError& err, unsigned long& code) {
        return FSession->Read(buffer.data(), buffer.size(), bytes, err, code);
      },
      std::move(done));
}

void TSslStream::AsyncWriteSome(asio::const_buffer buffer, TIoDone done) {
  if (buffer.size() == 0) {
    Start([](std::size_t&, TSslError&, unsigned long&) { return swDone; }, std::move(done));
    return;
  }
  // The engine writes part of the buffer per call (partial writes are on): one call per step.
  auto called = std::make_shared<bool>(false);
  // A retry passes the same pointer and size again, so the caller must keep the memory unchanged
  // until done runs.
  Start(
      [this, buffer, called](std::size_t& bytes, TSslError& err, unsigned long& code) {
        if (*called) return swDone;
        const TSslWant want = FSession->Write(buffer.data(), buffer.size(), bytes, err, code);
        if (want != swOutputAndRetry && want != swInputAndRetry) *called = true;
        return want;
      },
      std::move(done));
}

void TSslStream::AsyncWrite(asio::const_buffer buffer, TIoDone done) {
  // Calls async_write_some on this stream until the whole buffer is written or an error occurs;
  // done gets the total.
  asio::async_write(*this, buffer, std::move(done));
}

void TSslStream::AsyncShutdown(std::function<void(const std::error_code&)> done) {
  Start([this](std::size_t&, TSslError& err,
               unsigned long& code) { return FSession->Shutdown(err, code); },
        [done = std::move(done)](const std::error_code& ec, std::size_t) { done(ec); });
}

SSL* TSslStream::NativeHandle() {
  return FSession->Native();
}

X509* TSslStream::PeerCertificate() {
  return FSession->PeerCertificate();
}

std::string TSslStream::Description() {
  return FSession->Description();
}

// The module's own text wins if it has one, and the fixed sentences are fallbacks. The two
// stream-specific values are not OpenSSL numbers, so for them, as for socket errors, the module is
// asked with seNone.
std::string TSslStream::FailureText(const std::error_code& ec) {
  const bool tls = ec.category() == SslCategory() && ec.value() != kSslStreamTruncated &&
                   ec.value() != kSslUnexpectedResult;
  std::string text = FSession->FailureText(tls ? seTls : seNone, FLastCode);
  if (!text.empty()) return text;
  if (ec == asio::error::eof || ec == std::error_code(kSslStreamTruncated, SslCategory()) ||
      ec == asio::error::connection_reset)
    return "the server closed the connection during the TLS handshake";
  if (ec == asio::error::operation_aborted) return "the TLS handshake was cancelled";
  // Truncation was handled above, so this covers unexpected results and numbers from OpenSSL.
  if (ec.category() == SslCategory()) return "TLS protocol error: " + ec.message();
  return "TLS handshake failed: " + ec.message();
}

}  // namespace qor
