#pragma once
// The pieces of SMTP AUTH (RFC 4954) that do not depend on a connection: the fixed texts, the
// automatic choice of a mechanism, the 504 fallback order, the payloads of PLAIN, LOGIN,
// CRAM-MD5 and CRAM-SHA1, and the one masking rule for what the log may show.
// TSmtpAuthSession (SmtpAuthSession.h) runs the exchange with these; NTLM lives in Ntlm.h.
//
// User names and passwords are byte strings, sent as their bytes (no code-page conversion).
#include <span>
#include <string>
#include <string_view>

#include "smtp/SmtpAuthTypes.h"

namespace qor {

// What OnCommand and OnDisplay show in place of a credential.
inline constexpr std::string_view kSmtpAuthMask = "********";

// Fixed texts; they become LastResponse or ErrorMessage as the session's actions say.
inline constexpr std::string_view kSmtpAuthErrEsmtp = "500 ESMTP not supported.";
inline constexpr std::string_view kSmtpAuthErrNoType = "500 No Authentication Type Selected.";
inline constexpr std::string_view kSmtpAuthErrUndetermined =
    "500 Authentication Type could not be determined.";
// Prefixes: the reply line that carried no usable challenge follows them.
inline constexpr std::string_view kSmtpAuthErrMd5Challenge = "500 Malformed MD5 Challenge: ";
inline constexpr std::string_view kSmtpAuthErrSha1Challenge = "500 Malformed SHA1 Challenge: ";
inline constexpr std::string_view kSmtpAuthErrNtlmChallenge = "500 Malformed NtlmMsg2: ";

// The method automatic selection takes from the upper-case AUTH tokens of the last EHLO: the
// listed one of highest AutoRank (NTLM over CRAM-MD5 over CRAM-SHA1 over LOGIN over PLAIN);
// kSmtpAuthUnlisted when none is listed. Never returns None, AutoSelect or a token method.
TSmtpAuthType SelectAuthType(std::span<const std::string> capabilities);

// The row's Fallback: the method tried next when the server answers the AUTH command of
// `method` with 504 under automatic selection; none (give up) for a method the table lacks.
TSmtpAuthType AuthFallback(TSmtpAuthType method);

// The row's wire name ("PLAIN", "CRAM-MD5", ...); empty for None, AutoSelect and ordinals the
// table lacks.
std::string_view AuthMechanismName(TSmtpAuthType method);

// RFC 4616 message: authzid NUL authcid NUL password. An empty authzid means the user name,
// which gives the form servers expect from this client: user NUL user NUL password.
std::string AuthPlainMessage(std::string_view username, std::string_view password,
                             std::string_view authzid = {});

// The initial responses of the bearer-token methods, before base64. XOAUTH2:
// "user=" user ^A "auth=Bearer " token ^A ^A. OAUTHBEARER (RFC 7628 3.1): the GS2 header
// "n,a=" user "," (with "," and "=" in the user written "=2C" and "=3D"; "n,," without a user),
// then ^A "host=" host and ^A "port=" port when given, ^A "auth=Bearer " token ^A ^A.
std::string AuthXOAuth2Message(std::string_view username, std::string_view token);
std::string AuthOAuthBearerMessage(std::string_view username, std::string_view token,
                                   std::string_view host, std::string_view port);

// HMAC (RFC 2104) keyed with the password over the challenge, as lower-case hex: 32 digits for
// MD5, 40 for SHA-1. An empty password is an empty key.
std::string CramDigest(std::string_view password, std::string_view challenge, bool sha1);

// RFC 2195: the response line for a CRAM 334 reply line ("334 " + base64 challenge): base64 of
// user + " " + digest. False (line untouched) when the reply has 4 characters or fewer.
bool CramResponseLine(std::string_view replyLine, std::string_view username,
                      std::string_view password, bool sha1, std::string& line);

// Base64 of bytes, one line, with padding (RFC 4648 section 4).
std::string AuthBase64Encode(std::string_view bytes);
// Decodes base64, skipping CR, LF and any other byte outside the alphabet; stops at "=".
std::string AuthBase64Decode(std::string_view text);

// The masking rule, in one place: the form of a credential-bearing command line that OnCommand
// and OnDisplay receive. "AUTH <MECH> <payload>" keeps "AUTH <MECH> " and masks the payload;
// any other line (a bare base64 credential) becomes the mask alone. Never returns any byte of
// the payload.
std::string MaskAuthCommand(std::string_view line);

}  // namespace qor
