/*
 * Looks for a way another user could alter a file and returns the first one found as text.
 * ForeignWriteReason judges the file, then the links and directories of the path as given, then
 * the directories of the resolved path. The directory checks test ownership before mode bits.
 */
#include "common/ConfigTrust.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/Strings.h"

namespace qor {

namespace {

std::string Mode(mode_t mode) {
  char text[8];
  // The mask drops the file type and keeps the setuid, setgid and sticky bits: 0100664 prints as
  // "0664".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool ForeignOwner(const struct stat& st) {
  return st.st_uid != ::geteuid() && st.st_uid != 0;
}

std::string OwnerReason(const std::string& what, const struct stat& st) {
  return what + " belongs to uid " + IntToStr(st.st_uid) + ", neither you nor root";
}

// path itself and every directory above it, up to "/".
std::vector<std::string> PathAndParents(std::string path) {
  std::vector<std::string> out;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Needs an absolute path, since the walk ends at "/": "/etc/qor/a.dat" gives itself, "/etc/qor",
  // "/etc" and "/".
  while (!path.empty()) {
    out.push_back(path);
    if (path == "/") break;
    const std::size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
  }
  return out;
}

std::string DirectoryReason(const std::string& dir) {
  struct stat st {};
  // stat follows links, so a linked directory is judged by its target; the link's own owner is
  // checked by the caller.
  if (::stat(dir.c_str(), &st) != 0) return {};
  const std::string what = "the directory \"" + dir + "\"";
  if (ForeignOwner(st)) return OwnerReason(what, st);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
    return "others can write " + what + " (mode " + Mode(st.st_mode) + ")";
  return {};
}

}  // namespace

std::string ForeignWriteReason(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  // "it" is the file, which the caller's sentence has already named.
  if (ForeignOwner(st)) return OwnerReason("it", st);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "others can write it (mode " + Mode(st.st_mode) + ")";
  std::string absolute = path;
  if (absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return "its directory cannot be found";
    absolute = std::string(cwd) + "/" + path;
  }
  // The path as given: every directory whose entry leads on, and every link among them, which
  // its owner could turn elsewhere.
  const std::vector<std::string> given = PathAndParents(absolute);
  for (std::size_t i = 0; i < given.size(); ++i) {
    struct stat link {};
    if (::lstat(given[i].c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ForeignOwner(link))
      return OwnerReason("the symbolic link \"" + given[i] + "\"", link);
    // The file itself was judged above; only its being a link still mattered here.
    if (i == 0) continue;
    if (std::string why = DirectoryReason(given[i]); !why.empty()) return why;
  }
  // Where the links lead.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  if (!real) return {};
  // For /home/ann/a.dat linked to /srv/mail/a.dat, the first walk covers /home/ann and this one
  // /srv/mail. No links remain in it, so directories suffice.
  const std::vector<std::string> target = PathAndParents(real.get());
  for (std::size_t i = 1; i < target.size(); ++i)
    if (std::string why = DirectoryReason(target[i]); !why.empty()) return why;
  return {};
}

}  // namespace qor
