/*
 * Checks how a configuration path is resolved, how passwords are scrambled with a key alphabet,
 * how that alphabet is loaded, and how the settings file is read and written. The tests that need
 * files create them under temporary paths. The settings test stores its passwords through
 * EncodePassword, so it builds on the round trip that the scrambler test checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/MailSettings.h"
#include "common/PasswordScrambler.h"
#include "platform/Files.h"
#include "support/TempDir.h"

using namespace qor;
using qor::test::TempDir;
namespace fs = std::filesystem;

TEST(ResolveConfigPath, NameRules) {
  const std::string dir = ProgramDir();
  // The ending is added, not swapped in: my.cfg becomes my.cfg.dat, while MY.DAT and x.data stay
  // as they are. A bare name is placed in the program directory.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"mycfg", dir + "/mycfg.dat"},
      {"my.cfg", dir + "/my.cfg.dat"},
      {"MY.DAT", dir + "/MY.DAT"},
      {"x.data", dir + "/x.data"},
      {"/abs/dir/c.ini", "/abs/dir/c.ini.dat"},
      {dir + "/qorEmail.dat", dir + "/qorEmail.dat"},
      // Relative with a directory part and no such file here: taken from the program directory.
      {"no-such-sub/c", dir + "/no-such-sub/c.dat"},
  };
  for (auto& c : cases) EXPECT_EQ(ResolveConfigPath(c.in), c.want) << c.in;
}

TEST(ResolveConfigPath, RelativePathThatExistsHereStays) {
  const TempDir temp{"cfgrel"};
  const fs::path& d = temp.path;
  fs::create_directories(d / "sub");
  std::ofstream(d / "sub" / "c.dat") << "";
  auto old = fs::current_path();
  // The existence check depends on the working directory, so the test moves into the temporary one
  // and goes back before that is removed.
  fs::current_path(d);
  EXPECT_EQ(ResolveConfigPath("sub/c.dat"), "sub/c.dat");
  fs::current_path(old);
}

TEST(PasswordScrambler, Rules) {
  const std::string key = kDefaultKeyAlphabet;
  ASSERT_TRUE(IsKeyAlphabet(key));
  struct Case {
    std::string plain;
  } cases[] = {{""}, {"secret"}, {"Pa ss-wörd!"}, {"!!! ---"}, {std::string(200, 'z')}};
  for (auto& c : cases) {
    std::string enc = EncodePassword(c.plain, key);
    EXPECT_EQ(enc.size(), c.plain.size());
    EXPECT_EQ(DecodePassword(enc, key), c.plain);
  }
  // Characters outside the alphabet pass unchanged, but still advance the rotation.
  EXPECT_EQ(EncodePassword("!!! ---", key), "!!! ---");
  // The place of a character in the plain alphabet plus its position in the password selects the
  // key letter, modulo 62. A is place 0 and 9 is place 61.
  EXPECT_EQ(EncodePassword("A", key), std::string(1, key[0]));
  EXPECT_EQ(EncodePassword("-A", key), std::string("-") + key[1]);
  EXPECT_EQ(EncodePassword("9", key), std::string(1, key[61]));
  EXPECT_EQ(EncodePassword("A9", key), std::string(1, key[0]) + key[0]);  // 61 + 1 wraps to 0
  // 63 identical letters use every key position once, then start again.
  std::string e = EncodePassword(std::string(63, 'A'), key);
  EXPECT_EQ(e.substr(0, 62), key);
  EXPECT_EQ(e[62], e[0]);
}

TEST(PasswordScrambler, KeyFile) {
  const TempDir temp{"keyfile"};
  const fs::path& d = temp.path;
  EXPECT_EQ(LoadKeyAlphabet(d.string()), kDefaultKeyAlphabet);
  std::string custom = kPlainAlphabet;
  std::reverse(custom.begin(), custom.end());
  // The line end is not part of the alphabet: 62 letters followed by CR and LF must load as the 62
  // letters.
  std::ofstream(d / kKeyFileName) << custom << "\r\n";
  EXPECT_EQ(LoadKeyAlphabet(d.string()), custom);
  // One alphabet is too short, one repeats a letter, and one has a character from outside the
  // plain alphabet in its last place.
  for (const std::string& bad :
       {std::string("ABC"), std::string(62, 'A'), custom.substr(0, 61) + "!"}) {
    std::ofstream(d / kKeyFileName, std::ios::trunc) << bad;
    try {
      LoadKeyAlphabet(d.string());
      ADD_FAILURE() << "accepted " << bad;
    } catch (const EScramblerKeyError& err) {
      EXPECT_NE(std::string(err.what()).find((d / kKeyFileName).string()), std::string::npos);
    }
  }
}

TEST(MailSettings, ReadsDefaultsAndEncodings) {
  fs::path p = fs::temp_directory_path() / ("settings_" + std::to_string(::getpid()) + ".dat");
  fs::remove(p);
  MailSettings s = ReadMailSettings(p.string());
  EXPECT_TRUE(fs::exists(p));  // created empty
  EXPECT_EQ(s.Port, "smtp");
  EXPECT_EQ(s.Language, "english.lng");
  EXPECT_FALSE(s.SaveLog);
  EXPECT_EQ(s.Timeout, 60);
  EXPECT_EQ(s.ProxyType, 0);
  EXPECT_EQ(s.ProxyPort, "");

  std::ofstream(p, std::ios::trunc)
      << "[SENDMAIL]\nhost=mx\nAUTH=9\nSaveLog=-1\nOemChars=yes\nUseSSL=1\nSSLType=x\n"
      << "Password=" << EncodePassword("pw 1", kDefaultKeyAlphabet) << "\nTimeout=5\n"
      << "proxytype=3\nProxyServer=gw.example\nProxyPort=1081\nProxyUser=pu\n"
      << "ProxyPassword=" << EncodePassword("Proxy-Pw9", kDefaultKeyAlphabet) << "\n";
  s = ReadMailSettings(p.string());
  EXPECT_EQ(s.Host, "mx");
  EXPECT_EQ(s.Auth, 0);  // out of range: no authentication
  EXPECT_TRUE(s.SaveLog);
  EXPECT_FALSE(s.OemChars);
  EXPECT_TRUE(s.UseSSL);
  EXPECT_EQ(s.SSLType, 0);
  EXPECT_EQ(s.Password, "pw 1");
  EXPECT_EQ(s.Timeout, 5);
  EXPECT_EQ(s.ProxyType, 3);
  EXPECT_EQ(s.ProxyServer, "gw.example");
  EXPECT_EQ(s.ProxyPort, "1081");
  EXPECT_EQ(s.ProxyUser, "pu");
  EXPECT_EQ(s.ProxyPassword, "Proxy-Pw9");  // stored scrambled, held plain
  // The configurator's reading keeps the 9 that the default reading turned into 0.
  EXPECT_EQ(ReadMailSettings(TIniFile(p.string()), srConfigurator).Auth, 9);

  TIniFile ini(p.string());
  s.Password = "";
  WriteMailSettings(ini, s);
  // A new TIniFile reads the disk again, and the fallback x tells a missing key from one stored
  // empty.
  EXPECT_EQ(TIniFile(p.string()).ReadString("SendMail", "Password", "x"), "");
  fs::remove(p);
}
