/*
 * Keeps a table of configuration keys, each with a kind, limits and a default, and the functions
 * that find a row, show its stored value, check a new one and write it. The kind in the row
 * selects the branch taken in each of the last three. A value should go through the check before
 * it is written, because writing repeats none of it.
 */
#include "configurator/ConfigKeys.h"

#include <limits>

#include "common/MailSettings.h"
#include "common/PasswordScrambler.h"
#include "platform/Files.h"
#include "platform/Strings.h"

namespace qor {

// Built once, on the first call; the pointers FindConfigKey returns lead into this table and stay
// valid until the program ends.
const std::vector<TConfigKey>& ConfigKeys() {
  static const std::vector<TConfigKey> kKeys = {
      {"Host", kkText, 0, 0, ""},
      {"Port", kkText, 0, 0, "smtp"},
      {"From", kkText, 0, 0, ""},
      {"Auth", kkInteger, 0, 6, "0"},
      {"Username", kkText, 0, 0, ""},
      {"Password", kkPassword, 0, 0, ""},
      {"SaveLog", kkBoolean, 0, 0, "0"},
      {"Language", kkLanguage, 0, 0, "English.lng"},
      {"OemChars", kkBoolean, 0, 0, "0"},
      {"UseSSL", kkBoolean, 0, 0, "0"},
      {"SSLType", kkInteger, 0, 2, "0"},
      {"Timeout", kkInteger, 0, std::numeric_limits<int>::max(), "60"},
      {"ProxyType", kkInteger, 0, 4, "0"},
      {"ProxyServer", kkText, 0, 0, ""},
      {"ProxyPort", kkText, 0, 0, ""},
      {"ProxyUser", kkText, 0, 0, ""},
      {"ProxyPassword", kkPassword, 0, 0, ""},
  };
  return kKeys;
}

const TConfigKey* FindConfigKey(const std::string& name) {
  for (const TConfigKey& k : ConfigKeys())
    if (SameText(k.Name, name)) return &k;
  return nullptr;
}

std::string ShowValue(const TIniFile& ini, const TConfigKey& key) {
  const std::string stored = ini.ReadString(kConfigSection, key.Name, key.Default);
  switch (key.Kind) {
    case kkPassword: return stored.empty() ? std::string() : "********";
    // A stored text that is no number falls back to the row's default, and to 0 if that is no
    // number either; limits are not applied when showing.
    case kkInteger: return IntToStr(StrToIntDef(stored, StrToIntDef(key.Default, 0)));
    case kkBoolean:
      return ini.ReadBool(kConfigSection, key.Name, StrToIntDef(key.Default, 0) != 0) ? "1" : "0";
    default: return stored;
  }
}

std::optional<std::string> CheckValue(const TConfigKey& key, const std::string& value,
                                      const std::string& programDir) {
  const std::string name = key.Name;
  // A line end inside a value would start a line of its own in the file: another key.
  for (unsigned char c : value)
    if (c < 32) return name + ": control characters are not allowed";
  int n = 0;
  switch (key.Kind) {
    case kkInteger:
      // A failed parse short-circuits the range test, so n is compared only once it holds the
      // number: SSLType=3 parses and is refused as above 2.
      if (!TryStrToInt(value, n) || n < key.Min || n > key.Max)
        return name + "=" + value + ": expected a whole number from " + IntToStr(key.Min) + " to " +
               IntToStr(key.Max);
      break;
    case kkBoolean:
      if (value != "0" && value != "1") return name + "=" + value + ": expected 0 or 1";
      break;
    case kkLanguage:
      // The name must be a bare one, so the existence test looks in programDir itself.
      if (!EndsText(".lng", value) || HasDirPart(value) || !FileExists(JoinPath(programDir, value)))
        return name + "=" + value + ": no such .lng file in " + programDir;
      break;
    default: break;
  }
  return std::nullopt;
}

void WriteValue(TIniFile& ini, const TConfigKey& key, const std::string& value) {
  // An empty password is written as empty text without encoding, which lets ShowValue tell "not
  // set" from "set" by emptiness alone.
  ini.WriteString(kConfigSection, key.Name,
                  key.Kind == kkPassword && !value.empty() ? EncodePassword(value) : value);
}

}  // namespace qor
