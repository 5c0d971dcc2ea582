#pragma once
// What the server announced in its reply to EHLO, parsed once per reply.
#include <cstdint>

#include "platform/StringList.h"
#include "smtp/SmtpReply.h"

namespace qor {

struct TSmtpCapabilities {
  bool Esmtp = false;        // the last EHLO was accepted
  TStringList Auth;          // AUTH mechanisms, upper-cased, without duplicates
  bool Size = false;         // SIZE (RFC 1870)
  std::int64_t MaxSize = 0;  // its limit; 0 when none was given
  bool StartTls = false;     // STARTTLS (RFC 3207)
  bool Dsn = false;          // DSN: delivery status notifications (RFC 3461)
  bool SmtpUtf8 = false;     // SMTPUTF8: addresses beyond ASCII (RFC 6531)

  // Forgets what an EHLO reply lists (Esmtp stays: it tells whether that EHLO was accepted).
  void ClearList() {
    Auth.Clear();
    Size = false;
    MaxSize = 0;
    StartTls = false;
    Dsn = false;
    SmtpUtf8 = false;
  }
  // Adds what the lines of Reply announce.
  void Parse(const TSmtpReply& reply);

 private:
  void ParseLine(const std::string& line);
};

}  // namespace qor
