#include "sender/RunSummary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/VisibleText.h"

namespace qor {

namespace {

// A value as one word: plain when it can be, else in double quotes with \" \\ and control
// characters escaped, so a line is always one line and splits the same way for every reader.
std::string Value(const std::string& v) {
  bool plain = !v.empty();
  for (const char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 32 || c == '"' || c == '\\' || c == 127) plain = false;
  }
  if (plain) return v;
  std::string r = "\"";
  for (const char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      r += '\\';
      r += ch;
    } else if (c < 32 || c == 127) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      r += esc;
    } else {
      r += ch;
    }
  }
  return r + "\"";
}

}  // namespace

std::string SummaryLine(const TRunSummary& s) {
  std::string recipients;
  for (const std::string& r : s.Recipients) recipients += (recipients.empty() ? "" : ",") + r;
  std::string line = "run=" + Value(s.Run) + " from=" + Value(s.From) +
                     " recipients=" + Value(recipients) + " size=" + std::to_string(s.Size) +
                     " outcome=" + Value(s.Outcome) + " reply=" + Value(s.Reply);
  if (!s.Queue.empty()) line += " queue=" + Value(s.Queue);
  return line + " status=" + std::to_string(s.Status);
}

void WriteSummary(const TRunSummary& s, bool toSyslog, const std::string& file) {
  if (!toSyslog && file.empty()) return;
  const std::string line = SummaryLine(s);
  if (toSyslog) {
    ::openlog("qorSendM", LOG_PID, LOG_MAIL);
    ::syslog(s.Status == 0 ? LOG_INFO : LOG_ERR, "%s", line.c_str());
    ::closelog();
  }
  if (file.empty()) return;
  // One write of an O_APPEND descriptor: runs that share the file never tear a line.
  const int fd = ::open(file.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat st {};
  const std::string text = line + "\n";
  const char* why = nullptr;
  const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (fd >= 0 && !regular)
    why = "not a regular file";
  else if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    why = std::strerror(errno);
  if (why)
    PutVisibleLine(stderr, "qorSendM: the summary cannot be written to " + file + ": " + why);
  if (fd >= 0) ::close(fd);
}

}  // namespace qor
