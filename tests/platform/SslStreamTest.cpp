// TLS client handshakes against a real TLS server on 127.0.0.1 (a thread of the test), with a
// throw-away PKI from tests/peer/make_test_ca.sh: the certificate chain and the host name are
// verified, and each kind of rejection has its own English reason.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/SslAsyncSocket.h"
#include "platform/SslContext.h"
#include "platform/SslStream.h"
#include "support/RunLoop.h"

namespace qor {
namespace {

namespace fs = std::filesystem;

// Accepts one connection. With a certificate it does the server handshake and echoes one line
// over TLS; without, it speaks plain text like an SMTP server that does not expect TLS.
class TTestServer {
 public:
  // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
  // acceptor already listens when the constructor returns, so a client may connect before the
  // thread reaches accept(). The thread starts last because it uses FIo, FAcceptor and its own
  // copies of the two paths.
  TTestServer(const std::string& cert, const std::string& key)
      : FAcceptor(FIo, {asio::ip::make_address("127.0.0.1"), 0}) {
    Port = FAcceptor.local_endpoint().port();
    FThread = std::thread([this, cert, key] { Run(cert, key); });
  }
  // A joinable std::thread must not be destroyed, and Run() still uses the other members. This
  // blocks until a client has connected and gone, so each server needs one connection.
  ~TTestServer() { Join(); }
  void Join() {
    if (FThread.joinable()) FThread.join();
  }

  unsigned short Port;
  std::string ServerName;  // SNI the client sent; read after Join()

 private:
  // Failures simply end the thread: the client side is what the tests judge, and Join() must
  // return after a rejected handshake too.
  void Run(const std::string& cert, const std::string& key) {
    asio::ip::tcp::socket s(FIo);
    std::error_code ec;
    FAcceptor.accept(s, ec);
    if (ec) return;
    asio::streambuf buf;
    if (cert.empty()) {
      asio::write(s, asio::buffer(std::string("220 plain text here\r\n")), ec);
      // Holding the connection open leaves the client to decide on the greeting alone, not on a
      // close that arrives with it.
      asio::read(s, buf, ec);  // until the client gives up
      return;
    }
    asio::ssl::context ctx(asio::ssl::context::tls_server);
    ctx.use_certificate_chain_file(cert);
    ctx.use_private_key_file(key, asio::ssl::context::pem);
    // The TLS stream only refers to the socket, so s has to be declared first and destroyed last.
    asio::ssl::stream<asio::ip::tcp::socket&> tls(s, ctx);
    tls.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    // The result is null when the client sent no name, as for a numeric address; ServerName then
    // stays empty.
    if (const char* sni = SSL_get_servername(tls.native_handle(), TLSEXT_NAMETYPE_host_name))
      ServerName = sni;
    // n counts the bytes up to and including the newline. The buffer may hold more than that, so
    // only n bytes are copied.
    const std::size_t n = asio::read_until(tls, buf, "\n", ec);
    if (ec) return;
    const std::string line(asio::buffers_begin(buf.data()),
                           asio::buffers_begin(buf.data()) + static_cast<std::ptrdiff_t>(n));
    asio::write(tls, asio::buffer("echo " + line), ec);
    // Connect() closes its socket without a TLS shutdown of its own, so an error here is expected
    // and dropped.
    tls.shutdown(ec);
  }

  asio::io_context FIo;
  asio::ip::tcp::acceptor FAcceptor;
  std::thread FThread;
};

// Sets an environment variable for one scope; restores the old value after.
class TEnv {
 public:
  // The old value is copied because setenv may invalidate the pointer from getenv. The name is
  // kept as a bare pointer and must outlive the object; the callers pass literals. Nested objects
  // for one variable unwind in reverse order, each restoring what it found.
  TEnv(const char* name, const std::optional<std::string>& value) : FName(name) {
    if (const char* old = getenv(name)) FOld = old;
    // No value removes the variable, which is different from setting it to an empty string.
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~TEnv() {
    if (FOld)
      setenv(FName, FOld->c_str(), 1);
    else
      unsetenv(FName);
  }

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

// handshakeRan tells a handshake that succeeded from a callback that did not come: in both cases
// ec is clear.
struct TOutcome {
  bool handshakeRan = false;
  std::error_code ec;
  std::string text;
  std::string echo;
};

// One client connection: TLS handshake with the host name, then a line there and back.
TOutcome Connect(unsigned short port, const std::string& host,
                 const std::function<void(TSslContext&)>& configure = {}) {
  // The handlers below capture these locals by reference. That holds because they run inside
  // io.run(), before the function returns.
  TOutcome out;
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  sock.connect({asio::ip::make_address("127.0.0.1"), port});
  TSslContext context;
  // Settings go in before the stream is built, since the TSslStream constructor already throws on
  // an unusable fingerprint setting.
  if (configure) configure(context);
  TSslStream tls(sock, context);
  tls.SetServerName(host);
  asio::streambuf buf;
  // asio buffers do not copy, so the text must live until the write has completed; a temporary
  // inside the handler would be gone by then.
  const std::string hello = "EHLO over tls\n";
  tls.AsyncHandshake([&](const std::error_code& ec, const std::string& text) {
    out.handshakeRan = true;
    out.ec = ec;
    out.text = text;
    if (ec) return;
    tls.AsyncWrite(asio::buffer(hello), [&](const std::error_code& wec, std::size_t) {
      if (wec) return;
      // The read goes through the TLS layer; reading from sock would yield encrypted records.
      asio::async_read_until(
          tls.Layer(), buf, "\n", [&](const std::error_code& rec, std::size_t n) {
            if (!rec)
              out.echo.assign(asio::buffers_begin(buf.data()),
                              asio::buffers_begin(buf.data()) + static_cast<std::ptrdiff_t>(n));
          });
    });
  });
  // Returns once no operation is pending: after the echo, or as soon as a handler returns early on
  // an error without starting the next step.
  io.run();
  // Ends the server's last read or shutdown, so that its thread finishes and Join() does not hang.
  sock.close();
  return out;
}

// The suite shares one directory of generated certificates and keys. Tests refer to its files
// through Path(), which needs Dir to be set.
class SslStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char templ[] = "/tmp/qor-tls-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    Dir = new fs::path(templ);
    const std::string cmd = "bash '" QOR_PEER_DIR "/make_test_ca.sh' '" + Dir->string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // A directory without certificates stands for "no trusted roots". Unsetting SSL_CERT_DIR
    // instead would fall back to the default directory of the library.
    fs::create_directory(*Dir / "empty");
  }
  static void TearDownTestSuite() {
    // Dir is still null if mkdtemp failed. The error_code form of remove_all keeps a failed
    // clean-up from throwing.
    if (!Dir) return;
    std::error_code ec;
    fs::remove_all(*Dir, ec);
    delete Dir;
    Dir = nullptr;
  }
  static std::string Path(const std::string& name) { return (*Dir / name).string(); }

  static fs::path* Dir;
};
fs::path* SslStreamTest::Dir = nullptr;

// CaDir puts the test CA in SSL_CERT_DIR; CaFileOnly leaves that directory empty and names the CA
// in SSL_CERT_FILE; Nothing offers the CA in neither.
enum class TTrust { CaDir, CaFileOnly, Nothing };

// Each row gets a new server and a new context, because a context reads the environment when it is
// first used. For "other name" the chain is accepted, but the certificate is not for localhost, so
// the handshake fails with the host-name text and the echo stays empty.
TEST_F(SslStreamTest, VerificationOutcomes) {
  struct Case {
    const char* name;
    const char* cert;  // "" = plain-text server
    const char* host;
    TTrust trust;
    bool ok;
    std::string text;  // expected part of the handshake text
  };
  const Case cases[] = {
      {"trusted", "server", "localhost", TTrust::CaDir, true, "CN=localhost"},
      {"trusted by address", "server", "127.0.0.1", TTrust::CaDir, true, "bits)"},
      {"trusted via SSL_CERT_FILE", "server", "localhost", TTrust::CaFileOnly, true, "TLSv1."},
      {"unknown authority", "server", "localhost", TTrust::Nothing, false,
       "the server certificate is not issued by a trusted authority"},
      {"other name", "other", "localhost", TTrust::CaDir, false,
       "the server certificate does not match the host name \"localhost\""},
      {"other name by address", "other", "127.0.0.1", TTrust::CaDir, false,
       "the server certificate does not match the address 127.0.0.1"},
      {"self-signed", "selfsigned", "localhost", TTrust::CaDir, false,
       "the server certificate is self-signed and not trusted"},
      {"expired", "expired", "localhost", TTrust::CaDir, false,
       "the server certificate has expired"},
      {"plain-text server", "", "localhost", TTrust::CaDir, false,
       "the server does not speak TLS on this connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables must be set before Connect() builds its context, and stay set until the row
    // ends.
    TEnv dir("SSL_CERT_DIR", c.trust == TTrust::CaDir ? Path("certs") : Path("empty"));
    TEnv file("SSL_CERT_FILE",
              c.trust == TTrust::CaFileOnly ? std::optional(Path("ca.pem")) : std::nullopt);
    const std::string cert = c.cert;
    TTestServer server(cert.empty() ? "" : Path(cert + ".pem"),
                       cert.empty() ? "" : Path(cert + ".key"));
    const TOutcome out = Connect(server.Port, c.host);
    ASSERT_TRUE(out.handshakeRan);
    EXPECT_EQ(!out.ec, c.ok) << out.text;
    EXPECT_NE(out.text.find(c.text), std::string::npos) << out.text;
    EXPECT_EQ(out.echo, c.ok ? "echo EHLO over tls\n" : "");
    // The server thread writes ServerName without a lock; joining it first makes the read below
    // well defined.
    server.Join();
    if (c.ok) {
      EXPECT_EQ(server.ServerName, c.host[0] == '1' ? "" : c.host);  // no SNI for an IP
    }
  }
}

// With both variables unset the context falls back to the default certificate directory and to no
// file. Creating the object builds nothing: Created() stays false until Native() asks for the
// context.
TEST_F(SslStreamTest, ContextIsBuiltOnFirstUseFromTheEnvironment) {
  TEnv dir("SSL_CERT_DIR", std::nullopt);
  TEnv file("SSL_CERT_FILE", std::nullopt);
  TSslContext context;
  EXPECT_FALSE(context.Created());
  ASSERT_NE(context.Native(), nullptr);
  EXPECT_EQ(context.TrustDir(), X509_get_default_cert_dir());
  EXPECT_EQ(context.TrustFile(), "");
  EXPECT_EQ(SSL_CTX_get_min_proto_version(context.Native()), TLS1_2_VERSION);
  EXPECT_EQ(SSL_CTX_get_verify_mode(context.Native()), SSL_VERIFY_PEER);
  EXPECT_EQ(SSL_CTX_get_verify_depth(context.Native()), 9);

  // Overrides the unset variable from above for the rest of the test. A trust file that does not
  // exist is an error, not an empty set of roots.
  TEnv missing("SSL_CERT_FILE", Path("no-such.pem"));
  TSslContext broken;
  EXPECT_THROW(broken.Native(), ESslError);
}

TEST_F(SslStreamTest, PreparedContextFailsWhereAndHowAnUnpreparedOneWould) {
  // Prepared early, a context that cannot be built says so only when it is used, with the
  // words it would have used then; a good one is simply ready.
  auto failure = [](TSslContext& c) -> std::string {
    // Turns the outcome into text: the message of the exception, or "" when a session could be
    // made.
    try {
      c.NewSession();
    } catch (const ESslError& e) {
      return e.what();
    }
    return "";
  };
  TSslContext plain, prepared;
  plain.TlsFingerprint = prepared.TlsFingerprint = "not hex";
  prepared.Prepare();
  // Prepare() did not throw, yet left no context behind; the error comes out at NewSession().
  EXPECT_FALSE(prepared.Created());
  const std::string expected = failure(plain);
  ASSERT_NE(expected, "");
  EXPECT_EQ(failure(prepared), expected);
  EXPECT_EQ(failure(prepared), expected);  // and again on the next try

  // The failure is not remembered for good: once the setting is corrected, the next NewSession()
  // builds the context.
  prepared.TlsFingerprint.clear();
  EXPECT_EQ(failure(prepared), "");
  TSslContext good;
  good.Prepare();
  EXPECT_TRUE(good.Created());
  EXPECT_NE(good.NewSession(), nullptr);
}

// "AB:CD:..." of a certificate file, as "openssl x509 -fingerprint -sha256" writes it.
std::string FingerprintOf(const std::string& pem) {
  // Gives an empty string when the file cannot be opened or holds no readable certificate; the
  // size check in the test below catches that.
  std::FILE* f = std::fopen(pem.c_str(), "r");
  if (!f) return {};
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  unsigned char md[32];
  unsigned int len = 0;
  std::string text;
  if (cert && X509_digest(cert, EVP_sha256(), md, &len) == 1) {
    // Room for a colon, two digits and the terminating zero. The first byte has no colon, so 32
    // bytes give 32 * 2 + 31 = 95 characters.
    char hex[4];
    for (unsigned i = 0; i < len; ++i) {
      std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", md[i]);
      text += hex;
    }
  }
  // X509_free accepts null, so an unreadable certificate needs no branch of its own.
  X509_free(cert);
  return text;
}

// Shows how the trust file, the fingerprint and TlsFingerprintOnly combine. A fingerprint alone
// adds a check to the usual ones: the self-signed server with its own fingerprint still fails on
// the chain. With TlsFingerprintOnly it replaces them, so even "other" is accepted for localhost.
TEST_F(SslStreamTest, TrustNarrowedByTheConfiguration) {
  struct Case {
    const char* name;
    const char* cert;
    const char* trustFile;  // TlsTrustFile, "" for none
    const char* pinOf;      // TlsFingerprint of this certificate, "" for none
    bool pinOnly;
    bool ok;
    const char* text;  // expected part of the handshake text
  };
  const std::string serverFp = FingerprintOf(Path("server.pem"));
  const std::string selfFp = FingerprintOf(Path("selfsigned.pem"));
  ASSERT_EQ(serverFp.size(), 95u);
  const Case cases[] = {
      {"trust file alone", "server", "ca.pem", "", false, true, "CN=localhost"},
      {"trust file replaces the system's", "server", "selfsigned.pem", "", false, false,
       "not issued by a trusted authority"},
      {"pinned and trusted", "server", "", "server", false, true, "CN=localhost"},
      {"pinned, chain still checked", "selfsigned", "", "selfsigned", false, false,
       "self-signed and not trusted"},
      {"pinned alone, self-signed", "selfsigned", "", "selfsigned", true, true, "CN=localhost"},
      {"pinned alone, name unchecked", "other", "", "other", true, true, "CN=other.example"},
      {"wrong pin", "selfsigned", "", "server", true, false, "does not match TlsFingerprint"},
      {"wrong pin on a trusted chain", "server", "", "selfsigned", false, false,
       "does not match TlsFingerprint"},
  };
  // The system's roots are the test CA: only the configuration narrows them.
  TEnv dir("SSL_CERT_DIR", Path("certs"));
  // Unset, so that a trust file can only come from TlsTrustFile.
  TEnv file("SSL_CERT_FILE", std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestServer server(Path(std::string(c.cert) + ".pem"), Path(std::string(c.cert) + ".key"));
    const TOutcome out = Connect(server.Port, "localhost", [&](TSslContext& ctx) {
      // An empty string in the row leaves the setting at its default.
      if (*c.trustFile) ctx.TlsTrustFile = Path(c.trustFile);
      if (*c.pinOf) ctx.TlsFingerprint = FingerprintOf(Path(std::string(c.pinOf) + ".pem"));
      ctx.TlsFingerprintOnly = c.pinOnly;
    });
    ASSERT_TRUE(out.handshakeRan);
    EXPECT_EQ(!out.ec, c.ok) << out.text;
    EXPECT_NE(out.text.find(c.text), std::string::npos) << out.text;
    server.Join();
  }
  {
    SCOPED_TRACE("trust file, no environment at all");
    TEnv noDir("SSL_CERT_DIR", std::nullopt);
    TTestServer server(Path("server.pem"), Path("server.key"));
    const TOutcome out = Connect(server.Port, "localhost",
                                 [&](TSslContext& ctx) { ctx.TlsTrustFile = Path("ca.pem"); });
    EXPECT_FALSE(out.ec) << out.text;
  }
  // A mismatch names both fingerprints: the server's, then the expected one.
  TTestServer server(Path("selfsigned.pem"), Path("selfsigned.key"));
  // The whole text is compared here, not a part of it, so swapping the two fingerprints would fail
  // the test.
  const TOutcome out = Connect(server.Port, "localhost", [&](TSslContext& ctx) {
    ctx.TlsFingerprint = serverFp;
    ctx.TlsFingerprintOnly = true;
  });
  EXPECT_EQ(out.text, "the server certificate's SHA-256 fingerprint " + selfFp +
                          " does not match TlsFingerprint " + serverFp);
}

// Parsing turns 64 hex digits, of either case, with or without colons and after leading blanks,
// into 32 raw bytes. Digits 10 and 11 are "55", hence byte 5 is 0x55.
TEST(SslFingerprint, SettingIsReadInTheUsualForms) {
  const std::string hex = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
  std::string colons;
  for (std::size_t i = 0; i < hex.size(); i += 2) colons += (i ? ":" : "") + hex.substr(i, 2);
  const std::string bytes = TSslContext::ParseFingerprint(hex);
  ASSERT_EQ(bytes.size(), 32u);
  // char may be signed, and 0xFF would then compare as -1 without the cast.
  EXPECT_EQ(static_cast<unsigned char>(bytes[5]), 0x55);
  EXPECT_EQ(static_cast<unsigned char>(bytes[31]), 0xFF);
  EXPECT_EQ(TSslContext::ParseFingerprint(colons), bytes);
  EXPECT_EQ(TSslContext::ParseFingerprint("  " + colons), bytes);
  // One byte short, one byte long, an odd count with a stray x, an extra digit before the colons,
  // a prefix, and nothing at all: each gives an empty result.
  for (const std::string& bad : {hex.substr(2), hex + "00", hex.substr(1) + "0x", "0" + colons,
                                 std::string("sha256:") + hex, std::string()})
    EXPECT_EQ(TSslContext::ParseFingerprint(bad), "") << bad;
}

// The socket is not even open: the settings are checked when the stream is constructed. "12:34" is
// two bytes instead of 32, and TlsFingerprintOnly without a fingerprint would leave nothing to
// check the server by.
TEST_F(SslStreamTest, AFingerprintThatIsNoneStopsBeforeConnecting) {
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  TSslContext context;
  context.TlsFingerprint = "12:34";
  EXPECT_THROW(TSslStream(sock, context), ESslError);
  TSslContext onlyWithoutPin;
  onlyWithoutPin.TlsFingerprintOnly = true;
  EXPECT_THROW(TSslStream(sock, onlyWithoutPin), ESslError);
}

TEST_F(SslStreamTest, EmptyHostIsRefusedBeforeAnyHandshake) {
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  TSslContext context;
  TSslStream tls(sock, context);
  EXPECT_THROW(tls.SetServerName(""), ESslError);
}

// The handshake's pending read must neither keep the stream alive once its socket is gone (under
// the sanitizer preset a leak fails the run) nor reach a socket or stream that no longer exists.
TEST_F(SslStreamTest, SocketDroppedDuringTheHandshakeEndsQuietly) {
  // The server makes blocking calls on its own thread, so it has an io_context apart from the
  // application's.
  asio::io_context srvIo;
  asio::ip::tcp::acceptor acceptor(srvIo, {asio::ip::make_address("127.0.0.1"), 0});
  // Written by the server thread and polled by the test's loop, hence atomic.
  std::atomic<bool> helloSeen{false};
  std::thread server([&] {
    asio::ip::tcp::socket s(srvIo);
    std::error_code ec;
    acceptor.accept(s, ec);
    char buf[4096];
    // Reads the client's hello, never answers, and ends when the client has gone.
    while (!ec) {
      s.read_some(asio::buffer(buf), ec);
      if (!ec) helloSeen = true;
    }
  });
  // The socket keeps a pointer to the context, so the context is declared first and outlives it.
  TSslContext context;
  auto sock = std::make_unique<TSslAsyncSocket>(Application().Io());
  sock->Addr = "127.0.0.1";
  sock->Port = std::to_string(acceptor.local_endpoint().port());
  sock->SslContext = &context;
  int handshakes = 0;
  sock->OnSslHandshakeDone = [&](TSslAsyncSocket*, std::uint16_t, X509*, bool&) { ++handshakes; };
  sock->OnSessionConnected = [&](TLineSocket*, std::uint16_t err) {
    if (err) return;
    sock->SslEnable = true;
    sock->SslServerName = "localhost";
    sock->StartSslHandshake();
  };
  sock->Connect();
  // EXPECT, not ASSERT: returning here would destroy the server thread while it is still joinable
  // and end the process.
  EXPECT_TRUE(test::RunUntil([&] { return helloSeen.load(); }));
  // The server has the hello and stays silent, so the client's handshake read is still pending
  // when the socket goes.
  sock.reset();
  // Gives the handler of the abandoned read its turn on the loop, where a use of the freed socket
  // would show.
  test::RunFor(100);
  server.join();
  EXPECT_EQ(handshakes, 0);
}

}  // namespace
}  // namespace qor
