// TLS against the real test server with certificates of a throw-away CA: STARTTLS and implicit
// TLS deliver a message, STARTTLS refusals end without sending anything, and every kind of bad
// certificate ends the request with 500 before a single SMTP command crosses the connection.
#include <gtest/gtest.h>

#include "SslPeerSupport.h"

namespace qor::test {
namespace {

// Plays SMTP sessions through a TLS client and checks how they end. The fixture tests start a
// TPeerServer with a chosen certificate and options, set up a TSslRecClient and let Run play a
// list of requests until the last one ends or one fails. They judge the outcome by the client's
// last request, code and message, and where it matters by what the server logged. Client settings
// must be in place before Run, since Connect may already do the handshake. The last test needs no
// certificates: it scripts the server's replies through TTcpPeer and starts each request itself.
const std::vector<TOp> kStartTlsSession = {opConnect,  opEhlo,   opStartTls, opEhlo, opAuth,
                                           opMailFrom, opRcptTo, opData,     opQuit};
// One EHLO is enough here because the handshake is part of Connect. The STARTTLS list needs a
// second one, as the capabilities learnt in plain text do not count after the handshake.
const std::vector<TOp> kImplicitSession = {opConnect, opEhlo, opAuth, opMailFrom,
                                           opRcptTo,  opData, opQuit};

// The login must match the one in PrepareAuth. The extra options go behind it:
// AuthServer({"--starttls"}) gives the six login arguments followed by --starttls.
std::vector<std::string> AuthServer(const std::vector<std::string>& more) {
  return Args({"--user", "u", "--password", "p", "--auth", "LOGIN"}, more);
}

// Call it before Run. The body line is the text the delivery tests look for in the message the
// server received.
void PrepareAuth(TSslRecClient& cli) {
  cli.AuthType = smtpAuthAutoSelect;
  cli.Username = "u";
  cli.Password = "p";
  cli.SetMailMessage(TStringList{"secured body line"});
}

class TlsPeer : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. The first call also creates the CA and
  // sets SSL_CERT_DIR, so that is done before a test body constructs its client.
  void SetUp() override { ASSERT_TRUE(TTestPki::Get().Ok); }
  const TTestPki& Pki() { return TTestPki::Get(); }
};

TEST_F(TlsPeer, StartTlsDeliversAndCollectsCapabilitiesAnew) {
  // NTLM is announced only in plain text: after TLS the list holds LOGIN alone.
  TPeerServer peer(
      AuthServer(Args({"--starttls", "--auth-before-tls", "NTLM"}, Pki().Cert("server"))));
  ASSERT_TRUE(peer.Running());
  TSslRecClient cli;
  cli.Prepare(peer);
  PrepareAuth(cli);
  cli.Run(kStartTlsSession);
  // Run stops at the first failure, so Quit as the last request together with code 0 shows that
  // every request before it succeeded too.
  EXPECT_EQ(cli.Last, smtpQuit);
  ASSERT_EQ(cli.LastCode, 0) << cli.ErrorMessage();
  // Index 0 is the EHLO sent in plain text.
  EXPECT_EQ(SplitLines(peer.Commands())[1], "STARTTLS");
  const auto events = SplitLines(peer.Events());
  ASSERT_EQ(events.size(), 2u) << peer.Events();
  // The prefix ends before the minor version, so TLSv1.2 and TLSv1.3 both match.
  EXPECT_EQ(events[0].rfind("TLS STARTTLS TLSv1.", 0), 0u) << events[0];
  EXPECT_EQ(events[1], "AUTH LOGIN ok");
  EXPECT_NE(peer.Message(1).find("secured body line"), std::string::npos);
  EXPECT_TRUE(cli.Displayed("Starting SSL handshake"));
  // Displayed looks for a part of a line, so the check above would also accept the "! " form that
  // implicit TLS shows. This one rules that form out.
  EXPECT_FALSE(cli.Displayed("! Starting SSL handshake"));
  EXPECT_TRUE(cli.Displayed("CN=localhost"));
}

TEST_F(TlsPeer, ImplicitTlsDelivers) {
  // The server certificate covers both names, so this checks matching by host name and by IP
  // address.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    TPeerServer peer(AuthServer(Args({"--implicit-tls"}, Pki().Cert("server"))));
    ASSERT_TRUE(peer.Running());
    TSslRecClient cli;
    cli.Prepare(peer, host);
    cli.SslType = smtpTlsImplicit;
    PrepareAuth(cli);
    cli.Run(kImplicitSession);
    EXPECT_EQ(cli.Last, smtpQuit);
    ASSERT_EQ(cli.LastCode, 0) << cli.ErrorMessage();
    EXPECT_EQ(SplitLines(peer.Events()).back(), "AUTH LOGIN ok");
    EXPECT_NE(peer.Message(1).find("secured body line"), std::string::npos);
    ASSERT_FALSE(cli.Displays.empty());
    EXPECT_EQ(cli.Displays[0], "! Starting SSL handshake");
  }
}

// One refusal: how the server is started, which requests are played, and the request and code the
// run must end with.
struct TRefusal {
  // It also becomes the suffix of the test name, where googletest takes only letters, digits and
  // underscores, and each name just once.
  const char* name;
  std::vector<std::string> server;
  TSmtpSslType sslType;
  std::vector<TOp> ops;
  TSmtpRequest step;
  int code;
  std::string text;  // LastResponse (refusals before sending) or ErrorMessage prefix
  bool starttlsSent;
};
// googletest finds this by argument type. Without it a failing case would be shown as the raw
// bytes of the struct.
void PrintTo(const TRefusal& c, std::ostream* os) {
  *os << c.name;
}

// TlsPeer already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class TlsRefusal : public TlsPeer, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(TlsRefusal, EndsTheRequest) {
  const TRefusal& c = GetParam();
  std::vector<std::string> args = c.server;
  // Rows that use TLS need not name a certificate. {"--starttls-refuse"} grows to five arguments
  // with the certificate and key of "server", while the empty list stays empty and gives a plain
  // server.
  if (std::find(args.begin(), args.end(), "--tls-cert") == args.end() &&
      (std::find(args.begin(), args.end(), "--starttls") != args.end() ||
       std::find(args.begin(), args.end(), "--starttls-refuse") != args.end() ||
       std::find(args.begin(), args.end(), "--implicit-tls") != args.end()))
    args = Args(args, Pki().Cert("server"));
  TPeerServer peer(args);
  ASSERT_TRUE(peer.Running());
  TSslRecClient cli;
  cli.Prepare(peer);
  cli.SslType = c.sslType;
  cli.Run(c.ops);
  EXPECT_EQ(cli.Last, c.step);
  EXPECT_EQ(cli.LastCode, c.code);
  // The text is compared only for code 500, as a prefix of ErrorMessage. The 454 row leaves it
  // empty, so there only the code counts.
  if (c.code == 500) {
    EXPECT_EQ(cli.ErrorMessage().rfind(c.text, 0), 0u) << cli.ErrorMessage();
  }
  EXPECT_EQ(peer.Commands().find("STARTTLS") != std::string::npos, c.starttlsSent);
}

const std::vector<TOp> kUpToStartTls = {opConnect, opEhlo, opStartTls};

// Three rows fail in the client before STARTTLS is sent, one is refused by the server's reply, and
// one already fails during Connect. In after_helo the server does support STARTTLS, but the
// session began with HELO.
INSTANTIATE_TEST_SUITE_P(
    StartTls, TlsRefusal,
    ::testing::Values(TRefusal{"not_offered",
                               {},
                               smtpTlsExplicit,
                               kUpToStartTls,
                               smtpStartTls,
                               500,
                               "500 STARTTLS is not available.",
                               false},
                      TRefusal{"refused_454",
                               {"--starttls-refuse"},
                               smtpTlsExplicit,
                               kUpToStartTls,
                               smtpStartTls,
                               454,
                               "",
                               true},
                      TRefusal{"after_helo",
                               {"--starttls"},
                               smtpTlsExplicit,
                               {opConnect, opHelo, opStartTls},
                               smtpStartTls,
                               500,
                               "500 ESMTP not supported.",
                               false},
                      TRefusal{"with_implicit_tls",
                               {"--implicit-tls", "--starttls"},
                               smtpTlsImplicit,
                               kUpToStartTls,
                               smtpStartTls,
                               500,
                               "500 STARTTLS is not supported with a implicite SSL connection",
                               false},
                      TRefusal{"implicit_against_plain_server",
                               {},
                               smtpTlsImplicit,
                               {opConnect},
                               smtpConnect,
                               500,
                               "SSL handshake failed - the server does not speak TLS",
                               false}),
    [](const auto& c) { return std::string(c.param.name); });

// A certificate that must not be trusted: the handshake fails, the connection is dropped, and
// the server sees no command over TLS (with STARTTLS: nothing after STARTTLS).
TEST_F(TlsPeer, BadCertificatesSendNothingOverTls) {
  // Each certificate must fail for its own cause. The reason is searched for in ErrorMessage, so a
  // handshake that fails for some other cause does not pass.
  struct Case {
    const char* cert;
    std::string reason;
  } cases[] = {
      {"other", "does not match the host name \"localhost\""},
      {"selfsigned", "self-signed"},
      {"expired", "has expired"},
  };
  for (const auto& c : cases) {
    for (TSmtpSslType mode : {smtpTlsExplicit, smtpTlsImplicit}) {
      SCOPED_TRACE(std::string(c.cert) + (mode == smtpTlsImplicit ? " implicit" : " STARTTLS"));
      TPeerServer peer(AuthServer(
          Args({mode == smtpTlsImplicit ? "--implicit-tls" : "--starttls"}, Pki().Cert(c.cert))));
      ASSERT_TRUE(peer.Running());
      TSslRecClient cli;
      cli.Prepare(peer);
      cli.SslType = mode;
      PrepareAuth(cli);
      // The whole session is played, login and message included, so a wrongly accepted certificate
      // would let further commands through and they would show in the server's log.
      cli.Run(mode == smtpTlsImplicit ? kImplicitSession : kStartTlsSession);
      // With implicit TLS the handshake fails within Connect. With STARTTLS, Connect and EHLO have
      // already succeeded in plain text.
      EXPECT_EQ(cli.Last, mode == smtpTlsImplicit ? smtpConnect : smtpStartTls);
      EXPECT_EQ(cli.LastCode, 500);
      EXPECT_EQ(cli.ErrorMessage().rfind("SSL handshake failed - ", 0), 0u) << cli.ErrorMessage();
      EXPECT_NE(cli.ErrorMessage().find(c.reason), std::string::npos) << cli.ErrorMessage();
      EXPECT_TRUE(cli.Displayed(cli.ErrorMessage()));
      EXPECT_FALSE(cli.Connected());
      // The server logs what it received in its own time: a loaded machine may take a while.
      const std::string want = mode == smtpTlsImplicit ? "" : "EHLO client.test\nSTARTTLS\n";
      // An empty log matches at once, so waiting for a match would miss a command that arrives
      // late. A fixed wait gives it time to show up.
      if (want.empty())
        RunFor(100);
      else
        RunUntil([&] { return peer.Commands() == want; });
      EXPECT_EQ(peer.Commands(), want);
      EXPECT_EQ(peer.Events().find("TLS "), std::string::npos);
    }
  }
}

TEST_F(TlsPeer, HandshakeThatCannotStart) {
  // No context: implicit TLS ends Connect, STARTTLS ends StartTls, both with 500 and the
  // exception's class; nothing is sent over the connection.
  for (TSmtpSslType mode : {smtpTlsExplicit, smtpTlsImplicit}) {
    SCOPED_TRACE(mode);
    TPeerServer peer(
        Args({mode == smtpTlsImplicit ? "--implicit-tls" : "--starttls"}, Pki().Cert("server")));
    ASSERT_TRUE(peer.Running());
    TSslRecClient cli;
    // The constructor has already set a context, so it has to be taken away again before Run.
    cli.SetSslContext(nullptr);
    cli.Prepare(peer);
    cli.SslType = mode;
    cli.Run(kUpToStartTls);
    EXPECT_EQ(cli.LastCode, 500);
    // The two modes report the exception in different places: implicit TLS in ErrorMessage,
    // STARTTLS in LastResponse. With implicit TLS the run ends at Connect and the other two
    // requests are not started.
    if (mode == smtpTlsImplicit) {
      EXPECT_EQ(cli.Last, smtpConnect);
      EXPECT_EQ(cli.ErrorMessage().rfind("SSL Handshake failed ESslError ", 0), 0u)
          << cli.ErrorMessage();
    } else {
      EXPECT_EQ(cli.Last, smtpStartTls);
      EXPECT_EQ(cli.LastResponse().rfind("ESslError ", 0), 0u) << cli.LastResponse();
    }
    EXPECT_FALSE(cli.Connected());
  }
}

TEST_F(TlsPeer, HandshakeDoneHandlerCanDisconnect) {
  TPeerServer peer(Args({"--starttls"}, Pki().Cert("server")));
  ASSERT_TRUE(peer.Running());
  TSslRecClient cli;
  cli.Prepare(peer);
  int raised = 0;
  // The handshake itself succeeds, with error 0 and a certificate at hand; it is the handler's
  // disconnect flag that turns StartTls into a 500.
  cli.OnSslHandshakeDone = [&](TComponent*, std::uint16_t err, X509* cert, bool& disconnect) {
    ++raised;
    EXPECT_EQ(err, 0);
    EXPECT_NE(cert, nullptr);
    disconnect = true;
  };
  // The second EHLO is there to be left out: if the disconnect were ignored, it would follow
  // STARTTLS in the server's log.
  cli.Run({opConnect, opEhlo, opStartTls, opEhlo});
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(cli.Last, smtpStartTls);
  EXPECT_EQ(cli.LastCode, 500);
  RunUntil([&] { return peer.Commands() == "EHLO client.test\nSTARTTLS\n"; });
  EXPECT_EQ(peer.Commands(), "EHLO client.test\nSTARTTLS\n");
}

TEST_F(TlsPeer, VerifyPeerHandlerCanRejectButNotAccept) {
  // For "server" the handler turns acceptance into refusal, which must count. For "selfsigned" it
  // turns refusal into acceptance, which must not. Both therefore end with 500.
  for (const char* cert : {"server", "selfsigned"}) {
    SCOPED_TRACE(cert);
    TPeerServer peer(Args({"--starttls"}, Pki().Cert(cert)));
    ASSERT_TRUE(peer.Running());
    TSslRecClient cli;
    cli.Prepare(peer);
    int calls = 0;
    cli.OnSslVerifyPeer = [&](TComponent*, X509*, int, bool& ok) {
      ++calls;
      ok = !ok;  // tries to turn every verdict round
    };
    cli.Run(kUpToStartTls);
    // The self-signed case would end with 500 even if the handler were not called, so the count
    // proves that it ran.
    EXPECT_GT(calls, 0);
    EXPECT_EQ(cli.LastCode, 500) << cli.ErrorMessage();
  }
}

// Which reply lines count as an offer of STARTTLS: only the bare keyword, only during EHLO.
TEST(StartTlsOffer, ParsedFromTheEhloReplyOnly) {
  struct Case {
    TOp op;
    std::string reply;
    bool offered;
  } cases[] = {
      {opEhlo, "250-peer\r\n250-STARTTLS\r\n250 HELP\r\n", true},
      {opEhlo, "250-peer\r\n250 starttls\r\n", true},
      {opEhlo, "250-peer\r\n  250-STARTTLS  \r\n250 HELP\r\n", true},
      {opEhlo, "250-peer\r\n250-STARTTLS NOW\r\n250 HELP\r\n", false},
      {opEhlo, "250-peer\r\n250-XSTARTTLS\r\n250 HELP\r\n", false},
      {opEhlo, "250-peer\r\n250 HELP\r\n", false},
      {opHelo, "250-peer\r\n250-STARTTLS\r\n250 HELP\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    TTcpPeer peer;
    TSslRecClient cli;
    // TTcpPeer listens on this IPv4 address alone, while "localhost" may also resolve to an IPv6
    // one.
    cli.Host = "127.0.0.1";
    cli.Port = peer.Port();
    // Requests are started directly instead of through Run. The list of operations is empty, so
    // the end of a request starts no other.
    cli.Connect();
    peer.Send("220 hello\r\n");
    // Each finished request adds one event. Connect has to be over before the next request starts.
    ASSERT_TRUE(RunUntil([&] { return cli.Events.size() == 1; }));
    c.op == opEhlo ? cli.Ehlo() : cli.Helo();
    std::string line;
    // The reply is held back until the command has arrived, so the client cannot read it before it
    // has asked.
    ASSERT_TRUE(RunUntil([&] { return peer.ReadLine(line); }));
    peer.Send(c.reply);
    ASSERT_TRUE(RunUntil([&] { return cli.Events.size() == 2; }));
    // Every row must succeed, even those with odd keywords: an unknown line in the reply only
    // means that nothing is offered.
    EXPECT_EQ(cli.LastCode, 0);
    EXPECT_EQ(cli.StartTlsOffered(), c.offered);
    cli.Abort();
  }
}

}  // namespace
}  // namespace qor::test
