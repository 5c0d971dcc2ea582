#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/StringList.h"

using namespace qor;

namespace {

struct TempFile {
  std::string path;
  explicit TempFile(const std::string& text) {
    path = (std::filesystem::temp_directory_path() /
            ("ini_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".ini"))
               .string();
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
  for (auto& c : cases) EXPECT_EQ(ini.ReadString("SendMail", c.key, "def"), c.want) << c.key;
  EXPECT_EQ(ini.ReadString("NoSection", "Host", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("SendMail", "Num", 0), -1);
  EXPECT_TRUE(ini.ReadBool("SendMail", "Num", false));
  EXPECT_FALSE(ini.ReadBool("SendMail", "Bad", false));
  EXPECT_EQ(ini.ReadSection("SENDMAIL"),
            (std::vector<std::string>{"HOST", "Quoted", "Single", "Mixed", "Empty", "Num", "Bad"}));
}

TEST(IniFile, WriteReplacesOrAddsAndKeepsOtherLines) {
  TempFile f("; keep me\r\n[SendMail]\r\nHost=old\r\nPort=25\r\n\r\n[Other]\r\nX=1\r\n");
  TIniFile ini(f.path);
  ini.WriteString("sendmail", "host", "new");
  ini.WriteString("SendMail", "From", "a@b");
  ini.WriteString("Third", "K", "v");
  EXPECT_EQ(f.Read(),
            "; keep me\r\n[SendMail]\r\nhost=new\r\nPort=25\r\nFrom=a@b\r\n\r\n[Other]\r\nX=1\r\n"
            "[Third]\r\nK=v\r\n");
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

  TIniFile bad("/nonexistent-dir/x.ini");
  try {
    bad.WriteString("S", "K", "v");
    FAIL() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_STREQ(e.what(), "Unable to write to /nonexistent-dir/x.ini");
  }
}
