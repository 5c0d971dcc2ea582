#pragma once
// The configuration file shared by qorSendM and cfgQorEmail: INI section "SendMail".
#include <cstdint>
#include <string>

#include "platform/Exception.h"
#include "platform/IniFile.h"

namespace qor {

// A configuration file that exists but cannot be read; the text names the file and the reason
// ("/etc/qoremail/qorEmail.dat: Permission denied").
QOR_EXCEPTION(EConfigReadError, Exception);
// A configuration that holds a secret and that others could change (MailSettings::Untrusted).
QOR_EXCEPTION(EConfigUntrusted, Exception);

constexpr const char* kConfigSection = "SendMail";
constexpr const char* kDefaultConfigName = "qorEmail.dat";

struct MailSettings {
  std::string Host;
  std::string Port = "smtp";
  std::string From;
  int Auth = 0;  // ordinal of TSmtpAuthType; values outside its range count as none
  std::string Username;
  std::string Password;  // plain form; the file holds the scrambled one
  bool SaveLog = false;
  std::string Language = "english.lng";
  bool OemChars = false;
  bool UseSSL = false;
  int SSLType = 0;   // ordinal of TSmtpSslType
  int Timeout = 60;  // seconds the SMTP dialogue waits for the server; 0 waits forever
  // How command files and templates are read: "auto" (a byte-order mark or valid UTF-8 with
  // multi-byte characters is UTF-8, anything else windows-1252), "windows-1252" or "utf-8".
  std::string InputCharset = "auto";
  // The queue: how long a deferred message is tried again by a plain flush ("0": only when
  // asked), how long a failed or uncertain one is kept, and how many share one connection.
  // The sendmail interface's aliases: a file in /etc/aliases form (root: ann@example.com).
  std::string Aliases;
  // Delivery status notifications asked for by default (a command file's DSN wins).
  std::string DsnNotify;
  std::string DsnRet;
  // One line per run for scripts: to syslog (facility mail), and appended to a file.
  bool SyslogSummary = false;
  std::string SummaryLog;
  // A user's defaults for "/STRICT" and "/EXITCODE" (a cron user sets them once).
  bool Strict = false;
  bool ExitCode = false;
  std::string Retry = "0";
  std::string QueueKeep = "30d";
  int MaxPerConnection = 100;
  // Proxy in front of the SMTP server: 0 none, 1 SOCKS4, 2 SOCKS4A, 3 SOCKS5, 4 HTTP CONNECT.
  int ProxyType = 0;
  std::string ProxyServer;
  std::string ProxyPort;  // empty: 1080 for SOCKS, 8080 for HTTP
  std::string ProxyUser;
  std::string ProxyPassword;  // plain form; the file holds the scrambled one, like Password
  // Run through /bin/sh -c when a password is needed; its first output line is the password (or
  // token) and wins over Password. Only the configuration file sets it, never a command file.
  std::string PasswordCommand;
  std::string TlsTrustFile;         // PEM bundle of trusted roots used instead of the system's
  std::string TlsFingerprint;       // SHA-256 of the server certificate, hex, ":" allowed
  bool TlsFingerprintOnly = false;  // a matching fingerprint is enough (a self-signed relay)
  // Set when the stored password could not be decoded because the password key file is unusable;
  // Password is then empty. A run must stop rather than log in with a wrong password.
  std::string KeyError;
  // Set when the file holds a secret (a password, or PasswordCommand) and others than the user
  // and root could change it: the whole reason, naming the file. Nothing of such a file may be
  // used, since its PasswordCommand would run as the user and its Host would get the password;
  // Password, ProxyPassword and PasswordCommand are left empty then.
  std::string Untrusted;
};

// A password, a proxy password or a PasswordCommand is set (or a stored password could not be
// decoded).
bool HoldsSecret(const MailSettings& s);

// Which program reads: the two differ only in the default language file name.
enum TSettingsReader : std::uint8_t { srSender, srConfigurator };

// Completes a default or "/CFG" configuration path: ".dat" appended unless the name contains it
// (any case); a bare name is put in the program directory; a relative path with a directory part
// that names no file here is taken relative to the program directory. Absolute paths, and paths
// already in the program directory, stay as they are.
std::string ResolveConfigPath(const std::string& path);

// Creates an empty file (mode 0600) when none exists at path, then reads every key, and sets
// Untrusted when the file read holds a secret that others could have put there. Throws
// EInOutError when the file cannot be created, EConfigReadError when it exists but cannot be
// read.
MailSettings ReadMailSettings(const std::string& path, TSettingsReader reader = srSender);
// Throws EConfigReadError when a file exists at path but cannot be read (a missing one is fine).
void CheckConfigReadable(const std::string& path);
// Reads every key from an open file (missing keys take their defaults).
MailSettings ReadMailSettings(const TIniFile& ini, TSettingsReader reader);
// Writes every key the editor's window holds, in the editor's order, the passwords scrambled (a
// key of the second tab only when the file has it or its value is not the default), in one save of
// the file (left to the caller when ini.AutoSave is false). Throws EIniFileException; the file on
// disk is then unchanged.
void WriteMailSettings(TIniFile& ini, const MailSettings& s);

// A password as the file stores it: scrambled, and put in double quotes when the reader would
// otherwise drop part of it (blanks at either end, or a pair of quotes around it).
std::string StoredPassword(const std::string& plain);

}  // namespace qor
