#include "sender/ProcessLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/VisibleText.h"

namespace qor {

namespace {

std::string Two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v % 100);
  return b;
}

// "[dd/mmm/yy HH:NN:SS", the opening the memo's line and the file's line share.
std::string Stamp() {
  const TDateTime d = Now();
  const std::string date = Two(d.Day) + "/" + LocaleShortMonthName(d.Month) + "/" + Two(d.Year);
  const TDateTime t = Now();
  return "[" + date + " " + Two(t.Hour) + ":" + Two(t.Minute) + ":" + Two(t.Second);
}

// Why st cannot be the log file, empty when it can. Another user's file, a link or a second
// name of a file would let whoever planted it read the run's recipients and subjects or have
// lines appended to a file of the user's (a shell's start-up file).
std::string Unusable(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid()) return "owned by another user";
  if (st.st_nlink > 1) return "a hard link (the file has another name)";
  return {};
}

}  // namespace

TProcessLog::TProcessLog() : FRunId(std::to_string(::getpid())) {}

TProcessLog::~TProcessLog() {
  CloseLogFile();
}

std::string TProcessLog::FormatLogLine(const std::string& text) {
  return Stamp() + "] " + text;
}

void TProcessLog::Show(const std::string& line) {
  if (OnLine) OnLine(line);
  Echo.Line(line);
}

void TProcessLog::LogMessage(const std::string& text) {
  if (!LinesWatched && !LogOpen) return;
  const std::string stamp = Stamp();
  const std::string shown = VisibleText(text);
  Show(stamp + "] " + shown);
  if (!LogOpen) return;
  try {
    WriteLine(stamp + " " + FRunId + "] " + shown + "\r\n");
  } catch (const std::exception& e) {
    // Once per run: a full device would otherwise repeat it for every line.
    if (!LogFileFailed) TellTerminal("Unable to write to log file " + LogPath + ": " + e.what());
    LogFileFailed = true;
    Show(std::string("*** Exception") + ExceptionClassName(e) + ": " + e.what() +
         " writing to log file ***");
  }
}

void TProcessLog::WriteLine(const std::string& line) {
  // One write of an O_APPEND descriptor lands whole at the end of the file, however long the
  // line and however many runs share the file; only a short write (a full disk) needs another.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(FLogFd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EInOutError(std::strerror(n < 0 ? errno : EIO));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string TProcessLog::OpenChecked() {
  struct stat st {};
  // Looked at first, so a device is never opened at all: opening one can act on it.
  if (::lstat(LogPath.c_str(), &st) == 0)
    if (std::string why = Unusable(st); !why.empty()) return why;
  // It holds recipients, subjects and server replies: a new file is for its owner only. No
  // link is followed, a FIFO's reader is not waited for, and the checks of what was opened
  // catch a name swapped since the look.
  const int fd =
      ::open(LogPath.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) return "a symbolic link";
    if (err == ENXIO) return "not a regular file";  // a FIFO nobody reads
    return std::strerror(err);
  }
  std::string why = ::fstat(fd, &st) != 0 ? std::strerror(errno) : Unusable(st);
  const int flags = why.empty() ? ::fcntl(fd, F_GETFL) : -1;
  if (why.empty() && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
    why = std::strerror(errno);
  if (!why.empty()) {
    ::close(fd);
    return why;
  }
  FLogFd = fd;
  return {};
}

void TProcessLog::OpenLogFile(const std::string& path) {
  LogPath = path;
  const std::string why = OpenChecked();
  LogOpen = FLogFd >= 0;
  if (LogOpen) return;
  LogFileFailed = true;
  LogMessage("*** Unable to open log file ***");
  TellTerminal("Unable to open log file " + LogPath + ": " + why);
}

void TProcessLog::TellTerminal(const std::string& text) {
  // Without a window the process log is seen by nobody: a batch caller still gets this.
  if (!TerminalNotes || FStderrFailed) return;
  const std::string shown = TerminalText(text, TerminalCharsetAt(STDERR_FILENO));
  std::fprintf(stderr, "qorSendM: %s\n", shown.c_str());
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) {
    std::clearerr(stderr);
    FStderrFailed = true;
  }
}

void TProcessLog::CloseLogFile() {
  if (!LogOpen) return;
  LogOpen = false;
  ::close(FLogFd);
  FLogFd = -1;
}

}  // namespace qor
