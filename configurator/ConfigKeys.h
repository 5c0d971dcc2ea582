#pragma once
// The configuration keys that cfgQorEmail reads and writes from a terminal: one row per key
// with its kind and the check its value must pass. A new key is one row.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/IniFile.h"

namespace qor {

enum TKeyKind : std::uint8_t {
  kkText,      // any text without control characters
  kkInteger,   // whole number in [Min, Max]
  kkBoolean,   // 0 or 1
  kkPassword,  // stored scrambled; never shown, never taken from the command line
  kkLanguage,  // name of a .lng file beside the program
};

struct TConfigKey {
  const char* Name;
  TKeyKind Kind;
  int Min = 0, Max = 0;   // kkInteger
  const char* Default{};  // as cfgQorEmail reads a missing key
};

const std::vector<TConfigKey>& ConfigKeys();
// The row of a key name (any case), or nullptr.
const TConfigKey* FindConfigKey(const std::string& name);

// The value as /SHOW prints it: defaults for missing keys, numbers as read, a set password as
// "********".
std::string ShowValue(const TIniFile& ini, const TConfigKey& key);
// Checks value for key; returns the reason it is refused, or nothing when it is fine.
// programDir locates the language files.
std::optional<std::string> CheckValue(const TConfigKey& key, const std::string& value,
                                      const std::string& programDir);
// Writes a checked value (a password in plain form; it is scrambled here).
void WriteValue(TIniFile& ini, const TConfigKey& key, const std::string& value);

}  // namespace qor
