/*
 * Gives the program its own directory, its command-line parameters and small file and path helpers
 * over POSIX calls and std::filesystem. Paths are plain strings split at the last '/'. Simple
 * queries report failure through their return value, while reading standard input and creating or
 * renaming files throw EInOutError with the system's error text. CreateTempBeside and RenameFile
 * work as a pair: content written to the temporary file can then replace the target in one step.
 * SetParams must run before ParamCount and ParamStr have anything to return.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/Exception.h"

namespace qor {

namespace {
std::vector<std::string>& Params() {
  static std::vector<std::string> p;
  return p;
}
}  // namespace

// Prefers procExe, falls back to execFn, and gives "." when neither yields a path. "/opt/q/app"
// gives "/opt/q"; "/app" gives "/", which the trimming loop keeps because it stops at one
// character.
std::string ProgramDirOf(const std::string& procExe, const char* execFn) {
  std::filesystem::path exe = procExe;
  if (exe.empty() && execFn && *execFn) {
    // The path the program was started by, as the kernel kept it: without /proc (a chroot, a
    // bare container) the directory still is the program's own, never the working directory.
    std::error_code ec;
    exe = std::filesystem::canonical(execFn, ec);
    if (ec) exe.clear();
  }
  std::string d = exe.empty() ? std::string(".") : exe.parent_path().string();
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

std::string ProgramDir() {
  static const std::string kDir = [] {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The kernel hands the path over as an address.
    const auto* execFn =
        reinterpret_cast<const char*>(::getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
    return ProgramDirOf(ec ? std::string() : exe.string(), execFn);
  }();
  return kDir;
}

void SetParams(int argc, char** argv) {
  // Drops the program name, so ParamStr(1) is element 0; with argc 0 the range is empty instead of
  // starting past its end.
  Params().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}
int ParamCount() {
  return static_cast<int>(Params().size());
}
std::string ParamStr(int i) {
  if (i < 1 || i > ParamCount()) return {};
  return Params()[static_cast<std::size_t>(i - 1)];
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

std::string ExtractFileName(const std::string& path) {
  auto p = path.rfind('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Both "a" and "/a" give an empty string; HasDirPart tells them apart.
std::string ExtractFileDir(const std::string& path) {
  auto p = path.rfind('/');
  return p == std::string::npos ? std::string() : path.substr(0, p);
}

bool HasDirPart(const std::string& path) {
  return path.find('/') != std::string::npos;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::vector<std::string> ListFiles(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // A directory that cannot be opened sets ec and yields no entries, so the result is empty.
  for (auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file(ec)) out.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::string ReadStandardInput() {
  std::string data;
  char chunk[64 * 1024];
  for (;;) {
    // The start-up holds the ending signals, so a read that waits on a silent pipe or terminal
    // would never see them: wait in short steps and give up once one is pending.
    for (pollfd p{STDIN_FILENO, POLLIN, 0};;) {
      // A timeout (0) or EINTR falls through to the signal check, so a blocked signal is noticed
      // within about 200 ms.
      const int r = ::poll(&p, 1, 200);
      if (r > 0 || (r < 0 && errno != EINTR)) break;  // data, end of input, or read's error
      sigset_t pending;
      sigemptyset(&pending);
      ::sigpending(&pending);
      for (int s : {SIGTERM, SIGINT, SIGHUP})
        if (sigismember(&pending, s)) throw EInOutError("Interrupted while reading standard input");
    }
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n > 0) {
      data.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return data;
    } else if (errno != EINTR) {
      throw EInOutError(std::string("Cannot read standard input. ") + std::strerror(errno));
    }
  }
}

// The caller owns the file left on disk. "out/a.txt" gives "out/.a.txt." plus six characters, and
// "/a.txt" stays in "/". Sharing the target's directory normally keeps a later rename within one
// file system, which rename requires.
std::string CreateTempBeside(const std::string& target) {
  const std::string dir = ExtractFileDir(target);
  std::string path =
      (HasDirPart(target) ? (dir.empty() ? std::string("/") : dir + "/") : std::string()) + "." +
      ExtractFileName(target) + ".XXXXXX";
  // Replaces the X's inside path itself, so path then holds the real name.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0)
    throw EInOutError("Cannot create a file beside \"" + target + "\". " + std::strerror(errno));
  ::close(fd);
  return path;
}

std::string ExpandUserPath(const std::string& path) {
  // Length of the matched prefix without its slash: with HOME=/home/u, "~/a" gives "/home/u" +
  // "/a". Forms such as "~bob/a" return unchanged.
  std::size_t rest = 0;
  if (path == "~" || path.rfind("~/", 0) == 0)
    rest = 1;
  else if (path == "$HOME" || path.rfind("$HOME/", 0) == 0)
    rest = 5;
  else if (path == "${HOME}" || path.rfind("${HOME}/", 0) == 0)
    rest = 7;
  else
    return path;
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    return path;
  }
  return home + path.substr(rest);
}

void RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw EInOutError("Cannot rename \"" + from + "\" to \"" + to + "\". " + std::strerror(errno));
}

void CreateEmptyFile(const std::string& path, unsigned mode) {
  // Without O_TRUNC an existing file keeps its content; mode, reduced by the umask, applies just
  // to a newly created one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) throw EInOutError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  ::close(fd);
}

}  // namespace qor
