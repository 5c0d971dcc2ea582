// Hands the client's proxy properties to the socket at Connect.
#include "smtp/CustomSmtpClient.h"

namespace qor {

void TCustomSmtpClient::SetupProxy(TLineSocket& s) {
  // Both set-ups are cleared first: a SOCKS server left from an earlier Connect must not stay
  // in front of an HTTP tunnel chosen since (or of a direct connection).
  s.Socks = TSocksSetup();
  s.HttpTunnel = THttpTunnelSetup();
  s.OnSocksError = nullptr;
  s.OnHttpTunnelError = nullptr;
  auto keep = [this](TLineSocket*, int, const std::string& Msg) { FLastResponse = Msg; };
  switch (ProxyType) {
    case smtpSocks4:
    case smtpSocks4A:
    case smtpSocks5:
      s.Socks.Level = ProxyType == smtpSocks4 ? "4" : ProxyType == smtpSocks4A ? "4A" : "5";
      s.Socks.Server = ProxyServer;
      s.Socks.Port = ProxyPort;
      s.Socks.Usercode = ProxyUserCode;
      s.Socks.Password = ProxyPassword;
      s.Socks.Authentication = socksAuthenticateUsercode;
      s.OnSocksError = keep;
      break;
    case smtpHttpProxy:
      s.HttpTunnel.AuthType = ProxyHttpAuthType;
      s.HttpTunnel.Server = ProxyServer;
      s.HttpTunnel.Port = ProxyPort;
      s.HttpTunnel.Usercode = ProxyUserCode;
      s.HttpTunnel.Password = ProxyPassword;
      s.OnHttpTunnelError = keep;
      break;
    case smtpNoProxy: break;
  }
}

}  // namespace qor
