// The TCP line socket, on loopback.
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Application.h"
#include "platform/AsyncSocket.h"
#include "platform/SocketErrors.h"
#include "support/RunLoop.h"

using namespace qor;
using qor::test::RunUntil;

namespace {

// A loopback server thread that records everything it reads until the client closes.
struct TReader {
  asio::io_context io;
  // Port 0 lets the system pick a free port. The acceptor listens as soon as it is built, so
  // Port() is valid before Start() and a client may connect before the thread accepts.
  asio::ip::tcp::acceptor acc{io, {asio::ip::make_address("127.0.0.1"), 0}};
  // The thread appends here without a lock, so read it only after th.join().
  std::string got;
  std::thread th;
  std::string greeting;
  void Start() {
    th = std::thread([this] {
      asio::error_code ec;
      auto s = acc.accept(ec);
      if (ec) return;
      // The thread reads greeting unguarded, so a test sets it before Start().
      if (!greeting.empty()) asio::write(s, asio::buffer(greeting), ec);
      char buf[65536];
      for (;;) {
        std::size_t n = s.read_some(asio::buffer(buf), ec);
        if (ec) return;
        got.append(buf, n);
      }
    });
  }
  std::string Port() { return std::to_string(acc.local_endpoint().port()); }
  ~TReader() {
    // The join waits until the peer's connection ends. A test that has joined already leaves th
    // not joinable, and a second join would throw.
    if (th.joinable()) th.join();
  }
};

// Connects to the loopback server and runs the event loop until the session is up. The close
// handler keeps references to closed and closeErr after the return, so both must live as long as
// the socket can raise events.
void ConnectSocket(TAsyncSocket& s, const std::string& port, int& closed, int& closeErr) {
  s.Addr = "127.0.0.1";
  s.Port = port;
  s.OnSessionClosed = [&](TLineSocket*, std::uint16_t e) {
    ++closed;
    closeErr = e;
  };
  bool connected = false;
  s.OnSessionConnected = [&](TLineSocket*, std::uint16_t e) { connected = e == 0; };
  s.Connect();
  ASSERT_TRUE(RunUntil([&] { return connected; }));
}

// Lines queued from OnDataSent are coalesced into large writes: all bytes arrive, in order.
TEST(AsyncSocket, ProducerDrivenByDataSentDeliversEveryByte) {
  TReader srv;
  srv.Start();
  TAsyncSocket s(Application().Io());
  int closed = 0, closeErr = -1;
  ConnectSocket(s, srv.Port(), closed, closeErr);
  std::string want;
  int line = 0;
  bool done = false;
  s.OnDataSent = [&](TLineSocket*, std::uint16_t) {
    if (line == 50000) {
      s.OnDataSent = nullptr;
      done = true;
      return;
    }
    std::string l = std::to_string(line) + std::string(line % 97, 'x');
    ++line;
    want += l + "\r\n";
    s.PutDataInSendBuffer(l);
    s.SendStr("\r\n");
  };
  s.OnDataSent(&s, 0);  // the first line; the rest come from the notifications
  // After the last line is queued, bytes may still wait in the buffer, so done alone is not
  // enough.
  ASSERT_TRUE(RunUntil([&] { return done && s.BufferedByteCount() == 0; }));
  // The condition never comes true, so this only keeps the loop running for a while, giving late
  // events a chance to arrive before the close.
  RunUntil([] { return false; }, 50);
  s.Close();
  // No event loop runs between Close() and this check, so the closed event has to come from inside
  // the call.
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(closeErr, 0);
  s.Close();  // a second close does nothing
  s.Abort();
  EXPECT_EQ(closed, 1);
  // The server thread ends when it sees the close; only then are all bytes in srv.got and free to
  // read here.
  srv.th.join();
  EXPECT_EQ(srv.got.size(), want.size());
  // EXPECT_EQ would print both texts on a mismatch, and each is over 2 MB.
  EXPECT_TRUE(srv.got == want);
}

TEST(AsyncSocket, LinesAndTheLineLimit) {
  TReader srv;
  // Two short lines, one ended by CR LF and one by LF alone, then 100 characters against a limit
  // of 50.
  srv.greeting = "one\r\ntwo\n" + std::string(100, 'z') + "\r\n";
  srv.Start();
  TAsyncSocket s(Application().Io());
  s.LineMode = true;
  s.LineLimit = 50;
  std::vector<std::string> lines;
  std::vector<int> errors;
  s.OnDataAvailable = [&](TLineSocket*, std::uint16_t e) {
    errors.push_back(e);
    lines.push_back(s.ReceiveStr());
  };
  int closed = 0, closeErr = -1;
  ConnectSocket(s, srv.Port(), closed, closeErr);
  ASSERT_TRUE(RunUntil([&] { return errors.size() == 3; }));
  // Received lines keep their own line ends. The overlong line still raises an event, but with
  // WSAEMSGSIZE and an empty text instead of a cut-off piece.
  EXPECT_EQ(lines, (std::vector<std::string>{"one\r\n", "two\n", ""}));
  EXPECT_EQ(errors, (std::vector<int>{0, 0, WSAEMSGSIZE}));
  // The server is still reading, so this also ends its loop and lets the destructor of srv join
  // the thread.
  s.Abort();
  EXPECT_EQ(closed, 1);
}

TEST(AsyncSocket, ConnectFailuresAndBadPorts) {
  TAsyncSocket s(Application().Io());
  std::string port;
  {
    // Binding to port 0 and closing again at the end of the block yields a port number on which
    // nothing listens, so the connect is refused.
    asio::ip::tcp::acceptor a(Application().Io(), {asio::ip::make_address("127.0.0.1"), 0});
    port = std::to_string(a.local_endpoint().port());
  }
  std::vector<std::string> events;
  s.OnSessionConnected = [&](TLineSocket*, std::uint16_t e) {
    events.push_back("connected " + std::to_string(e));
  };
  s.OnSessionClosed = [&](TLineSocket*, std::uint16_t e) {
    events.push_back("closed " + std::to_string(e));
  };
  s.Addr = "127.0.0.1";
  s.Port = port;
  s.Connect();
  ASSERT_TRUE(RunUntil([&] { return events.size() == 2; }));
  // A refused connect is reported through both events in this order, each with 10061, the Winsock
  // code for a refused connection.
  EXPECT_EQ(events, (std::vector<std::string>{"connected 10061", "closed 10061"}));

  s.Port = "no-such-service";
  EXPECT_THROW(s.Connect(), ESocketException);
  EXPECT_EQ(s.LastError(), WSATYPE_NOT_FOUND);
  s.Port = "25";
  s.Addr = "::1";  // the family is IPv4
  EXPECT_THROW(s.Connect(), ESocketException);
  // The two bad calls failed by exception alone: the count is still the two events of the refused
  // connect.
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace

namespace {

std::size_t ThreadCount() {
  // The directory has one entry per thread of this process, so 1 means the main thread alone.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The looked-up address and the lookup's error code.
std::pair<std::string, int> Lookup(const std::string& host, TSocketFamily family) {
  TAsyncSocket s(Application().Io());
  s.SocketFamily = family;
  // -1 stands for "not finished"; the event's code is unsigned and cannot take this value.
  int error = -1;
  s.OnDnsLookupDone = [&](TLineSocket*, std::uint16_t e) { error = e; };
  s.DnsLookup(host);
  EXPECT_EQ(error, -1) << "the lookup ends from the event loop, never inside the call";
  RunUntil([&] { return error != -1; });
  return {s.DnsResult(), error};
}

bool LiteralsResolveAlone() {
  using TResult = std::pair<std::string, int>;
  // && works from left to right, so the threads are counted after all five lookups. The IPv4
  // literal under sfAnyIPv6 shows that this family is a preference, and "LocalHost." that case and
  // a final dot do not matter.
  return Lookup("127.0.0.1", sfIPv4) == TResult{"127.0.0.1", 0} &&
         Lookup("::1", sfAny) == TResult{"::1", 0} &&
         Lookup("10.1.2.3", sfAnyIPv6) == TResult{"10.1.2.3", 0} &&
         Lookup("localhost", sfAny) == TResult{"127.0.0.1", 0} &&
         Lookup("LocalHost.", sfIPv6) == TResult{"::1", 0} && ThreadCount() == 1;
}

TEST(AsyncSocket, LiteralAddressesAndLocalhostNeedNoResolverThreadWhileNamesAreLookedUp) {
  // In a fresh process, so that no earlier lookup has started the resolver's thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process passes its result back as the exit code, 0 when every lookup and the thread
  // count were right.
  EXPECT_EXIT(std::exit(LiteralsResolveAlone() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  // A literal of the other family still goes to the resolver, which refuses it as before; names
  // are looked up.
  EXPECT_NE(Lookup("::1", sfIPv4).second, 0);
  const std::string local = Lookup("localhost", sfAnyIPv6).first;
  EXPECT_TRUE(local == "127.0.0.1" || local == "::1") << local;
}

}  // namespace
