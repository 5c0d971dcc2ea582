#include "smtp/SmtpAuth.h"

#include "platform/Exception.h"
#include "platform/SslModule.h"
#include "platform/Strings.h"
#include "smtp/MimeEncode.h"

namespace qor {

namespace {

bool Lists(std::span<const std::string> capabilities, std::string_view name) {
  for (const auto& c : capabilities)
    if (SameText(c, name)) return true;
  return false;
}

// Gives the 6-bit value of a base64 character, or -1 for a byte outside the alphabet, which the
// decoder skips.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

TSmtpAuthType SelectAuthType(std::span<const std::string> capabilities) {
  const TSmtpAuthMechanism* best = nullptr;
  for (const TSmtpAuthMechanism& m : kSmtpAuthMechanisms)
    if (m.AutoRank > 0 && (!best || m.AutoRank > best->AutoRank) && Lists(capabilities, m.Wire))
      best = &m;
  return best ? best->Type : kSmtpAuthUnlisted;
}

TSmtpAuthType AuthFallback(TSmtpAuthType method) {
  const TSmtpAuthMechanism* m = FindSmtpAuthMechanism(method);
  return m ? m->Fallback : smtpAuthNone;
}

std::string_view AuthMechanismName(TSmtpAuthType method) {
  const TSmtpAuthMechanism* m = FindSmtpAuthMechanism(method);
  return m ? m->Wire : std::string_view();
}

std::string AuthXOAuth2Message(std::string_view username, std::string_view token) {
  std::string m = "user=";
  m.append(username);
  // The literal is split because a hex escape takes every hex digit after it: joined, the "a" of
  // "auth" would become part of the escape.
  m += "\x01"
       "auth=Bearer ";
  m.append(token);
  m += "\x01\x01";
  return m;
}

std::string AuthOAuthBearerMessage(std::string_view username, std::string_view token,
                                   std::string_view host, std::string_view port) {
  std::string m = "n,";
  if (!username.empty()) {
    m += "a=";
    // A bare comma would end the user field early, so the name "a,b=c" is written "a=2Cb=3Dc".
    for (char c : username) {
      if (c == ',')
        m += "=2C";
      else if (c == '=')
        m += "=3D";
      else
        m += c;
    }
  }
  m += ',';
  if (!host.empty()) {
    m += "\x01"
         "host=";
    m.append(host);
  }
  if (!port.empty()) {
    m += "\x01"
         "port=";
    m.append(port);
  }
  m += "\x01"
       "auth=Bearer ";
  m.append(token);
  m += "\x01\x01";
  return m;
}

std::string AuthPlainMessage(std::string_view username, std::string_view password,
                             std::string_view authzid) {
  std::string m(authzid.empty() ? username : authzid);
  // The NUL is appended as a char; as a string literal it would count as empty and add nothing.
  m += '\0';
  m += username;
  m += '\0';
  m += password;
  return m;
}

std::string CramDigest(std::string_view password, std::string_view challenge, bool sha1) {
  const std::string md = CryptoModule().Hmac(sha1 ? dkSha1 : dkMd5, password, challenge);
  if (md.empty()) throw Exception("CRAM: HMAC failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(md.size() * 2);
  // The unsigned type keeps bytes from 0x80 up from turning into negative table indexes; 0xAF
  // gives "af".
  for (unsigned char c : md) {
    hex += kHex[c >> 4];
    hex += kHex[c & 0x0F];
  }
  return hex;
}

bool CramResponseLine(std::string_view replyLine, std::string_view username,
                      std::string_view password, bool sha1, std::string& line) {
  if (replyLine.size() <= 4) return false;
  // The HMAC runs over the decoded challenge bytes, not over their base64 text.
  const std::string challenge = AuthBase64Decode(replyLine.substr(4));
  std::string response(username);
  response += ' ';
  response += CramDigest(password, challenge, sha1);
  line = AuthBase64Encode(response);
  return true;
}

std::string AuthBase64Encode(std::string_view bytes) {
  return EncodeBase64(bytes);
}

std::string AuthBase64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned acc = 0;
  int bits = 0;
  for (char ch : text) {
    if (ch == '=') break;
    const int v = Base64Value(static_cast<unsigned char>(ch));
    if (v < 0) continue;  // CR, LF and stray bytes of a sloppy server
    // Old bits are never cleared; they shift out at the top, and the mask below picks the current
    // byte. For "TWE=" the count goes 6, 12 (emits "M", leaves 4), 10 (emits "a", leaves 2), and
    // the last 2 bits are dropped.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string MaskAuthCommand(std::string_view line) {
  if (StartsText("AUTH ", line)) {
    const std::size_t space = line.find(' ', 5);
    // In "AUTH PLAIN xyz" the second space is at index 10, so the first 11 characters stay. With
    // no second space, or one directly after "AUTH ", no mechanism can be told from a payload and
    // the whole line is masked.
    if (space != std::string_view::npos && space > 5)
      return std::string(line.substr(0, space + 1)) + std::string(kSmtpAuthMask);
  }
  return std::string(kSmtpAuthMask);
}

}  // namespace qor
