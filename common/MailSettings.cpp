#include "common/MailSettings.h"

#include "common/PasswordScrambler.h"
#include "platform/Files.h"
#include "platform/Strings.h"

namespace qor {

std::string ResolveConfigPath(const std::string& path) {
  std::string p = path;
  if (LowerCase(p).find(".dat") == std::string::npos) p += ".dat";
  if (!HasDirPart(p)) p = JoinPath(ProgramDir(), p);
  if (!FileExists(p) && !p.empty() && p[0] != '/') p = JoinPath(ProgramDir(), p);
  return p;
}

MailSettings ReadMailSettings(const TIniFile& ini, TSettingsReader reader) {
  const char* S = ConfigSection;
  MailSettings s;
  s.Host = ini.ReadString(S, "Host", "");
  s.Port = ini.ReadString(S, "Port", "smtp");
  s.From = ini.ReadString(S, "From", "");
  s.Auth = ini.ReadInteger(S, "Auth", 0);
  // The editor writes -1 when no method is chosen; the sender then runs without AUTH.
  if (reader == srSender && (s.Auth < 0 || s.Auth > 6)) s.Auth = 0;
  s.Username = ini.ReadString(S, "Username", "");
  std::string stored = ini.ReadString(S, "Password", "");
  s.SaveLog = ini.ReadBool(S, "SaveLog", false);
  s.Language = ini.ReadString(S, "Language", reader == srSender ? "english.lng" : "English.lng");
  s.OemChars = ini.ReadBool(S, "OemChars", false);
  s.UseSSL = ini.ReadBool(S, "UseSSL", false);
  s.SSLType = ini.ReadInteger(S, "SSLType", 0);
  s.Timeout = ini.ReadInteger(S, "Timeout", 60);
  if (s.Timeout < 0) s.Timeout = 60;
  s.ProxyType = ini.ReadInteger(S, "ProxyType", 0);
  s.ProxyServer = ini.ReadString(S, "ProxyServer", "");
  s.ProxyPort = ini.ReadString(S, "ProxyPort", "");
  s.ProxyUser = ini.ReadString(S, "ProxyUser", "");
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
  decode(ini.ReadString(S, "ProxyPassword", ""), s.ProxyPassword);
  return s;
}

MailSettings ReadMailSettings(const std::string& path, TSettingsReader reader) {
  if (!FileExists(path)) CreateEmptyFile(path, 0600);
  return ReadMailSettings(TIniFile(path), reader);
}

void WriteMailSettings(TIniFile& ini, const MailSettings& s) {
  const char* S = ConfigSection;
  // One save for all keys: a failure leaves the file as it was, never half updated.
  const bool autoSave = ini.AutoSave;
  ini.AutoSave = false;
  ini.WriteString(S, "Host", s.Host);
  ini.WriteString(S, "Port", s.Port);
  ini.WriteString(S, "From", s.From);
  ini.WriteInteger(S, "Auth", s.Auth);
  ini.WriteString(S, "Username", s.Username);
  ini.WriteString(S, "Password", s.Password.empty() ? std::string() : EncodePassword(s.Password));
  ini.WriteBool(S, "SaveLog", s.SaveLog);
  ini.WriteString(S, "Language", s.Language);
  ini.WriteBool(S, "OemChars", s.OemChars);
  ini.WriteBool(S, "UseSSL", s.UseSSL);
  ini.WriteInteger(S, "SSLType", s.SSLType);
  ini.AutoSave = autoSave;
  ini.UpdateFile();
}

}  // namespace qor
