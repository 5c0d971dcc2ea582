// TSmtpAuthSession as transcripts: what the log shows for each command (C), the reply fed back
// (S), and how the request ends. One runner plays every case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smtp/Ntlm.h"
#include "smtp/SmtpAuth.h"
#include "smtp/SmtpAuthSession.h"

namespace qor {
namespace {

// One round of the dialogue: the command the session wants sent, then the reply given to it. The
// next Step holds what the session makes of that reply.
struct Step {
  std::string shown;      // C: what OnCommand receives
  int code;               // S: final reply code
  std::string reply;      // S: the reply line
  // The default lets a row stop after three values when only the shown text matters.
  std::string line = {};  // the bytes sent, when the case pins them; empty: not checked
};

// A row lists its members in this order, and the defaults let it end early. To change a late
// member such as user, the ones before it must be written out, as "PlainEmptyPassword" does.
struct Case {
  const char* name;
  TSmtpAuthType type;
  // The mechanisms the server announced; they matter to the session only under automatic
  // selection.
  std::vector<std::string> caps;
  std::vector<Step> steps;
  // The code of the closing action: 0 for a login, otherwise the server's refusal or a 500 made by
  // the session itself.
  int doneCode;
  // This and errorMessage are compared in each case, so a row that leaves them out asserts that
  // they are empty. Step::line, by contrast, is skipped when empty.
  std::string lastResponse = {};
  std::string errorMessage = {};
  // When false the session must end in Start, before it looks at the type: "NoEsmtpBeatsNone" gets
  // the ESMTP message and not the one about the missing type.
  bool esmtp = true;
  // The CRAM digests and several base64 lines in the table are computed from this user and
  // password, so changing either default breaks those rows.
  std::string user = "tim";
  std::string password = "tanstaaftanstaaf";
};

const std::string kMask = "********";
const std::string kRfc2195Challenge =
    "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";

// Builds a 334 reply that holds a minimal NTLM type 2 message with the given flags and a fixed
// server challenge.
std::string NtlmChallengeReply(std::uint32_t flags) {
  // The length is given because the literal has NULs inside; without it the string would end after
  // "NTLMSSP". The 12 bytes are the signature with its NUL and the message type 2, low byte first.
  std::string m("NTLMSSP\0\2\0\0\0", 12);
  // The bytes not written below stay zero, so the message describes no target name and no target
  // info.
  m.resize(48, '\0');
  // The flags go in at offset 20 with the low byte first: 0x00008201 becomes 01 82 00 00.
  for (int i = 0; i < 4; ++i) m[20 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
  // The same challenge is used for the published NTLM vectors in AuthTest.cpp, so the responses
  // made from it can be compared with them.
  const char sc[] = "\x01\x23\x45\x67\x89\xab\xcd\xef";
  for (int i = 0; i < 8; ++i) m[24 + i] = sc[i];
  return "334 " + AuthBase64Encode(m);
}

// Rows read as name, type, capabilities, steps and done code, then the optional members. Some
// pairs are there for their contrast. A 535 to the AUTH command under automatic selection ends
// with the undetermined message, but a 535 after the challenge was answered has no message. In the
// LOGIN rows the prompt text is arbitrary: the first 334 is answered with the user name and the
// second with the password. In the XOAUTH2 error row an escape byte in the server's status must
// come out as the visible text \x1b.
std::vector<Case> Cases() {
  // Made a std::string once here, for the rows in which automatic selection ends without any
  // mechanism having been accepted for use.
  const std::string undetermined(kSmtpAuthErrUndetermined);
  // clang-format off
  return {
      {"PlainAccepted", smtpAuthPlain, {},
       {{"AUTH PLAIN " + kMask, 235, "235 2.7.0 ok",
         "AUTH PLAIN " + AuthBase64Encode(std::string("tim\0tim\0tanstaaftanstaaf", 24))}},
       0},
      {"PlainEmptyPassword", smtpAuthPlain, {},
       {{"AUTH PLAIN " + kMask, 235, "235 ok", "AUTH PLAIN dXNlcgB1c2VyAA=="}}, 0, "", "", true,
       "user", ""},
      {"PlainRefused", smtpAuthPlain, {}, {{"AUTH PLAIN " + kMask, 535, "535 5.7.8 no"}}, 535},
      {"LoginAccepted", smtpAuthLogin, {},
       {{"AUTH LOGIN", 334, "334 VXNlcm5hbWU6", "AUTH LOGIN"},
        {kMask, 334, "334 UGFzc3dvcmQ6", "dGlt"},
        {kMask, 235, "235 ok", "dGFuc3RhYWZ0YW5zdGFhZg=="}},
       0},
      {"LoginOddPrompts", smtpAuthLogin, {},
       {{"AUTH LOGIN", 334, "334 who are you?"}, {kMask, 334, "334"}, {kMask, 235, "235 ok"}}, 0},
      {"LoginUserRefused", smtpAuthLogin, {},
       {{"AUTH LOGIN", 334, "334 VXNlcm5hbWU6"}, {kMask, 535, "535 no"}}, 535},
      {"LoginPasswordRefused", smtpAuthLogin, {},
       {{"AUTH LOGIN", 334, "334 x"}, {kMask, 334, "334 y"}, {kMask, 535, "535 no"}}, 535},
      {"LoginNotANumber", smtpAuthLogin, {}, {{"AUTH LOGIN", 20600, "hello"}}, 20600},
      {"CramMd5Rfc2195", smtpAuthCramMD5, {},
       {{"AUTH CRAM-MD5", 334, kRfc2195Challenge},
        {kMask, 235, "235 ok", "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw"}},
       0},
      {"CramSha1", smtpAuthCramSha1, {},
       {{"AUTH CRAM-SHA1", 334, kRfc2195Challenge},
        {kMask, 235, "235 ok",
         AuthBase64Encode("tim 8cb10ed0a8b764ab0e05125dd6eaa295f19b5943")}},
       0},
      {"CramMd5NoChallenge", smtpAuthCramMD5, {}, {{"AUTH CRAM-MD5", 334, "334 "}}, 500,
       "500 Malformed MD5 Challenge: 334 "},
      {"CramSha1NoChallenge", smtpAuthCramSha1, {}, {{"AUTH CRAM-SHA1", 334, "334"}}, 500,
       "500 Malformed SHA1 Challenge: 334"},
      {"CramResponseRefused", smtpAuthCramMD5, {},
       {{"AUTH CRAM-MD5", 334, kRfc2195Challenge}, {kMask, 535, "535 bad"}}, 535},
      {"CramExplicit504NoFallback", smtpAuthCramMD5, {}, {{"AUTH CRAM-MD5", 504, "504 no"}}, 504},
      {"NtlmUnicode", smtpAuthNtlm, {},
       {{"AUTH NTLM " + kMask, 334, NtlmChallengeReply(0x00008201),
         "AUTH NTLM TlRMTVNTUAABAAAAB4IAAAAAAAAgAAAAAAAAACAAAAA="},
        {kMask, 235, "235 ok"}},
       0},
      {"NtlmOem", smtpAuthNtlm, {},
       {{"AUTH NTLM " + kMask, 334, NtlmChallengeReply(0x00008202)}, {kMask, 235, "235 ok"}}, 0},
      {"NtlmNoChallenge", smtpAuthNtlm, {}, {{"AUTH NTLM " + kMask, 334, "334 "}}, 500,
       "500 Malformed NtlmMsg2: 334 "},
      {"NtlmNotAType2", smtpAuthNtlm, {}, {{"AUTH NTLM " + kMask, 334, "334 aGVsbG8="}}, 500,
       "500 Malformed NtlmMsg2: 334 aGVsbG8="},
      {"NtlmRefused", smtpAuthNtlm, {},
       {{"AUTH NTLM " + kMask, 334, NtlmChallengeReply(1)}, {kMask, 535, "535 no"}}, 535},
      // Bearer tokens: the token is the password; a refused one comes back as an error
      // challenge that each method answers in its own way.
      {"XOAuth2Accepted", smtpAuthXOAuth2, {},
       {{"AUTH XOAUTH2 " + kMask, 235, "235 2.7.0 ok",
         "AUTH XOAUTH2 " + AuthBase64Encode("user=tim\x01" "auth=Bearer tanstaaftanstaaf\x01\x01")}},
       0},
      {"XOAuth2ErrorChallengeGetsAnEmptyLine", smtpAuthXOAuth2, {},
       {{"AUTH XOAUTH2 " + kMask, 334, "334 " + AuthBase64Encode("{\"status\":\"401\"}\x1b[2J")},
        {"", 535, "535 5.7.8 no"}},
       535, "", "535 5.7.8 no (server status: {\"status\":\"401\"}\\x1b[2J)"},
      {"XOAuth2RefusedOutright", smtpAuthXOAuth2, {}, {{"AUTH XOAUTH2 " + kMask, 535, "535 no"}},
       535},
      {"OAuthBearerAccepted", smtpAuthOAuthBearer, {},
       {{"AUTH OAUTHBEARER " + kMask, 235, "235 ok",
         "AUTH OAUTHBEARER " + AuthBase64Encode("n,a=tim,\x01" "auth=Bearer tanstaaftanstaaf\x01\x01")}},
       0},
      {"OAuthBearerErrorChallengeGetsTheDummyResponse", smtpAuthOAuthBearer, {},
       {{"AUTH OAUTHBEARER " + kMask, 334, "334 eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIn0="},
        {"AQ==", 535, "535 5.7.8 no", "AQ=="}},
       535, "", "535 5.7.8 no (server status: {\"status\":\"invalid_token\"})"},
      {"AutoNeverTakesABearerMethod", smtpAuthAutoSelect, {"XOAUTH2", "OAUTHBEARER"},
       {{"AUTH CRAM-MD5", 535, "535 no"}}, 535, "", std::string(kSmtpAuthErrUndetermined)},
      {"MethodNone", smtpAuthNone, {"PLAIN"}, {}, 500, "500 No Authentication Type Selected."},
      {"NoEsmtp", smtpAuthPlain, {}, {}, 500, "500 ESMTP not supported.", "", false},
      {"NoEsmtpBeatsNone", smtpAuthNone, {}, {}, 500, "500 ESMTP not supported.", "", false},
      // Automatic selection and the 504 chain.
      {"AutoCramChain", smtpAuthAutoSelect, {"PLAIN", "LOGIN", "CRAM-MD5"},
       {{"AUTH CRAM-MD5", 504, "504 no"},
        {"AUTH CRAM-SHA1", 504, "504 no"},
        {"AUTH LOGIN", 504, "504 no"},
        {"AUTH PLAIN " + kMask, 504, "504 no"}},
       504},
      {"AutoNtlmFullChainThenLogin", smtpAuthAutoSelect, {"NTLM"},
       {{"AUTH NTLM " + kMask, 504, "504 no"},
        {"AUTH CRAM-MD5", 504, "504 no"},
        {"AUTH CRAM-SHA1", 504, "504 no"},
        {"AUTH LOGIN", 334, "334 x"},
        {kMask, 334, "334 y"},
        {kMask, 235, "235 ok"}},
       0},
      {"AutoNoAuthLineUsesCramMd5", smtpAuthAutoSelect, {},
       {{"AUTH CRAM-MD5", 334, kRfc2195Challenge}, {kMask, 235, "235 ok"}}, 0},
      {"AutoLoginOverPlain", smtpAuthAutoSelect, {"LOGIN", "PLAIN"},
       {{"AUTH LOGIN", 504, "504 no"}, {"AUTH PLAIN " + kMask, 235, "235 ok"}}, 0},
      {"AutoCredentialRefusedNoFallback", smtpAuthAutoSelect, {"CRAM-MD5"},
       {{"AUTH CRAM-MD5", 334, kRfc2195Challenge}, {kMask, 535, "535 bad"}}, 535},
      {"AutoAuthRefusedNot504", smtpAuthAutoSelect, {"CRAM-MD5"},
       {{"AUTH CRAM-MD5", 535, "535 no"}}, 535, "", undetermined},
      {"AutoPlainRefused", smtpAuthAutoSelect, {"PLAIN"},
       {{"AUTH PLAIN " + kMask, 535, "535 no"}}, 535, "", undetermined},
      {"AutoPlain504", smtpAuthAutoSelect, {"PLAIN"}, {{"AUTH PLAIN " + kMask, 504, "504 no"}},
       504},
  };
  // clang-format on
}

class AuthSessionTest : public ::testing::TestWithParam<Case> {};

// Drives the session without a connection: Start gives the first action, and each Reply gives the
// next one, until the outcome is Done.
TEST_P(AuthSessionTest, Transcript) {
  const Case& c = GetParam();
  TSmtpAuthSession session;
  // The last three members stay empty, so the OAUTHBEARER rows expect a message without host and
  // port fields.
  TSmtpAuthAction act = session.Start({c.type, c.esmtp, c.caps, c.user, c.password, {}, {}, {}});
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    // If the session finishes earlier than the row says, the test stops here instead of feeding a
    // reply to a session that is done.
    ASSERT_EQ(act.Outcome, TSmtpAuthOutcome::Send) << "step " << i;
    EXPECT_EQ(act.Shown, s.shown) << "step " << i;
    // Credential must be set exactly when the shown text differs from the bytes sent. "AUTH LOGIN"
    // is shown as it is and has it clear; a masked line has it set.
    EXPECT_EQ(act.Credential, act.Shown != act.Line) << "step " << i;
    // 334 means that another round is expected after this line, 235 that this line should complete
    // the login.
    EXPECT_TRUE(act.ExpectedCode == 334 || act.ExpectedCode == 235) << "step " << i;
    if (!s.line.empty()) {
      EXPECT_EQ(act.Line, s.line) << "step " << i;
    }
    act = session.Reply(s.code, s.reply);
  }
  // An extra command after the last listed step would still be Send and fails here. Rows without
  // steps arrive here straight from Start.
  ASSERT_EQ(act.Outcome, TSmtpAuthOutcome::Done);
  EXPECT_EQ(act.Code, c.doneCode);
  EXPECT_EQ(act.LastResponse, c.lastResponse);
  EXPECT_EQ(act.ErrorMessage, c.errorMessage);
  EXPECT_TRUE(session.Finished());
}

// ValuesIn copies the vector, so the temporary returned by Cases() may go away. The case names
// must be unique and contain no blanks or hyphens.
INSTANTIATE_TEST_SUITE_P(Mechanisms, AuthSessionTest, ::testing::ValuesIn(Cases()),
                         [](const auto& c) { return std::string(c.param.name); });

// The NTLM type 3 line carries the MS-NLMP responses for the published user and password.
TEST(AuthSessionNtlm, AuthenticateLineHoldsVersion1Responses) {
  TSmtpAuthSession session;
  // The action is dropped because the type 1 line is pinned by "NtlmUnicode" in the table. The
  // call itself is needed, since Reply continues what Start began.
  session.Start({smtpAuthNtlm, true, {}, "User", "Password", {}, {}, {}});
  const TSmtpAuthAction act = session.Reply(334, NtlmChallengeReply(0x00008201));
  ASSERT_EQ(act.Outcome, TSmtpAuthOutcome::Send);
  EXPECT_EQ(act.ExpectedCode, 235);
  // The second NTLM line is bare base64 without an AUTH keyword, so all of it can be decoded.
  const std::string m = AuthBase64Decode(act.Line);
  TNtlmChallenge ch;
  // substr(4) cuts off "334 ", leaving the base64 text that the parser's input is decoded from.
  ASSERT_TRUE(NtlmParseChallenge(AuthBase64Decode(NtlmChallengeReply(0x00008201).substr(4)), ch));
  // Version 1 responses contain no random client part, so building the message a second time from
  // the same input gives the same bytes.
  EXPECT_EQ(m, NtlmAuthenticateMessage(ch, "User", "Password"));
  // These are the first eight bytes of the published NT response, which ties the line to a value
  // not computed by the code under test.
  EXPECT_NE(m.find(std::string("\x67\xc4\x30\x11\xf3\x02\x98\xa2", 8)), std::string::npos);
}

// No shown line of any exchange, successful or not, holds the user name, the password or a
// base64 form of either.
TEST(AuthSessionMasking, NoCredentialReachesTheLog) {
  // Values unlikely to turn up by chance in a keyword or a mask, so a hit means a leak.
  const std::string user = "zorro.user", password = "S3cret-pw";
  // The last entry is a prefix on purpose. Encoded alone, the user name ends in padding and would
  // not match inside the longer PLAIN message. Twelve base64 characters stand for its first nine
  // bytes, "zorro.use", and would be found there.
  const std::vector<std::string> secrets = {
      user, password, AuthBase64Encode(user), AuthBase64Encode(password),
      AuthBase64Encode(AuthPlainMessage(user, password)).substr(0, 12)};
  // Picked by index in the loop: 0 is the NTLM challenge, 1 the CRAM challenge, 2 a plain prompt
  // to go on and 3 the acceptance.
  const std::vector<std::pair<int, std::string>> replies = {{334, NtlmChallengeReply(0x00008201)},
                                                            {334, kRfc2195Challenge},
                                                            {334, "334 x"},
                                                            {235, "235 ok"}};
  for (TSmtpAuthType t :
       {smtpAuthPlain, smtpAuthLogin, smtpAuthCramMD5, smtpAuthCramSha1, smtpAuthNtlm}) {
    TSmtpAuthSession session;
    TSmtpAuthAction act = session.Start({t, true, {}, user, password, {}, {}, {}});
    std::vector<std::string> shown;
    // guard counts the replies given so far and also bounds the loop if a session never finishes.
    // LOGIN takes three rounds: reply 1 to the AUTH command, reply 2 to the user name, where 334
    // is expected, and reply 3 to the password. CRAM and NTLM take two rounds, PLAIN one.
    for (int guard = 0; act.Outcome == TSmtpAuthOutcome::Send && guard < 5; ++guard) {
      shown.push_back(act.Shown);
      // Answer the AUTH command with the challenge its mechanism expects, then accept.
      const auto& r = guard > 0            ? (act.ExpectedCode == 334 ? replies[2] : replies[3])
                      : t == smtpAuthNtlm  ? replies[0]
                      : t == smtpAuthPlain ? replies[3]
                                           : replies[1];
      act = session.Reply(r.first, r.second);
    }
    // Zero shows that the login was completed, so the lines collected cover the whole exchange.
    EXPECT_EQ(act.Code, 0) << int(t);
    for (const auto& line : shown)
      for (const auto& s : secrets) EXPECT_EQ(line.find(s), std::string::npos) << line;
  }
}

TEST(SmtpAuth, BearerInitialResponses) {
  // The literals are split after \x01 because the 'a' of "auth" is a hex digit and would be read
  // as part of the escape.
  EXPECT_EQ(AuthXOAuth2Message("a@b.c", "t0k"),
            "user=a@b.c\x01"
            "auth=Bearer t0k\x01\x01");
  // Comma and equals sign have a meaning in this header, so inside the user name they are written
  // as =2C and =3D: "a,b=c@d" becomes "a=2Cb=3Dc@d".
  EXPECT_EQ(AuthOAuthBearerMessage("a,b=c@d", "t0k", "mail.example", "587"),
            "n,a=a=2Cb=3Dc@d,\x01"
            "host=mail.example\x01"
            "port=587\x01"
            "auth=Bearer t0k\x01\x01");
  // Empty arguments drop their field altogether: neither "a=" nor a "host=" or "port=" line is
  // left behind.
  EXPECT_EQ(AuthOAuthBearerMessage("", "t0k", "", ""),
            "n,,\x01"
            "auth=Bearer t0k\x01\x01");
}

// The port field is sent only for a number. "587" appears in the message, while for the service
// name "smtp" the field is left out and the host stays.
TEST(SmtpAuth, OAuthBearerNamesTheServerButNotAPortName) {
  for (const char* port : {"587", "smtp"}) {
    TSmtpAuthSession session;
    TSmtpAuthParams p{smtpAuthOAuthBearer, true, {}, "u", "t", {}, {}, {}};
    // Host and Port are set by name, so the test does not depend on their places in the
    // initializer.
    p.Host = "mail.example";
    p.Port = port;
    const TSmtpAuthAction act = session.Start(p);
    // The comparison goes through std::string because port is a char pointer, and == on two
    // pointers would compare addresses.
    EXPECT_EQ(act.Line, "AUTH OAUTHBEARER " +
                            AuthBase64Encode(AuthOAuthBearerMessage(
                                "u", "t", "mail.example", std::string(port) == "587" ? "587" : "")))
        << port;
  }
}

}  // namespace
}  // namespace qor
