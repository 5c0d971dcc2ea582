#pragma once
// Files and the program directory.
#include <string>
#include <vector>

namespace qor {

// Directory of the running executable, without a trailing "/".
std::string ProgramDir();
// The same from what /proc/self/exe reads ("" when it cannot be read) and from the path the
// program was started by (AT_EXECFN); "." only when neither names an existing file.
std::string ProgramDirOf(const std::string& procExe, const char* execFn);
// Command-line parameters after the program's own path (set by main).
void SetParams(int argc, char** argv);
int ParamCount();
std::string ParamStr(int i);  // 1-based; empty when out of range

bool FileExists(const std::string& path);  // a regular file (or a link to one) is there
bool DeleteFile(const std::string& path);
std::string ExtractFileName(const std::string& path);  // after the last "/"
std::string ExtractFileDir(const std::string& path);   // before the last "/", or empty
bool HasDirPart(const std::string& path);              // contains "/"
std::string JoinPath(const std::string& dir, const std::string& name);
// Names (not paths) of the regular files in dir, sorted.
std::vector<std::string> ListFiles(const std::string& dir);
// Everything on standard input, read straight from descriptor 0 (a pipe another user made cannot
// be reopened through /dev/stdin). Throws EInOutError.
std::string ReadStandardInput();
// Creates an empty file with the given permission bits when none exists; throws EInOutError.
void CreateEmptyFile(const std::string& path, unsigned mode);
// A new empty file beside target, named after it (".name.XXXXXX", mode 0600); returns its path.
// Written there and renamed over target, an output is either whole or not there at all, and a
// failure leaves target as it was. Throws EInOutError with the reason.
std::string CreateTempBeside(const std::string& target);
// A path as users write it in a setting: "~/x", "$HOME/x" and "${HOME}/x" in the user's home
// (HOME, else the password database's); anything else as it is.
std::string ExpandUserPath(const std::string& path);
// Renames from to to, replacing to; throws EInOutError.
void RenameFile(const std::string& from, const std::string& to);

}  // namespace qor
