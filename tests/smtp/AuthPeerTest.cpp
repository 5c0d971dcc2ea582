// AUTH against the real test server, which checks every mechanism on its own (NTLM version 1
// with an independent MD4/DES): each mechanism logs in, a wrong password is refused without
// fallback, automatic selection picks from the server's list, 504 walks the fallback chain,
// and no credential ever reaches OnCommand.
#include <gtest/gtest.h>

#include "SslPeerSupport.h"
#include "smtp/MimeEncode.h"

namespace qor::test {
namespace {

// Both values match what the client sets in the tests below, so a login can succeed only if client
// and server agree on every byte of them.
const std::string kUser = "jane.doe@example.com";
// The characters after each \xE9 must not be hex digits, because a hex escape takes in every hex
// digit that follows. Here 't' and '!' end it.
const std::string kPassword = "s3cret \xE9t\xE9!";  // a blank and Latin-1 bytes

// Gives the switches for a server with one account that announces the mechanisms in list. The
// account stays the same in each case, so a refused login comes from changing the client's
// password, not the server's.
std::vector<std::string> Server(const std::string& list,
                                const std::vector<std::string>& more = {}) {
  return Args({"--user", kUser, "--password", kPassword, "--auth", list}, more);
}

// The AUTH lines the server saw, as "AUTH <mechanism>" without credentials.
std::vector<std::string> AuthCommands(const TPeerServer& peer) {
  // The rfind with position 0 is a "starts with" test, so the later base64 lines of an exchange
  // are skipped. The find starts at 5, behind "AUTH ", and stops at the blank after the mechanism:
  // "AUTH PLAIN xyz" is cut at 10 to "AUTH PLAIN". With no second blank, find gives npos and the
  // whole line is kept.
  std::vector<std::string> out;
  for (const auto& line : SplitLines(peer.Commands()))
    if (line.rfind("AUTH ", 0) == 0) out.push_back(line.substr(0, line.find(' ', 5)));
  return out;
}

// Searches all the text the client has shown for the password as it is and for the base64 forms
// that go over the wire. Call it after Run, when the exchange is complete.
void ExpectNoCredentialShown(const TSslRecClient& cli) {
  const std::string shown = cli.Shown();
  // The NULs are added as one-character strings because a "\0" literal would convert to an empty
  // string and the separators would vanish. The result is the PLAIN message with the user name in
  // both identity fields.
  const std::string plain = kUser + std::string(1, '\0') + kUser + std::string(1, '\0') + kPassword;
  for (const std::string& secret :
       {kPassword, EncodeBase64(kUser), EncodeBase64(kPassword), EncodeBase64(plain)})
    EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
}

struct TAuthCase {
  const char* name;
  // With smtpAuthAutoSelect the client picks from the announced list; another value fixes the
  // mechanism whatever the list says.
  TSmtpAuthType type;
  std::string list;                   // what EHLO announces
  std::vector<std::string> extra;     // more server switches
  std::string password;               // the client's
  // Zero also tells Outcome to expect that the run went on to QUIT; 535 or 504 means that it
  // stopped at AUTH.
  int code;                           // Auth request-done code
  std::vector<std::string> commands;  // AUTH commands the server saw, in order
  std::string event;                  // last line of the server's events
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages; without it the parameter would appear as a dump of its bytes.
void PrintTo(const TAuthCase& c, std::ostream* os) {
  *os << c.name;
}

class AuthPeer : public ::testing::TestWithParam<TAuthCase> {};

// Plays one row of the table through a whole connection, then looks at it from both ends: the
// client's last request and code, and the commands and events that the server recorded.
TEST_P(AuthPeer, Outcome) {
  const TAuthCase& c = GetParam();
  // Each case makes its own peer, so the commands compared below come from this login alone.
  TPeerServer peer(Server(c.list, c.extra));
  ASSERT_TRUE(peer.Running());
  TSslRecClient cli;
  cli.Prepare(peer, "127.0.0.1");
  cli.FromName.clear();  // the mail sender sets it only after AUTH
  cli.AuthType = c.type;
  cli.Username = kUser;
  cli.Password = c.password;
  // The operations run in this order, and a failing one ends the list. That is why the last
  // request seen tells how far the run came.
  cli.Run({opConnect, opEhlo, opAuth, opQuit});
  // On success the last request is smtpQuit. On failure it must still be smtpAuth, which proves
  // that opQuit was not started.
  if (c.code == 0) {
    EXPECT_EQ(cli.Last, smtpQuit);
    EXPECT_EQ(cli.LastCode, 0) << cli.ErrorMessage();
  } else {
    EXPECT_EQ(cli.Last, smtpAuth);
    EXPECT_EQ(cli.LastCode, c.code) << cli.ErrorMessage();
  }
  // Comparing the whole list also catches an extra attempt, such as a second mechanism tried after
  // a 535.
  EXPECT_EQ(AuthCommands(peer), c.commands);
  const auto events = SplitLines(peer.Events());
  // This has to be an ASSERT, since back() on an empty vector is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), c.event);
  ExpectNoCredentialShown(cli);
}

const std::string kAll = "PLAIN,LOGIN,CRAM-MD5,CRAM-SHA1,NTLM";
const std::string kBad = "wrong";

// Each row gives name, type, announced list, extra switches, client password, code, commands and
// last event, in the order of TAuthCase. The chain starts at the selected mechanism:
// "auto_504_everything" announces CRAM-MD5 alone, so four commands are seen and NTLM is never
// tried, while "auto_504_chain" starts at NTLM and needs five. Names become part of the test
// names, so they must be unique and use letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Mechanisms, AuthPeer,
    ::testing::Values(
        TAuthCase{"plain", smtpAuthPlain, kAll, {}, kPassword, 0, {"AUTH PLAIN"}, "AUTH PLAIN ok"},
        TAuthCase{"login", smtpAuthLogin, kAll, {}, kPassword, 0, {"AUTH LOGIN"}, "AUTH LOGIN ok"},
        TAuthCase{"login_odd_prompts",
                  smtpAuthLogin,
                  kAll,
                  {"--odd-login-prompts"},
                  kPassword,
                  0,
                  {"AUTH LOGIN"},
                  "AUTH LOGIN ok"},
        TAuthCase{"cram_md5",
                  smtpAuthCramMD5,
                  kAll,
                  {},
                  kPassword,
                  0,
                  {"AUTH CRAM-MD5"},
                  "AUTH CRAM-MD5 ok"},
        TAuthCase{"cram_sha1",
                  smtpAuthCramSha1,
                  kAll,
                  {},
                  kPassword,
                  0,
                  {"AUTH CRAM-SHA1"},
                  "AUTH CRAM-SHA1 ok"},
        TAuthCase{"ntlm", smtpAuthNtlm, kAll, {}, kPassword, 0, {"AUTH NTLM"}, "AUTH NTLM ok"},
        TAuthCase{"empty_password",
                  smtpAuthCramMD5,
                  kAll,
                  {},
                  "",
                  535,
                  {"AUTH CRAM-MD5"},
                  "AUTH CRAM-MD5 fail"},
        // A refused password ends the request: no other mechanism is tried.
        TAuthCase{
            "plain_wrong", smtpAuthPlain, kAll, {}, kBad, 535, {"AUTH PLAIN"}, "AUTH PLAIN fail"},
        TAuthCase{
            "login_wrong", smtpAuthLogin, kAll, {}, kBad, 535, {"AUTH LOGIN"}, "AUTH LOGIN fail"},
        TAuthCase{"ntlm_wrong", smtpAuthNtlm, kAll, {}, kBad, 535, {"AUTH NTLM"}, "AUTH NTLM fail"},
        TAuthCase{"auto_wrong",
                  smtpAuthAutoSelect,
                  "LOGIN,CRAM-MD5",
                  {},
                  kBad,
                  535,
                  {"AUTH CRAM-MD5"},
                  "AUTH CRAM-MD5 fail"},
        // Automatic selection: NTLM, CRAM-MD5, CRAM-SHA1, LOGIN, PLAIN in that preference.
        TAuthCase{"auto_login_plain",
                  smtpAuthAutoSelect,
                  "LOGIN,PLAIN",
                  {},
                  kPassword,
                  0,
                  {"AUTH LOGIN"},
                  "AUTH LOGIN ok"},
        TAuthCase{"auto_cram",
                  smtpAuthAutoSelect,
                  "PLAIN,LOGIN,CRAM-MD5",
                  {},
                  kPassword,
                  0,
                  {"AUTH CRAM-MD5"},
                  "AUTH CRAM-MD5 ok"},
        TAuthCase{"auto_ntlm",
                  smtpAuthAutoSelect,
                  "PLAIN,LOGIN,NTLM,CRAM-MD5",
                  {},
                  kPassword,
                  0,
                  {"AUTH NTLM"},
                  "AUTH NTLM ok"},
        TAuthCase{"auto_no_list",
                  smtpAuthAutoSelect,
                  "",
                  {},
                  kPassword,
                  0,
                  {"AUTH CRAM-MD5"},
                  "AUTH CRAM-MD5 ok"},
        // 504 to the AUTH command walks the chain; the last attempt's code ends it.
        TAuthCase{"auto_504_chain",
                  smtpAuthAutoSelect,
                  "NTLM",
                  {"--refuse-auth", "NTLM", "--refuse-auth", "CRAM-MD5", "--refuse-auth",
                   "CRAM-SHA1", "--refuse-auth", "LOGIN"},
                  kPassword,
                  0,
                  {"AUTH NTLM", "AUTH CRAM-MD5", "AUTH CRAM-SHA1", "AUTH LOGIN", "AUTH PLAIN"},
                  "AUTH PLAIN ok"},
        TAuthCase{"auto_504_everything",
                  smtpAuthAutoSelect,
                  "CRAM-MD5",
                  {"--refuse-auth", "NTLM", "--refuse-auth", "CRAM-MD5", "--refuse-auth",
                   "CRAM-SHA1", "--refuse-auth", "LOGIN", "--refuse-auth", "PLAIN"},
                  kPassword,
                  504,
                  {"AUTH CRAM-MD5", "AUTH CRAM-SHA1", "AUTH LOGIN", "AUTH PLAIN"},
                  "AUTH PLAIN 504"},
        // Without automatic selection a 504 is final.
        TAuthCase{"explicit_504",
                  smtpAuthCramSha1,
                  kAll,
                  {"--refuse-auth", "CRAM-SHA1"},
                  kPassword,
                  504,
                  {"AUTH CRAM-SHA1"},
                  "AUTH CRAM-SHA1 504"}),
    [](const auto& c) { return std::string(c.param.name); });

// AUTH needs the EHLO greeting. After a plain HELO the client ends the request by itself with a
// 500 reply that it makes up locally.
TEST(AuthPeerOrder, AuthAfterHeloSendsNothing) {
  TPeerServer peer(Server(kAll));
  ASSERT_TRUE(peer.Running());
  TSslRecClient cli;
  cli.Prepare(peer, "127.0.0.1");
  cli.AuthType = smtpAuthLogin;
  cli.Username = kUser;
  cli.Password = kPassword;
  // The list has opHelo where Outcome has opEhlo; this is the only thing that makes the login
  // impossible, as the credentials are right.
  cli.Run({opConnect, opHelo, opAuth});
  EXPECT_EQ(cli.Last, smtpAuth);
  EXPECT_EQ(cli.LastCode, 500);
  EXPECT_EQ(cli.LastResponse(), "500 ESMTP not supported.");
  // The empty list shows that the 500 did not come from the server, which never received an AUTH
  // command.
  EXPECT_TRUE(AuthCommands(peer).empty());
}

}  // namespace
}  // namespace qor::test
