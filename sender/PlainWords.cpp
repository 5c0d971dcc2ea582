#include "sender/PlainWords.h"

#include "platform/SocketErrors.h"
#include "platform/Strings.h"
#include "smtp/SslTypes.h"

namespace qor {

namespace {

bool Has(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

std::string PlainWords(const TFailure& f, const MailSettings& s) {
  const std::string where = "connecting to " + Trim(s.Host) + ":" + Trim(s.Port);
  const bool starttls = s.UseSSL && s.SSLType == smtpTlsExplicit;
  const bool implicit = s.UseSSL && s.SSLType == smtpTlsImplicit;
  if (f.Step == smtpConnect || f.Step == smtpOpen) {
    if (f.Code == WSAECONNREFUSED)
      return where + ": connection refused: nothing listens there (check Host and Port)";
    if (f.Code >= WSAHOST_NOT_FOUND && f.Code <= WSANO_DATA)
      return "looking up " + Trim(s.Host) + ": no such host (check Host)";
    if (Has(f.Reason, "does not speak TLS") && implicit)
      return where +
             ": the server does not speak TLS from the first byte: it likely expects "
             "STARTTLS (port 587 or 25): set SSLType=2";
    if ((f.Code == WSAETIMEDOUT || f.Code == 426) && starttls)
      return where +
             ": the greeting never came: the server may speak TLS from the first byte "
             "(port 465): set SSLType=1";
    if (Has(f.Reason, "not trusted") || Has(f.Reason, "not issued by a trusted"))
      return "the server's certificate: not trusted here: set TlsTrustFile to the file of the "
             "CA that signed it, or TlsFingerprint to the certificate's fingerprint";
    if (f.Code == WSAETIMEDOUT || f.Code == 426)
      return where + ": no answer within Timeout (" + IntToStr(s.Timeout) + " s)";
  }
  if (f.Step == smtpStartTls &&
      (Has(f.Reason, "not trusted") || Has(f.Reason, "trusted authority")))
    return "the server's certificate: not trusted here: set TlsTrustFile to the file of the CA "
           "that signed it, or TlsFingerprint to the certificate's fingerprint";
  if (f.Step == smtpAuth && (f.Code == 535 || f.Code == 534 || f.Code == 454))
    return "the password: the server refused the login of " + s.Username +
           " (check Username and Password, or what PasswordCommand prints)";
  if ((f.Step == smtpMailFrom || f.Step == smtpRcptTo || f.Step == smtpMailFromSIZE) &&
      (f.Code == 530 || Has(f.Reason, "elay") || Has(f.Reason, "uthentication required")))
    return "the server wants a login before it takes mail for others: set Auth, Username and "
           "Password";
  return {};
}

}  // namespace qor
