#pragma once
// Proxy set-up of the line socket: a SOCKS server (levels 4, 4A, 5) or an HTTP CONNECT tunnel.
// A set-up is active when its server is not empty; the owner activates at most one.
//
// Error numbers: a failed proxy handshake ends the connect with one of the numbers below and a
// text that says what the proxy answered ("SOCKS - ..." or "HTTP Proxy - ...", never holding a
// password). A failure to reach the proxy itself keeps its socket error (10061, 11001, ...).
#include <cstdint>
#include <string>

namespace qor {

enum TSocksAuthentication : std::uint8_t { socksNoAuthentication, socksAuthenticateUsercode };

// httpAuthDetect: ask without credentials, then with Basic when the proxy answers 407.
enum THttpTunnelAuthType : std::uint8_t { httpAuthNone, httpAuthBasic, httpAuthDetect };

struct TSocksSetup {
  std::string Level = "5";  // "4", "4A" or "5"
  std::string Server;       // empty: no SOCKS
  std::string Port = "1080";
  std::string Usercode;
  std::string Password;
  TSocksAuthentication Authentication = socksNoAuthentication;
  bool Active() const { return !Server.empty(); }
};

struct THttpTunnelSetup {
  THttpTunnelAuthType AuthType = httpAuthDetect;
  std::string Server;  // empty: no tunnel
  std::string Port = "8080";
  std::string Usercode;
  std::string Password;
  bool Active() const { return !Server.empty(); }
};

enum : int {
  socksProtocolError = 20001,         // the reply is not SOCKS
  socksVersionError = 20002,          // the reply is of another SOCKS version
  socksAuthMethodError = 20003,       // no offered authentication method was accepted
  socksGeneralFailure = 20004,        // SOCKS 5 reply 1
  socksConnectionNotAllowed = 20005,  // reply 2: the proxy's rules forbid the target
  socksNetworkUnreachable = 20006,
  socksHostUnreachable = 20007,
  socksConnectionRefused = 20008,  // the target refused the proxy's connection
  socksTtlExpired = 20009,
  socksUnknownCommand = 20010,
  socksUnknownAddressType = 20011,
  socksUnassignedError = 20012,
  socksInternalError = 20013,         // the request cannot be expressed (see the text)
  socksDataReceiveError = 20014,      // the proxy closed the connection during the handshake
  socksAuthenticationFailed = 20015,  // user code or password refused
  socksRejectedOrFailed = 20016,      // SOCKS 4 reply 91
  socksHostResolutionFailed = 20017,  // the proxy could not resolve the target's name
  httpTunnelProtocolError = 21001,    // the reply is not HTTP
  httpTunnelGeneralError = 21002,     // the proxy closed the connection before answering
  httpTunnelAuthMethodError = 21003,  // 407 with no method we can answer, or no user set
  httpTunnelStatusBase = 21000,       // + the status of a refusal: 21403, 21407, 21502, ...
};

inline bool IsSocksError(int code) {
  return code >= 20000 && code <= 20017;
}
inline bool IsHttpTunnelError(int code) {
  return code >= 21000 && code <= 21599;
}
inline bool IsProxyError(int code) {
  return IsSocksError(code) || IsHttpTunnelError(code);
}

// "SOCKS - " or "HTTP Proxy - " + the general description of a proxy error number.
std::string ProxyErrorDesc(int code);

}  // namespace qor
