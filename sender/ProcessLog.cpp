#include "sender/ProcessLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

TProcessLog::~TProcessLog() {
  CloseLogFile();
}

std::string TProcessLog::FormatLogLine(const std::string& text) {
  const TDateTime d = Now();
  const std::string date = Two(d.Day) + "/" + LocaleShortMonthName(d.Month) + "/" + Two(d.Year);
  const TDateTime t = Now();
  const std::string time = Two(t.Hour) + ":" + Two(t.Minute) + ":" + Two(t.Second);
  return "[" + date + " " + time + "] " + text;
}

void TProcessLog::Show(const std::string& line) {
  if (OnLine) OnLine(line);
  Echo.Line(line);
}

void TProcessLog::LogMessage(const std::string& text) {
  if (!LinesWatched && !LogOpen) return;
  const std::string line = FormatLogLine(VisibleText(text));
  Show(line);
  if (!LogOpen) return;
  try {
    std::fwrite(line.data(), 1, line.size(), FLogFile);
    std::fwrite("\r\n", 1, 2, FLogFile);
    if (std::fflush(FLogFile) != 0 || std::ferror(FLogFile)) {
      const int err = errno;
      // A failed line must not surface again later, when the file is closed.
      std::clearerr(FLogFile);
      throw EInOutError(std::strerror(err));
    }
  } catch (const std::exception& e) {
    // Once per run: a full device would otherwise repeat it for every line.
    if (!LogFileFailed) TellTerminal("Unable to write to log file " + LogPath + ": " + e.what());
    LogFileFailed = true;
    Show(std::string("*** Exception") + ExceptionClassName(e) + ": " + e.what() +
         " writing to log file ***");
  }
}

void TProcessLog::OpenLogFile(const std::string& path) {
  LogPath = path;
  // It holds recipients, subjects and server replies: a new file is for its owner only.
  const int fd = ::open(LogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  FLogFile = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
  if (fd >= 0 && !FLogFile) ::close(fd);
  LogOpen = FLogFile != nullptr;
  if (LogOpen) return;
  const int err = errno;
  LogFileFailed = true;
  LogMessage("*** Unable to open log file ***");
  TellTerminal("Unable to open log file " + LogPath + ": " + std::strerror(err));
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
  std::fclose(FLogFile);
  FLogFile = nullptr;
}

}  // namespace qor
