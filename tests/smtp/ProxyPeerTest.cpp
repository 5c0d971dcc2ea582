// Proxies against real ones from Debian started on loopback: a message reaches the real test
// server through SOCKS 4, 4A, 5 and an HTTP tunnel, in plain text and with TLS inside the tunnel
// (the certificate checked against Host); every refusal ends Connect with its number and a
// text that says what the proxy answered.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "ProxyServer.h"
#include "SslPeerSupport.h"

namespace qor::test {
namespace {

// Each list names the requests that Run makes, in order. The STARTTLS session sends EHLO twice
// because SMTP has the client forget what the server offered in plain text once TLS is up, so the
// capabilities must be asked for again before MAIL FROM.
const std::vector<TOp> kPlainSession = {opConnect, opHelo, opMailFrom, opRcptTo, opData, opQuit};
const std::vector<TOp> kStartTlsSession = {opConnect,  opEhlo,   opStartTls, opEhlo,
                                           opMailFrom, opRcptTo, opData,     opQuit};

enum TProxyKind { pxDante, pxMicrosocks, pxMicrosocksAuth, pxTinyproxy, pxTinyproxyAuth };

const char* const kUser = "proxyuser";
const char* const kPass = "proxy-Secret9";

// targetPort matters only to tinyproxy, whose configuration limits CONNECT to that one port; dante
// and microsocks start without it and let the client name any loopback target.
TProxyServer StartProxy(TProxyKind kind, int targetPort) {
  switch (kind) {
    case pxDante: return TProxyServer::Dante();
    case pxMicrosocks: return TProxyServer::Microsocks();
    case pxMicrosocksAuth: return TProxyServer::Microsocks(kUser, kPass);
    case pxTinyproxy: return TProxyServer::Tinyproxy(targetPort);
    // Leaves the switch for the return below it, which gives the function a result on every path.
    case pxTinyproxyAuth: break;
  }
  return TProxyServer::Tinyproxy(targetPort, kUser, kPass);
}

void UseProxy(TSslRecClient& cli, TSmtpProxyType type, const TProxyServer& proxy,
              std::string user = {}, std::string pass = {}) {
  cli.ProxyType = type;
  cli.ProxyServer = "127.0.0.1";
  cli.ProxyPort = proxy.PortText();
  cli.ProxyUserCode = std::move(user);
  cli.ProxyPassword = std::move(pass);
}

class ProxyPeer : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
  // certificates.
  void SetUp() override { ASSERT_TRUE(TTestPki::Get().Ok); }
  const TTestPki& Pki() { return TTestPki::Get(); }
};

struct TDelivery {
  const char* name;
  TProxyKind proxy;
  TSmtpProxyType type;
  // Says what the client offers, while the proxy kind decides what is demanded. The two must agree
  // in each row: the Auth kinds go with true and the others with false.
  bool credentials;
  THttpTunnelAuthType httpAuth;
  TSmtpSslType tls;
};

TEST_F(ProxyPeer, AMessageArrivesThroughEachKindOfProxyInPlainTextAndWithTls) {
  const TDelivery cases[] = {
      {"SOCKS 4 (dante)", pxDante, smtpSocks4, false, httpAuthDetect, smtpTlsNone},
      {"SOCKS 4A (dante)", pxDante, smtpSocks4A, false, httpAuthDetect, smtpTlsImplicit},
      {"SOCKS 5 (dante)", pxDante, smtpSocks5, false, httpAuthDetect, smtpTlsNone},
      {"SOCKS 5 (microsocks)", pxMicrosocks, smtpSocks5, false, httpAuthDetect, smtpTlsExplicit},
      {"SOCKS 5 user/password", pxMicrosocksAuth, smtpSocks5, true, httpAuthDetect,
       smtpTlsImplicit},
      {"HTTP tunnel", pxTinyproxy, smtpHttpProxy, false, httpAuthDetect, smtpTlsNone},
      {"HTTP tunnel, Basic after 407", pxTinyproxyAuth, smtpHttpProxy, true, httpAuthDetect,
       smtpTlsImplicit},
      {"HTTP tunnel, Basic at once", pxTinyproxyAuth, smtpHttpProxy, true, httpAuthBasic,
       smtpTlsNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The certificate arguments go to the server in the plain rows too; only the added switch
    // makes it speak TLS, from the first byte or after STARTTLS.
    std::vector<std::string> server = Pki().Cert("server");
    if (c.tls == smtpTlsImplicit) server.push_back("--implicit-tls");
    if (c.tls == smtpTlsExplicit) server.push_back("--starttls");
    TPeerServer peer(server);
    ASSERT_TRUE(peer.Running());
    // The server has to be up before the proxy, because tinyproxy's configuration needs its port.
    // The assertion above also keeps std::stoi from throwing on an empty Port.
    TProxyServer proxy = StartProxy(c.proxy, std::stoi(peer.Port));
    ASSERT_TRUE(proxy.Running());
    TSslRecClient cli;
    // Host "localhost": the name goes to the proxy, except for SOCKS 4. Dante refuses every
    // SOCKS 4A name here (reply 91), so 4A gets the address.
    cli.Prepare(peer, c.type == smtpSocks4A ? "127.0.0.1" : "localhost");
    cli.SslType = c.tls;
    cli.SetMailMessage(TStringList{"through the proxy"});
    UseProxy(cli, c.type, proxy, c.credentials ? kUser : "", c.credentials ? kPass : "");
    cli.ProxyHttpAuthType = c.httpAuth;
    cli.Run(c.tls == smtpTlsExplicit ? kStartTlsSession : kPlainSession);
    EXPECT_EQ(cli.Last, smtpQuit);
    // Fatal, unlike the check before it, because the code below takes element 0 of the command log
    // and needs a session that really took place.
    ASSERT_EQ(cli.LastCode, 0) << cli.ErrorMessage();
    EXPECT_NE(peer.Message(1).find("through the proxy"), std::string::npos);
    // The server saw the proxy's connection speak SMTP from its first line on.
    EXPECT_EQ(SplitLines(peer.Commands())[0].rfind(c.tls == smtpTlsExplicit ? "EHLO" : "HELO", 0),
              0u);
    // Seeing the certificate's name in the client's own output shows that the TLS handshake got
    // through the tunnel to the client.
    if (c.tls != smtpTlsNone) {
      EXPECT_TRUE(cli.Displayed("CN=localhost"));
    }
  }
}

// The tunnel itself succeeds here and the TLS handshake inside it fails, so Connect ends with 500
// and not with one of the proxy numbers. With implicit TLS the handshake is part of Connect, which
// is why no later request is reported.
TEST_F(ProxyPeer, TheCertificateInsideTheTunnelIsCheckedAgainstHost) {
  TPeerServer peer(Args({"--implicit-tls"}, Pki().Cert("other")));
  ASSERT_TRUE(peer.Running());
  TProxyServer proxy = TProxyServer::Microsocks();
  ASSERT_TRUE(proxy.Running());
  TSslRecClient cli;
  cli.Prepare(peer);
  cli.SslType = smtpTlsImplicit;
  UseProxy(cli, smtpSocks5, proxy);
  cli.Run(kPlainSession);
  EXPECT_EQ(cli.Last, smtpConnect);
  EXPECT_EQ(cli.LastCode, 500);
  EXPECT_NE(cli.ErrorMessage().find("does not match the host name \"localhost\""),
            std::string::npos)
      << cli.ErrorMessage();
  // The name check comes before the first SMTP command, so the server must not have seen even a
  // HELO.
  EXPECT_TRUE(peer.Commands().empty());
}

struct TRefusal {
  const char* name;
  // Expected twice: as the request-done code and inside the message. For 20015 the text starts
  // with "500 Connect error - " and also holds "(#20015)".
  int code;
  const char* text;  // part of ErrorMessage after "500 Connect error - "
};

// Runs Connect against a proxy set up by the caller and checks the request-done code and text.
void ExpectRefusal(TSslRecClient& cli, const TRefusal& r) {
  SCOPED_TRACE(r.name);
  // HELO is listed only to prove that it does not start: after a failed Connect, Last must still
  // be smtpConnect and no command may be recorded.
  cli.Run({opConnect, opHelo});
  EXPECT_EQ(cli.Last, smtpConnect);
  EXPECT_EQ(cli.LastCode, r.code);
  const std::string& msg = cli.ErrorMessage();
  EXPECT_EQ(msg.rfind("500 Connect error - ", 0), 0u) << msg;
  EXPECT_NE(msg.find(r.text), std::string::npos) << msg;
  EXPECT_NE(msg.find("(#" + std::to_string(r.code) + ")"), std::string::npos) << msg;
  EXPECT_TRUE(cli.Commands.empty());
}

// Five proxies are started once and shared by all rows, while each row gets a new client so that
// no state carries over. What a row provokes depends on the proxy's rules together with the row's
// user, password and target port.
TEST_F(ProxyPeer, EveryRefusalEndsConnectWithItsNumberAndWhatTheProxyAnswered) {
  TPeerServer peer;
  ASSERT_TRUE(peer.Running());
  const int target = std::stoi(peer.Port);
  const int closed = FreePort();
  // Blocks the real server's port, so a server that is up is still out of reach. The SOCKS 5 and
  // SOCKS 4 "target forbidden" rows both rely on this.
  TProxyServer dante = TProxyServer::Dante(false, target);
  TProxyServer danteUser = TProxyServer::Dante(true);
  TProxyServer microsocks = TProxyServer::Microsocks(kUser, kPass);
  // The rows on this proxy ask for target, not the permitted target + 1, yet expect the
  // authentication numbers 21401 and 21407. The credentials therefore have to be judged before the
  // port.
  TProxyServer tiny = TProxyServer::Tinyproxy(target + 1, kUser, kPass);
  // Needs no user and permits only target, so asking for closed brings the 403 answer, reported as
  // 21403.
  TProxyServer tinyOpen = TProxyServer::Tinyproxy(target);
  for (auto* p : {&dante, &danteUser, &microsocks, &tiny, &tinyOpen}) ASSERT_TRUE(p->Running());
  struct TCase {
    TRefusal r;
    const TProxyServer* proxy;
    TSmtpProxyType type;
    const char* user;
    const char* pass;
    int port;  // of the target
  };
  const TCase cases[] = {
      {{"SOCKS 5 wrong password", 20015, "SOCKS - the proxy refused the user code or password"},
       &microsocks,
       smtpSocks5,
       kUser,
       "wrong",
       target},
      {{"SOCKS 5 without the required user", 20003,
        "SOCKS - the proxy accepts none of the offered authentication methods"},
       &microsocks,
       smtpSocks5,
       "",
       "",
       target},
      {{"SOCKS 5 unknown system user", 20015, "SOCKS - the proxy refused the user code"},
       &danteUser,
       smtpSocks5,
       "nosuchuser",
       "x",
       target},
      {{"SOCKS 5 target forbidden", 20005, "SOCKS - the proxy could not connect to localhost:"},
       &dante,
       smtpSocks5,
       "",
       "",
       target},
      {{"SOCKS 5 target refuses", 20008, "connection refused (SOCKS 5 reply 5)"},
       &microsocks,
       smtpSocks5,
       kUser,
       kPass,
       closed},
      {{"SOCKS 4 target forbidden", 20016,
        "SOCKS - the proxy rejected the connection to 127.0.0.1:"},
       &dante,
       smtpSocks4,
       "",
       "",
       target},
      {{"HTTP wrong password", 21401, "the user code or password was refused"},
       &tiny,
       smtpHttpProxy,
       kUser,
       "wrong",
       target},
      {{"HTTP without the required user", 21407,
        "HTTP Proxy - the proxy requires authentication and no proxy user is set"},
       &tiny,
       smtpHttpProxy,
       "",
       "",
       target},
      {{"HTTP target port forbidden", 21403, "HTTP Proxy - the proxy answered \"403 "},
       &tinyOpen,
       smtpHttpProxy,
       "",
       "",
       closed},
  };
  for (const auto& c : cases) {
    TSslRecClient cli;
    cli.Host = "localhost";
    cli.Port = std::to_string(c.port);
    UseProxy(cli, c.type, *c.proxy, c.user, c.pass);
    ExpectRefusal(cli, c.r);
    // "wrong" is the password in two of the rows. The check runs for every row, so an expected
    // text in the table must not contain that word; the row names may, as they go only to the
    // trace.
    EXPECT_EQ(cli.ErrorMessage().find("wrong"), std::string::npos) << "no password in texts";
  }
  // One server stands behind all rows, so this single check covers them together: no refused
  // connection reached it with a command.
  EXPECT_TRUE(peer.Commands().empty());
}

TEST_F(ProxyPeer, AProxyThatIsNotThereOrSilentEndsConnect) {
  TSslRecClient cli;
  cli.Host = "localhost";
  cli.Port = "25";
  cli.ProxyType = smtpHttpProxy;
  cli.ProxyServer = "127.0.0.1";
  // FreePort has already released the port, so the connection to the proxy itself is refused and
  // Connect ends with the Winsock number 10061 before any handshake.
  cli.ProxyPort = std::to_string(FreePort());
  ExpectRefusal(cli, {"no proxy listening", 10061, "Winsock - Connection refused"});

  // Listens and never answers: the reply time limit covers the proxy's handshake.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays 0, so bind lets the system pick a port. getsockname later writes the chosen one
  // back into this same structure, where the loop reads it.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // accept is never called. The kernel completes the TCP connection from the backlog, so the
  // client connects, sends its handshake and then waits for an answer that does not come.
  ASSERT_EQ(listen(fd, 4), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  for (TSmtpProxyType type : {smtpSocks5, smtpHttpProxy}) {
    TSslRecClient silent;
    silent.Host = "localhost";
    silent.Port = "25";
    silent.ProxyType = type;
    silent.ProxyServer = "127.0.0.1";
    silent.ProxyPort = std::to_string(ntohs(a.sin_port));
    // Shortens the wait for the proxy's answer; when it runs out, Connect must end with 10060, the
    // Winsock number for a timeout.
    silent.ReplyTimeout = 1;
    silent.Run({opConnect}, 10000);
    EXPECT_EQ(silent.LastCode, 10060);
    EXPECT_NE(silent.ErrorMessage().find("through the proxy 127.0.0.1"), std::string::npos)
        << silent.ErrorMessage();
  }
  // The listener has to stay open until both clients are done, or they would be refused with 10061
  // and not time out.
  close(fd);
}

}  // namespace
}  // namespace qor::test
