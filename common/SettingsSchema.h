#pragma once
// The keys of the configuration file, one row each. Reading and writing MailSettings, the
// editor's /SHOW and /SET, its window's controls and what they show and write, the checks of a
// value, and the key list of qorSendM --help all come from this table; a new key is one row (and
// its field, a line in both manual pages, which a test compares with the table, and its caption in
// the language files).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/MailSettings.h"

namespace qor {

// What a value must be, beyond holding no control character.
enum TSettingCheck : std::uint8_t {
  scText,         // any text
  scRange,        // a whole number from Min to Max
  scBoolean,      // 0 or 1
  scPort,         // a port number from 1 to 65535 or a service name; Optional allows empty
  scLanguage,     // the name of a .lng file beside the program
  scFingerprint,  // empty, or a SHA-256 fingerprint: 64 hex digits, pairs maybe split by ":"
  scDuration,     // a whole number of seconds, or of minutes, hours or days: 90s, 30m, 36h, 2d
  scChoice,       // one of Choices, in any case
};

// Where a key is shown besides /SHOW, /SET, --help and the manual pages.
enum TSettingShownBy : std::uint8_t {
  sbTerminal = 0,       // only there
  sbSendMailTab = 1,    // the window's first tab: OK writes it
  sbConnectionTab = 2,  // the window's second tab: OK writes it
};

// The control that shows a key on the editor's window.
enum TSettingControl : std::uint8_t {
  ctNone,      // not on the window
  ctEdit,      // the text as it stands
  ctPassword,  // an edit showing "*" for every character (a Scrambled key)
  ctNumber,    // an edit holding a whole number
  ctList,      // a drop-down list: the key's Choices, whose position the file stores; for a text
               // key, the item text (for scLanguage the language files, listed when shown)
  ctCheckBox,  // a boolean; the box carries the caption itself
};

// How the editor's window shows a key, on the tab ShownBy names.
struct TSettingEditor {
  TSettingControl Kind = ctNone;
  const char* Name = "";  // the control's component name
  // The language-file key of its caption, "FormMain.<label>.Caption": the label in front of the
  // control, or the check box itself.
  const char* CaptionKey = "";
  const char* Caption = "";  // the built-in English caption
  int Width = 0;             // where a tab's rows follow one another; 0: the kind's usual width
};

// The field of MailSettings that holds a key; its type is the key's type in the file.
using TSettingField =
    std::variant<std::string MailSettings::*, int MailSettings::*, bool MailSettings::*>;

struct TSettingKey {
  const char* Name;
  TSettingField Field;
  const char* Default;                  // as qorSendM reads a missing key
  const char* EditorDefault = nullptr;  // as cfgQorEmail reads it, when it differs
  TSettingCheck Check = scText;
  int Min = 0, Max = 0;  // scRange
  // A number outside Min..Max reads as the default: for qorSendM only (the editor shows it as
  // no selection), or for both.
  enum : std::uint8_t { orKept, orDefaultForSender, orDefault } OutOfRange = orKept;
  bool Scrambled = false;  // stored through the password scrambler; never shown or given inline
  bool Optional = false;   // scPort: empty means "the default"
  std::uint8_t ShownBy = sbTerminal;
  std::vector<const char*> Choices{};  // the window's list items, by stored number
  const char* Help = "";               // the --help line ("\n" continues it)
  TSettingEditor Editor{};             // on the window when ShownBy is a tab
};

// Every key, in the order the editor writes them.
const std::vector<TSettingKey>& SettingsSchema();
// The row of a key name (any case), or nullptr.
const TSettingKey* FindSettingKey(const std::string& name);

// Seconds of a duration as a scDuration key writes it ("90", "90s", "30m", "36h", "2d"); -1 when
// the text is none.
std::int64_t DurationSeconds(const std::string& text);

// The reason value is refused for key, or nothing when it is fine. programDir locates the
// language files.
std::optional<std::string> CheckSettingValue(const TSettingKey& key, const std::string& value,
                                             const std::string& programDir);
// The reason a port (or proxy port, with optional) is refused, or nothing.
std::optional<std::string> CheckPort(const std::string& value, bool optional = false);
// The reason a password cannot be stored exactly, or nothing.
std::optional<std::string> CheckPassword(const std::string& value);

// What stops a run with these settings (after the command file's own settings are applied), as
// the process-log line that says so, or nothing: a TLS mode or proxy kind nobody knows, a proxy
// without a server, a port out of range. A run must then send nothing rather than fall back to
// the clear or a direct connection.
std::optional<std::string> SettingsProblem(const MailSettings& s);

// A field's value as the file writes it (a password in plain form).
std::string SettingText(const MailSettings& s, const TSettingKey& key);

// The value as /SHOW prints it: defaults for missing keys, numbers as read, a set password as
// "********".
std::string ShowSettingValue(const TIniFile& ini, const TSettingKey& key);
// Writes a checked value (a password in plain form; it is scrambled here).
void WriteSettingValue(TIniFile& ini, const TSettingKey& key, const std::string& value);

// The key list of --help: one "  Key  text" line per key.
std::string SettingsHelp();

}  // namespace qor
