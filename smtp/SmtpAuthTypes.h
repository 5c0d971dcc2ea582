#pragma once
// The AUTH method of the SMTP client, and its table: one row per method. The configuration file
// stores the ordinal, so the values and their order are fixed.
//
// Everything that names, numbers, ranks or orders the methods reads the rows: the AUTH session
// and automatic selection, the configuration schema (and so the editor's list, /SET and
// --help), and CFGEMAIL's AUTHTYPE. The rows are plain data so that cfgQorEmail, which links no
// SMTP code, reads them too. What a method sends and answers is its exchange, beside the
// session (SmtpAuthSession.cpp); a compile-time check there wants one for every row that has
// a wire name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

struct TSmtpAuthMechanism {
  TSmtpAuthType Type;
  std::string_view Wire{};   // what follows "AUTH "; empty for the two rows that send none
  const char* Label;         // the editor's list item
  std::string_view CfgName;  // CFGEMAIL's AUTHTYPE value (upper case; read in any case)
  std::string_view Help{};   // how --help names it, when not by its wire name
  // Automatic selection takes the highest rank the server lists; 0 is never chosen, and is
  // what a bearer-token method must keep: a token is not a password.
  int AutoRank = 0;
  // Tried when the server answers this AUTH command with 504 under automatic selection;
  // smtpAuthNone gives up with the 504.
  TSmtpAuthType Fallback = smtpAuthNone;
  bool Token = false;  // the password is an OAuth 2.0 bearer token
};

// In ordinal order: the row of ordinal n is kSmtpAuthMechanisms[n].
inline constexpr auto kSmtpAuthMechanisms = std::to_array<TSmtpAuthMechanism>({
    {.Type = smtpAuthNone, .Label = "smtpAuthNone", .CfgName = "NONE", .Help = "none"},
    {.Type = smtpAuthPlain,
     .Wire = "PLAIN",
     .Label = "smtpAuthPlain",
     .CfgName = "PLAIN",
     .AutoRank = 1},
    {.Type = smtpAuthLogin,
     .Wire = "LOGIN",
     .Label = "smtpAuthLogin",
     .CfgName = "LOGIN",
     .AutoRank = 2,
     .Fallback = smtpAuthPlain},
    {.Type = smtpAuthCramMD5,
     .Wire = "CRAM-MD5",
     .Label = "smtpAuthCramMD5",
     .CfgName = "CRAMMD5",
     .AutoRank = 4,
     .Fallback = smtpAuthCramSha1},
    {.Type = smtpAuthCramSha1,
     .Wire = "CRAM-SHA1",
     .Label = "smtpAuthCramSha1",
     .CfgName = "CRAMSHA1",
     .AutoRank = 3,
     .Fallback = smtpAuthLogin},
    {.Type = smtpAuthNtlm,
     .Wire = "NTLM",
     .Label = "smtpAuthNtlm",
     .CfgName = "NTLM",
     .AutoRank = 5,
     .Fallback = smtpAuthCramMD5},
    {.Type = smtpAuthAutoSelect,
     .Label = "smtpAuthAutoSelect",
     .CfgName = "AUTOSELECT",
     .Help = "automatic"},
    {.Type = smtpAuthXOAuth2,
     .Wire = "XOAUTH2",
     .Label = "smtpAuthXOAuth2",
     .CfgName = "XOAUTH2",
     .Token = true},
    {.Type = smtpAuthOAuthBearer,
     .Wire = "OAUTHBEARER",
     .Label = "smtpAuthOAuthBearer",
     .CfgName = "OAUTHBEARER",
     .Token = true},
});

// Automatic selection's choice when the server lists none of the ranked methods (or no AUTH
// at all): the client has always tried CRAM-MD5 then, and a 504 still walks the chain below it.
inline constexpr TSmtpAuthType kSmtpAuthUnlisted = smtpAuthCramMD5;

// The row of an ordinal, or nullptr when no method has it.
constexpr const TSmtpAuthMechanism* FindSmtpAuthMechanism(int ordinal) {
  return ordinal >= 0 && static_cast<std::size_t>(ordinal) < kSmtpAuthMechanisms.size()
             ? &kSmtpAuthMechanisms[static_cast<std::size_t>(ordinal)]
             : nullptr;
}

// CFGEMAIL's AUTHTYPE names by ordinal.
constexpr auto SmtpAuthCfgNames() {
  std::array<std::string_view, kSmtpAuthMechanisms.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kSmtpAuthMechanisms[i].CfgName;
  return names;
}

namespace detail {

// The rules a new row must keep: ordinals in order (files store them), names unique, only
// password methods with a wire name ranked, ranks distinct, and every fallback ranked lower,
// so that a server answering 504 to everything ends the chain instead of looping.
constexpr bool SmtpAuthRowsAreSound() {
  for (std::size_t i = 0; i < kSmtpAuthMechanisms.size(); ++i) {
    const TSmtpAuthMechanism& m = kSmtpAuthMechanisms[i];
    if (static_cast<std::size_t>(m.Type) != i || m.Label == nullptr || m.CfgName.empty())
      return false;
    if (m.AutoRank < 0 || (m.AutoRank > 0 && (m.Wire.empty() || m.Token))) return false;
    for (std::size_t j = 0; j < i; ++j) {
      const TSmtpAuthMechanism& o = kSmtpAuthMechanisms[j];
      if (o.CfgName == m.CfgName || (!m.Wire.empty() && o.Wire == m.Wire)) return false;
      if (m.AutoRank > 0 && o.AutoRank == m.AutoRank) return false;
    }
    const TSmtpAuthMechanism* next = FindSmtpAuthMechanism(m.Fallback);
    if (next == nullptr) return false;
    if (m.Fallback != smtpAuthNone && (next->AutoRank == 0 || next->AutoRank >= m.AutoRank))
      return false;
  }
  return FindSmtpAuthMechanism(kSmtpAuthUnlisted)->AutoRank > 0;
}
static_assert(SmtpAuthRowsAreSound());

}  // namespace detail

}  // namespace qor
