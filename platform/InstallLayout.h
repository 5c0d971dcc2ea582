#pragma once
// Where the programs find their own files and keep the user's.
//
// A portable copy is a program directory that holds the language files beside the binary (the
// build tree, a copied folder): everything lives there, as it always has. An installed copy (a
// bin/ directory whose share/qoremail/ holds the language files, and none beside the binary)
// follows the Linux places: data in share/qoremail/, modules in lib/qoremail/, configuration and
// key file in $XDG_CONFIG_HOME/qoremail/ (read from /etc/qoremail/ while the user has none), and
// logs in $XDG_STATE_HOME/qoremail/.
#include <cstdint>
#include <functional>
#include <string>

namespace qor {

enum TLayoutKind : std::uint8_t { lkPortable, lkInstalled };

struct TInstallLayout {
  TLayoutKind Kind = lkPortable;
  std::string ProgramDir;       // directory of the running executable
  std::string DataDir;          // language files and examples
  std::string ModuleDir;        // modules opened on demand; never the working directory
  std::string ConfigDir;        // the user's configuration and key file; bare "/CFG" names
  std::string SystemConfigDir;  // read when the user has no file of that name; empty if portable
  std::string StateDir;         // bare "/LOG" names and the default log file

  bool Installed() const { return Kind == lkInstalled; }
  // "portable" or "installed", for --help and /SHOW.
  const char* KindName() const { return Installed() ? "installed" : "portable"; }
};

constexpr const char* kSystemConfigDir = "/etc/qoremail";

// Environment lookup, replaceable in tests; returns nullptr when the variable is unset.
using TGetEnv = std::function<const char*(const char*)>;

// Decides the layout of a program directory. Pure apart from looking at the file system under
// programDir and, for an installed copy, the home directory of the user when HOME is unset.
TInstallLayout DetectLayout(const std::string& programDir, const TGetEnv& getEnv);

// The layout of the running program, decided once.
const TInstallLayout& Layout();
// cfgQorEmail --system: the configuration directory becomes the system one, for reading and
// writing, key file included. No effect on a portable copy.
void SelectSystemConfig();

// The file to read for a configuration or key file at path: path itself when it exists or the
// copy is portable; for a file in the user's configuration directory that does not exist, the
// file of the same name in the system directory when that one exists.
std::string ReadableConfigFile(const TInstallLayout& layout, const std::string& path);
std::string ReadableConfigFile(const std::string& path);

// True for a configuration file of the installed copy's configuration directory: one the sender
// reads (or falls back from) but never creates.
bool IsUserConfigFile(const std::string& path);

// The directory whose key file goes with the configuration: the configuration directory, or the
// system one while only that holds a key file.
std::string KeyFileDir(const std::string& keyFileName);

// Before the first write of the configuration at path: in an installed copy, its directory is
// made (0700) and a file that does not exist yet starts as a copy (0600) of the system file it
// was read from, so that keys left unchanged keep their values. Throws EInOutError.
void PrepareConfigForWriting(const std::string& path);

// After a successful write of the configuration at path: the system file (--system) is made
// readable by its group again (0640); nothing else changes.
void FinishConfigWrite(const std::string& path);

// For --help: the layout and the places of this copy's files, configPath being the configuration
// in use. Several lines, each ended by a line feed.
std::string DescribeLayout(const std::string& configPath);

// Creates dir and its missing parents, new ones with mode 0700 (a configuration holds a
// password). Throws EInOutError naming the directory when one cannot be made.
void ForceUserDirectory(const std::string& dir);

}  // namespace qor
