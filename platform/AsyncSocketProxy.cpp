// The proxy path of TAsyncSocket: the proxy takes the place of the TCP connect, and the session
// starts once the tunnel to the target is up.
#include <asio/post.hpp>

#include "platform/AsyncSocket.h"
#include "platform/ProxyConnector.h"
#include "platform/SocketErrors.h"
#include "platform/Strings.h"

namespace qor {

bool TAsyncSocket::ProxyTakesNames() const {
  TProxyRequest rq;
  return TProxyRequest::From(Socks, HttpTunnel, rq) && rq.Kind != TProxyRequest::pkSocks4;
}

// Behind a proxy this machine often cannot resolve outside names at all: the proxy does it.
void TAsyncSocket::ResolvedByProxy(const std::string& host) {
  auto guard = Guard();
  std::string name = Trim(host);
  asio::post(FIo, [this, guard, name] {
    if (!guard()) return;
    if (!name.empty()) FDnsResult = name;
    FinishDnsLookup(name.empty() ? WSAHOST_NOT_FOUND : 0);
  });
}

void TAsyncSocket::ConnectThroughProxy(unsigned short port, unsigned short proxyPort) {
  TProxyRequest rq;
  TProxyRequest::From(Socks, HttpTunnel, rq);
  rq.Port = proxyPort;
  rq.TargetHost = Trim(Addr);
  rq.TargetPort = port;
  rq.Family = SocketFamily;
  rq.LocalAddr = LocalAddr;
  rq.LocalAddr6 = LocalAddr6;
  const bool socks = Socks.Active();

  if (!(FSessionOpen && FState == wsResolved)) {
    ++FSession;
    FSessionOpen = true;
  }
  FCloseError = 0;
  FLastError = 0;
  FState = wsConnecting;
  FRcv = TLineBuffer(LineLimit);
  auto guard = Guard();
  FProxy = std::make_shared<TProxyConnector>(FSocket, std::move(rq), [guard] { return guard(); });
  FProxy->Start([this, guard, socks](int err, const std::string& text) {
    if (!guard()) return;
    FProxy.reset();
    if (err && !text.empty()) {
      if (auto h = socks ? OnSocksError : OnHttpTunnelError) h(this, err, text);
      if (!guard()) return;
    }
    ConnectDone(err);
  });
}

}  // namespace qor
