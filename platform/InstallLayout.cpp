#include "platform/InstallLayout.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/StringList.h"
#include "platform/Strings.h"

namespace qor {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HoldsLanguageFiles(const std::string& dir) {
  for (const std::string& name : ListFiles(dir)) {
    if (name.size() > 4 && LowerCase(name.substr(name.size() - 4)) == ".lng") return true;
  }
  return false;
}

// The XDG rules: a base directory variable counts only when it holds an absolute path.
std::string BaseDir(const TGetEnv& getEnv, const char* var, const char* underHome) {
  const char* v = getEnv(var);
  if (v && v[0] == '/') return v;
  std::string home;
  if (const char* h = getEnv("HOME"); h && h[0] == '/') home = h;
  if (home.empty()) {
    // cron and su without -l may leave HOME unset; the password database still knows it.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
      home = pw->pw_dir;
    else
      home = "/";
  }
  return JoinPath(home, underHome);
}

}  // namespace

TInstallLayout DetectLayout(const std::string& programDir, const TGetEnv& getEnv) {
  TInstallLayout l;
  l.ProgramDir = programDir;
  l.DataDir = l.ModuleDir = l.ConfigDir = l.StateDir = programDir;
  const std::string prefix = ExtractFileDir(programDir);
  const std::string share = JoinPath(prefix.empty() ? "/" : prefix, "share/qoremail");
  // Language files beside the binary always win: a copied folder stays self-contained even
  // when it happens to sit in a bin/ next to an installed share/.
  if (HoldsLanguageFiles(programDir) || ExtractFileName(programDir) != "bin" || !IsDirectory(share))
    return l;
  l.Kind = lkInstalled;
  l.DataDir = share;
  l.ModuleDir = JoinPath(prefix.empty() ? "/" : prefix, "lib/qoremail");
  l.ConfigDir = JoinPath(BaseDir(getEnv, "XDG_CONFIG_HOME", ".config"), "qoremail");
  l.SystemConfigDir = kSystemConfigDir;
  l.StateDir = JoinPath(BaseDir(getEnv, "XDG_STATE_HOME", ".local/state"), "qoremail");
  return l;
}

namespace {
TInstallLayout& TheLayout() {
  static TInstallLayout layout =
      DetectLayout(ProgramDir(), [](const char* name) { return std::getenv(name); });
  return layout;
}
}  // namespace

const TInstallLayout& Layout() {
  return TheLayout();
}

void SelectSystemConfig() {
  TInstallLayout& l = TheLayout();
  if (l.Installed()) l.ConfigDir = l.SystemConfigDir;
}

std::string ReadableConfigFile(const TInstallLayout& layout, const std::string& path) {
  if (!layout.Installed() || layout.SystemConfigDir.empty() || FileExists(path) ||
      ExtractFileDir(path) != layout.ConfigDir)
    return path;
  const std::string system = JoinPath(layout.SystemConfigDir, ExtractFileName(path));
  return FileExists(system) ? system : path;
}

std::string ReadableConfigFile(const std::string& path) {
  return ReadableConfigFile(Layout(), path);
}

bool IsUserConfigFile(const std::string& path) {
  return Layout().Installed() && ExtractFileDir(path) == Layout().ConfigDir;
}

std::string KeyFileDir(const std::string& keyFileName) {
  return ExtractFileDir(ReadableConfigFile(JoinPath(Layout().ConfigDir, keyFileName)));
}

void PrepareConfigForWriting(const std::string& path) {
  const TInstallLayout& l = Layout();
  if (!IsUserConfigFile(path)) return;
  if (l.ConfigDir == l.SystemConfigDir) {
    // The users' shared file: its directory is open to all; the file itself is settled after
    // the write (FinishConfigWrite).
    if (::mkdir(l.ConfigDir.c_str(), 0755) != 0 && errno != EEXIST)
      throw EInOutError("Cannot create directory \"" + l.ConfigDir + "\". " + std::strerror(errno));
    return;
  }
  ForceUserDirectory(l.ConfigDir);
  const std::string from = ReadableConfigFile(l, path);
  if (from == path) return;
  TStringList lines;
  lines.LoadFromFile(from);
  CreateEmptyFile(path, 0600);
  lines.SaveToFile(path);
}

void FinishConfigWrite(const std::string& path) {
  const TInstallLayout& l = Layout();
  // Each write is a new private file; the system one must stay readable by the group the
  // directory hands down (chgrp GROUP /etc/qoremail; chmod g+s /etc/qoremail), as it holds a
  // password that not every user should see.
  if (l.Installed() && l.ConfigDir == l.SystemConfigDir && ExtractFileDir(path) == l.ConfigDir)
    ::chmod(path.c_str(), 0640);
}

std::string DescribeLayout(const std::string& configPath) {
  const TInstallLayout& l = Layout();
  std::string out = std::string("Files of this copy (") + l.KindName() + "):\n";
  const std::string read = ReadableConfigFile(configPath);
  out += "  configuration       " + read + (FileExists(read) ? "" : " (not there yet)") + "\n";
  if (read != configPath) out += "                      (written to " + configPath + ")\n";
  out += "  language files      " + l.DataDir + "\n";
  out += "  log directory       " + l.StateDir + "\n";
  out += "  modules             " + l.ModuleDir + "\n";
  return out;
}

void ForceUserDirectory(const std::string& dir) {
  if (dir.empty() || IsDirectory(dir)) return;
  ForceUserDirectory(ExtractFileDir(dir));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw EInOutError("Cannot create directory \"" + dir + "\". " + std::strerror(errno));
}

}  // namespace qor
