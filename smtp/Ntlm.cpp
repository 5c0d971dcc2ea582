#include "smtp/Ntlm.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "platform/Exception.h"
#include "platform/SslModule.h"

namespace qor {

namespace {

std::string Md4(std::string_view data) {
  std::string digest = CryptoModule().Digest(dkMd4, data);
  if (digest.empty()) throw Exception("NTLM: MD4 is not available from OpenSSL");
  return digest;
}

// A DES key is 56 bits spread over 8 bytes, the low bit of each byte being parity (MS-NLMP 6,
// "DES" with a 7-byte key). OpenSSL ignores parity, so it is left 0.
std::string ExpandDesKey(std::string_view key7) {
  const auto* k = reinterpret_cast<const unsigned char*>(key7.data());
  unsigned char out[8];
  out[0] = k[0];
  for (int i = 1; i < 7; ++i)
    out[i] = static_cast<unsigned char>((k[i - 1] << (8 - i)) | (k[i] >> i));
  out[7] = static_cast<unsigned char>(k[6] << 1);
  return std::string(reinterpret_cast<char*>(out), 8);
}

std::string DesEncrypt(std::string_view key7, std::string_view data8) {
  std::string out = CryptoModule().DesEncryptBlock(ExpandDesKey(key7), data8);
  if (out.empty()) throw Exception("NTLM: DES is not available from OpenSSL");
  return out;
}

void PutU16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
void PutU32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint16_t GetU16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t GetU32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// A security buffer (length, maximum length, offset) at "at".
void PutField(std::string& b, std::size_t at, std::size_t len, std::size_t offset) {
  PutU16(b, at, static_cast<std::uint16_t>(len));
  PutU16(b, at + 2, static_cast<std::uint16_t>(len));
  PutU32(b, at + 4, static_cast<std::uint32_t>(offset));
}
// The bytes of a security buffer, or empty when it points outside the message.
std::string GetField(std::string_view b, std::size_t at) {
  if (b.size() < at + 8) return {};
  const std::size_t len = GetU16(b, at), offset = GetU32(b, at + 4);
  if (len == 0 || offset > b.size() || len > b.size() - offset) return {};
  return std::string(b.substr(offset, len));
}

constexpr char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};

// windows-1252 0x80..0x9F; the five unassigned bytes keep their value, as Windows maps them.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string NtlmAnsiToUtf16Le(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() * 2);
  for (char ch : ansi) {
    const auto b = static_cast<unsigned char>(ch);
    const std::uint16_t u = (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : b;
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

std::string NtlmAnsiToOem(std::string_view ansi) {
  bool ascii = true;
  for (char ch : ansi) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) return std::string(ansi);
  std::string out;
  iconv_t cd = iconv_open("CP850", "WINDOWS-1252");
  // No converter (iconv_open's failure value): keep ASCII, mark the rest.
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    for (char ch : ansi) out.push_back(static_cast<unsigned char>(ch) < 0x80 ? ch : '?');
    return out;
  }
  for (char ch : ansi) {  // byte by byte, so one unmappable byte costs only itself
    char in = ch, conv = '?';
    char* ip = &in;
    char* op = &conv;
    size_t il = 1, ol = 1;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) conv = '?';
    out.push_back(conv);
  }
  iconv_close(cd);
  return out;
}

std::string NtlmAnsiUpperCase(std::string_view ansi) {
  std::string out(ansi);
  for (char& ch : out) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7))  // a..z, à..þ except ÷
      ch = static_cast<char>(b - 32);
    else if (b == 0x9A || b == 0x9C || b == 0x9E)  // š œ ž
      ch = static_cast<char>(b - 16);
    else if (b == 0xFF)  // ÿ
      ch = static_cast<char>(0x9F);
  }
  return out;
}

TNtlmBytes NtlmNegotiateMessage() {
  std::string m(32, '\0');
  std::memcpy(m.data(), kSignature, 8);
  PutU32(m, 8, 1);
  PutU32(m, 12, kNtlmNegotiateFlags);
  PutField(m, 16, 0, 32);  // domain
  PutField(m, 24, 0, 32);  // workstation
  return m;
}

bool NtlmParseChallenge(std::string_view message, TNtlmChallenge& challenge) {
  challenge = TNtlmChallenge{};
  // MS-NLMP 2.2.1.2: the server challenge ends at byte 32; older servers stop there.
  if (message.size() < 32 || message.substr(0, 8) != std::string_view(kSignature, 8) ||
      GetU32(message, 8) != 2)
    return false;
  challenge.TargetName = GetField(message, 12);
  challenge.Flags = GetU32(message, 20);
  for (int i = 0; i < 8; ++i)
    challenge.ServerChallenge[i] = static_cast<std::uint8_t>(message[24 + i]);
  if (message.size() >= 48) challenge.TargetInfo = GetField(message, 40);
  return true;
}

TNtlmBytes NtlmLmOwfV1(std::string_view password) {
  // MS-NLMP 3.3.1: the upper-cased OEM password, cut or padded to 14 bytes, keys two DES
  // encryptions of the constant "KGS!@#$%".
  std::string p = NtlmAnsiToOem(NtlmAnsiUpperCase(password));
  p.resize(14, '\0');
  const std::string_view magic = "KGS!@#$%";
  return DesEncrypt(std::string_view(p).substr(0, 7), magic) +
         DesEncrypt(std::string_view(p).substr(7, 7), magic);
}

TNtlmBytes NtlmNtOwfV1(std::string_view password) {
  return Md4(NtlmAnsiToUtf16Le(password));
}

TNtlmBytes NtlmDesl(std::string_view key16, std::string_view data8) {
  std::string k(key16);
  k.resize(21, '\0');
  const std::string_view kv(k);
  return DesEncrypt(kv.substr(0, 7), data8) + DesEncrypt(kv.substr(7, 7), data8) +
         DesEncrypt(kv.substr(14, 7), data8);
}

TNtlmBytes NtlmAuthenticateMessage(const TNtlmChallenge& challenge, std::string_view username,
                                   std::string_view password) {
  const bool unicode = (challenge.Flags & NTLMSSP_NEGOTIATE_UNICODE) != 0;
  const std::string user = unicode ? NtlmAnsiToUtf16Le(username) : NtlmAnsiToOem(username);
  const std::string_view sc(reinterpret_cast<const char*>(challenge.ServerChallenge.data()), 8);
  // LM compatibility level 0 (MS-NLMP 3.3.1): both responses are DESL over the challenge.
  const std::string lm = NtlmDesl(NtlmLmOwfV1(password), sc);
  const std::string nt = NtlmDesl(NtlmNtOwfV1(password), sc);

  constexpr std::size_t kHeaderSize = 64;
  std::string m(kHeaderSize, '\0');
  std::memcpy(m.data(), kSignature, 8);
  PutU32(m, 8, 3);
  const std::size_t userAt = kHeaderSize;  // domain (empty) shares the offset of the user name
  const std::size_t lmAt = userAt + user.size();
  const std::size_t ntAt = lmAt + lm.size();
  const std::size_t end = ntAt + nt.size();
  PutField(m, 12, lm.size(), lmAt);
  PutField(m, 20, nt.size(), ntAt);
  PutField(m, 28, 0, userAt);  // domain
  PutField(m, 36, user.size(), userAt);
  PutField(m, 44, 0, lmAt);  // workstation
  PutField(m, 52, 0, end);   // encrypted random session key
  PutU32(m, 60, unicode ? kNtlmAuthFlagsUnicode : kNtlmAuthFlagsOem);
  m += user;
  m += lm;
  m += nt;
  return m;
}

}  // namespace qor
