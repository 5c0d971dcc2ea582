#pragma once
// The AUTH method of the SMTP client. The configuration file stores the ordinal, so the values
// and their order are fixed.
#include <cstdint>

namespace qor {

enum TSmtpAuthType : std::uint8_t {
  smtpAuthNone = 0,        // no authentication; Auth fails at once
  smtpAuthPlain = 1,       // AUTH PLAIN with an initial response (RFC 4616)
  smtpAuthLogin = 2,       // AUTH LOGIN, user name and password in two steps
  smtpAuthCramMD5 = 3,     // AUTH CRAM-MD5 (RFC 2195)
  smtpAuthCramSha1 = 4,    // AUTH CRAM-SHA1 (CRAM-MD5 with HMAC-SHA1)
  smtpAuthNtlm = 5,        // AUTH NTLM, NTLM version 1 messages
  smtpAuthAutoSelect = 6,  // chosen from the EHLO AUTH list, falling back on 504
  // OAuth 2.0 bearer tokens, the token in place of the password; never chosen automatically.
  smtpAuthXOAuth2 = 7,      // AUTH XOAUTH2 (the providers' SASL XOAUTH2)
  smtpAuthOAuthBearer = 8,  // AUTH OAUTHBEARER (RFC 7628)
};

}  // namespace qor
