// Hands the client's proxy properties to the socket at Connect.
#include "smtp/CustomSmtpClient.h"

namespace qor {

void TCustomSmtpClient::SetupProxy(TLineSocket& socket) {
  // Both set-ups are cleared first: a SOCKS server left from an earlier Connect must not stay
  // in front of an HTTP tunnel chosen since (or of a direct connection).
  socket.Socks = TSocksSetup();
  socket.HttpTunnel = THttpTunnelSetup();
  socket.OnSocksError = nullptr;
  socket.OnHttpTunnelError = nullptr;
  auto keep = [this](TLineSocket*, int, const std::string& msg) { FLastResponse = msg; };
  // Both set-ups take the same server, port and credentials.
  auto fillServer = [this](auto& setup) {
    setup.Server = ProxyServer;
    setup.Port = ProxyPort;
    setup.Usercode = ProxyUserCode;
    setup.Password = ProxyPassword;
  };
  switch (ProxyType) {
    case smtpSocks4:
    case smtpSocks4A:
    case smtpSocks5:
      socket.Socks.Level = ProxyType == smtpSocks4 ? "4" : ProxyType == smtpSocks4A ? "4A" : "5";
      fillServer(socket.Socks);
      socket.Socks.Authentication = socksAuthenticateUsercode;
      socket.OnSocksError = keep;
      break;
    case smtpHttpProxy:
      socket.HttpTunnel.AuthType = ProxyHttpAuthType;
      fillServer(socket.HttpTunnel);
      socket.OnHttpTunnelError = keep;
      break;
    case smtpNoProxy: break;
  }
}

}  // namespace qor
