/*
 * Drives one proxy negotiation as a chain of asynchronous steps on a socket that the caller owns.
 * Start finds the proxy's address, ConnectProxy opens the socket, and Handshake picks the
 * protocol, whose steps send a request with Exchange and take the reply from FIn. Finish ends the
 * chain and hands the result to the callback. Each asynchronous handler holds a shared pointer to
 * the connector and tests Gone() before anything else, so a cancelled attempt stops without a
 * report. An HTTP attempt may go back to ConnectProxy once, to repeat the request with
 * credentials.
 */
#include "platform/ProxyConnector.h"

#include <asio/read.hpp>
#include <asio/write.hpp>

#include "platform/Base64.h"
#include "platform/SocketErrors.h"
#include "platform/Strings.h"

namespace qor {

namespace {

// HttpReply gives up once FIn holds this many bytes (16384) without an end of headers, so an
// endless answer cannot grow the buffer without bound.
constexpr std::size_t kHttpReplyLimit = std::size_t{16} * 1024;

// What the proxy said, fit for a log line: printable ASCII, bounded.
std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) {
    // The mark is added only when a character follows the first 100: an input of exactly 100 comes
    // back whole, one of 101 as 100 characters and "...".
    if (out.size() >= 100) return out + "...";
    out += (c >= 32 && c < 127) ? c : '?';
  }
  return out;
}

// A target name with blanks or control characters would change the request (an HTTP header
// injected through the host setting); no real host name has them.
bool PlainName(const std::string& s) {
  if (s.empty()) return false;
  // The cast matters where char is signed: bytes from 128 up would be negative and count as
  // control characters. With it, a name in UTF-8 passes.
  for (char c : s)
    if (static_cast<unsigned char>(c) <= 32 || c == 127) return false;
  return true;
}

// Gives "mail.example.org:25" for a name and "[::1]:25" for an IPv6 literal, whose own colons
// would otherwise run into the port. A name fails to parse as an address and so stays without
// brackets.
std::string Authority(const std::string& host, unsigned short port) {
  asio::error_code ec;
  auto a = asio::ip::make_address(host, ec);
  return (!ec && a.is_v6() ? "[" + host + "]" : host) + ":" + IntToStr(port);
}

std::string Socks5ReplyText(int rep) {
  switch (rep) {
    case 1: return "general SOCKS server failure";
    case 2: return "connection not allowed by ruleset";
    case 3: return "network unreachable";
    case 4: return "host unreachable";
    case 5: return "connection refused";
    case 6: return "TTL expired";
    case 7: return "command not supported";
    case 8: return "address type not supported";
    default: return "unassigned reply";
  }
}

}  // namespace

std::string ProxyErrorDesc(int code) {
  switch (code) {
    case socksProtocolError: return "SOCKS - Protocol error";
    case socksVersionError: return "SOCKS - Version mismatch";
    case socksAuthMethodError: return "SOCKS - No acceptable authentication method";
    case socksGeneralFailure: return "SOCKS - General SOCKS server failure";
    case socksConnectionNotAllowed: return "SOCKS - Connection not allowed by ruleset";
    case socksNetworkUnreachable: return "SOCKS - Network unreachable";
    case socksHostUnreachable: return "SOCKS - Host unreachable";
    case socksConnectionRefused: return "SOCKS - Connection refused";
    case socksTtlExpired: return "SOCKS - TTL expired";
    case socksUnknownCommand: return "SOCKS - Command not supported";
    case socksUnknownAddressType: return "SOCKS - Address type not supported";
    case socksUnassignedError: return "SOCKS - Unassigned error";
    case socksInternalError: return "SOCKS - Internal error";
    case socksDataReceiveError: return "SOCKS - Connection closed by the proxy";
    case socksAuthenticationFailed: return "SOCKS - Authentication failed";
    case socksRejectedOrFailed: return "SOCKS - Request rejected or failed";
    case socksHostResolutionFailed: return "SOCKS - Host resolution failed";
    case httpTunnelProtocolError: return "HTTP Proxy - Protocol error";
    case httpTunnelGeneralError: return "HTTP Proxy - Connection closed by the proxy";
    case httpTunnelAuthMethodError: return "HTTP Proxy - No supported authentication method";
  }
  // HttpReply reports a refused CONNECT as the base plus the HTTP status; taking the base off
  // again turns base + 503 into "Status 503".
  if (IsHttpTunnelError(code))
    return "HTTP Proxy - Status " + IntToStr(code - httpTunnelStatusBase);
  return "Unknown Error";
}

// Writes only the kind, server, credentials and authentication choice; ports, target, family and
// local addresses keep what the caller put in rq. When false is returned, rq is unchanged.
bool TProxyRequest::From(const TSocksSetup& socks, const THttpTunnelSetup& http,
                         TProxyRequest& rq) {
  if (socks.Active()) {
    const std::string level = UpperCase(Trim(socks.Level));
    // Case and outer blanks do not matter, so " 4a " selects SOCKS 4A. Any level other than 4 or
    // 4A, an empty one included, means SOCKS 5.
    rq.Kind = level == "4" ? pkSocks4 : level == "4A" ? pkSocks4A : pkSocks5;
    rq.Server = Trim(socks.Server);
    rq.Usercode = socks.Usercode;
    rq.Password = socks.Password;
    rq.SocksUsercodeAuth = socks.Authentication == socksAuthenticateUsercode;
    return true;
  }
  if (http.Active()) {
    rq.Kind = pkHttp;
    rq.Server = Trim(http.Server);
    rq.Usercode = http.Usercode;
    rq.Password = http.Password;
    rq.HttpAuth = http.AuthType;
    return true;
  }
  return false;
}

// The socket is held by reference and stays the caller's; the resolver shares its executor, so
// lookups complete in the same place as socket operations.
TProxyConnector::TProxyConnector(asio::ip::tcp::socket& socket, TProxyRequest request,
                                 std::function<bool()> alive)
    : FSocket(socket),
      FResolver(socket.get_executor()),
      FRq(std::move(request)),
      FAlive(std::move(alive)) {}

void TProxyConnector::Start(TDone done) {
  FDone = std::move(done);
  // With Basic chosen outright, the first CONNECT already carries the credentials. With
  // httpAuthDetect they wait until a 407 has offered Basic.
  FSentBasic = FRq.Kind == TProxyRequest::pkHttp && FRq.HttpAuth == httpAuthBasic;
  asio::error_code ec;
  auto literal = asio::ip::make_address(FRq.Server, ec);
  if (!ec) {
    FProxy = asio::ip::tcp::endpoint(literal, FRq.Port);
    auto self = shared_from_this();
    // ConnectProxy can fail at once and call Finish. Posting it keeps the callback from running
    // inside Start, as is the case on the resolver path too.
    asio::post(FSocket.get_executor(), [self] {
      if (!self->Gone()) self->ConnectProxy();
    });
    return;
  }
  auto self = shared_from_this();
  auto resolved = [self](const std::error_code& err,
                         const asio::ip::tcp::resolver::results_type& r) {
    // This comes before the error test because a cancelled lookup also completes with an error,
    // which must not be reported.
    if (self->Gone()) return;
    if (err || r.empty()) {
      // A lookup that succeeds with no addresses has no error to translate, so it gets a number of
      // its own.
      self->Finish(err ? WinsockErrorFromErrorCode(err) : WSANO_DATA);
      return;
    }
    // Only the first address is tried. It is kept in FProxy, so a second HTTP attempt needs no new
    // lookup.
    self->FProxy = r.begin()->endpoint();
    self->ConnectProxy();
  };
  const std::string port = IntToStr(FRq.Port);
  // The port is passed as digits, so no service name has to be looked up.
  const auto flags = asio::ip::tcp::resolver::numeric_service;
  if (FRq.Family == sfIPv4)
    FResolver.async_resolve(asio::ip::tcp::v4(), FRq.Server, port, flags, resolved);
  else if (FRq.Family == sfIPv6)
    FResolver.async_resolve(asio::ip::tcp::v6(), FRq.Server, port, flags, resolved);
  else
    FResolver.async_resolve(FRq.Server, port, flags, resolved);
}

// Stops a lookup but leaves the socket alone. A connect, read or write under way still completes,
// and its handler then returns at Gone().
void TProxyConnector::Cancel() {
  FCancelled = true;
  FResolver.cancel();
}

void TProxyConnector::Finish(int error, const std::string& text) {
  // The callback is taken out of the member before it runs, so what it captured is released when
  // this returns and does not live as long as the connector.
  if (auto done = std::move(FDone)) done(error, text);
}

void TProxyConnector::ConnectProxy() {
  asio::error_code ec;
  // The socket is open here when HttpReply comes back for a second attempt. A close error is
  // dropped: open overwrites ec.
  if (FSocket.is_open()) FSocket.close(ec);
  FSocket.open(FProxy.protocol(), ec);
  if (ec) return Finish(WinsockErrorFromErrorCode(ec));
  // A failure here does not end the attempt; the connection works without the option.
  FSocket.set_option(asio::ip::tcp::no_delay(true), ec);
  // The proxy's address family picks the local address, not the target's: a socket opened for IPv4
  // cannot be bound to an IPv6 address.
  const std::string local = Trim(FProxy.address().is_v4() ? FRq.LocalAddr : FRq.LocalAddr6);
  if (!local.empty() && local != "0.0.0.0" && local != "::") {
    auto la = asio::ip::make_address(local, ec);
    if (ec || la.is_v4() != FProxy.address().is_v4()) return Finish(WSAEADDRNOTAVAIL);
    // Port 0 lets the system choose a free local port.
    FSocket.bind(asio::ip::tcp::endpoint(la, 0), ec);
    if (ec) return Finish(WinsockErrorFromErrorCode(ec));
  }
  auto self = shared_from_this();
  FSocket.async_connect(FProxy, [self](const std::error_code& err) {
    if (self->Gone()) return;
    if (err) return self->Finish(WinsockErrorFromErrorCode(err));
    self->Handshake();
  });
}

void TProxyConnector::Handshake() {
  FIn.clear();
  switch (FRq.Kind) {
    case TProxyRequest::pkSocks4:
    case TProxyRequest::pkSocks4A: Socks4(); break;
    case TProxyRequest::pkSocks5: Socks5Greeting(); break;
    case TProxyRequest::pkHttp: HttpConnect(); break;
  }
}

// Appends to FIn, so offsets into the earlier part of a reply stay valid: after 4 bytes, a read of
// 6 fills FIn[4] to FIn[9]. n must be above 0, and FIn must not change while the read is pending,
// because the buffer points into it. next may capture a plain this, since the handler holds self
// while it runs.
void TProxyConnector::Read(std::size_t n, int closeError, std::function<void()> next) {
  const std::size_t at = FIn.size();
  FIn.resize(at + n);
  auto self = shared_from_this();
  asio::async_read(
      FSocket, asio::buffer(&FIn[at], n),
      [self, closeError, next = std::move(next)](const std::error_code& ec, std::size_t) {
        if (self->Gone()) return;
        // Only an orderly close gets the caller's error and a text; other failures, such as a
        // reset, are reported as socket errors.
        if (ec == asio::error::eof) return self->Finish(closeError, ProxyErrorDesc(closeError));
        if (ec) return self->Finish(WinsockErrorFromErrorCode(ec));
        next();
      });
}

void TProxyConnector::Exchange(std::string data, std::size_t n, int closeError,
                               std::function<void()> next) {
  auto self = shared_from_this();
  // async_write does not copy the data, so the handler shares ownership of it until the write is
  // complete.
  auto buf = std::make_shared<std::string>(std::move(data));
  // Each reply starts at FIn[0]; the parsers rely on these fixed offsets.
  FIn.clear();
  asio::async_write(FSocket, asio::buffer(*buf),
                    [self, buf, n, closeError, next = std::move(next)](const std::error_code& ec,
                                                                       std::size_t) mutable {
                      if (self->Gone()) return;
                      if (ec) return self->Finish(WinsockErrorFromErrorCode(ec));
                      self->Read(n, closeError, std::move(next));
                    });
}

// ---- SOCKS 4 and 4A ----

void TProxyConnector::Socks4() {
  const bool v4a = FRq.Kind == TProxyRequest::pkSocks4A;
  const std::string target = Authority(FRq.TargetHost, FRq.TargetPort);
  asio::error_code ec;
  auto addr = asio::ip::make_address(FRq.TargetHost, ec);
  // Version 4, command 1 (connect), then the port with its high byte first: port 587 goes out as 2
  // and 75.
  std::string rq = {4, 1, static_cast<char>(FRq.TargetPort >> 8),
                    static_cast<char>(FRq.TargetPort & 0xFF)};
  // An IPv4 literal is sent as four bytes, and a name only with 4A, for the proxy to resolve. An
  // IPv6 literal, or a name under plain SOCKS 4, ends the attempt before anything is sent.
  if (!ec && addr.is_v4()) {
    for (auto b : addr.to_v4().to_bytes()) rq += static_cast<char>(b);
  } else if (ec && v4a && PlainName(FRq.TargetHost)) {
    rq += std::string("\0\0\0\1", 4);  // 0.0.0.x: the name follows the user id
  } else {
    return Finish(socksUnknownAddressType, "SOCKS - SOCKS " + std::string(v4a ? "4A" : "4") +
                                               " cannot carry the address " + target);
  }
  if (FRq.SocksUsercodeAuth) rq += FRq.Usercode;
  // The zero ends the user id and is sent even when there is none.
  rq += '\0';
  // ec is still set from parsing the target, so this is the 4A name case.
  if (ec) rq += FRq.TargetHost + '\0';
  // The result is in the first two bytes, but all 8 are read so that the rest is not taken for
  // data from the target.
  Exchange(std::move(rq), 8, socksDataReceiveError, [this, target] {
    const int vn = static_cast<unsigned char>(FIn[0]), cd = static_cast<unsigned char>(FIn[1]);
    // The reply version is 0; some proxies echo 4.
    if (vn != 0 && vn != 4)
      return Finish(socksVersionError, "SOCKS - the proxy answered with version " + IntToStr(vn) +
                                           " to a SOCKS 4 request");
    switch (cd) {
      case 90: return Finish(0);
      case 91:
        return Finish(socksRejectedOrFailed, "SOCKS - the proxy rejected the connection to " +
                                                 target + " (SOCKS 4 reply 91)");
      case 92:
      case 93:
        return Finish(socksAuthenticationFailed,
                      "SOCKS - the proxy did not accept the user id (SOCKS 4 reply " +
                          IntToStr(cd) + ": identd check failed)");
      default:
        return Finish(socksProtocolError,
                      "SOCKS - unknown SOCKS 4 reply code " + IntToStr(cd) + " for " + target);
    }
  });
}

// ---- SOCKS 5 ----

void TProxyConnector::Socks5Greeting() {
  // Without a user code there is nothing to log in with, so user/password is not offered.
  const bool withUser = FRq.SocksUsercodeAuth && !FRq.Usercode.empty();
  // The bytes are the version, the number of methods and the methods themselves. The explicit
  // length is needed because the text contains a zero, where a plain literal would end.
  std::string rq = withUser ? std::string("\5\2\0\2", 4) : std::string("\5\1\0", 3);
  Exchange(std::move(rq), 2, socksDataReceiveError, [this, withUser] {
    const int ver = static_cast<unsigned char>(FIn[0]), method = static_cast<unsigned char>(FIn[1]);
    if (ver != 5)
      return Finish(socksVersionError, "SOCKS - the proxy answered with version " + IntToStr(ver) +
                                           " to a SOCKS 5 greeting");
    // The proxy may choose no authentication even when user/password was offered; the credentials
    // are then never sent.
    if (method == 0) return Socks5Connect();
    if (method == 2 && withUser) return Socks5Auth();
    const std::string offered = withUser ? "none, user/password" : "none";
    if (method == 0xFF)
      return Finish(socksAuthMethodError,
                    "SOCKS - the proxy accepts none of the offered authentication methods (" +
                        offered + ")" + (withUser ? "" : "; it may need a user code and password"));
    return Finish(socksAuthMethodError, "SOCKS - the proxy chose authentication method " +
                                            IntToStr(method) + ", which was not offered");
  });
}

// RFC 1929.
void TProxyConnector::Socks5Auth() {
  // Each length travels in one byte, so 256 would be sent as 0. User "bob" with password "xyz"
  // becomes 1, 3, "bob", 3, "xyz".
  if (FRq.Usercode.size() > 255 || FRq.Password.size() > 255)
    return Finish(socksInternalError, "SOCKS - the user code or password is longer than 255 bytes");
  std::string rq = {1, static_cast<char>(FRq.Usercode.size())};
  rq += FRq.Usercode;
  rq += static_cast<char>(FRq.Password.size());
  rq += FRq.Password;
  // A proxy that closes the connection here, without a status, is reported as a failed login and
  // not as a lost connection.
  Exchange(std::move(rq), 2, socksAuthenticationFailed, [this] {
    if (FIn[1] != 0)
      return Finish(socksAuthenticationFailed,
                    "SOCKS - the proxy refused the user code or password (status " +
                        IntToStr(static_cast<unsigned char>(FIn[1])) + ")");
    Socks5Connect();
  });
}

void TProxyConnector::Socks5Connect() {
  std::string rq = {5, 1, 0};
  asio::error_code ec;
  auto addr = asio::ip::make_address(FRq.TargetHost, ec);
  // Literals go out in binary, type 1 with 4 bytes or type 4 with 16. Anything else is sent as a
  // name, type 3 with a length byte, and the proxy resolves it.
  if (!ec && addr.is_v4()) {
    rq += '\1';
    for (auto b : addr.to_v4().to_bytes()) rq += static_cast<char>(b);
  } else if (!ec) {
    rq += '\4';
    for (auto b : addr.to_v6().to_bytes()) rq += static_cast<char>(b);
  } else {
    if (!PlainName(FRq.TargetHost) || FRq.TargetHost.size() > 255)
      return Finish(socksInternalError,
                    "SOCKS - the host name \"" + Printable(FRq.TargetHost) + "\" cannot be sent");
    rq += '\3';
    rq += static_cast<char>(FRq.TargetHost.size());
    rq += FRq.TargetHost;
  }
  rq += static_cast<char>(FRq.TargetPort >> 8);
  rq += static_cast<char>(FRq.TargetPort & 0xFF);
  // Only the fixed first four bytes are read now, since the length of the rest depends on the
  // address type in the fourth.
  Exchange(std::move(rq), 4, socksDataReceiveError, [this] { Socks5Reply(); });
}

void TProxyConnector::Socks5Reply() {
  const std::string target = Authority(FRq.TargetHost, FRq.TargetPort);
  const int ver = static_cast<unsigned char>(FIn[0]), rep = static_cast<unsigned char>(FIn[1]);
  if (ver != 5)
    return Finish(socksVersionError, "SOCKS - the proxy answered with version " + IntToStr(ver) +
                                         " to a SOCKS 5 request");
  if (rep != 0) {
    // Replies 1 to 8 map onto consecutive error numbers, so those constants must keep the order of
    // the replies: 5 gives socksGeneralFailure + 4. From 9 up the reply is unassigned.
    const int code = rep <= 8 ? socksGeneralFailure + rep - 1 : socksUnassignedError;
    return Finish(code, "SOCKS - the proxy could not connect to " + target + ": " +
                            Socks5ReplyText(rep) + " (SOCKS 5 reply " + IntToStr(rep) + ")");
  }
  // The bound address that follows is of no use to a client; it is read so that nothing of it
  // is taken for the target's first bytes.
  switch (FIn[3]) {
    case 1: return Read(4 + 2, socksDataReceiveError, [this] { Finish(0); });
    case 4: return Read(16 + 2, socksDataReceiveError, [this] { Finish(0); });
    case 3:
      return Read(1, socksDataReceiveError, [this] {
        // FIn[4] is the length of the name, and the port adds 2: a 9-byte name leaves 11 bytes to
        // read. The cast keeps lengths above 127 from turning negative.
        Read(static_cast<unsigned char>(FIn[4]) + 2u, socksDataReceiveError, [this] { Finish(0); });
      });
    default:
      return Finish(socksProtocolError, "SOCKS - the proxy's reply has the unknown address type " +
                                            IntToStr(static_cast<unsigned char>(FIn[3])));
  }
}

// ---- HTTP CONNECT ----

void TProxyConnector::HttpConnect() {
  const std::string target = Authority(FRq.TargetHost, FRq.TargetPort);
  // Checked before the request is built, because the name goes into both the request line and the
  // Host header.
  if (!PlainName(FRq.TargetHost))
    return Finish(httpTunnelProtocolError, "HTTP Proxy - the host name \"" +
                                               Printable(FRq.TargetHost) + "\" cannot be sent");
  std::string rq = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  if (FSentBasic)
    rq += "Proxy-Authorization: Basic " + EncodeBase64(FRq.Usercode + ":" + FRq.Password) + "\r\n";
  rq += "\r\n";
  // The reply is read a byte at a time: the target may speak first (an SMTP greeting), and its
  // bytes must stay in the socket.
  Exchange(std::move(rq), 1, httpTunnelGeneralError, [this] { HttpReply(); });
}

void TProxyConnector::HttpReply() {
  // Runs again after each byte, so looking at the tail is enough. Headers that end in bare line
  // feeds are accepted as well.
  const bool complete = FIn.size() >= 4 && FIn.compare(FIn.size() - 4, 4, "\r\n\r\n") == 0;
  const bool bareLf = FIn.size() >= 2 && FIn.compare(FIn.size() - 2, 2, "\n\n") == 0;
  if (!complete && !bareLf) {
    if (FIn.size() >= kHttpReplyLimit)
      return Finish(httpTunnelProtocolError, "HTTP Proxy - the proxy's answer has no end");
    // The read completes from the event loop, so these repeated calls do not nest on the stack.
    return Read(1, httpTunnelGeneralError, [this] { HttpReply(); });
  }
  const std::string statusLine = TrimRight(FIn.substr(0, FIn.find('\n')));
  // "HTTP/1.1 200 Connection established"
  int status = 0;
  if (statusLine.rfind("HTTP/", 0) == 0) {
    auto sp = statusLine.find(' ');
    // Takes the three characters after the first blank. Without the HTTP/ prefix, a blank or a
    // number, status stays 0 and fails the range test below.
    if (sp != std::string::npos) status = StrToIntDef(statusLine.substr(sp + 1, 3), 0);
  }
  if (status < 100 || status > 599)
    return Finish(httpTunnelProtocolError,
                  "HTTP Proxy - the proxy's answer is not HTTP: \"" + Printable(statusLine) + "\"");
  // Any 2xx status opens the tunnel, not just 200.
  if (status / 100 == 2) return Finish(0);
  const std::string said = Printable(statusLine.substr(statusLine.find(' ') + 1));
  const std::string target = Authority(FRq.TargetHost, FRq.TargetPort);
  // FSentBasic is false only while no credentials have been sent, so a second 407 skips this block
  // and the request is repeated at most once.
  if (status == 407 && !FSentBasic) {
    bool basic = false;
    std::string schemes;
    const std::string lower = LowerCase(FIn);
    // The leading line feed ties the match to the start of a header line, and the loop gathers
    // repeated headers. The pattern is 20 characters long, hence p + 20 for the value. Offsets
    // found in the lower-case copy are used on FIn, so both must have the same length.
    for (auto p = lower.find("\nproxy-authenticate:"); p != std::string::npos;
         p = lower.find("\nproxy-authenticate:", p + 1)) {
      std::string value = Trim(FIn.substr(p + 20, FIn.find('\n', p + 1) - p - 20));
      // The scheme is the first word: "Basic realm=x" gives "Basic".
      std::string scheme = value.substr(0, value.find(' '));
      basic = basic || LowerCase(scheme) == "basic";
      schemes += (schemes.empty() ? "" : ", ") + Printable(scheme);
    }
    if (FRq.HttpAuth == httpAuthDetect && basic && !FRq.Usercode.empty()) {
      // The proxy may close after a 407: ask again on a new connection, with credentials.
      FSentBasic = true;
      return ConnectProxy();
    }
    if (FRq.HttpAuth != httpAuthNone && !basic)
      return Finish(httpTunnelAuthMethodError,
                    "HTTP Proxy - the proxy asks for authentication by " +
                        (schemes.empty() ? std::string("an unnamed method") : schemes) +
                        ", and only Basic is supported (" + said + ")");
    return Finish(
        httpTunnelStatusBase + status,
        "HTTP Proxy - the proxy requires authentication and no proxy user is set (" + said + ")");
  }
  std::string text = "HTTP Proxy - the proxy answered \"" + said + "\" to CONNECT " + target;
  // A 401 counts as a refusal too, but only when credentials were sent; otherwise the text gives
  // just the proxy's answer.
  if (FSentBasic && (status == 407 || status == 401))
    text += ": the user code or password was refused";
  Finish(httpTunnelStatusBase + status, text);
}

}  // namespace qor
