#include "configurator/Terminal.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "common/ConfigFileUpdate.h"
#include "common/MailSettings.h"
#include "common/SettingsSchema.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/InstallLayout.h"
#include "platform/Strings.h"

namespace qor {

namespace {

// A path setting names a file that is there (TlsTrustFile, Aliases) or a folder that is
// (SummaryLog's), as the sender will read it (~/ and $HOME/ expanded): a typing mistake shows
// now, not at the first send.
std::optional<std::string> PathProblem(const TSettingKey& key, const std::string& value) {
  const std::string path = ExpandUserPath(Trim(value));
  if (path.empty()) return std::nullopt;
  const std::string name = key.Name;
  if ((name == "TlsTrustFile" || name == "Aliases") && !FileExists(path))
    return name + "=" + value + ": no file " + path;
  if (name == "SummaryLog") {
    const std::string dir = HasDirPart(path) ? ExtractFileDir(path) : ".";
    struct stat st {};
    if (::stat(dir.empty() ? "/" : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return name + "=" + value + ": no folder " + dir;
  }
  return std::nullopt;
}

}  // namespace

namespace {

// One line from in, without its line end; no echo while in is a terminal.
std::optional<std::string> ReadPassword(std::FILE* in, std::FILE* err) {
  const int fd = ::fileno(in);
  termios saved{};
  const bool tty = ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
  if (tty) {
    std::fputs("Password: ", err);
    std::fflush(err);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool any = false;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (tty) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    std::fputs("\n", err);
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

TTerminalRequest ParseTerminalRequest() {
  TTerminalRequest rq;
  const int n = ParamCount();
  for (int i = 1; i <= n; ++i) {
    const std::string p = ParamStr(i);
    const std::string up = UpperCase(p);
    if (up == "/CFG") {
      ++i;
    } else if (up == "/SHOW") {
      rq.Show = true;
    } else if (up == "/SET") {
      rq.Set = true;
    } else if (rq.Set) {
      rq.Assignments.push_back(p);
    }
  }
  return rq;
}

int RunTerminal(const TTerminalRequest& rq, const std::string& configPath,
                const std::string& programDir, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (rq.Set) {
    if (rq.Assignments.empty()) {
      std::fputs("cfgQorEmail: /SET needs at least one Key=Value\n", err);
      return 2;
    }
    // Everything is checked before anything is written: a refused item leaves the file as it was.
    std::vector<std::pair<const TSettingKey*, std::string>> writes;
    for (const std::string& item : rq.Assignments) {
      const std::size_t eq = item.find('=');
      const std::string name = Trim(item.substr(0, eq));
      const TSettingKey* key = FindSettingKey(name);
      if (!key) {
        std::fprintf(err, "cfgQorEmail: unknown key \"%s\"\n", name.c_str());
        return 2;
      }
      if (key->Scrambled) {
        // A password on the command line would sit in the shell history and the process list.
        if (eq != std::string::npos) {
          std::fprintf(err,
                       "cfgQorEmail: %s is never taken from the command line; give \"/SET %s\" "
                       "and type it on standard input\n",
                       key->Name, key->Name);
          return 2;
        }
        std::optional<std::string> pw = ReadPassword(in, err);
        if (!pw) {
          std::fprintf(err, "cfgQorEmail: %s: nothing to read on standard input\n", key->Name);
          return 2;
        }
        // Stored exactly or not at all: a changed password would fail only at the next login.
        if (auto reason = CheckPassword(*pw)) {
          std::fprintf(err, "cfgQorEmail: %s: %s\n", key->Name, reason->c_str());
          return 2;
        }
        writes.emplace_back(key, std::move(*pw));
        continue;
      }
      if (eq == std::string::npos) {
        std::fprintf(err, "cfgQorEmail: %s: expected %s=VALUE\n", key->Name, key->Name);
        return 2;
      }
      const std::string value = item.substr(eq + 1);
      if (auto reason = CheckSettingValue(*key, value, programDir)) {
        std::fprintf(err, "cfgQorEmail: %s\n", reason->c_str());
        return 2;
      }
      if (auto reason = PathProblem(*key, value)) {
        std::fprintf(err, "cfgQorEmail: %s\n", reason->c_str());
        return 2;
      }
      writes.emplace_back(key, value);
    }
    try {
      // The user's own file starts as a copy of the system one it was read from.
      PrepareConfigForWriting(configPath);
      UpdateConfigFile(configPath, [&writes](TIniFile& ini) {
        for (auto& [key, value] : writes) WriteSettingValue(ini, *key, value);
      });
      FinishConfigWrite(configPath);
    } catch (const std::exception& e) {
      std::fprintf(err, "cfgQorEmail: %s\n", e.what());
      return 1;
    }
  }
  if (rq.Show) {
    const std::string from = ReadableConfigFile(configPath);
    CheckConfigReadable(from);
    const TIniFile ini(from);
    // An installed copy has several places a configuration may come from: say which, in a
    // comment line an INI reader skips.
    if (Layout().Installed()) std::fprintf(out, "; %s\n", from.c_str());
    for (const TSettingKey& key : SettingsSchema())
      std::fprintf(out, "%s=%s\n", key.Name, ShowSettingValue(ini, key).c_str());
  }
  return 0;
}

const char* UsageText() {
  return "usage: cfgQorEmail [/CFG FILE]                     edit the configuration in a window\n"
         "       cfgQorEmail [/CFG FILE] /SHOW               print every key, one Key=Value a "
         "line\n"
         "       cfgQorEmail [/CFG FILE] /SET KEY=VALUE ...  write keys; /SET Password reads the\n"
         "                                                   password from standard input\n"
         "       cfgQorEmail --help | -h | /?                print this text\n"
         "       cfgQorEmail --system [/SHOW | /SET ...]     the configuration of every user\n"
         "                                                   without one (/etc/qoremail; root)\n"
         "FILE: a name without \".dat\" gets it appended; a bare name lives in the configuration\n"
         "directory (below).\n";
}

}  // namespace qor
