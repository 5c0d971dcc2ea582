// The connection-free parts of SMTP AUTH: published vectors for NTLM v1 and CRAM, the NTLM
// message layouts, automatic selection, the 504 fallback order and the masking rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smtp/Ntlm.h"
#include "smtp/SmtpAuth.h"

namespace qor {
namespace {

// Turns bytes into lower-case hex, so that failures print readable text and expected values can be
// written as published.
std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  // The loop variable is unsigned because char may be signed; a byte such as 0xE9 would then be
  // negative and give a negative index into kHex.
  for (unsigned char c : bytes) {
    s += kHex[c >> 4];
    s += kHex[c & 15];
  }
  return s;
}

// The reverse of Hex. It reads two digits at a time, drops a single digit left at the end, and
// lets std::stoi throw on a pair that does not start with a hex digit.
std::string Unhex(std::string_view hex) {
  std::string s;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    s += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return s;
}

// Reads four bytes with the lowest first, starting from the highest: 01 82 00 00 gives 0x00008201.
// It does not check the range, so the caller must know that at + 3 lies inside the message.
std::uint32_t U32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  // The cast keeps a byte of 0x80 or more from being sign-extended and setting all the higher
  // bits.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
// Follows one eight-byte field descriptor of an NTLM message: a 16-bit length at its start, then
// two bytes not used here, then a 32-bit offset from the start of the message. An offset beyond
// the end makes substr throw, which fails the test.
std::string Field(std::string_view b, std::size_t at) {
  const std::size_t len = static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                  << 8;
  return std::string(b.substr(U32(b, at + 4), len));
}

// MS-NLMP 4.2.2 (NTLM v1 authentication): user "User", domain "Domain", password "Password".
TEST(NtlmTest, PublishedVersion1Vectors) {
  const std::string challenge = Unhex("0123456789abcdef");
  const std::string lmowf = NtlmLmOwfV1("Password");
  const std::string ntowf = NtlmNtOwfV1("Password");
  EXPECT_EQ(Hex(lmowf), "e52cac67419a9a224a3b108f3fa6cb6d");
  EXPECT_EQ(Hex(ntowf), "a4f49c406510bdcab6824ee7c30fd852");
  // NtlmDesl stretches the 16-byte hash to three DES keys of seven bytes and encrypts the 8-byte
  // challenge with each, which gives 24 bytes or 48 hex digits.
  EXPECT_EQ(Hex(NtlmDesl(lmowf, challenge)), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
  EXPECT_EQ(Hex(NtlmDesl(ntowf, challenge)), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
}

TEST(NtlmTest, LmHashIgnoresCaseAndCutsAtFourteenBytes) {
  EXPECT_EQ(NtlmLmOwfV1("password"), NtlmLmOwfV1("PASSWORD"));
  // The first password has 17 bytes; its "XYZ" lies past the fourteenth and has no effect on the
  // hash.
  EXPECT_EQ(NtlmLmOwfV1("abcdefghijklmnXYZ"), NtlmLmOwfV1("ABCDEFGHIJKLMN"));
  EXPECT_EQ(Hex(NtlmLmOwfV1("")), "aad3b435b51404eeaad3b435b51404ee");  // the well-known empty LM
  EXPECT_EQ(Hex(NtlmNtOwfV1("")), "31d6cfe0d16ae931b73c59d7e0c089c0");  // MD4 of nothing
}

TEST(NtlmTest, CodePageConversions) {
  // 0x80 is the euro sign in 1252, U+20AC; 0xE9 is é, U+00E9 and 0x82 in OEM 850.
  EXPECT_EQ(Hex(NtlmAnsiToUtf16Le("A\x80\xE9")), "4100ac20e900");
  // The letter changes its byte value between the two code pages, from E9 to 82, while the ASCII
  // 'a' stays 61.
  EXPECT_EQ(Hex(NtlmAnsiToOem("a\xE9")), "6182");
  // Upper-casing follows code page 1252 beyond ASCII: E9 becomes C9, FF becomes 9F and 9A becomes
  // 8A. F7 is the division sign, not a letter, and must stay as it is.
  EXPECT_EQ(NtlmAnsiUpperCase("ab\xE9\xF7\xFF\x9A"), "AB\xC9\xF7\x9F\x8A");
}

// The message takes no input, so it can be compared as a whole. It is 32 bytes long, and the two
// empty fields at the end both carry the offset 0x20, which is 32, the end of the message.
TEST(NtlmTest, NegotiateMessageIsTheFixedType1) {
  EXPECT_EQ(Hex(NtlmNegotiateMessage()),
            "4e544c4d5353500001000000078200000000000020000000"
            "0000000020000000");
}

// Builds a type 2 message with the flags at offset 20 and the server challenge at 24. With a size
// of 32 the message ends right behind the challenge, as 24 + 8 = 32.
std::string ChallengeMessage(std::uint32_t flags, std::string_view serverChallenge,
                             std::size_t size = 48) {
  std::string m("NTLMSSP\0\2\0\0\0", 12);
  m.resize(size, '\0');
  for (int i = 0; i < 4; ++i) m[20 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
  for (int i = 0; i < 8; ++i) m[24 + i] = serverChallenge[i];
  return m;
}

TEST(NtlmTest, ChallengeParsing) {
  struct Case {
    std::string message;
    bool ok;
  };
  const std::string sc = Unhex("0123456789abcdef");
  std::string wrongType = ChallengeMessage(0x00008201, sc);
  // Byte 8 is the low byte of the message type, so the message now claims to be a type 3.
  wrongType[8] = 3;
  std::string wrongSig = ChallengeMessage(0x00008201, sc);
  wrongSig[0] = 'X';
  std::string badTargetInfo = ChallengeMessage(0x00008201, sc);
  // Offset 40 holds the length of the target info and 44 its offset. 40 + 100 = 140 lies far
  // beyond the 48 bytes.
  badTargetInfo[40] = 100;  // claims 100 bytes at offset 40 of a 48-byte message
  badTargetInfo[44] = 40;
  const std::vector<Case> cases = {
      {ChallengeMessage(0x00008201, sc), true},
      {ChallengeMessage(0x00008201, sc, 32), true},  // old servers stop after the challenge
      {ChallengeMessage(0x00008201, sc, 31), false},
      {wrongType, false},
      {wrongSig, false},
      {badTargetInfo, true},
      {"", false},
  };
  for (const auto& c : cases) {
    // A new object for each message, so that no result of an earlier case can satisfy the checks.
    TNtlmChallenge ch;
    EXPECT_EQ(NtlmParseChallenge(c.message, ch), c.ok) << Hex(c.message);
    if (c.ok) {
      EXPECT_EQ(ch.Flags, 0x00008201u);
      EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(ch.ServerChallenge.data()), 8)),
                "0123456789abcdef");
      // Holds for each accepted message: target info that is missing or points outside the message
      // is dropped, and the message is still accepted.
      EXPECT_TRUE(ch.TargetInfo.empty());
    }
  }
}

// The type 3 message read back field by field, in both string encodings.
TEST(NtlmTest, AuthenticateMessageLayout) {
  struct Case {
    std::uint32_t serverFlags;
    // Flag bit 0x1 from the server asks for two bytes per character and 0x2 for one, so "User"
    // takes eight bytes or four. The length is given because of the NULs inside.
    std::string userOnWire;
    // The encoding bit follows the server's choice: 0x8201 is answered with 0x8205 and 0x8202 with
    // 0x8206.
    std::uint32_t flags;
  };
  const Case cases[] = {
      {0x00008201, std::string("U\0s\0e\0r\0", 8), 0x00008205},
      {0x00008202, "User", 0x00008206},
  };
  const std::string sc = Unhex("0123456789abcdef");
  for (const auto& c : cases) {
    TNtlmChallenge ch;
    ASSERT_TRUE(NtlmParseChallenge(ChallengeMessage(c.serverFlags, sc), ch));
    const std::string m = NtlmAuthenticateMessage(ch, "User", "Password");
    // The fixed part is 64 bytes long. The last read in it, U32 at 60, covers bytes 60 to 63, so
    // this must hold before the fields are read.
    ASSERT_GE(m.size(), 64u);
    EXPECT_EQ(m.substr(0, 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(U32(m, 8), 3u);
    // The LM response is at 12 and the NT response at 20. Both equal the published values, as the
    // user name has no part in them.
    EXPECT_EQ(Hex(Field(m, 12)), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
    EXPECT_EQ(Hex(Field(m, 20)), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
    EXPECT_EQ(Field(m, 28), "");  // domain
    EXPECT_EQ(Field(m, 36), c.userOnWire);
    EXPECT_EQ(Field(m, 44), "");  // workstation
    EXPECT_EQ(Field(m, 52), "");  // session key
    EXPECT_EQ(U32(m, 60), c.flags);
    // Fixed part, user name and two responses of 24 bytes, with nothing in between or after: 64 +
    // 8 + 48 = 120 in the first case and 64 + 4 + 48 = 116 in the second.
    EXPECT_EQ(m.size(), 64 + c.userOnWire.size() + 48);
  }
}

// RFC 2195 section 2's example exchange; SHA-1 and the empty key checked against Python's hmac.
TEST(CramTest, Digests) {
  const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
  EXPECT_EQ(CramDigest("tanstaaftanstaaf", challenge, false), "b913a602c7eda7a495b4e6e7334d3890");
  EXPECT_EQ(CramDigest("tanstaaftanstaaf", challenge, true),
            "8cb10ed0a8b764ab0e05125dd6eaa295f19b5943");
  EXPECT_EQ(CramDigest("", "abc", false), "dd2701993d29fdd0b032c233cec63403");
}

// CramResponseLine takes the whole reply line, decodes what follows the code and returns the
// base64 of user name, blank and hex digest.
TEST(CramTest, ResponseLineFromReply) {
  std::string line;
  ASSERT_TRUE(CramResponseLine("334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
                               "tim", "tanstaaftanstaaf", false, line));
  EXPECT_EQ(line, "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  // A challenge split by CR LF decodes the same.
  ASSERT_TRUE(CramResponseLine("334 PDE4OTYuNjk3MTcwOTUyQHBvc3Rv\r\nZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
                               "tim", "tanstaaftanstaaf", false, line));
  EXPECT_EQ(line, "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  // A marker value: the two refused calls below must return false and leave the output as it was.
  line = "untouched";
  EXPECT_FALSE(CramResponseLine("334 ", "tim", "x", false, line));
  EXPECT_FALSE(CramResponseLine("334", "tim", "x", false, line));
  EXPECT_EQ(line, "untouched");
}

TEST(AuthTest, PlainMessage) {
  // The length counts the NULs: 4 + 1 + 4 + 1 + 2 = 12. Without it the string would end after the
  // first "user".
  EXPECT_EQ(AuthPlainMessage("user", "pw"), std::string("user\0user\0pw", 12));
  EXPECT_EQ(AuthBase64Encode(AuthPlainMessage("user", "")), "dXNlcgB1c2VyAA==");
  // The third argument takes the first field, which otherwise repeats the user name. The login
  // name stays in the second: 16 + 1 + 4 + 1 + 2 = 24 bytes.
  EXPECT_EQ(AuthPlainMessage("user", "pw", "boss@example.com"),
            std::string("boss@example.com\0user\0pw", 24));
}

TEST(AuthTest, Base64RoundTrip) {
  // The lengths run through all three remainders: one byte left over gives "==", two give "=" and
  // none gives no padding. The last row adds a NUL, bytes above 0x7F and the '+' character.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\x80", 3), "AP+A"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(AuthBase64Encode(bytes), text);
    EXPECT_EQ(AuthBase64Decode(text), bytes);
  }
}

// Automatic selection over the server lists that matter.
TEST(AuthTest, SelectFromCapabilities) {
  struct Case {
    std::vector<std::string> caps;
    TSmtpAuthType expected;
  };
  // The order in the server's list does not count: "LOGIN" wins over "PLAIN", and "NTLM" wins from
  // the middle of five.
  const Case cases[] = {
      {{"LOGIN", "PLAIN"}, smtpAuthLogin},
      {{"PLAIN", "LOGIN", "CRAM-MD5"}, smtpAuthCramMD5},
      {{"PLAIN", "NTLM", "LOGIN", "CRAM-MD5", "CRAM-SHA1"}, smtpAuthNtlm},
      {{"CRAM-SHA1", "PLAIN"}, smtpAuthCramSha1},
      {{"PLAIN"}, smtpAuthPlain},
      {{}, smtpAuthCramMD5},                     // no AUTH line at all
      {{"GSSAPI", "XOAUTH2"}, smtpAuthCramMD5},  // none we know
      {{"login", "plain"}, smtpAuthLogin},       // tokens compared without case
  };
  for (const auto& c : cases) EXPECT_EQ(SelectAuthType(c.caps), c.expected) << c.caps.size();
}

TEST(AuthTest, FallbackChainOn504) {
  std::vector<TSmtpAuthType> chain;
  // Walks from the strongest preference until AuthFallback returns smtpAuthNone, which must come
  // after PLAIN. A cycle in the chain would keep this loop from ending.
  for (TSmtpAuthType t = smtpAuthNtlm; t != smtpAuthNone; t = AuthFallback(t)) chain.push_back(t);
  EXPECT_EQ(chain, (std::vector<TSmtpAuthType>{smtpAuthNtlm, smtpAuthCramMD5, smtpAuthCramSha1,
                                               smtpAuthLogin, smtpAuthPlain}));
}

TEST(AuthTest, MaskKeepsOnlyTheKeyword) {
  // The mechanism stays readable only if the line starts with "AUTH " and names one; otherwise the
  // whole line is replaced. The mask is the same for each row, even an empty one, so it tells
  // nothing about the length of what it hides.
  const std::pair<std::string, std::string> cases[] = {
      {"AUTH PLAIN dXNlcgB1c2VyAHB3", "AUTH PLAIN ********"},
      {"AUTH NTLM TlRMTVNTUAABAAAA", "AUTH NTLM ********"},
      {"dXNlcg==", "********"},
      {"", "********"},
      {"AUTH ", "********"},
      {"AUTHPLAIN x", "********"},
  };
  for (const auto& [line, shown] : cases) EXPECT_EQ(MaskAuthCommand(line), shown) << line;
}

}  // namespace
}  // namespace qor
