/*
 * Lays a message's own server settings over the configured ones in a single pass. The effective
 * host, port, login method and TLS mode are worked out first, then checked against the configured
 * secret. Only after that check are the process-log lines built and the settings written back, so
 * a refusal leaves the caller's settings as they were.
 */
#include "sender/ServerOverrides.h"

#include <string_view>

#include "platform/Strings.h"
#include "smtp/SmtpAuthTypes.h"
#include "smtp/SslTypes.h"

namespace qor {

namespace {

// Both halves must hold: UseSSL with a mode that is neither implicit nor explicit counts as
// unencrypted, just as a mode without UseSSL does.
bool Encrypted(bool useSsl, int sslType) {
  return useSsl && (sslType == smtpTlsImplicit || sslType == smtpTlsExplicit);
}

const char* TlsWords(bool useSsl, int sslType) {
  if (!Encrypted(useSsl, sslType)) return "off";
  return sslType == smtpTlsImplicit ? "implicit" : "STARTTLS";
}

}  // namespace

TOverrideResult ApplyServerOverrides(MailSettings& s, const TServerOverrides& o) {
  TOverrideResult r;
  const std::string host = Trim(o.Host.empty() ? s.Host : o.Host);
  const std::string port = Trim(o.Port.empty() ? s.Port : o.Port);
  const int auth = o.AuthType != -1 ? o.AuthType : s.Auth;
  const bool tlsGiven = o.SslType != -1;
  const bool useSsl = tlsGiven ? o.UseSsl || o.SslType != smtpTlsNone : s.UseSSL;
  const int sslType = tlsGiven ? o.SslType : s.SSLType;
  // Compared after trimming, so stray blanks around a configured host do not make it another
  // server; a differing port alone does.
  const bool elsewhere = !SameText(host, Trim(s.Host)) || !SameText(port, Trim(s.Port));
  r.Authenticates = auth != smtpAuthNone && FindSmtpAuthMechanism(auth) != nullptr;
  const bool secretConfigured = !s.Password.empty() || !Trim(s.PasswordCommand).empty();
  // With implicit TLS configured, an override to no TLS on the same host and port ends here. The
  // same override with its own password, or for another server, passes, because the configured
  // password is then replaced or cleared below.
  if (r.Authenticates && secretConfigured && !elsewhere && o.AuthPass.empty() &&
      Encrypted(s.UseSSL, s.SSLType) && !Encrypted(useSsl, sslType)) {
    r.Refused = true;
    return r;
  }
  if (elsewhere) r.Changes.push_back("CFGEMAIL: this message goes to " + host + ":" + port);
  if (auth != s.Auth) r.Changes.push_back("CFGEMAIL: authentication method " + IntToStr(auth));
  if (!o.AuthUser.empty()) r.Changes.push_back("CFGEMAIL: a user name of its own");
  if (!o.AuthPass.empty()) r.Changes.push_back("CFGEMAIL: a password of its own");
  // The string_view makes this a comparison of text instead of pointers. Settings that differ but
  // both come out as "off" log nothing.
  if (tlsGiven && std::string_view(TlsWords(useSsl, sslType)) != TlsWords(s.UseSSL, s.SSLType))
    r.Changes.push_back(std::string("CFGEMAIL: TLS ") + TlsWords(useSsl, sslType));
  // Must come before the message's own password is stored below, or that password would be cleared
  // too.
  if (elsewhere && secretConfigured) {
    s.PasswordCommand.clear();
    s.Password.clear();
    r.Withheld = o.AuthPass.empty();
    r.WithheldFrom = host + ":" + port;
  }
  s.Host = host;
  s.Port = port;
  if (!o.AuthUser.empty()) s.Username = o.AuthUser;
  if (!o.AuthPass.empty()) s.Password = o.AuthPass;
  s.Auth = auth;
  s.UseSSL = useSsl;
  s.SSLType = sslType;
  return r;
}

}  // namespace qor
