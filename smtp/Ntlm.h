#pragma once
// NTLM version 1 messages for AUTH NTLM, as the client builds them at LM compatibility level 0:
// LM and NTLM v1 responses, no extended session security, empty domain and workstation.
//
// Texts given in are byte strings in the system ANSI code page (windows-1252). They go to the
// wire in UTF-16LE when the server's Challenge asks for Unicode, else in the OEM code page
// (850, the OEM page that goes with 1252 in Western Europe; unmappable bytes become '?').
//
// MD4 and single DES come from the crypto module (OpenSSL 3's legacy provider in a library
// context of its own, so TLS keeps its default-only algorithm set), opened by the first login.
// A crypto call that OpenSSL refuses throws qor::Exception (it cannot happen with a working
// OpenSSL installation; the legacy module is part of libssl3).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor {

using TNtlmBytes = std::string;  // raw bytes

// Negotiate flags of MS-NLMP 2.2.2.5 that the client uses.
constexpr std::uint32_t NTLMSSP_NEGOTIATE_UNICODE = 0x00000001;
constexpr std::uint32_t NTLMSSP_NEGOTIATE_OEM = 0x00000002;
constexpr std::uint32_t NTLMSSP_REQUEST_TARGET = 0x00000004;
constexpr std::uint32_t NTLMSSP_NEGOTIATE_NTLM = 0x00000200;
constexpr std::uint32_t NTLMSSP_NEGOTIATE_ALWAYS_SIGN = 0x00008000;

// Flags of the Negotiate message (0x00008207) and of the Authenticate message.
constexpr std::uint32_t kNtlmNegotiateFlags = NTLMSSP_NEGOTIATE_UNICODE | NTLMSSP_NEGOTIATE_OEM |
                                              NTLMSSP_REQUEST_TARGET | NTLMSSP_NEGOTIATE_NTLM |
                                              NTLMSSP_NEGOTIATE_ALWAYS_SIGN;
constexpr std::uint32_t kNtlmAuthFlagsUnicode = 0x00008205;
constexpr std::uint32_t kNtlmAuthFlagsOem = 0x00008206;

// The type 1 message: "NTLMSSP\0", type 1, flags 0x00008207, empty domain and workstation
// fields (length 0, offset 32). Always the same 32 bytes.
TNtlmBytes NtlmNegotiateMessage();

// What the client reads of the type 2 message.
struct TNtlmChallenge {
  std::uint32_t Flags = 0;
  std::array<std::uint8_t, 8> ServerChallenge{};
  TNtlmBytes TargetName;  // raw, as sent; informational
  TNtlmBytes TargetInfo;  // raw AV pairs; unused by NTLM v1
};

// Parses a decoded type 2 message. False when it is shorter than the 32 bytes that hold the
// challenge, lacks the "NTLMSSP\0" signature or is not of type 2. A target name or target
// information field pointing outside the message is ignored (left empty), not an error.
bool NtlmParseChallenge(std::string_view message, TNtlmChallenge& challenge);

// The type 3 message for user name and password against the parsed challenge: LM and NTLM v1
// responses (24 bytes each), empty domain, workstation and session key; flags 0x00008205 with
// Unicode, 0x00008206 without; 64-byte header without version or MIC, then the payload.
TNtlmBytes NtlmAuthenticateMessage(const TNtlmChallenge& challenge, std::string_view username,
                                   std::string_view password);

// The building blocks of MS-NLMP 3.3.1, exposed for tests against the published vectors.
// Passwords are ANSI (1252) byte strings.
TNtlmBytes NtlmLmOwfV1(std::string_view password);  // 16 bytes
TNtlmBytes NtlmNtOwfV1(std::string_view password);  // 16 bytes: MD4 of UTF-16LE
// DESL(K, D): three DES encryptions of the 8-byte D under the 16-byte K split 7+7+2(+5 zero).
TNtlmBytes NtlmDesl(std::string_view key16, std::string_view data8);  // 24 bytes

// Code-page conversions used by the messages (exposed for tests).
std::string NtlmAnsiToUtf16Le(std::string_view ansi);
std::string NtlmAnsiToOem(std::string_view ansi);
// Upper case in 1252, as the LM hash wants it: ASCII plus the accented Latin letters.
std::string NtlmAnsiUpperCase(std::string_view ansi);

}  // namespace qor
