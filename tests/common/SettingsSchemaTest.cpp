// The settings table: what it reads and writes, what it refuses, and the manual pages that must
// list its keys.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "common/ConfigFileUpdate.h"
#include "common/MailSettings.h"
#include "common/PasswordScrambler.h"
#include "common/SettingsSchema.h"
#include "platform/Strings.h"
#include "support/TempDir.h"

using namespace qor;
using qor::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Checks the settings table row by row, then the functions that work from it: the help, the value
// checks, and reading and writing a configuration. Written files are compared byte for byte and
// also read back, so the order of keys, the line ends and the escaping of passwords are all
// pinned. The manual pages are read from the source tree, while the configurations are made in
// temporary directories. The last two tests cover UpdateConfigFile on symbolic links and on a file
// it may not read.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Keeps the table's order, which the comparisons with the manual pages and the help depend on.
std::vector<std::string> SchemaNames() {
  std::vector<std::string> names;
  for (const TSettingKey& k : SettingsSchema()) names.emplace_back(k.Name);
  return names;
}

// The keys a manual page lists in the section that starts with heading: every ".B Key" that
// follows a ".TP" there.
std::vector<std::string> ManPageKeys(const std::string& page, const std::string& heading) {
  const std::string text = ReadAll(fs::path(QOR_PEER_DIR) / "../.." / page);
  const std::size_t from = text.find(heading);
  EXPECT_NE(from, std::string::npos) << page;
  // The search starts one past the heading. For the last section it yields npos, and the substr
  // below then runs to the end of the page.
  const std::size_t to = text.find("\n.SH", from + 1);
  std::vector<std::string> keys;
  // The match takes the newline after the key, so an entry needs a line of text before the next
  // ".TP"; otherwise the next key would not be found.
  const std::regex entry(R"(\n\.TP\n\.B (\w+)\n)");
  // Kept in a variable because the regex iterator refers to the string while it runs.
  const std::string section = text.substr(from, to - from);
  for (std::sregex_iterator it(section.begin(), section.end(), entry), end; it != end; ++it)
    keys.push_back((*it)[1]);
  return keys;
}

}  // namespace

TEST(SettingsSchema, BothManualPagesAndTheHelpListEveryKeyInTheTablesOrder) {
  EXPECT_EQ(ManPageKeys("configurator/cfgQorEmail.1.in", ".SH KEYS"), SchemaNames());
  EXPECT_EQ(ManPageKeys("sender/qorSendM.1.in", ".SH CONFIGURATION"), SchemaNames());
  std::vector<std::string> helped;
  std::istringstream help(SettingsHelp());
  // A key starts at index 2, so "  Host  text" yields "Host". Lines with a space at index 2 are
  // continuations and are passed over.
  for (std::string line; std::getline(help, line);)
    if (line.size() > 2 && line[2] != ' ') helped.push_back(line.substr(2, line.find(' ', 2) - 2));
  EXPECT_EQ(helped, SchemaNames());
}

TEST(SettingsSchema, EveryRowIsConsistent) {
  for (const TSettingKey& k : SettingsSchema()) {
    SCOPED_TRACE(k.Name);
    // Looks the name up in capitals and expects this very row back, so the lookup must ignore
    // case, and two names that differ only in case would fail here.
    EXPECT_EQ(FindSettingKey(UpperCase(k.Name)), &k);
    EXPECT_NE(std::string(k.Help), "");
    const bool number = std::holds_alternative<int MailSettings::*>(k.Field);
    EXPECT_EQ(k.Check == scRange, number);
    if (!k.Choices.empty() && k.Check == scRange) {
      // A number with choices is an index into them: five choices need a Max of 4.
      EXPECT_EQ(static_cast<int>(k.Choices.size()) - 1, k.Max);
    }
    // scChoice is for settings stored as text with a fixed list of values; numbers with a list use
    // scRange instead.
    EXPECT_EQ(k.Check == scChoice, !k.Choices.empty() && !number);
    // The default passes the key's own check (a language file is looked up, so not here).
    if (k.Check != scLanguage) {
      EXPECT_EQ(CheckSettingValue(k, k.Default, "/"), std::nullopt);
    }
  }
}

TEST(SettingsSchema, EveryKeyOnTheWindowSaysHowItIsShownAndNoOtherDoes) {
  std::set<std::string> names;
  for (const TSettingKey& k : SettingsSchema()) {
    SCOPED_TRACE(k.Name);
    const TSettingEditor& e = k.Editor;
    // Both sides must agree: a key left to the terminal has no control, and any other key has one.
    EXPECT_EQ(k.ShownBy != sbTerminal, e.Kind != ctNone);
    if (e.Kind == ctNone) continue;
    EXPECT_TRUE(names.insert(e.Name).second) << "two keys in one control";
    EXPECT_NE(std::string(e.Caption), "");
    EXPECT_TRUE(std::regex_match(e.CaptionKey, std::regex(R"(FormMain\.\w+\.Caption)")));
    // A check box carries its caption; every other control has a label of its own.
    const bool ownCaption =
        std::string(e.CaptionKey) == "FormMain." + std::string(e.Name) + ".Caption";
    EXPECT_EQ(ownCaption, e.Kind == ctCheckBox);
    EXPECT_EQ(e.Kind == ctCheckBox, std::holds_alternative<bool MailSettings::*>(k.Field));
    EXPECT_EQ(e.Kind == ctPassword, k.Scrambled);
    if (e.Kind == ctNumber) {
      // A number with choices must not use the plain number control.
      EXPECT_TRUE(std::holds_alternative<int MailSettings::*>(k.Field) && k.Choices.empty());
    }
    if (e.Kind == ctList) {
      EXPECT_TRUE(!k.Choices.empty() || k.Check == scLanguage);
    }
  }
}

TEST(SettingsSchema, TheWindowsKeysAreWrittenInOrder) {
  const TempDir temp{"schemawrite"};
  const std::string path = (temp.path / "c.dat").string();
  std::ofstream(path, std::ios::binary)
      << "; kept\r\n[Other]\r\nA=1\r\n[SendMail]\r\nTimeout=7\r\n";
  MailSettings s;
  s.Host = "mx.example";
  s.Port = "587";
  // CheckSettingValue refuses -1 for Auth, but WriteMailSettings stores it as it is.
  s.Auth = -1;
  s.Username = "u";
  s.Password = "Secret 9";
  s.SaveLog = true;
  s.Language = "spanish.lng";
  s.SSLType = 2;
  s.Timeout = 99;    // on the second tab, and in the file already: written
  s.ProxyUser = "";  // on the second tab, at its default and not in the file: not written
  s.ProxyServer = "gw.example";  // on the second tab, not the default: written
  s.TlsFingerprintOnly = true;   // not a key the window holds
  TIniFile ini(path);
  WriteMailSettings(ini, s);
  // Timeout keeps its old line and only its value changes, while missing keys are appended in the
  // table's order. From, OemChars and UseSSL appear although they were not set here. The comment,
  // the section [Other] and the CRLF line ends survive.
  EXPECT_EQ(ReadAll(path),
            "; kept\r\n[Other]\r\nA=1\r\n[SendMail]\r\nTimeout=99\r\nHost=mx.example\r\n"
            "Port=587\r\nFrom=\r\nAuth=-1\r\nUsername=u\r\nPassword=" +
                EncodePassword("Secret 9", kDefaultKeyAlphabet) +
                "\r\nSaveLog=1\r\nLanguage=spanish.lng\r\nOemChars=0\r\nUseSSL=0\r\n"
                "SSLType=2\r\nProxyServer=gw.example\r\n");
  // The file was created with the umask's mode, so writing must have narrowed it.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0600));
}

TEST(SettingsSchema, PasswordsReadBackExactlyAsWritten) {
  const TempDir temp{"schemapw"};
  const std::string path = (temp.path / "c.dat").string();
  // Blanks at the ends, quotes, "=", ";" and "#" are what an INI reader may strip or interpret.
  // "caf\xE9" is not valid UTF-8 and must still return byte for byte. The empty password comes
  // last, so it has to replace the "x" already in the file.
  const std::string cases[] = {" lead",
                               "trail ",
                               "  both  ",
                               "\"quoted\"",
                               "'single'",
                               "\"",
                               "'x\"",
                               "\"\"",
                               "a=b=c",
                               ";starts",
                               "#hash",
                               "semi;colon # and = all",
                               "p\xC3\xA4ss w\xC3\xB6rd \xE2\x82\xAC",
                               "caf\xE9",
                               std::string(200, 'Z') + "!",
                               "'",
                               "x",
                               ""};
  for (const std::string& pw : cases) {
    SCOPED_TRACE(pw);
    EXPECT_EQ(CheckPassword(pw), std::nullopt);
    MailSettings s;
    s.Password = pw;
    s.ProxyPassword = pw;
    TIniFile ini(path);
    WriteMailSettings(ini, s);
    // Writes ProxyPassword again as a single key, so this route must encode it in a form that
    // ReadMailSettings understands too.
    UpdateConfigFile(
        path, [&pw](TIniFile& f) { WriteSettingValue(f, *FindSettingKey("ProxyPassword"), pw); });
    const MailSettings back = ReadMailSettings(path);
    EXPECT_EQ(back.Password, pw);
    EXPECT_EQ(back.ProxyPassword, pw);
  }
  // What a line of the file cannot hold is refused, not changed.
  for (const char* bad : {"a\rb", "a\nb", "tab\there", "del\x7F", "c1\xC2\x85", "nul"})
    EXPECT_NE(CheckPassword(bad == std::string("nul") ? std::string("a\0b", 3) : bad), std::nullopt)
        << bad;
}

struct ValueCase {
  const char* key;
  std::string value;
  bool accepted;
};

TEST(SettingsSchema, ValueChecks) {
  // The table probes both sides of each limit, such as ports 65535 and 65536. The fingerprint
  // "AB:CD:" plus 60 digits passes because colons do not count: 4 + 60 = 64. Control characters
  // are refused both as UTF-8 (C2 9B) and as a single byte (85), while the Latin-1 letter E9 is
  // accepted. The literal with C2 9B is split because the hex escape would otherwise take in the
  // "2" that follows.
  const ValueCase cases[] = {
      {"Port", "25", true},
      {"Port", "65535", true},
      {"Port", "submission", true},
      {"Port", "0", false},
      {"Port", "65536", false},
      {"Port", "99999", false},
      {"Port", "-1", false},
      {"Port", "", false},
      {"Port", "sub mission", false},
      {"ProxyPort", "", true},
      {"ProxyPort", "1080", true},
      {"ProxyPort", "70000", false},
      {"Auth", "6", true},
      {"Auth", "-1", false},
      {"Auth", "9", false},
      {"SSLType", "2", true},
      {"SSLType", "3", false},
      {"ProxyType", "4", true},
      {"ProxyType", "5", false},
      {"Timeout", "0", true},
      {"Timeout", "-1", false},
      {"SaveLog", "1", true},
      {"SaveLog", "yes", false},
      {"Host", "mx.example", true},
      {"Host", "a\x7F", false},
      {"Host", "a\x1B[2J", false},
      {"From",
       "\xC2\x9B"
       "2J",
       false},
      {"From", "caf\x85", false},
      {"From", "Jos\xC3\xA9", true},
      {"From", "Jos\xE9 <j@x>", true},
      {"TlsFingerprint", "", true},
      {"TlsFingerprint", std::string(64, 'a'), true},
      {"TlsFingerprint", "AB:CD:" + std::string(60, 'E'), true},
      {"TlsFingerprint", std::string(63, 'a'), false},
      {"TlsFingerprint", std::string(64, 'g'), false},
      {"TlsFingerprintOnly", "1", true},
      {"PasswordCommand", "secret-tool lookup host mail", true},
      {"PasswordCommand", "pass show\nmail", false},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    const auto reason = CheckSettingValue(*FindSettingKey(c.key), c.value, "/");
    // A returned reason means refusal, so no reason must go with accepted.
    EXPECT_EQ(!reason.has_value(), c.accepted) << reason.value_or("");
    if (reason) {
      // The reason has to name the key, so that a message showing it alone is still clear.
      EXPECT_NE(reason->find(c.key), std::string::npos);
    }
  }
}

// Each case changes one default MailSettings and expects the exact message. ProxyType 5 has no
// ProxyServer either, yet the unknown kind is what gets named. Blanks around a port are tolerated,
// and a proxy without a ProxyPort is no problem.
TEST(SettingsSchema, SettingsARunCannotUseAreNamed) {
  struct Case {
    void (*change)(MailSettings&);
    const char* problem;  // nullptr: none
  } cases[] = {
      {[](MailSettings&) {}, nullptr},
      {[](MailSettings& s) { s.SSLType = 7; }, nullptr},  // ignored without UseSSL
      {[](MailSettings& s) { s.UseSSL = true, s.SSLType = 3; },
       "SSLType 3 is not a TLS mode (0 none, 1 implicit, 2 STARTTLS): nothing sent"},
      {[](MailSettings& s) { s.ProxyType = 5; },
       "ProxyType 5 is not a proxy kind (0 none, 1 SOCKS4, 2 SOCKS4A, 3 SOCKS5, 4 HTTP): nothing "
       "sent"},
      {[](MailSettings& s) { s.ProxyType = 3; }, "ProxyType 3 needs a ProxyServer: nothing sent"},
      {[](MailSettings& s) { s.Port = "99999"; },
       "Port 99999: expected a port number from 1 to 65535 or a service name: nothing sent"},
      {[](MailSettings& s) { s.Port = " 587 "; }, nullptr},
      {[](MailSettings& s) { s.ProxyType = 4, s.ProxyServer = "gw", s.ProxyPort = "0"; },
       "ProxyPort 0: expected a port number from 1 to 65535 or a service name: nothing sent"},
      {[](MailSettings& s) { s.ProxyType = 4, s.ProxyServer = "gw"; }, nullptr},
  };
  for (const Case& c : cases) {
    MailSettings s;
    c.change(s);
    const auto problem = SettingsProblem(s);
    // "none" stands in on both sides, so one comparison covers the text as well as the presence of
    // a problem.
    EXPECT_EQ(problem.value_or("none"), c.problem ? c.problem : "none");
  }
}

// Auth and Timeout fall back to usable values, but SSLType and ProxyType keep what the file says:
// turning 5 into 0 would mean no TLS without a word, whereas SettingsProblem can name a 5 when
// UseSSL is set.
TEST(SettingsSchema, OutOfRangeNumbersReadAsTheRowSays) {
  const TempDir temp{"schemarange"};
  const std::string path = (temp.path / "c.dat").string();
  std::ofstream(path) << "[SendMail]\nAuth=9\nSSLType=5\nProxyType=7\nTimeout=-3\n";
  const MailSettings sender = ReadMailSettings(path);
  EXPECT_EQ(sender.Auth, 0);
  EXPECT_EQ(sender.SSLType, 5);  // the run refuses it by name
  EXPECT_EQ(sender.ProxyType, 7);
  EXPECT_EQ(sender.Timeout, 60);
  // The same file read for the configurator: Auth keeps its 9 here, while Timeout falls back to 60
  // in both readings.
  const MailSettings editor = ReadMailSettings(TIniFile(path), srConfigurator);
  EXPECT_EQ(editor.Auth, 9);  // shown as no selection
  EXPECT_EQ(editor.Timeout, 60);
}

TEST(ConfigFileUpdate, ASymlinkedFileIsReplacedAtItsTargetWithMode0600) {
  const TempDir temp{"cfglink"};
  fs::create_directories(temp.path / "real");
  const fs::path target = temp.path / "real" / "c.dat";
  std::ofstream(target) << "[SendMail]\r\nHost=old\r\n";
  fs::permissions(target, fs::perms(0644));
  // The link texts are relative, so they resolve against the directory the link is in, not the
  // current one: chain.dat leads to link.dat and on to real/c.dat.
  fs::create_symlink("real/c.dat", temp.path / "link.dat");
  fs::create_symlink("link.dat", temp.path / "chain.dat");
  const std::string chain = (temp.path / "chain.dat").string();
  EXPECT_EQ(ConfigTargetPath(chain), (temp.path / "real" / "c.dat").string());
  UpdateConfigFile(chain, [](TIniFile& ini) { ini.WriteString("SendMail", "Host", "new"); });
  // Replacing the file at the path given, rather than at the resolved one, would turn chain.dat
  // into a regular file and leave the target old.
  EXPECT_TRUE(fs::is_symlink(temp.path / "link.dat"));
  EXPECT_TRUE(fs::is_symlink(temp.path / "chain.dat"));
  EXPECT_EQ(ReadAll(target), "[SendMail]\r\nHost=new\r\n");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0600));
  // A link to a file not there yet creates it at the link's target.
  fs::create_symlink("real/fresh.dat", temp.path / "dangling.dat");
  UpdateConfigFile((temp.path / "dangling.dat").string(),
                   [](TIniFile& ini) { ini.WriteString("SendMail", "Host", "h"); });
  EXPECT_TRUE(fs::is_symlink(temp.path / "dangling.dat"));
  EXPECT_EQ(ReadAll(temp.path / "real" / "fresh.dat"), "[SendMail]\r\nHost=h\r\n");
}

TEST(ConfigFileUpdate, AFileThatCannotBeReadIsReportedAndNeverReplaced) {
  const TempDir temp{"cfgunread"};
  // Lets the child that runs as nobody enter the directory, so that the refusal comes from the
  // file itself.
  fs::permissions(temp.path, fs::perms(0755));
  const std::string path = (temp.path / "c.dat").string();
  std::ofstream(path) << "[SendMail]\r\nHost=kept\r\n";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  // Permission bits do not stop root: the reading then happens as nobody, in a child.
  const bool root = ::geteuid() == 0;
  if (!root) fs::permissions(path, fs::perms::none);
  // Returns how many of the two attempts, first a read and then an update, failed with exactly the
  // expected message. A count fits into an exit status, whereas a failed expectation in the child
  // would not reach the parent's test.
  const auto tryAll = [&path]() {
    int refused = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        if (attempt == 0)
          ReadMailSettings(path);
        else
          UpdateConfigFile(path, [](TIniFile& ini) { ini.WriteString("SendMail", "Host", "x"); });
      } catch (const EConfigReadError& e) {
        // The comparison adds 1 when the message matches and 0 otherwise, so 2 means both were
        // refused properly.
        refused += std::string(e.what()) == path + ": Permission denied";
      } catch (const std::exception&) {
      }
    }
    return refused;
  };
  if (root) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is dropped first, because after setuid the process may no longer change it. Status
    // 9 marks a failed switch, apart from the counts 0 to 2. _exit ends the child without running
    // destructors, so its copy of temp cannot act on the parent's directory.
    if (child == 0) _exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? tryAll() : 9);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 2);
  } else {
    EXPECT_EQ(tryAll(), 2);
    // The owner's read permission comes back so that the last check can open the file.
    fs::permissions(path, fs::perms::owner_read);
  }
  // Reading "kept" rather than "x" shows that the refused update left the file alone.
  EXPECT_EQ(ReadMailSettings(path).Host, "kept");
}
