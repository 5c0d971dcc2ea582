#pragma once
// The process log: dated lines for the window's memo, the log file and, with "/STAT" on a
// terminal, standard error.
#include <cstdio>
#include <functional>
#include <string>

#include "sender/StatusEcho.h"

namespace qor {

class TProcessLog {
 public:
  TProcessLog() = default;
  ~TProcessLog();
  TProcessLog(const TProcessLog&) = delete;
  TProcessLog& operator=(const TProcessLog&) = delete;

  std::string LogPath;
  bool LogOpen = false;
  bool LogFileFailed = false;  // the log file could not be opened or a line not written
  // Notes for the caller go to standard error unless the run is watched ("/STAT").
  bool TerminalNotes = true;
  // "/STAT" without a display: the process log on standard error.
  TStatusEcho Echo;
  // Each line as it is logged, for the window's memo.
  std::function<void(const std::string& line)> OnLine;
  // Whether anyone sees the memo and the echo (the window or "/STAT"); without that and without
  // a log file a line is not even formatted.
  bool LinesWatched = true;

  // One dated line to every sink, its control characters made visible.
  void LogMessage(const std::string& text);
  // Opens (appending) or creates the log file at path; a failure is one process-log line.
  void OpenLogFile(const std::string& path);
  void CloseLogFile();
  // A line for standard error when no window shows the process log (until a write there fails).
  void TellTerminal(const std::string& text);
  // "[dd/mmm/yy HH:NN:SS] " + text.
  static std::string FormatLogLine(const std::string& text);

 private:
  // A line of the memo and the echo only (no date, not in the file).
  void Show(const std::string& line);
  std::FILE* FLogFile = nullptr;
  bool FStderrFailed = false;
};

}  // namespace qor
