#include "common/MailSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/ConfigTrust.h"
#include "common/PasswordScrambler.h"
#include "common/SettingsSchema.h"
#include "platform/Files.h"
#include "platform/InstallLayout.h"
#include "platform/SecretMemory.h"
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
  MailSettings s;
  for (const TSettingKey& key : SettingsSchema()) {
    const std::string def =
        reader == srConfigurator && key.EditorDefault ? key.EditorDefault : key.Default;
    if (auto text = std::get_if<std::string MailSettings::*>(&key.Field)) {
      std::string value = ini.ReadString(kConfigSection, key.Name, def);
      // An empty password needs no key; anything else must decode with the right one.
      if (key.Scrambled && !value.empty()) {
        try {
          value = DecodePassword(value);
        } catch (const EScramblerKeyError& e) {
          s.KeyError = e.what();
          value.clear();
        }
      }
      s.*(*text) = std::move(value);
    } else if (auto number = std::get_if<int MailSettings::*>(&key.Field)) {
      const int n = ini.ReadInteger(kConfigSection, key.Name, StrToIntDef(def, 0));
      // The editor writes -1 for "no method chosen"; a run then takes the default.
      const bool defaulted =
          key.OutOfRange == TSettingKey::orDefault ||
          (key.OutOfRange == TSettingKey::orDefaultForSender && reader == srSender);
      s.*(*number) = defaulted && (n < key.Min || n > key.Max) ? StrToIntDef(def, 0) : n;
    } else {
      s.*std::get<bool MailSettings::*>(key.Field) =
          ini.ReadBool(kConfigSection, key.Name, StrToIntDef(def, 0) != 0);
    }
  }
  return s;
}

void CheckConfigReadable(const std::string& path) {
  // Non-blocking: a FIFO put in the file's place must not hang the run. A directory there is
  // left to the create or the save, which fail on it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != ENOENT) {
    throw EConfigReadError(path + ": " + std::strerror(errno));
  }
}

bool HoldsSecret(const MailSettings& s) {
  return !s.Password.empty() || !s.ProxyPassword.empty() || !Trim(s.PasswordCommand).empty() ||
         !s.KeyError.empty();
}

MailSettings ReadMailSettings(const std::string& path, TSettingsReader reader) {
  // An installed copy reads the system file while the user has none, and creates no empty file
  // of the user's, which would hide the system one from then on.
  const std::string from = ReadableConfigFile(path);
  CheckConfigReadable(from);
  if (!FileExists(from) && !IsUserConfigFile(path)) CreateEmptyFile(from, 0600);
  MailSettings s = ReadMailSettings(TIniFile(from), reader);
  // Judged after reading, so that a file without secrets, which may be shared for everyone to
  // edit, stays usable.
  if (HoldsSecret(s)) {
    if (const std::string why = ForeignWriteReason(from); !why.empty()) {
      s.Untrusted =
          "The configuration \"" + from + "\" holds a password or PasswordCommand, but " + why;
      // A caller that does not look at Untrusted still neither runs the command nor sends the
      // password to a server someone else may have named.
      WipeSecret(s.Password);
      WipeSecret(s.ProxyPassword);
      s.PasswordCommand.clear();
    }
  }
  return s;
}

std::string StoredPassword(const std::string& plain) {
  if (plain.empty()) return {};
  std::string stored = EncodePassword(plain);
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  const bool quotePair = stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') &&
                         stored.back() == stored.front();
  if (blank(stored.front()) || blank(stored.back()) || quotePair) stored = '"' + stored + '"';
  return stored;
}

std::string SettingText(const MailSettings& s, const TSettingKey& key) {
  if (auto text = std::get_if<std::string MailSettings::*>(&key.Field)) return s.*(*text);
  if (auto number = std::get_if<int MailSettings::*>(&key.Field)) return IntToStr(s.*(*number));
  return s.*std::get<bool MailSettings::*>(key.Field) ? "1" : "0";
}

void WriteMailSettings(TIniFile& ini, const MailSettings& s) {
  // One save for all keys: a failure leaves the file as it was, never half updated.
  const bool autoSave = ini.AutoSave;
  ini.AutoSave = false;
  for (const TSettingKey& key : SettingsSchema()) {
    if (key.ShownBy == sbTerminal) continue;
    // The second tab adds no key the user left at its default, so a file saved without
    // touching it keeps its lines.
    if (key.ShownBy == sbConnectionTab && !ini.ValueExists(kConfigSection, key.Name) &&
        SettingText(s, key) == key.Default)
      continue;
    if (auto text = std::get_if<std::string MailSettings::*>(&key.Field))
      ini.WriteString(kConfigSection, key.Name,
                      key.Scrambled ? StoredPassword(s.*(*text)) : s.*(*text));
    else if (auto number = std::get_if<int MailSettings::*>(&key.Field))
      ini.WriteInteger(kConfigSection, key.Name, s.*(*number));
    else
      ini.WriteBool(kConfigSection, key.Name, s.*std::get<bool MailSettings::*>(key.Field));
  }
  ini.AutoSave = autoSave;
  if (autoSave) ini.UpdateFile();
}

}  // namespace qor
