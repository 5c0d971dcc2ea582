// The process log: dated lines in the memo (at most 201) and, when configured, in the log file.
#include <cerrno>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/InstallLayout.h"
#include "sender/FrmSendEMail.h"

namespace qor {

namespace {

std::string Two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v % 100);
  return b;
}

constexpr std::size_t kMemoKeep = 200;  // lines kept before the new one is appended

}  // namespace

std::string TfrmSendEMail::FormatLogLine(const std::string& text) {
  const TDateTime d = Now();
  const std::string date = Two(d.Day) + "/" + LocaleShortMonthName(d.Month) + "/" + Two(d.Year);
  const TDateTime t = Now();
  const std::string time = Two(t.Hour) + ":" + Two(t.Minute) + ":" + Two(t.Second);
  return "[" + date + " " + time + "] " + text;
}

void TfrmSendEMail::LogMessage(const std::string& text) {
  const std::string line = FormatLogLine(text);
  auto& lines = DisplayMemo.Lines.Lines;
  if (lines.size() > kMemoKeep)
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - kMemoKeep));
  lines.push_back(line);
  Echo.Line(line);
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
    lines.push_back(std::string("*** Exception") + ExceptionClassName(e) + ": " + e.what() +
                    " writing to log file ***");
    Echo.Line(lines.back());
    if (lines.size() > kMemoKeep + 1) lines.erase(lines.begin());
  }
}

void TfrmSendEMail::OpenLogFile() {
  // The program directory of a portable copy; the user's state directory when installed.
  const std::string& dir = Layout().StateDir;
  if (LogFileArg.empty())
    LogPath = JoinPath(dir, "qoremail.log");
  else if (HasDirPart(LogFileArg))
    LogPath = LogFileArg;
  else
    LogPath = JoinPath(dir, LogFileArg);
  if (Layout().Installed() && ExtractFileDir(LogPath) == dir) {
    try {
      ForceUserDirectory(dir);
    } catch (const std::exception&) {
      // fopen below fails and says so in the usual words.
    }
  }
  FLogFile = std::fopen(LogPath.c_str(), "ab");
  LogOpen = FLogFile != nullptr;
  if (LogOpen) return;
  const int err = errno;
  LogFileFailed = true;
  LogMessage("*** Unable to open log file ***");
  TellTerminal("Unable to open log file " + LogPath + ": " + std::strerror(err));
}

void TfrmSendEMail::TellTerminal(const std::string& text) {
  // Without a window the process log is seen by nobody: a batch caller still gets this.
  if (!ShowStatus) std::fprintf(stderr, "qorSendM: %s\n", text.c_str());
}

void TfrmSendEMail::CloseLogFile() {
  if (!LogOpen) return;
  LogOpen = false;
  std::fclose(FLogFile);
  FLogFile = nullptr;
}

void TfrmSendEMail::ReportProblem(const std::string& text) {
  if (ShowErrors)
    ShowMessageBox(text, Caption);
  else
    LogMessage(text);
}

}  // namespace qor
