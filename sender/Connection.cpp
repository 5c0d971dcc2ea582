#include "sender/Connection.h"

#include "platform/Files.h"
#include "platform/Strings.h"

namespace qor {

std::string ProxyPortOf(const MailSettings& s) {
  std::string port = Trim(s.ProxyPort);
  if (!port.empty()) return port;
  return s.ProxyType == smtpHttpProxy ? "8080" : "1080";
}

void ConfigureConnection(TSslHtmlSmtpCli& client, TSslContext& context, const MailSettings& s,
                         unsigned replyTimeout) {
  client.Host = s.Host;
  client.Port = s.Port;
  client.SignOn.clear();
  client.AuthType = static_cast<TSmtpAuthType>(s.Auth);
  client.Username = s.Username;
  client.Password = s.Password;
  client.ReplyTimeout = replyTimeout;
  // Whom the TLS context trusts; it is built once a TLS connection has been asked for.
  context.TlsTrustFile = ExpandUserPath(Trim(s.TlsTrustFile));
  context.TlsFingerprint = s.TlsFingerprint;
  context.TlsFingerprintOnly = s.TlsFingerprintOnly;
  client.SetSslContext(&context);
  if (s.UseSSL) {
    client.SslType = static_cast<TSmtpSslType>(s.SSLType);
    if (client.SslType != smtpTlsNone) {
      client.OnSslVerifyPeer = nullptr;
      client.OnSslHandshakeDone = nullptr;
    }
  }
  client.ProxyType = static_cast<TSmtpProxyType>(s.ProxyType);
  client.ProxyServer = Trim(s.ProxyServer);
  client.ProxyPort = ProxyPortOf(s);
  client.ProxyUserCode = s.ProxyUser;
  client.ProxyPassword = s.ProxyPassword;
  client.ProxyHttpAuthType = httpAuthDetect;
}

}  // namespace qor
