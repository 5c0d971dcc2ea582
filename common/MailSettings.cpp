#include "common/MailSettings.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/PasswordScrambler.h"
#include "platform/Files.h"
#include "platform/InstallLayout.h"
#include "platform/Strings.h"

namespace qor {

std::string ResolveConfigPath(const std::string& path) {
  std::string p = path;
  if (LowerCase(p).find(".dat") == std::string::npos) p += ".dat";
  // The program directory of a portable copy, the user's configuration directory when installed.
  const std::string& dir = Layout().ConfigDir;
  if (!HasDirPart(p)) p = JoinPath(dir, p);
  if (!FileExists(p) && !p.empty() && p[0] != '/') p = JoinPath(dir, p);
  return p;
}

MailSettings ReadMailSettings(const TIniFile& ini, TSettingsReader reader) {
  const char* section = kConfigSection;
  MailSettings s;
  s.Host = ini.ReadString(section, "Host", "");
  s.Port = ini.ReadString(section, "Port", "smtp");
  s.From = ini.ReadString(section, "From", "");
  s.Auth = ini.ReadInteger(section, "Auth", 0);
  // The editor writes -1 when no method is chosen; the sender then runs without AUTH.
  if (reader == srSender && (s.Auth < 0 || s.Auth > 6)) s.Auth = 0;
  s.Username = ini.ReadString(section, "Username", "");
  std::string stored = ini.ReadString(section, "Password", "");
  s.SaveLog = ini.ReadBool(section, "SaveLog", false);
  s.Language =
      ini.ReadString(section, "Language", reader == srSender ? "english.lng" : "English.lng");
  s.OemChars = ini.ReadBool(section, "OemChars", false);
  s.UseSSL = ini.ReadBool(section, "UseSSL", false);
  s.SSLType = ini.ReadInteger(section, "SSLType", 0);
  s.Timeout = ini.ReadInteger(section, "Timeout", 60);
  if (s.Timeout < 0) s.Timeout = 60;
  s.ProxyType = ini.ReadInteger(section, "ProxyType", 0);
  s.ProxyServer = ini.ReadString(section, "ProxyServer", "");
  s.ProxyPort = ini.ReadString(section, "ProxyPort", "");
  s.ProxyUser = ini.ReadString(section, "ProxyUser", "");
  // An empty password needs no key; anything else must decode with the right one.
  auto decode = [&s](const std::string& scrambled, std::string& plain) {
    if (scrambled.empty()) return;
    try {
      plain = DecodePassword(scrambled);
    } catch (const EScramblerKeyError& e) {
      s.KeyError = e.what();
    }
  };
  decode(stored, s.Password);
  decode(ini.ReadString(section, "ProxyPassword", ""), s.ProxyPassword);
  return s;
}

MailSettings ReadMailSettings(const std::string& path, TSettingsReader reader) {
  // An installed copy reads the system file while the user has none, and creates no empty file
  // of the user's, which would hide the system one from then on.
  const std::string from = ReadableConfigFile(path);
  if (!FileExists(from)) {
    if (IsUserConfigFile(path)) return ReadMailSettings(TIniFile(from), reader);
    CreateEmptyFile(from, 0600);
  }
  if (::access(from.c_str(), R_OK) != 0)
    throw EInOutError("Cannot read file \"" + from + "\". " + std::strerror(errno));
  return ReadMailSettings(TIniFile(from), reader);
}

void WriteMailSettings(TIniFile& ini, const MailSettings& s) {
  const char* section = kConfigSection;
  // One save for all keys: a failure leaves the file as it was, never half updated.
  const bool autoSave = ini.AutoSave;
  ini.AutoSave = false;
  ini.WriteString(section, "Host", s.Host);
  ini.WriteString(section, "Port", s.Port);
  ini.WriteString(section, "From", s.From);
  ini.WriteInteger(section, "Auth", s.Auth);
  ini.WriteString(section, "Username", s.Username);
  ini.WriteString(section, "Password",
                  s.Password.empty() ? std::string() : EncodePassword(s.Password));
  ini.WriteBool(section, "SaveLog", s.SaveLog);
  ini.WriteString(section, "Language", s.Language);
  ini.WriteBool(section, "OemChars", s.OemChars);
  ini.WriteBool(section, "UseSSL", s.UseSSL);
  ini.WriteInteger(section, "SSLType", s.SSLType);
  ini.AutoSave = autoSave;
  ini.UpdateFile();
}

}  // namespace qor
