#pragma once
// Changing the configuration file safely while other editors may change it too: every change
// reads the file, applies its keys and replaces the file under one exclusive lock, so no update
// is lost; a symbolic link is followed, so the file it names is the one replaced.
#include <functional>
#include <string>

#include "platform/IniFile.h"

namespace qor {

// The file a save of path must replace: path with its symbolic links followed (also when the
// last one names no file yet).
std::string ConfigTargetPath(const std::string& path);

// Locks the file (flock on "<target>.lock" beside it), reads it, lets change write keys into
// it and saves it in one atomic replace (mode 0600), then unlocks. Throws EConfigReadError when
// the file exists but cannot be read (nothing is written then), EIniFileException
// "Unable to write to <path>" when it cannot be locked or saved; the file is then unchanged.
void UpdateConfigFile(const std::string& path, const std::function<void(TIniFile&)>& change);

}  // namespace qor
