#pragma once
// The process log: dated lines for the window's memo, the log file and, with "/STAT" on a
// terminal, standard error.
#include <functional>
#include <string>

#include "sender/StatusEcho.h"

namespace qor {

class TProcessLog {
 public:
  TProcessLog();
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
  // Opens (appending) or creates the log file at path: only a regular file of the user's own
  // with no other name, and no symbolic link at path itself, so a name planted in a shared
  // directory never receives the run's lines; never waits for a FIFO's reader. A failure is one
  // process-log line and a note naming the reason.
  void OpenLogFile(const std::string& path);
  void CloseLogFile();
  // A line for standard error when no window shows the process log (until a write there fails).
  void TellTerminal(const std::string& text);
  // "[dd/mmm/yy HH:NN:SS] " + text: a line of the memo and the echo. The log file's line names
  // the run after the time, "[dd/mmm/yy HH:NN:SS ID] " + text, ID being the process id, so the
  // lines of runs that share the file can be told apart.
  static std::string FormatLogLine(const std::string& text);
  const std::string& RunId() const { return FRunId; }

 private:
  // A line of the memo and the echo only (no date, not in the file).
  void Show(const std::string& line);
  // Empty when FLogFd is open on a usable log file, else the reason.
  std::string OpenChecked();
  // line to the log file; throws EInOutError when it cannot be written.
  void WriteLine(const std::string& line);
  int FLogFd = -1;
  std::string FRunId;
  bool FStderrFailed = false;
};

}  // namespace qor
