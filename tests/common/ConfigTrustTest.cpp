// Which configurations may hold a secret: the file, the directories on the way to it and the
// links among them must be beyond the reach of anyone but the user and root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/ConfigTrust.h"
#include "common/MailSettings.h"
#include "common/PasswordScrambler.h"
#include "support/TempDir.h"
#include "support/TestNames.h"

using namespace qor;
using qor::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Builds small directory trees below a temporary directory and compares what ForeignWriteReason
// says about a configuration in them with the exact text expected. The table kTrustCases pairs
// each layout with its reason, and one parameterized test runs the table. Two further tests cover
// a reader who is neither the file's owner nor root, and ReadMailSettings, which reports the
// reason only when the configuration holds a secret. Cases that change owners or the effective
// user are skipped unless the tests run as root.
constexpr uid_t kOther = 65534;  // nobody

// A directory with the given mode (chmod: the umask does not cut it).
fs::path Dir(const fs::path& path, mode_t mode) {
  // Parents created on the way do not get mode, so a case that depends on a parent's mode calls
  // Dir for that parent first.
  fs::create_directories(path);
  ::chmod(path.c_str(), mode);
  return path;
}

std::string File(const fs::path& path, mode_t mode, const std::string& text = "[SendMail]\n") {
  // The stream is a temporary, so the text is written and the file closed before chmod; a second
  // call with the same path replaces the text.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
  return path.string();
}

struct TLayout {
  std::string Path;    // the configuration as a run names it
  std::string Reason;  // what ForeignWriteReason says; empty: trusted
};

// Make runs inside the test rather than when the table is built, because base exists only then.
struct TTrustCase {
  const char* Name;
  bool NeedsRoot;  // changes owners, or reads as another user
  std::function<TLayout(const fs::path& base)> Make;
};

// The mode is passed as text because the message shows all four octal digits, with the setgid bit
// among them, as in "2770".
std::string Writable(const fs::path& dir, const char* mode) {
  return "others can write the directory \"" + dir.string() + "\" (mode " + mode + ")";
}

const TTrustCase kTrustCases[] = {
    {"a file only its owner can write", false,
     [](const fs::path& b) {
       return TLayout{File(Dir(b / "d", 0700) / "c.dat", 0600), ""};
     }},
    {"a file everyone may read but not write", false,
     [](const fs::path& b) {
       return TLayout{File(Dir(b / "d", 0755) / "c.dat", 0644), ""};
     }},
    {"a file anyone can write", false,
     [](const fs::path& b) {
       return TLayout{File(Dir(b / "d", 0700) / "c.dat", 0666), "others can write it (mode 0666)"};
     }},
    {"a file its group can write", false,
     [](const fs::path& b) {
       return TLayout{File(Dir(b / "d", 0700) / "c.dat", 0620), "others can write it (mode 0620)"};
     }},
    {"a file in a directory anyone can write", false,
     [](const fs::path& b) {
       // Write permission on a directory lets others delete c.dat and put their own in its place,
       // so the file's own 0600 does not help.
       const fs::path d = Dir(b / "open", 0777);
       return TLayout{File(d / "c.dat", 0600), Writable(d, "0777")};
     }},
    {"a file in a directory its group can write", false,
     [](const fs::path& b) {
       const fs::path d = Dir(b / "shared", 02770);
       return TLayout{File(d / "c.dat", 0600), Writable(d, "2770")};
     }},
    {"a file in a sticky directory anyone can write, like /tmp", false,
     [](const fs::path& b) {
       // The sticky bit lets only the owner of the entry, the owner of the directory or root
       // rename or delete it, so others cannot swap c.dat.
       return TLayout{File(Dir(b / "tmp", 01777) / "c.dat", 0600), ""};
     }},
    {"a file below a directory anyone can write", false,
     [](const fs::path& b) {
       // Others cannot write inner, but they can rename it and create another, so the reason names
       // the directory above.
       const fs::path open = Dir(b / "open", 0777);
       return TLayout{File(Dir(open / "inner", 0700) / "c.dat", 0600), Writable(open, "0777")};
     }},
    {"a link that leads into a directory anyone can write", false,
     [](const fs::path& b) {
       // The link lies in a 0700 directory; only following it to its target finds the writable
       // one.
       const fs::path open = Dir(b / "open", 0777);
       File(open / "real.dat", 0600);
       const fs::path link = Dir(b / "safe", 0700) / "c.dat";
       fs::create_symlink(open / "real.dat", link);
       return TLayout{link.string(), Writable(open, "0777")};
     }},
    {"a link to a safe file, in a directory anyone can write", false,
     [](const fs::path& b) {
       // The reverse: the target is out of reach, but the link itself can be replaced by one that
       // leads elsewhere.
       const std::string real = File(Dir(b / "safe", 0700) / "real.dat", 0600);
       const fs::path open = Dir(b / "open", 0777);
       fs::create_symlink(real, open / "c.dat");
       return TLayout{(open / "c.dat").string(), Writable(open, "0777")};
     }},
    {"a relative path from a directory anyone can write", false,
     [](const fs::path& b) {
       const fs::path open = Dir(b / "open", 0777);
       File(Dir(open / "sub", 0700) / "c.dat", 0600);
       // The path names only sub, so the writable directory is found only by way of the current
       // directory. The change is process-wide; the test body undoes it.
       fs::current_path(open);
       return TLayout{"sub/c.dat", Writable(open, "0777")};
     }},
    {"a file of another user", true,
     [](const fs::path& b) {
       const std::string f = File(Dir(b / "d", 0755) / "c.dat", 0600);
       ::chown(f.c_str(), kOther, kOther);
       return TLayout{f, "it belongs to uid 65534, neither you nor root"};
     }},
    {"a file in a directory of another user", true,
     [](const fs::path& b) {
       // Mode 0755 gives write permission to the owner alone, but here that owner is another user,
       // who can replace the file.
       const fs::path d = Dir(b / "theirs", 0755);
       ::chown(d.c_str(), kOther, kOther);
       return TLayout{File(d / "c.dat", 0600), "the directory \"" + d.string() +
                                                   "\" belongs to uid 65534, neither you nor root"};
     }},
    {"a link of another user in a sticky directory", true,
     [](const fs::path& b) {
       const std::string real = File(Dir(b / "safe", 0700) / "real.dat", 0600);
       const fs::path link = Dir(b / "tmp", 01777) / "c.dat";
       // The sticky bit does not stop a link's owner from replacing it. The owner is changed with
       // lchown because chown would follow the link and give away real.dat.
       fs::create_symlink(real, link);
       ::lchown(link.c_str(), kOther, kOther);
       return TLayout{link.string(), "the symbolic link \"" + link.string() +
                                         "\" belongs to uid 65534, neither you nor root"};
     }},
};

class ConfigTrust : public ::testing::TestWithParam<TTrustCase> {};

}  // namespace

TEST_P(ConfigTrust, OthersWhoCouldChangeTheFileAreNamed) {
  const TTrustCase& c = GetParam();
  if (c.NeedsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  // Taken before Make, which may change the current directory. The check below is an EXPECT, so a
  // mismatch still reaches the line that restores it.
  const fs::path cwd = fs::current_path();
  const TempDir temp{"cfgtrust"};
  // A known mode without write permission for others, so that a reason can come only from the
  // layout.
  Dir(temp.path, 0755);
  const TLayout layout = c.Make(temp.path);
  EXPECT_EQ(ForeignWriteReason(layout.Path), layout.Reason);
  fs::current_path(cwd);
}

// The case names become test names, so they must stay distinct after TestNameOf.
INSTANTIATE_TEST_SUITE_P(Layouts, ConfigTrust, ::testing::ValuesIn(kTrustCases),
                         [](const auto& c) { return qor::test::TestNameOf(c.param.Name); });

TEST(ConfigTrustRule, AFileOfRootIsTrustedByAnotherUserWhoReadsIt) {
  // The system configuration in /etc/qoremail, read by a user who has none.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  const TempDir temp{"cfgroot"};
  Dir(temp.path, 0755);
  const std::string system = File(Dir(temp.path / "etc", 0755) / "c.dat", 0644);
  const std::string theirs = File(Dir(temp.path / "home", 0755) / "c.dat", 0644);
  ::chown(theirs.c_str(), 1000, 1000);
  // Until the switch back there are no assertions that could leave the test early as the other
  // user; the answers are stored and compared as root. Only the effective uid changes, which is
  // why seteuid(0) works afterwards.
  ASSERT_EQ(::seteuid(kOther), 0);
  const std::string forSystem = ForeignWriteReason(system);
  const std::string forTheirs = ForeignWriteReason(theirs);
  ASSERT_EQ(::seteuid(0), 0);
  EXPECT_EQ(forSystem, "");
  EXPECT_EQ(forTheirs, "it belongs to uid 1000, neither you nor root");
}

TEST(ConfigTrustRule, OnlyAFileThatHoldsASecretIsRefused) {
  const TempDir temp{"cfgsecret"};
  // Each case lies in this writable directory, so only its lines decide whether it is refused.
  const fs::path open = Dir(temp.path / "open", 0777);
  const std::string pw = EncodePassword("pw", kDefaultKeyAlphabet);
  const struct {
    const char* lines;
    bool refused;
  } cases[] = {
      {"Host=mx\nAuth=1\nUsername=u\n", false},
      {"PasswordCommand=  \n", false},
      {"PasswordCommand=pass show mail\n", true},
      {"Password=", true},
      {"ProxyType=3\nProxyServer=gw\nProxyPassword=", true},
  };
  for (const auto& c : cases) {
    std::string text = std::string("[SendMail]\n") + c.lines;
    // Lines ending in "=" get the encoded password as their value; a PasswordCommand of blanks
    // alone counts as no secret.
    if (text.back() == '=') text += pw + "\n";
    const std::string path = File(open / "c.dat", 0600, text);
    const MailSettings s = ReadMailSettings(path);
    if (!c.refused) {
      EXPECT_EQ(s.Untrusted, "") << c.lines;
      continue;
    }
    EXPECT_EQ(s.Untrusted, "The configuration \"" + path +
                               "\" holds a password or PasswordCommand, but " +
                               Writable(open, "0777"))
        << c.lines;
    // Nothing of it reaches a caller that would not look.
    EXPECT_EQ(s.Password + s.ProxyPassword + s.PasswordCommand, "") << c.lines;
  }
}
