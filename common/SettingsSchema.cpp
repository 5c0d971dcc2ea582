#include "common/SettingsSchema.h"

#include <limits>

#include "common/AuthMethods.h"
#include "common/PasswordScrambler.h"
#include "platform/Files.h"
#include "platform/Strings.h"

namespace qor {

const std::vector<TSettingKey>& SettingsSchema() {
  using M = MailSettings;
  static const std::vector<TSettingKey> kKeys = {
      {.Name = "Host",
       .Field = &M::Host,
       .Default = "",
       .ShownBy = sbSendMailTab,
       .Help = "SMTP server",
       .Editor = {ctEdit, "txtEMailHostV", "FormMain.lblMailHostV.Caption", "SMTP Host"}},
      {.Name = "Port",
       .Field = &M::Port,
       .Default = "smtp",
       .Check = scPort,
       .ShownBy = sbSendMailTab,
       .Help = "port number (1 to 65535) or service name (default smtp)",
       .Editor = {ctEdit, "txtEMailPortV", "FormMain.lblMailPortV.Caption", "SMTP Port"}},
      {.Name = "From",
       .Field = &M::From,
       .Default = "",
       .ShownBy = sbSendMailTab,
       .Help = "envelope sender",
       .Editor = {ctEdit, "txtEMailFromV", "FormMain.lblMailFromNV.Caption", "From Email"}},
      {.Name = "Auth",
       .Field = &M::Auth,
       .Default = "0",
       .Check = scRange,
       .Min = 0,
       .Max = kAuthMethodMax,
       .OutOfRange = TSettingKey::orDefaultForSender,
       .ShownBy = sbSendMailTab,
       .Choices = AuthMethodLabels(),
       .Help = AuthMethodHelp(),
       .Editor = {ctList, "cmbEMailAuthV", "FormMain.lblMailAuthV.Caption", "Authentification"}},
      {.Name = "Username",
       .Field = &M::Username,
       .Default = "",
       .ShownBy = sbSendMailTab,
       .Help = "login name",
       .Editor = {ctEdit, "txtEMailUserV", "FormMain.lblMailUserV.Caption", "Auth Username"}},
      {.Name = "Password",
       .Field = &M::Password,
       .Default = "",
       .Scrambled = true,
       .ShownBy = sbSendMailTab,
       .Help = "login password, stored scrambled (set it with cfgQorEmail)",
       .Editor = {ctPassword, "txtEMailPassV", "FormMain.lblMailPassV.Caption", "Auth Password"}},
      {.Name = "SaveLog",
       .Field = &M::SaveLog,
       .Default = "0",
       .Check = scBoolean,
       .ShownBy = sbSendMailTab,
       .Help = "1: append the process log to qoremail.log (or the /LOG file)",
       .Editor = {ctCheckBox, "chkSaveLogSend", "FormMain.chkSaveLogSend.Caption",
                  "Save log file"}},
      {.Name = "Language",
       .Field = &M::Language,
       .Default = "english.lng",
       .EditorDefault = "English.lng",
       .Check = scLanguage,
       .ShownBy = sbSendMailTab,
       .Help = "language file in the language directory (default english.lng)",
       .Editor = {ctList, "cmbIdioma", "FormMain.lblLanguage.Caption", "Language"}},
      {.Name = "OemChars",
       .Field = &M::OemChars,
       .Default = "0",
       .Check = scBoolean,
       .ShownBy = sbSendMailTab,
       .Help = "1: convert DOS (OEM) accented letters of the command file",
       .Editor = {ctCheckBox, "chkOemChars", "FormMain.chkOemChars.Caption",
                  "Convert OEM Chars to WIN"}},
      {.Name = "UseSSL",
       .Field = &M::UseSSL,
       .Default = "0",
       .Check = scBoolean,
       .ShownBy = sbSendMailTab,
       .Help = "1: use TLS in the mode SSLType gives",
       .Editor = {ctCheckBox, "chkUseSSL", "FormMain.chkUseSSL.Caption", "Use SSL"}},
      {.Name = "SSLType",
       .Field = &M::SSLType,
       .Default = "0",
       .Check = scRange,
       .Min = 0,
       .Max = 2,
       .ShownBy = sbSendMailTab,
       .Choices = {"None", "Implicit (TLS Connection)", "Explicit (STARTTLS)"},
       .Help = "TLS mode: 1 implicit (TLS from the first byte), 2 STARTTLS",
       .Editor = {ctList, "cmbSslType", "FormMain.lblSslType.Caption", "Type"}},
      {.Name = "Timeout",
       .Field = &M::Timeout,
       .Default = "60",
       .Check = scRange,
       .Min = 0,
       .Max = std::numeric_limits<int>::max(),
       .OutOfRange = TSettingKey::orDefault,
       .ShownBy = sbConnectionTab,
       .Help = "seconds to wait for the server at any step (default 60; 0 waits for ever)",
       .Editor = {ctNumber, "txtTimeout", "FormMain.lblTimeout.Caption", "Timeout (s)"}},
      {.Name = "ProxyType",
       .Field = &M::ProxyType,
       .Default = "0",
       .Check = scRange,
       .Min = 0,
       .Max = 4,
       .ShownBy = sbConnectionTab,
       .Choices = {"None", "SOCKS4", "SOCKS4A", "SOCKS5", "HTTP CONNECT"},
       .Help = "proxy: 0 none, 1 SOCKS4, 2 SOCKS4A, 3 SOCKS5, 4 HTTP CONNECT",
       .Editor = {ctList, "cmbProxyType", "FormMain.lblProxyType.Caption", "Proxy type"}},
      {.Name = "ProxyServer",
       .Field = &M::ProxyServer,
       .Default = "",
       .ShownBy = sbConnectionTab,
       .Help = "proxy host",
       .Editor = {ctEdit, "txtProxyServer", "FormMain.lblProxyServer.Caption", "Proxy server"}},
      {.Name = "ProxyPort",
       .Field = &M::ProxyPort,
       .Default = "",
       .Check = scPort,
       .Optional = true,
       .ShownBy = sbConnectionTab,
       .Help = "proxy port (default 1080 for SOCKS, 8080 for HTTP)",
       .Editor = {ctEdit, "txtProxyPort", "FormMain.lblProxyPort.Caption", "Proxy port", 100}},
      {.Name = "ProxyUser",
       .Field = &M::ProxyUser,
       .Default = "",
       .ShownBy = sbConnectionTab,
       .Help = "proxy user (SOCKS 5 and HTTP login, SOCKS 4 user id)",
       .Editor = {ctEdit, "txtProxyUser", "FormMain.lblProxyUser.Caption", "Proxy user"}},
      {.Name = "ProxyPassword",
       .Field = &M::ProxyPassword,
       .Default = "",
       .Scrambled = true,
       .ShownBy = sbConnectionTab,
       .Help = "proxy password, stored scrambled like Password",
       .Editor = {ctPassword, "txtProxyPassword", "FormMain.lblProxyPassword.Caption",
                  "Proxy password"}},
      {.Name = "PasswordCommand",
       .Field = &M::PasswordCommand,
       .Default = "",
       .ShownBy = sbConnectionTab,
       .Help = "command (/bin/sh -c) whose first output line is the password or token;\n"
               "wins over Password",
       .Editor = {ctEdit, "txtPasswordCommand", "FormMain.lblPasswordCommand.Caption",
                  "Password command", 420}},
      {.Name = "TlsTrustFile",
       .Field = &M::TlsTrustFile,
       .Default = "",
       .ShownBy = sbConnectionTab,
       .Help = "PEM file of trusted roots, used instead of the system's",
       .Editor = {ctEdit, "txtTlsTrustFile", "FormMain.lblTlsTrustFile.Caption", "TLS trust file",
                  420}},
      {.Name = "TlsFingerprint",
       .Field = &M::TlsFingerprint,
       .Default = "",
       .Check = scFingerprint,
       .ShownBy = sbConnectionTab,
       .Help = "SHA-256 fingerprint the server's certificate must have",
       .Editor = {ctEdit, "txtTlsFingerprint", "FormMain.lblTlsFingerprint.Caption",
                  "TLS fingerprint", 420}},
      {.Name = "TlsFingerprintOnly",
       .Field = &M::TlsFingerprintOnly,
       .Default = "0",
       .Check = scBoolean,
       .Help = "1: a matching TlsFingerprint is enough (no chain or name check)"},
      {.Name = "InputCharset",
       .Field = &M::InputCharset,
       .Default = "auto",
       .Check = scChoice,
       .Choices = {"auto", "windows-1252", "utf-8"},
       .Help = "command files and templates: auto (UTF-8 when marked or valid, else\n"
               "windows-1252), windows-1252 or utf-8"},
      {.Name = "DsnNotify",
       .Field = &M::DsnNotify,
       .Default = "",
       .Help = "delivery notices asked for by default when the server offers DSN: NEVER, or\n"
               "SUCCESS, FAILURE and DELAY separated by commas"},
      {.Name = "DsnRet",
       .Field = &M::DsnRet,
       .Default = "",
       .Help = "what a delivery notice returns: FULL (the message) or HDRS (its header)"},
      {.Name = "SyslogSummary",
       .Field = &M::SyslogSummary,
       .Default = "0",
       .Check = scBoolean,
       .Help = "1: one key=value line per run to syslog (facility mail)"},
      {.Name = "SummaryLog",
       .Field = &M::SummaryLog,
       .Default = "",
       .Help = "file that gets one key=value line per run: run, from, recipients, size,\n"
               "outcome, reply, queue, status"},
      {.Name = "Aliases",
       .Field = &M::Aliases,
       .Default = "",
       .Help = "file of aliases in /etc/aliases form (root: ann@example.com) for the\n"
               "sendmail interface's recipients without a domain"},
      {.Name = "Strict",
       .Field = &M::Strict,
       .Default = "0",
       .Check = scBoolean,
       .Help = "1: every run is /STRICT (refused when anything drew a warning)"},
      {.Name = "ExitCode",
       .Field = &M::ExitCode,
       .Default = "0",
       .Check = scBoolean,
       .Help = "1: every run is /EXITCODE (the exit status tells the outcome)"},
      {.Name = "Retry",
       .Field = &M::Retry,
       .Default = "0",
       .Check = scDuration,
       .Help = "how long a plain --flush tries a deferred message again (2d, 36h; 0: only\n"
               "--flush --all or --flush ID sends it)"},
      {.Name = "QueueKeep",
       .Field = &M::QueueKeep,
       .Default = "30d",
       .Check = scDuration,
       .Help = "how long a failed or uncertain message stays in the queue"},
      {.Name = "MaxPerConnection",
       .Field = &M::MaxPerConnection,
       .Default = "100",
       .Check = scRange,
       .Min = 1,
       .Max = 100000,
       .OutOfRange = TSettingKey::orDefault,
       .Help = "most messages a flush sends over one connection"},
  };
  return kKeys;
}

std::int64_t DurationSeconds(const std::string& text) {
  const std::string t = Trim(text);
  std::size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  if (digits == 0 || digits > 12 || t.size() > digits + 1) return -1;
  const std::int64_t n = std::stoll(t.substr(0, digits));
  switch (t.size() == digits ? 's' : t[digits] | 0x20) {
    case 's': return n;
    case 'm': return n * 60;
    case 'h': return n * 3600;
    case 'd': return n * 86400;
    default: return -1;
  }
}

const TSettingKey* FindSettingKey(const std::string& name) {
  // The loop variable is a reference, so the address returned is that of the table's own row and
  // not of a copy. SettingsProblem uses the result without testing it, which holds as long as the
  // names it passes stay in the table.
  for (const TSettingKey& k : SettingsSchema())
    if (SameText(k.Name, name)) return &k;
  return nullptr;
}

namespace {

// Control characters would end the line in the file or reach a terminal raw. C1 is checked as
// code points in UTF-8 text and as bytes in any other text.
bool HasControlCharacter(const std::string& value) {
  // This pass serves text in either encoding: it refuses bytes below 32, DEL (127) and the pairs
  // C2 80 to C2 9F, which is how UTF-8 writes U+0080 to U+009F.
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c < 32 || c == 127) return true;
    // The bound keeps the look at the next byte inside the string; a C2 at the very end is left to
    // the second pass, which finds that the text is not UTF-8.
    if (c == 0xC2 && i + 1 < value.size()) {
      const auto next = static_cast<unsigned char>(value[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  // Outside UTF-8 a byte from 0x80 to 0x9F is a C1 control itself.
  bool utf8 = true;
  for (std::size_t i = 0; i < value.size() && utf8;) {
    const auto c = static_cast<unsigned char>(value[i]);
    // The top bits of the lead byte give the number of bytes that follow: C3 shifted right by 5 is
    // 6, so one; E2 shifted by 4 is 14, so two. A byte such as 93 or FF fits no pattern and gives
    // -1.
    const int extra = c < 0x80         ? 0
                      : (c >> 5) == 6  ? 1
                      : (c >> 4) == 14 ? 2
                      : (c >> 3) == 30 ? 3
                                       : -1;
    // The sign of extra is tested first, as adding -1 to the unsigned i would wrap at i = 0. The
    // second half refuses a sequence cut off by the end of the text.
    utf8 = extra >= 0 && i + extra < value.size();
    for (int k = 1; utf8 && k <= extra; ++k)
      utf8 = (static_cast<unsigned char>(value[i + k]) & 0xC0) == 0x80;
    // With extra at -1 the step is 0, but utf8 is false by then and ends the loop.
    i += static_cast<std::size_t>(extra) + 1;
  }
  // UTF-8 text must skip this scan because its continuation bytes share the range: "À" is C3 80
  // and passes, while a lone 93 makes the text something other than UTF-8 and is refused.
  if (!utf8)
    for (unsigned char c : value)
      if (c >= 0x80 && c <= 0x9F) return true;
  return false;
}

}  // namespace

// Sorts the value into three cases: empty, text with a character other than digits and signs, and
// text that looks like a number. A name without a space is accepted whether or not the system
// knows it, so smtp passes; 70000 has to parse and then fails the range.
std::optional<std::string> CheckPort(const std::string& value, bool optional) {
  if (value.empty()) {
    // An empty value that is not optional falls through to the refusal at the end.
    if (optional) return std::nullopt;
  } else if (value.find_first_not_of("0123456789+-") != std::string::npos) {
    // A service name, looked up when the run connects.
    if (value.find(' ') == std::string::npos) return std::nullopt;
  } else {
    int n = 0;
    if (TryStrToInt(value, n) && n >= 1 && n <= 65535) return std::nullopt;
  }
  // The value leads the text so that callers can put the key before it: CheckSettingValue gives
  // "Port=70000: expected ...", SettingsProblem "Port 70000: expected ...".
  return value + ": expected a port number from 1 to 65535 or a service name";
}

// The reason holds neither the key nor the value: the caller adds the key, and the password stays
// out of the message.
std::optional<std::string> CheckPassword(const std::string& value) {
  if (HasControlCharacter(value))
    return std::string("control characters (such as CR or TAB) cannot be stored; nothing written");
  return std::nullopt;
}

std::optional<std::string> CheckSettingValue(const TSettingKey& key, const std::string& value,
                                             const std::string& programDir) {
  const std::string name = key.Name;
  if (HasControlCharacter(value)) return name + ": control characters are not allowed";
  int n = 0;
  switch (key.Check) {
    case scRange:
      if (!TryStrToInt(value, n) || n < key.Min || n > key.Max)
        return name + "=" + value + ": expected a whole number from " + IntToStr(key.Min) + " to " +
               IntToStr(key.Max);
      break;
    case scBoolean:
      if (value != "0" && value != "1") return name + "=" + value + ": expected 0 or 1";
      break;
    case scPort:
      if (auto reason = CheckPort(value, key.Optional)) return name + "=" + *reason;
      break;
    case scLanguage:
      if (!EndsText(".lng", value) || HasDirPart(value) || !FileExists(JoinPath(programDir, value)))
        return name + "=" + value + ": no such .lng file in " + programDir;
      break;
    case scChoice: {
      bool known = false;
      for (const char* c : key.Choices) known = known || SameText(c, value);
      if (!known) {
        std::string list;
        for (const char* c : key.Choices) list += (list.empty() ? "" : ", ") + std::string(c);
        return name + "=" + value + ": expected one of " + list;
      }
      break;
    }
    case scDuration:
      if (DurationSeconds(value) < 0)
        return name + "=" + value + ": expected a duration (90s, 30m, 36h, 2d; 0 for none)";
      break;
    case scFingerprint: {
      std::string hex;
      for (char c : value)
        if (c != ':') hex += c;
      if (!value.empty() && (hex.size() != 64 ||
                             hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos))
        return name + "=" + value + ": expected a SHA-256 fingerprint (64 hex digits)";
      break;
    }
    case scText: break;
  }
  return std::nullopt;
}

// Tests run in a fixed order and the first failure is returned, so a run with several problems
// reports one at a time.
std::optional<std::string> SettingsProblem(const MailSettings& s) {
  const TSettingKey& ssl = *FindSettingKey("SSLType");
  // SSLType matters here only while UseSSL is on: a stored 7 with UseSSL off does not stop the
  // run.
  if (s.UseSSL && (s.SSLType < ssl.Min || s.SSLType > ssl.Max))
    return "SSLType " + IntToStr(s.SSLType) +
           " is not a TLS mode (0 none, 1 implicit, 2 STARTTLS): nothing sent";
  const TSettingKey& proxy = *FindSettingKey("ProxyType");
  if (s.ProxyType < proxy.Min || s.ProxyType > proxy.Max)
    return "ProxyType " + IntToStr(s.ProxyType) +
           " is not a proxy kind (0 none, 1 SOCKS4, 2 SOCKS4A, 3 SOCKS5, 4 HTTP): nothing sent";
  // Trimmed first, so a server name made of spaces counts as missing.
  if (s.ProxyType != 0 && Trim(s.ProxyServer).empty())
    return "ProxyType " + IntToStr(s.ProxyType) + " needs a ProxyServer: nothing sent";
  if (auto reason = CheckPort(Trim(s.Port))) return "Port " + *reason + ": nothing sent";
  // Without a proxy its port is not looked at; with one, an empty port is accepted.
  if (s.ProxyType != 0)
    if (auto reason = CheckPort(Trim(s.ProxyPort), true))
      return "ProxyPort " + *reason + ": nothing sent";
  return std::nullopt;
}

std::string ShowSettingValue(const TIniFile& ini, const TSettingKey& key) {
  const std::string def = key.EditorDefault ? key.EditorDefault : key.Default;
  std::string stored = ini.ReadString(kConfigSection, key.Name, def);
  if (key.Scrambled) return stored.empty() ? std::string() : "********";
  if (std::holds_alternative<int MailSettings::*>(key.Field))
    return IntToStr(StrToIntDef(stored, StrToIntDef(def, 0)));
  if (std::holds_alternative<bool MailSettings::*>(key.Field))
    return ini.ReadBool(kConfigSection, key.Name, StrToIntDef(def, 0) != 0) ? "1" : "0";
  return stored;
}

void WriteSettingValue(TIniFile& ini, const TSettingKey& key, const std::string& value) {
  ini.WriteString(kConfigSection, key.Name, key.Scrambled ? StoredPassword(value) : value);
}

std::string SettingsHelp() {
  // Help texts start at this column: "  Host" is 6 characters and gets 16 spaces. A name that
  // reaches the column still gets one space, so name and text stay apart.
  constexpr std::size_t kColumn = 22;
  std::string out;
  for (const TSettingKey& k : SettingsSchema()) {
    std::string line = std::string("  ") + k.Name;
    line.append(line.size() < kColumn ? kColumn - line.size() : 1, ' ');
    for (const char* p = k.Help; *p; ++p) {
      line += *p;
      // A continued line is indented to the same column, so its text lines up under the first.
      if (*p == '\n') line.append(kColumn, ' ');
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace qor
