/*
 * Checks how the program finds its directories: whether it runs portable or installed, which paths
 * follow from that, and which configuration file is read. Tree builds a small installation in a
 * temporary directory and FakeEnv replaces the environment, so DetectLayout() sees only what a
 * test has set up. The layout it returns is then passed to ReadableConfigFile(), in one test with
 * its system directory pointed into the tree. The last tests cover creating private user
 * directories and finding the program's own directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/InstallLayout.h"
#include "support/TempDir.h"

using namespace qor;
namespace fs = std::filesystem;

namespace {

// Get() returns a function that refers to this object, so the object must outlive it. Changes to
// vars show up in later calls.
struct FakeEnv {
  std::map<std::string, std::string> vars;
  TGetEnv Get() const {
    return [this](const char* name) -> const char* {
      auto it = vars.find(name);
      // A variable that is not set gives null, as getenv does, while one set to an empty text
      // gives "".
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  }
};

// A prefix with bin/ and, when asked, share/qoremail/ and language files beside the binary.
struct Tree {
  test::TempDir root{"layout"};
  // Makes the directories first, since an ofstream cannot create them, and returns the path of the
  // binary's directory for DetectLayout().
  std::string Bin(bool share, bool lngBesideBinary, const std::string& binName = "bin") const {
    fs::create_directories(root.path / binName);
    if (share) fs::create_directories(root.path / "share/qoremail");
    if (lngBesideBinary) std::ofstream(root.path / binName / "Spanish.LNG") << "x";
    return (root.path / binName).string();
  }
  // Only joins the path; nothing is created.
  std::string P(const std::string& rel) const { return (root.path / rel).string(); }
};

}  // namespace

TEST(InstallLayout, AProgramDirectoryWithLanguageFilesOrOutsideABinDirectoryIsPortable) {
  struct Case {
    const char* name;
    bool share, lng;
    const char* bin;
  } cases[] = {
      {"build tree or copied folder", false, true, "bin"},
      {"language files beside win over an installed share", true, true, "bin"},
      {"no share beside a bin", false, false, "bin"},
      {"share next to a directory not called bin", true, false, "programs"},
  };
  for (const Case& c : cases) {
    // Each case gets a new tree, so files of an earlier case cannot decide a later one.
    Tree t;
    // Both variables are set so that a portable layout has something to ignore: all its
    // directories must still be the program's own.
    FakeEnv env{{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}};
    const std::string dir = t.Bin(c.share, c.lng, c.bin);
    const TInstallLayout l = DetectLayout(dir, env.Get());
    EXPECT_FALSE(l.Installed()) << c.name;
    for (const std::string* d : {&l.DataDir, &l.ModuleDir, &l.ConfigDir, &l.StateDir})
      EXPECT_EQ(*d, dir) << c.name;
    EXPECT_EQ(l.SystemConfigDir, "") << c.name;
  }
}

TEST(InstallLayout, AnInstalledCopyFollowsTheXdgBaseDirectories) {
  Tree t;
  const std::string dir = t.Bin(true, false);
  FakeEnv env{{{"HOME", "/home/u"}}};
  TInstallLayout l = DetectLayout(dir, env.Get());
  ASSERT_TRUE(l.Installed());
  EXPECT_EQ(l.DataDir, t.P("share/qoremail"));
  // The tree has no lib directory, so this path is derived from the prefix without a look at the
  // disk.
  EXPECT_EQ(l.ModuleDir, t.P("lib/qoremail"));
  EXPECT_EQ(l.ConfigDir, "/home/u/.config/qoremail");
  EXPECT_EQ(l.StateDir, "/home/u/.local/state/qoremail");
  EXPECT_EQ(l.SystemConfigDir, "/etc/qoremail");

  // A set base directory replaces $HOME/.config or $HOME/.local/state, and qoremail is still added
  // below it.
  env.vars["XDG_CONFIG_HOME"] = "/x/conf";
  env.vars["XDG_STATE_HOME"] = "/x/state";
  l = DetectLayout(dir, env.Get());
  EXPECT_EQ(l.ConfigDir, "/x/conf/qoremail");
  EXPECT_EQ(l.StateDir, "/x/state/qoremail");

  // Relative base directories are invalid by the XDG rules and fall back to HOME.
  env.vars["XDG_CONFIG_HOME"] = "conf";
  // An empty variable counts as not set.
  env.vars["XDG_STATE_HOME"] = "";
  l = DetectLayout(dir, env.Get());
  EXPECT_EQ(l.ConfigDir, "/home/u/.config/qoremail");
  EXPECT_EQ(l.StateDir, "/home/u/.local/state/qoremail");
}

TEST(InstallLayout, WithoutHomeTheUsersHomeComesFromThePasswordDatabase) {
  Tree t;
  FakeEnv env;
  const TInstallLayout l = DetectLayout(t.Bin(true, false), env.Get());
  ASSERT_TRUE(l.Installed());
  EXPECT_EQ(l.ConfigDir.front(), '/');
  // The home itself depends on who runs the test, so only the part added to it is compared.
  EXPECT_NE(l.ConfigDir.find("/.config/qoremail"), std::string::npos);
}

TEST(InstallLayout, TheSystemFileIsReadOnlyWhileTheUserHasNone) {
  Tree t;
  // HOME lies inside the tree because this test really creates the configuration directory.
  FakeEnv env{{{"HOME", t.P("home")}}};
  TInstallLayout l = DetectLayout(t.Bin(true, false), env.Get());
  // Replaces /etc/qoremail, so the result does not depend on the machine.
  l.SystemConfigDir = t.P("etc");
  fs::create_directories(t.P("etc"));
  fs::create_directories(l.ConfigDir);
  const std::string user = l.ConfigDir + "/qorEmail.dat";
  const std::string other = t.P("elsewhere/qorEmail.dat");

  EXPECT_EQ(ReadableConfigFile(l, user), user) << "neither exists: the user's file is the one";
  // From here the system file exists and the user's does not, the one state in which the system
  // file is chosen.
  std::ofstream(t.P("etc/qorEmail.dat")) << "[SendMail]\n";
  EXPECT_EQ(ReadableConfigFile(l, user), t.P("etc/qorEmail.dat"));
  EXPECT_EQ(ReadableConfigFile(l, other), other) << "only the user's directory falls back";
  std::ofstream(user) << "[SendMail]\n";
  EXPECT_EQ(ReadableConfigFile(l, user), user);

  TInstallLayout portable = l;
  // Only the kind differs from the installed layout: the system directory is still set and its
  // file still exists.
  portable.Kind = lkPortable;
  // Were the user's file left in place, it would be chosen in either layout and the check would
  // show nothing.
  fs::remove(user);
  EXPECT_EQ(ReadableConfigFile(portable, user), user);
}

TEST(InstallLayout, UserDirectoriesAreCreatedPrivateWithTheirParents) {
  Tree t;
  // None of these directories exists yet, not even home.
  const std::string dir = t.P("home/.local/state/qoremail");
  ForceUserDirectory(dir);
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask also covers the setuid, setgid and sticky bits, so none of them may be set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ForceUserDirectory(dir);  // already there: nothing to do

  std::ofstream(t.P("file")) << "x";
  // A plain file stands where a parent directory would have to be, so the creation must fail.
  EXPECT_THROW(ForceUserDirectory(t.P("file/sub")), EInOutError);
}

TEST(InstallLayout, TheProgramDirectoryComesFromProcOrElseFromThePathTheProgramWasStartedBy) {
  Tree t;
  const std::string bin = t.Bin(false, false);
  std::ofstream(bin + "/qorSendM") << "x";
  // Gives the program a second path, so the cases can tell a resolved directory from one taken as
  // written.
  fs::create_directory_symlink(bin, t.P("link"));
  struct Case {
    // Empty stands for a system where /proc gives no answer.
    std::string ProcExe;
    std::string ExecFn;
    std::string Dir;
  } cases[] = {
      {bin + "/qorSendM", t.P("link/qorSendM"), bin},  // /proc wins
      {"", t.P("link/qorSendM"), bin},                 // without /proc: the started path, resolved
      {"", t.P("link//qorSendM"), bin},
      {"", t.P("gone/qorSendM"), "."},  // nothing to resolve: as before
      {"", "", "."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgramDirOf(c.ProcExe, c.ExecFn.c_str()), c.Dir) << c.ProcExe << " " << c.ExecFn;
  // Null needs its own check, since c_str() in the loop never returns it.
  EXPECT_EQ(ProgramDirOf("", nullptr), ".");
}
