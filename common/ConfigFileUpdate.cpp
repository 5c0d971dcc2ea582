#include "common/ConfigFileUpdate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/MailSettings.h"
#include "platform/Exception.h"
#include "platform/Files.h"

namespace qor {

namespace {

// Holds an exclusive flock for its lifetime.
class TFileLock {
 public:
  explicit TFileLock(const std::string& path)
      : FFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    while (FFd >= 0 && ::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TFileLock() {
    if (FFd >= 0) ::close(FFd);  // closing releases the lock
  }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  bool Locked() const { return FFd >= 0; }

 private:
  int FFd;
};

}  // namespace

std::string ConfigTargetPath(const std::string& path) {
  std::string p = path;
  // The same bound as the kernel's: a loop of links ends as a path no save can use.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0) return p;
    target.resize(static_cast<std::size_t>(n));
    if (target.empty() || target[0] != '/') {
      const std::string dir = ExtractFileDir(p);
      if (!dir.empty()) target = dir + "/" + target;
    }
    p = target;
  }
  return p;
}

void UpdateConfigFile(const std::string& path, const std::function<void(TIniFile&)>& change) {
  const std::string target = ConfigTargetPath(path);
  // A file that cannot be read would be replaced by one holding only the new keys. Checked
  // first for the clearer reason, and again once the lock is held.
  CheckConfigReadable(target);
  const TFileLock lock(target + ".lock");
  if (!lock.Locked()) throw EIniFileException("Unable to write to " + path);
  CheckConfigReadable(target);
  TIniFile ini(target);
  ini.AutoSave = false;
  change(ini);
  ini.UpdateFile();
}

}  // namespace qor
