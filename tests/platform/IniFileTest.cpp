/*
 * Checks TIniFile against real files: how values are looked up and unquoted, how a write edits the
 * text, and how a save reaches the disk. The plain tests use TempFile, one uniquely named file
 * each; the IniFileSave tests share a directory name per process, emptied before and removed after
 * each test, so that leftover files can be counted. Expected contents are compared byte for byte,
 * line ends included, which is why files are read back in binary mode. With AutoSave left alone,
 * each write is expected on disk at once; turning it off holds writes back until UpdateFile().
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/StringList.h"

using namespace qor;

namespace {

// Process id and counter together keep the names apart, both between parallel runs and within one.
struct TempFile {
  std::string path;
  explicit TempFile(const std::string& text) {
    path = (std::filesystem::temp_directory_path() /
            ("ini_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".ini"))
               .string();
    // An empty text makes no file at all, only a name, which is what the test of file creation
    // needs.
    if (!text.empty()) std::ofstream(path, std::ios::binary) << text;
  }
  ~TempFile() { std::filesystem::remove(path); }
  std::string Read() const {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static inline int counter = 0;
};

}  // namespace

TEST(IniFile, ReadRules) {
  // Host also stands in the sections before and after, so a lookup that ignored section borders
  // would return "wrong" or "no".
  TempFile f(
      "; comment\n[other]\nHost=wrong\n[sendmail]\n  HOST =  mail.example.com  \r\n"
      "Quoted=\"  a b \"\nSingle='x'\nMixed=\"x'\nEmpty=\nNum=-1\nBad=yes\n[next]\nHost=no\n");
  TIniFile ini(f.path);
  struct Case {
    const char* key;
    const char* want;
  } cases[] = {{"Host", "mail.example.com"},
               {"quoted", "  a b "},
               {"Single", "x"},
               {"Mixed", "\"x'"},
               {"Empty", ""},
               {"Missing", "def"}};
  // Section and key match in any case. Only a matching pair of quotes is stripped, so "  a b "
  // keeps its spaces and "x' stays whole. A key with nothing after the = gives an empty text, and
  // only a missing key gives the default.
  for (auto& c : cases) EXPECT_EQ(ini.ReadString("SendMail", c.key, "def"), c.want) << c.key;
  EXPECT_EQ(ini.ReadString("NoSection", "Host", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("SendMail", "Num", 0), -1);
  // Any number but 0 should count as true; -1 stands for that here.
  EXPECT_TRUE(ini.ReadBool("SendMail", "Num", false));
  EXPECT_FALSE(ini.ReadBool("SendMail", "Bad", false));
  // Keys come back in file order and in the file's own spelling.
  EXPECT_EQ(ini.ReadSection("SENDMAIL"),
            (std::vector<std::string>{"HOST", "Quoted", "Single", "Mixed", "Empty", "Num", "Bad"}));
}

TEST(IniFile, WriteReplacesOrAddsAndKeepsOtherLines) {
  TempFile f("; keep me\r\n[SendMail]\r\nHost=old\r\nPort=25\r\n\r\n[Other]\r\nX=1\r\n");
  TIniFile ini(f.path);
  // The replaced line takes the caller's spelling of the key, host for Host, while the section
  // header stays as it was.
  ini.WriteString("sendmail", "host", "new");
  // A new key goes after the section's last entry and before the blank line that separates it from
  // [Other].
  ini.WriteString("SendMail", "From", "a@b");
  ini.WriteString("Third", "K", "v");
  EXPECT_EQ(f.Read(),
            "; keep me\r\n[SendMail]\r\nhost=new\r\nPort=25\r\nFrom=a@b\r\n\r\n[Other]\r\nX=1\r\n"
            "[Third]\r\nK=v\r\n");
  // A second object has to read the file again, so this does not test what ini holds in memory.
  EXPECT_EQ(TIniFile(f.path).ReadString("SendMail", "From", ""), "a@b");
}

TEST(IniFile, WriteCreatesPrivateFileAndReportsFailure) {
  TempFile f("");
  TIniFile ini(f.path);
  ini.WriteBool("SendMail", "SaveLog", true);
  struct stat st;
  ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(f.Read(), "[SendMail]\r\nSaveLog=1\r\n");

  // Naming a file in a missing directory is no error yet; the write is what fails.
  TIniFile bad("/nonexistent-dir/x.ini");
  try {
    bad.WriteString("S", "K", "v");
    FAIL() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_STREQ(e.what(), "Unable to write to /nonexistent-dir/x.ini");
  }
}

// Every save is a new private file renamed over the old one.
class IniFileSave : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = std::filesystem::temp_directory_path() / ("inisave_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left.
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    Path = (Dir / "qorEmail.dat").string();
  }
  void TearDown() override {
    // A test may have taken away write permission on the directory, and without it the files
    // inside could not be removed.
    std::filesystem::permissions(Dir, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(Dir);
  }
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Only the files the test made: a failed save leaves no temporary file behind.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(Dir), {}));
  }
  std::filesystem::path Dir;
  std::string Path;
};

TEST_F(IniFileSave, AnExistingReadableFileBecomesPrivate) {
  std::ofstream(Path) << "[SendMail]\r\nHost=a\r\n";
  ::chmod(Path.c_str(), 0644);
  TIniFile ini(Path);
  ini.WriteString("SendMail", "Password", "scrambled");
  struct stat st;
  ASSERT_EQ(::stat(Path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Read(Path), "[SendMail]\r\nHost=a\r\nPassword=scrambled\r\n");
  // The directory holds the saved file alone: the temporary one became it by the rename.
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(IniFileSave, ASymbolicLinkIsReplacedNotWrittenThrough) {
  const auto target = Dir / "elsewhere.dat";
  std::ofstream(target) << "[SendMail]\r\nHost=a\r\n";
  std::filesystem::create_symlink(target, Path);
  TIniFile ini(Path);
  // Reading follows the link, but the rename replaces the link's own name, so the target keeps
  // Host=a.
  ini.WriteString("SendMail", "Host", "b");
  EXPECT_FALSE(std::filesystem::is_symlink(Path));
  EXPECT_EQ(Read(Path), "[SendMail]\r\nHost=b\r\n");
  EXPECT_EQ(Read(target), "[SendMail]\r\nHost=a\r\n");
}

TEST_F(IniFileSave, ASaveThatFailsPartWayLeavesTheOldFile) {
  const std::string old = "[SendMail]\r\nHost=old\r\n";
  std::ofstream(Path) << old;
  // The child may write 4 KiB per file: the new contents stop in the middle of their write.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit is set in a child because it holds for the whole process and would hit later tests
  // too. The child leaves by _exit, so it never runs TearDown on the directory the parent still
  // uses.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit returns an error instead of killing the
    // process. The 10000-character host goes well past 4096 bytes.
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    try {
      TIniFile ini(Path);
      ini.WriteString("SendMail", "Host", std::string(10000, 'x'));
    } catch (const EIniFileException&) {
      ::_exit(1);
    }
    ::_exit(0);  // the save went through: the test fails below
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal has no exit code and would prove nothing about the save.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0) << "the save should have failed";
  EXPECT_EQ(Read(Path), old);
  EXPECT_EQ(Entries(), 1u);

  // A directory where no new file can be made (root may write anywhere): the save fails, the
  // file stays.
  ::chmod(Dir.c_str(), 0500);
  // Root passes this check in spite of the mode, so the part is skipped there.
  if (::access(Dir.c_str(), W_OK) != 0) {
    TIniFile ini(Path);
    EXPECT_THROW(ini.WriteString("SendMail", "Host", "new"), EIniFileException);
    EXPECT_EQ(Read(Path), old);
  }
}

TEST_F(IniFileSave, WritesHeldBackUntilUpdateFileGoOutInOneSave) {
  TIniFile ini(Path);
  ini.AutoSave = false;
  ini.WriteString("SendMail", "Host", "h");
  ini.WriteInteger("SendMail", "Auth", 2);
  EXPECT_FALSE(std::filesystem::exists(Path));
  ini.UpdateFile();
  EXPECT_EQ(Read(Path), "[SendMail]\r\nHost=h\r\nAuth=2\r\n");
}
