#pragma once
// TProxyConnector: opens a TCP connection to a proxy and asks it for a tunnel to the target:
// SOCKS 4 and 4A, SOCKS 5 (RFC 1928) with user/password (RFC 1929), or HTTP CONNECT (RFC 9110
// 9.3.6) with Basic authentication. Once it reports success, the socket is a plain byte stream
// to the target: TLS and the line machinery run on it as on a direct connection.
//
// Use: make_shared with the socket (closed; the connector opens it) and the request, then
// Start(done). Exactly one done(error, text) follows unless Cancel() came first or Alive()
// turned false: then none, and nothing more touches the socket. An error of 0: tunnel ready. A
// proxy error number (ProxySettings.h): text is "SOCKS - ..." or "HTTP Proxy - ..." and says what
// the proxy answered. A socket error number (reaching the proxy): text is empty.
//
// Nothing is read past the proxy's reply, so whatever the target sends first (an SMTP greeting)
// stays in the socket for the owner. The connector has no timer: the owner bounds the wait.
#include <asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <string>

#include "platform/LineSocket.h"
#include "platform/ProxySettings.h"

namespace qor {

struct TProxyRequest {
  enum TKind : std::uint8_t { pkSocks4, pkSocks4A, pkSocks5, pkHttp };
  TKind Kind = pkSocks5;
  std::string Server;
  unsigned short Port = 0;
  std::string Usercode, Password;
  bool SocksUsercodeAuth = false;  // SOCKS 5: offer user/password; SOCKS 4: send the user code
  THttpTunnelAuthType HttpAuth = httpAuthDetect;
  std::string TargetHost;  // name or address literal
  unsigned short TargetPort = 0;
  TSocketFamily Family = sfIPv4;      // for the proxy's own name lookup
  std::string LocalAddr, LocalAddr6;  // bound unless 0.0.0.0 / ::
  // The request for the set-up that is active, if any (SOCKS first).
  static bool From(const TSocksSetup& socks, const THttpTunnelSetup& http, TProxyRequest& rq);
};

class TProxyConnector : public std::enable_shared_from_this<TProxyConnector> {
 public:
  using TDone = std::function<void(int error, const std::string& text)>;

  TProxyConnector(asio::ip::tcp::socket& socket, TProxyRequest request,
                  std::function<bool()> alive);
  void Start(TDone done);
  void Cancel();

 private:
  void ConnectProxy();
  void Handshake();
  void Socks4();
  void Socks5Greeting();
  void Socks5Auth();
  void Socks5Connect();
  void Socks5Reply();
  void HttpConnect();
  void HttpReply();
  // Writes Data, then reads exactly N bytes into FIn and runs Next; the proxy's own errors and
  // an early close end the attempt with CloseError.
  void Exchange(std::string data, std::size_t n, int closeError, std::function<void()> next);
  void Read(std::size_t n, int closeError, std::function<void()> next);
  void Finish(int error, const std::string& text = {});
  bool Gone() const { return FCancelled || !FAlive(); }

  asio::ip::tcp::socket& FSocket;
  asio::ip::tcp::resolver FResolver;
  TProxyRequest FRq;
  std::function<bool()> FAlive;
  TDone FDone;
  bool FCancelled = false;
  asio::ip::tcp::endpoint FProxy;
  std::string FIn;          // bytes of the reply read so far
  bool FSentBasic = false;  // HTTP: this attempt carries Proxy-Authorization
};

}  // namespace qor
